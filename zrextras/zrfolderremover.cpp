#include "zrfolderremover.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zr {

namespace {
namespace ZR_FILE_ID {

// Each level holds one handle while its folders are removed. An entry name
// of an archive has at most 256 bytes, so its copy lies far less deep.
constexpr int maxFolderDepth = 160;
// A name swapped for something else between looking and acting is looked at
// again; one swapped back and forth for ever is given up.
constexpr int maxRemovalAttempts = 1000;

bool sameEntry(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace ZR_FILE_ID
} // namespace

bool ZrFolderRemover::remove(int parentFd, const QByteArray& name)
{
    return _remove(parentFd, name.constData(), 0);
}

bool ZrFolderRemover::empty(int folderFd)
{
    const int own = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    return own >= 0 && _empty(own, 0);
}

// Whatever is not a folder goes at once; a folder is entered only when the
// handle opened on the name is the folder that was looked at.
bool ZrFolderRemover::_remove(int parentFd, const char* name, int depth)
{
    for (int attempt = 0; attempt < ZR_FILE_ID::maxRemovalAttempts; ++attempt) {
        if (::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT)
            return true;
        if (errno != EISDIR && errno != EPERM)
            return false;
        struct stat listed;
        if (::fstatat(parentFd, name, &listed, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT;
        if (!S_ISDIR(listed.st_mode))
            continue;
        if (depth >= ZR_FILE_ID::maxFolderDepth)
            return false;
        const int folderFd =
            ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folderFd < 0) {
            if (errno == ENOENT)
                return true;
            if (errno == ELOOP || errno == ENOTDIR)
                continue; // Swapped for a link or a file: removed as one.
            return false;
        }
        struct stat opened;
        if (::fstat(folderFd, &opened) != 0 || !ZR_FILE_ID::sameEntry(opened, listed)) {
            ::close(folderFd);
            continue;
        }
        if (!_empty(folderFd, depth + 1))
            return false;
        if (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT)
            return true;
        // Filled again, or swapped for something else: looked at again.
    }
    return false;
}

// Closes folderFd. Listed again until a pass finds nothing: entries removed
// during a listing may make it skip others, and others may be added.
bool ZrFolderRemover::_empty(int folderFd, int depth)
{
    DIR* folder = ::fdopendir(folderFd);
    if (!folder) {
        ::close(folderFd);
        return false;
    }
    bool removedAll = true;
    bool found = true;
    for (int pass = 0; found && removedAll && pass < ZR_FILE_ID::maxRemovalAttempts; ++pass) {
        found = false;
        ::rewinddir(folder);
        while (const dirent* entry = ::readdir(folder)) {
            if (ZR_FILE_ID::isDotOrDotDot(entry->d_name))
                continue;
            found = true;
            if (!_remove(::dirfd(folder), entry->d_name, depth)) {
                removedAll = false;
                break;
            }
        }
    }
    ::closedir(folder);
    return removedAll && !found;
}

} // namespace Zr
