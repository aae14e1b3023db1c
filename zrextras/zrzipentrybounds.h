#ifndef ZRZIPENTRYBOUNDS_H
#define ZRZIPENTRYBOUNDS_H

#include "zrerror.h"

#include <quazip/unzip.h>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

class QuaZip;

namespace Zr {

// What an archive may expand to, checked entry by entry from its directory
// before a byte of it is read: every entry and the whole archive stay below
// their limits, and no two entries share compressed data (a few kilobytes
// could otherwise expand to gigabytes).
class ZrZipEntryBounds
{
public:
    // Far above the largest texture, level or sound of a game archive.
    static constexpr qint64 maxEntrySize = qint64(256) << 20;
    static constexpr qint64 maxArchiveSize = qint64(2) << 30;

    // Takes the archive's current entry, which info describes: false with
    // error set when the archive leaves its bounds.
    bool add(QuaZip& archive, const unz_file_info64& info, const QString& name, ZrError& error);
    // After the last entry: false with error set when two entries share
    // compressed data.
    bool checkShared(ZrError& error);

    static QString entryTooBig(const QString& entryName, quint64 size);

private:
    // The bytes an entry occupies: from where its local header starts at the
    // latest to the end of its compressed data.
    struct Extent
    {
        qint64 begin = 0;
        qint64 end = 0;
        qsizetype nameOffset = 0;
    };

    QString _name(const Extent& extent) const;

    std::vector<Extent> m_extents;
    // The entries' names in UTF-8, each ended by a NUL: a string each would
    // cost more than the archive holds of a small entry.
    QByteArray m_names;
    qint64 m_total = 0;
};

} // namespace Zr

#endif
