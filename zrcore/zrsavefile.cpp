#include "zrsavefile.h"

#include "zrguardedpath.h"
#include "zrmadeonce.h"

#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zr {

namespace {

constexpr int suffixLength = 6;
// The longest file name the file systems in use take, in bytes.
constexpr int maxNameBytes = 255;

// "." + name + "." + random suffix, the name cut at a character's start when
// the whole would not fit, so that any legal name can be saved.
QByteArray newFileName(const QByteArray& name)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    qsizetype kept = name.size();
    const qsizetype room = maxNameBytes - 2 - suffixLength;
    if (kept > room) {
        kept = room;
        while (kept > 0 && (uchar(name.at(kept)) & 0xC0) == 0x80)
            --kept;
    }
    QByteArray newName;
    newName.reserve(kept + 2 + suffixLength);
    newName += '.';
    newName += QByteArrayView(name.constData(), kept);
    newName += '.';
    QRandomGenerator* random = QRandomGenerator::global();
    for (int i = 0; i < suffixLength; ++i)
        newName += alphabet[random->bounded(int(sizeof alphabet) - 1)];
    return newName;
}

// Linking an unnamed file needs /proc unless the process may link a handle
// itself; without /proc, files are made under a name from the start.
bool canLinkUnnamedFiles()
{
    static ZrMadeOnce<const bool> procMounted;
    return procMounted.get([] { return new bool(::access("/proc/self/fd", F_OK) == 0); });
}

bool isEntryName(const QByteArray& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/')
        && !name.contains('\0');
}

} // namespace

ZrSaveFile::ZrSaveFile(const QString& fileName, Existing existing, Sync sync)
    : m_target(fileName)
    , m_existing(existing)
    , m_sync(sync)
{
}

ZrSaveFile::ZrSaveFile(int folderFd, const QString& name, Existing existing, Sync sync)
    : m_target(name)
    , m_name(QFile::encodeName(name))
    , m_folder(folderFd)
    , m_existing(existing)
    , m_sync(sync)
{
}

ZrSaveFile::~ZrSaveFile()
{
    cancel();
}

QString ZrSaveFile::newFileFilter(const QString& targetFilter)
{
    return QLatin1Char('.') + targetFilter + QLatin1Char('.')
        + QString(suffixLength, QLatin1Char('?'));
}

