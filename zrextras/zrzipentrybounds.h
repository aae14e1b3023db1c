#ifndef ZRZIPENTRYBOUNDS_H
#define ZRZIPENTRYBOUNDS_H

#include <QString>
#include <QtGlobal>

class QuaZip;

namespace Zr {

// What an archive may expand to, checked from its directory before a byte of
// it is read: every entry and the whole archive stay below their limits, and
// no two entries share compressed data (a few kilobytes could otherwise
// expand to gigabytes).
class ZrZipEntryBounds
{
public:
    // Far above the largest texture, level or sound of a game archive.
    static constexpr qint64 maxEntrySize = qint64(256) << 20;
    static constexpr qint64 maxArchiveSize = qint64(2) << 30;

    // The failure text, or an empty string when the archive keeps its bounds.
    static QString check(QuaZip& archive);
    static QString entryTooBig(const QString& entryName, quint64 size);
};

} // namespace Zr

#endif
