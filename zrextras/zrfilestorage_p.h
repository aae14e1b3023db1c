#ifndef ZRFILESTORAGE_P_H
#define ZRFILESTORAGE_P_H

#include "zrarchivereaders.h"

#include <QString>

#include <memory>

class QuaZip;

namespace Zr {

// The handles of a store over a zip archive: the one the archive is added
// through, then those that reads on demand borrow from any thread. Kept out
// of the store's header, which is installed.
class ZrFileStoragePrivate
{
public:
    explicit ZrFileStoragePrivate(const QString& archivePath);

    // The handle the archive is added through; null once it was added.
    QuaZip* archive() const;
    void setArchive(std::unique_ptr<ZrArchiveReaders::Reader> archive);
    // Once the archive is added its handle serves reads on demand.
    void shareArchive();
    // The handles that reads on demand borrow, from any thread.
    ZrArchiveReaders& readers();

private:
    std::unique_ptr<ZrArchiveReaders::Reader> m_archive;
    ZrArchiveReaders m_readers;
};

} // namespace Zr

#endif