bool ZrSaveFile::open()
{
    cancel();
    m_refused = false;
    if (!_openFolder())
        return false;
    if (!isEntryName(m_name))
        return _fail(ZrError(QStringLiteral("'%1' is not a name within a folder.").arg(m_target)));
    int mode = -1;
    if (m_existing == Existing::RegularFileOnly && !_checkExisting(&mode))
        return false;
    // A file without a name needs no name of its own and leaves nothing
    // behind when the process is killed; not every file system makes one.
    m_newName.clear();
    if (canLinkUnnamedFiles()) {
        m_fd.reset(::openat(m_folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (!m_fd.isValid() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return _failFromErrno();
    }
    // O_EXCL takes a name nobody holds in the same step that makes the file,
    // and with O_NOFOLLOW a link planted at it is not followed either.
    while (!m_fd.isValid()) {
        m_newName = newFileName(m_name);
        m_fd.reset(::openat(m_folder, m_newName.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!m_fd.isValid() && errno != EEXIST && errno != EINTR)
            return _failFromErrno();
    }
    // A file system without modes (FAT) has none to keep.
    if (mode >= 0 && ::fchmod(m_fd.get(), mode_t(mode)) != 0 && errno != ENOSYS && errno != EPERM
        && errno != EOPNOTSUPP) {
        _failFromErrno();
        cancel();
        return false;
    }
    return true;
}

// By path, the folder is opened once, as the path names it then, following
// only the links its owner or the caller made; from here on every step works
// inside it. A link to a file not yet written still gets its target written.
bool ZrSaveFile::_openFolder()
{
    if (m_folder >= 0)
        return true;
    ZrError error;
    m_ownFolder = ZrGuardedPath::openParent(m_target,
                                            m_existing == Existing::RegularFileOnly
                                                ? ZrGuardedPath::LastLink::Follow
                                                : ZrGuardedPath::LastLink::Keep,
                                            m_name, error);
    if (!m_ownFolder.isValid())
        return _fail(error);
    m_folder = m_ownFolder.get();
    return true;
}

// The old file's permission bits in *mode when a regular file stands at the
// name; nothing but a regular file may.
bool ZrSaveFile::_checkExisting(int* mode)
{
    struct stat status;
    if (::fstatat(m_folder, m_name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || _failFromErrno();
    if (!S_ISREG(status.st_mode)) {
        m_refused = true;
        return _fail(ZrError(QStringLiteral("It is not a regular file.")));
    }
    *mode = int(status.st_mode & 0777);
    return true;
}

bool ZrSaveFile::write(const QByteArray& bytes)
{
    if (!m_fd.isValid())
        return _fail(ZrError(QStringLiteral("The file is not open.")));
    // A write that a full disk or a size limit cuts short gives no reason;
    // the next one does.
    for (qsizetype done = 0; done < bytes.size();) {
        errno = 0;
        const ssize_t written = ::write(m_fd.get(), bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            _failFromErrno();
            cancel();
            return false;
        }
        done += written;
    }
    return true;
}

bool ZrSaveFile::sync()
{
    if (!m_fd.isValid())
        return _fail(ZrError(QStringLiteral("The file is not open.")));
    if (m_sync == Sync::ToDisk && ::fsync(m_fd.get()) != 0) {
        _failFromErrno();
        cancel();
        return false;
    }
    return true;
}

bool ZrSaveFile::commit()
{
    if (!sync())
        return false;
    // An unnamed file takes a free name in one step. Where the name is
    // taken, it gets a name of its own first, then renameat replaces what
    // stands at the name in one step, a link included, and only within the
    // folder held open.
    if (m_newName.isEmpty()) {
        if (_linkTo(m_name)) {
            m_fd.reset();
            return true;
        }
        while (errno == EEXIST) {
            const QByteArray newName = newFileName(m_name);
            if (_linkTo(newName)) {
                m_newName = newName;
                break;
            }
        }
    }
    if (m_newName.isEmpty()
        || ::renameat(m_folder, m_newName.constData(), m_folder, m_name.constData()) != 0) {
        _failFromErrno();
        cancel();
        return false;
    }
    m_fd.reset();
    return true;
}

// Without the right to link a handle itself, the file is linked through its
// name under /proc, which the kernel resolves to the open file.
bool ZrSaveFile::_linkTo(const QByteArray& name) const
{
    static std::atomic<bool> handlesLinkable{true};
    if (handlesLinkable) {
        if (::linkat(m_fd.get(), "", m_folder, name.constData(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno != ENOENT && errno != EPERM)
            return false;
        handlesLinkable = false;
    }
    const QByteArray open = "/proc/self/fd/" + QByteArray::number(m_fd.get());
    return ::linkat(AT_FDCWD, open.constData(), m_folder, name.constData(), AT_SYMLINK_FOLLOW) == 0;
}

// Only a file this object made and still holds open is removed; an unnamed
// one goes with its handle.
void ZrSaveFile::cancel()
{
    if (!m_fd.isValid())
        return;
    m_fd.reset();
    if (!m_newName.isEmpty())
        ::unlinkat(m_folder, m_newName.constData(), 0);
}

bool ZrSaveFile::_fail(const ZrError& error)
{
    m_error = error;
    return false;
}

// A write cut short without a reason leaves errno at 0: say so rather than
// give the C library's "Success".
bool ZrSaveFile::_failFromErrno()
{
    const int error = errno;
    return _fail(error == 0 ? ZrError(QStringLiteral("The system gave no reason.")) : ZrError::fromErrno(error));
}

} // namespace Zr
