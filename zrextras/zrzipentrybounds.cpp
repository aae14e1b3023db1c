#include "zrzipentrybounds.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <QCoreApplication>

#include <algorithm>
#include <vector>

namespace Zr {

namespace {

constexpr qint64 localHeaderFixedSize = 30;

// The bytes an entry occupies: from where its local header starts at the
// latest to the end of its compressed data.
struct Extent
{
    qint64 begin = 0;
    qint64 end = 0;
    QString name;
};

QString tr(const char* text)
{
    return QCoreApplication::translate("ZrZipEntryBounds", text);
}

// Opening raw reads the local header only: no inflating, no password.
bool entryExtent(QuaZip& archive, const QString& name, Extent& extent)
{
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(archive.getUnzFile(), &info, nullptr, 0, nullptr, 0, nullptr, 0)
        != UNZ_OK)
        return false;
    QuaZipFile file(&archive);
    int method = 0;
    int level = 0;
    if (!file.open(QIODevice::ReadOnly, &method, &level, true))
        return false;
    const qint64 dataStart = qint64(unzGetCurrentFileZStreamPos64(archive.getUnzFile()));
    file.close();
    // No archive comes near 2^62 bytes; the clamp keeps a lying size from
    // wrapping the end round.
    const quint64 compressedSize = qMin(quint64(info.compressed_size), quint64(1) << 62);
    extent = {dataStart - localHeaderFixedSize - qint64(info.size_filename),
              dataStart + qint64(compressedSize), name};
    return true;
}

} // namespace

QString ZrZipEntryBounds::check(QuaZip& archive)
{
    std::vector<Extent> extents;
    qint64 total = 0;
    for (bool more = archive.goToFirstFile(); more; more = archive.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!archive.getCurrentFileInfo(&info))
            return tr("Couldn't read the directory of the archive! Error code: %1")
                .arg(archive.getZipError());
        if (info.uncompressedSize > quint64(maxEntrySize))
            return entryTooBig(info.name, info.uncompressedSize);
        total += qint64(info.uncompressedSize);
        if (total > maxArchiveSize)
            return tr("Archive expands to more than the %1 bytes allowed for one archive!")
                .arg(maxArchiveSize);
        Extent extent;
        if (!entryExtent(archive, info.name, extent))
            return tr("Archive entry: '%1' has no readable data! Error code: %2")
                .arg(info.name, QString::number(archive.getZipError()));
        extents.push_back(extent);
    }
    if (archive.getZipError() != UNZ_OK)
        return tr("Couldn't read the directory of the archive! Error code: %1")
            .arg(archive.getZipError());
    std::stable_sort(extents.begin(), extents.end(),
                     [](const Extent& a, const Extent& b) { return a.begin < b.begin; });
    // Sorted by their starts, extents overlap only if two neighbours do.
    for (size_t i = 1; i < extents.size(); ++i) {
        if (extents[i].begin < extents[i - 1].end)
            return tr("Archive entries: '%1' and '%2' share compressed data!")
                .arg(extents[i - 1].name, extents[i].name);
    }
    return QString();
}

QString ZrZipEntryBounds::entryTooBig(const QString& entryName, quint64 size)
{
    return tr("Archive entry: '%1' declares %2 bytes, more than the %3 bytes allowed for one "
              "entry!")
        .arg(entryName, QString::number(size), QString::number(maxEntrySize));
}

} // namespace Zr
