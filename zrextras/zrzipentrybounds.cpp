/*
 * Checks the sizes and layout an archive declares. add() holds the current entry against the
 * limits for one entry and for the whole archive, then records the bytes it occupies and its name.
 * checkShared() sorts those extents and looks for neighbours that overlap, so it has to follow the
 * last add(). Sorting changes their order, which is why each extent carries the offset of its
 * name.
 */
#include "zrzipentrybounds.h"

#include <quazip/quazip.h>

#include <QCoreApplication>

#include <algorithm>

namespace Zr {

namespace {

constexpr qint64 localHeaderFixedSize = 30;

QString tr(const char* text)
{
    return QCoreApplication::translate("ZrZipEntryBounds", text);
}

// Opening raw reads the local header only: no inflating, no password.
int dataStartOfCurrentEntry(QuaZip& archive, qint64& dataStart)
{
    const unzFile handle = archive.getUnzFile();
    int method = 0;
    int level = 0;
    const int error = unzOpenCurrentFile2(handle, &method, &level, 1);
    if (error != UNZ_OK)
        return error;
    // Right after opening, the stream position is the first byte of the compressed data.
    dataStart = qint64(unzGetCurrentFileZStreamPos64(handle));
    return unzCloseCurrentFile(handle);
}

} // namespace

bool ZrZipEntryBounds::add(QuaZip& archive, const unz_file_info64& info, const QString& name,
                           ZrError& error)
{
    // Compared unsigned, before the cast below: a declared size of 2^63 or more would turn
    // negative there and lower the total.
    if (info.uncompressed_size > quint64(maxEntrySize)) {
        error = ZrError(entryTooBig(name, info.uncompressed_size));
        return false;
    }
    // Eight entries of 256 MiB reach exactly 2 GiB and still pass; one more byte does not.
    m_total += qint64(info.uncompressed_size);
    if (m_total > maxArchiveSize) {
        error = ZrError(tr("Archive expands to more than the %1 bytes allowed for one archive!")
                            .arg(maxArchiveSize));
        return false;
    }
    qint64 dataStart = 0;
    const int readError = dataStartOfCurrentEntry(archive, dataStart);
    if (readError != UNZ_OK) {
        error = ZrError(tr("Archive entry: '%1' has no readable data! Error code: %2")
                            .arg(name, QString::number(readError)));
        return false;
    }
    // No archive comes near 2^62 bytes; the clamp keeps a lying size from
    // wrapping the end round.
    const quint64 compressedSize = qMin(quint64(info.compressed_size), quint64(1) << 62);
    // The local header's extra field is not counted, so begin may lie after the true start but not
    // before it. With data at 100 and a 10-byte name, begin is 100 - 30 - 10 = 60.
    m_extents.push_back({dataStart - localHeaderFixedSize - qint64(info.size_filename),
                         dataStart + qint64(compressedSize), m_names.size()});
    m_names += name.toUtf8();
    m_names += '\0';
    return true;
}

bool ZrZipEntryBounds::checkShared(ZrError& error)
{
    std::stable_sort(m_extents.begin(), m_extents.end(),
                     [](const Extent& a, const Extent& b) { return a.begin < b.begin; });
    // Sorted by their starts, extents overlap only if two neighbours do.
    for (size_t i = 1; i < m_extents.size(); ++i) {
        // The end is exclusive: 0 to 50 and 50 to 90 pass, 0 to 50 and 49 to 90 do not.
        if (m_extents[i].begin < m_extents[i - 1].end) {
            error = ZrError(tr("Archive entries: '%1' and '%2' share compressed data!")
                                .arg(_name(m_extents[i - 1]), _name(m_extents[i])));
            return false;
        }
    }
    return true;
}

QString ZrZipEntryBounds::_name(const Extent& extent) const
{
    // Reads up to the NUL that add() put after the name.
    return QString::fromUtf8(m_names.constData() + extent.nameOffset);
}

QString ZrZipEntryBounds::entryTooBig(const QString& entryName, quint64 size)
{
    return tr("Archive entry: '%1' declares %2 bytes, more than the %3 bytes allowed for one "
              "entry!")
        .arg(entryName, QString::number(size), QString::number(maxEntrySize));
}

} // namespace Zr
