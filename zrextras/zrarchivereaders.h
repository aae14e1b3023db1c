#ifndef ZRARCHIVEREADERS_H
#define ZRARCHIVEREADERS_H

#include "zrerror.h"

#include <QMutex>
#include <QString>

#include <memory>
#include <vector>

#include <ctime>
#include <sys/types.h>

class QuaZip;

namespace Zr {

class ZrBlockCachedFile;

// Open handles on one zip archive for reads from any thread. A read borrows
// a handle that no other thread uses meanwhile and gives it back, so a
// thread neither shares a handle nor opens the archive again for each read:
// there are as many handles as reads ever ran at once.
class ZrArchiveReaders
{
public:
    // Which file a handle read, as it was then: a handle on an archive
    // replaced or rewritten since would read the old directory.
    struct FileState
    {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        timespec modified{};

        bool operator==(const FileState& other) const;
    };

    struct Reader
    {
        // Out of line: the handle's classes are complete only there.
        Reader();
        ~Reader();

        FileState state;
        std::unique_ptr<ZrBlockCachedFile> file;
        std::unique_ptr<QuaZip> archive;
    };

    // A borrowed handle, given back when the lease goes.
    class Lease
    {
    public:
        Lease(ZrArchiveReaders& readers, std::unique_ptr<Reader> reader);
        ~Lease();
        Lease(Lease&&) = default;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        // Null when none could be opened.
        QuaZip* archive() const;
        // Whether the handle reads the archive as it was when it was listed.
        bool readsListedArchive() const;

    private:
        ZrArchiveReaders* m_readers;
        std::unique_ptr<Reader> m_reader;
    };

    explicit ZrArchiveReaders(const QString& archivePath);
    ~ZrArchiveReaders();
    ZrArchiveReaders(const ZrArchiveReaders&) = delete;
    ZrArchiveReaders& operator=(const ZrArchiveReaders&) = delete;

    // An archive opened for reading over a block-cached file, or null with
    // error set.
    static std::unique_ptr<Reader> open(const QString& archivePath, ZrError& error);

    // A free handle on the archive as it is now, opened now when none is
    // free; on failure the lease's
    // archive() is null and error says why.
    Lease borrow(ZrError& error);
    // Keeps an open handle for later reads.
    void giveBack(std::unique_ptr<Reader> reader);
    // The same for the handle the archive's directory was listed through.
    void giveBackListed(std::unique_ptr<Reader> reader);

private:
    static FileState _stateOf(const QString& archivePath);

    const QString m_archivePath;
    QMutex m_locker;
    std::vector<std::unique_ptr<Reader>> m_free;
    FileState m_listed;
};

} // namespace Zr

#endif
