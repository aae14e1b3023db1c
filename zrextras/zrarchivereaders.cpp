/*
 * Keeps a pool of open handles on one zip archive and lends them out one read at a time. borrow()
 * takes a free handle whose recorded file state still matches the archive on disk, or opens a new
 * one, and wraps it in a lease whose destructor puts it back. The mutex guards the free list and
 * the state of the listed archive; a borrowed handle belongs to its lease alone and is used
 * without the lock. Leases point back at the pool, so they must be gone before it is.
 */
#include "zrarchivereaders.h"

#include "zrblockcachedfile.h"

#include <quazip/quazip.h>

#include <QCoreApplication>
#include <QFile>
#include <QMutexLocker>

#include <new>

#include <sys/stat.h>

namespace Zr {

namespace {

QString archiveReadersText(const char* text)
{
    return QCoreApplication::translate("ZrArchiveReaders", text);
}

} // namespace

ZrArchiveReaders::Lease::Lease(ZrArchiveReaders& readers, std::unique_ptr<Reader> reader)
    : m_readers(&readers)
    , m_reader(std::move(reader))
{
}

// A lease that was moved from, or that got no handle, holds null and gives nothing back, so a
// handle returns to the pool once.
ZrArchiveReaders::Lease::~Lease()
{
    if (m_reader)
        m_readers->giveBack(std::move(m_reader));
}

QuaZip* ZrArchiveReaders::Lease::archive() const
{
    return m_reader ? m_reader->archive.get() : nullptr;
}

// A file put in the archive's place shows by its inode, one rewritten in place by its size or
// modification time.
bool ZrArchiveReaders::FileState::operator==(const FileState& other) const
{
    return device == other.device && inode == other.inode && size == other.size
           && modified.tv_sec == other.modified.tv_sec
           && modified.tv_nsec == other.modified.tv_nsec;
}

ZrArchiveReaders::Reader::Reader() = default;

// Members are destroyed in reverse order of declaration, so the archive goes before the file it
// reads through.
ZrArchiveReaders::Reader::~Reader() = default;

bool ZrArchiveReaders::Lease::readsListedArchive() const
{
    QMutexLocker locker(&m_readers->m_locker);
    return m_reader && m_reader->state == m_readers->m_listed;
}

ZrArchiveReaders::ZrArchiveReaders(const QString& archivePath)
    : m_archivePath(archivePath)
{
}

ZrArchiveReaders::~ZrArchiveReaders()
{
    for (const std::unique_ptr<Reader>& reader : m_free)
        reader->archive->close();
}

// The reader keeps the directory entry it stands on; a handle that stands
// on none would refuse to open an entry reached by its position.
std::unique_ptr<ZrArchiveReaders::Reader> ZrArchiveReaders::open(const QString& archivePath,
                                                                 ZrError& error)
{
    std::unique_ptr<Reader> reader(new (std::nothrow) Reader);
    // Taken before the file is opened: if the archive is replaced in between, the handle carries
    // the older state and a later borrow() discards it, rather than taking an old directory for
    // the new one.
    if (reader)
        reader->state = _stateOf(archivePath);
    if (reader)
        reader->file.reset(new (std::nothrow) ZrBlockCachedFile(archivePath));
    if (reader && reader->file)
        reader->archive.reset(new (std::nothrow) QuaZip(reader->file.get()));
    // Each allocation is tried only if the one before it succeeded, so a null archive stands for a
    // failure of any of them.
    if (!reader || !reader->archive) {
        error = ZrError(archiveReadersText("Couldn't allocate zip instance for '%1'!")
                            .arg(archivePath),
                        ZrError::Kind::Shortage);
        return nullptr;
    }
    // Opened first, so that a file the system refuses is told by its reason.
    if (!reader->file->open(QIODevice::ReadOnly)) {
        error = ZrError(archiveReadersText("Couldn't open archive file: '%1'! Error: %2")
                            .arg(archivePath, reader->file->errorString()));
        return nullptr;
    }
    if (!reader->archive->open(QuaZip::mdUnzip)) {
        error = ZrError(archiveReadersText("Couldn't open archive file: '%1'! Error code: %2")
                            .arg(archivePath, QString::number(reader->archive->getZipError())));
        return nullptr;
    }
    reader->archive->goToFirstFile();
    return reader;
}

ZrArchiveReaders::Lease ZrArchiveReaders::borrow(ZrError& error)
{
    const FileState now = _stateOf(m_archivePath);
    // Declared outside the locked block, so outdated handles are closed after the mutex is
    // released and other threads need not wait for that.
    std::vector<std::unique_ptr<Reader>> stale;
    {
        QMutexLocker locker(&m_locker);
        while (!m_free.empty()) {
            std::unique_ptr<Reader> reader = std::move(m_free.back());
            m_free.pop_back();
            if (reader->state == now)
                return Lease(*this, std::move(reader));
            stale.push_back(std::move(reader));
        }
    }
    // Runs without the lock, so a slow open does not hold up other borrowers.
    return Lease(*this, open(m_archivePath, error));
}

ZrArchiveReaders::FileState ZrArchiveReaders::_stateOf(const QString& archivePath)
{
    struct stat info;
    // A failed call gives the default state, whose size of -1 no existing file has.
    if (::stat(QFile::encodeName(archivePath).constData(), &info) != 0)
        return {};
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

// The reader must not be null, as borrow() reads its state unchecked. The handle given back last
// is the first to be tried again.
void ZrArchiveReaders::giveBack(std::unique_ptr<Reader> reader)
{
    QMutexLocker locker(&m_locker);
    m_free.push_back(std::move(reader));
}

void ZrArchiveReaders::giveBackListed(std::unique_ptr<Reader> reader)
{
    QMutexLocker locker(&m_locker);
    m_listed = reader->state;
    m_free.push_back(std::move(reader));
}

} // namespace Zr
