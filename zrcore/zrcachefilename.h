#ifndef ZRCACHEFILENAME_H
#define ZRCACHEFILENAME_H

#include <QString>

#include <tuple>

namespace Zr {

// The names of a queue's cache files. A file is named
// "<sequence>_<first>_<last>.cache": a sequence number of 20 digits that
// orders the files of the folder, and the local enqueue times of its first
// and last record ("yyyyMMddhhmmsszzz"), which only tell a reader when:
// UTC times while the local time zone cannot be loaded, never none. Files
// of earlier versions ("<first>_<last>_<counter>.cache", ordered by their
// times and then their counter) and other "*.cache" files come before every
// numbered one.
class ZrCacheFileName
{
public:
    static constexpr quint64 noSequence = 0;

    // Where a name sorts in service order.
    struct Order
    {
        bool numbered = false;
        QString stem;
        quint64 number = 0;
        QString name;

        bool operator<(const Order& other) const
        {
            return std::tie(numbered, stem, number, name)
                    < std::tie(other.numbered, other.stem, other.number, other.name);
        }
    };

    static QString suffix() { return QStringLiteral(".cache"); }
    // inUtc, where given, tells whether the times are UTC ones.
    static QString make(quint64 sequence, quint64 firstTime, quint64 lastTime, bool* inUtc = nullptr);
    // The name with that sequence number, and the times of the old name
    // where it has them.
    static QString renumbered(const QString& name, quint64 sequence, bool* inUtc = nullptr);
    // The sequence number of a numbered name; noSequence for any other.
    static quint64 sequenceOf(const QString& name);
    static Order orderOf(const QString& name);
    // Whether the name is one the queue makes: a numbered one or one of an
    // earlier version.
    static bool isQueueName(const QString& name);
    // Whether the name is what a killed rewrite of a file of that name left:
    // ".<name>.XXXXXX", or "<name>.XXXXXX" of earlier versions.
    static bool isLeftoverOf(const QString& leftover, bool (*isOwnName)(const QString&));
};

} // namespace Zr

#endif
