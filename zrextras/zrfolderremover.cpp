#include "zrfolderremover.h"

#include <cerrno>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zr {

namespace {

// An entry name of an archive has at most 256 bytes, so its copy lies far
// less deep.
constexpr size_t maxFolderDepth = 160;
// A folder listed again and again, because entries are added or swapped for
// something else meanwhile, is given up.
constexpr int maxRemovalAttempts = 1000;

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

} // namespace

bool ZrFolderRemover::empty(int folderFd, const QByteArrayList& keep)
{
    std::vector<Level> path;
    for (int attempt = 0; attempt < maxRemovalAttempts; ++attempt) {
        const Outcome outcome = _empty(folderFd, path, keep);
        if (outcome != Outcome::Changed)
            return outcome == Outcome::Removed;
    }
    return false;
}

// The folder at the first depth levels of path, opened with flags; none,
// with changed set when a level is no longer the folder that was listed
// there.
ZrUniqueFd ZrFolderRemover::_open(int topFd, const std::vector<Level>& path, size_t depth,
                                  int flags, bool& changed)
{
    ZrUniqueFd fd(::openat(topFd, ".", (depth == 0 ? flags : O_PATH) | O_DIRECTORY | O_CLOEXEC));
    for (size_t i = 0; fd.isValid() && i < depth; ++i) {
        ZrUniqueFd next(::openat(fd.get(), path[i].name.constData(),
                                 (i + 1 == depth ? flags : O_PATH) | O_DIRECTORY | O_NOFOLLOW
                                     | O_CLOEXEC));
        struct stat opened;
        if (!next.isValid()) {
            changed = errno == ENOENT || errno == ENOTDIR || errno == ELOOP;
        } else if (::fstat(next.get(), &opened) != 0 || opened.st_dev != path[i].device
                   || opened.st_ino != path[i].inode) {
            changed = true;
            next.reset();
        }
        fd = std::move(next);
    }
    return fd;
}

// Whatever is not a folder goes at once; the folders found are emptied one
// after the other, each walked down to afresh, and removed. Listed again
// until a pass finds nothing: entries removed during a listing may make it
// skip others, and others may be added.
ZrFolderRemover::Outcome ZrFolderRemover::_empty(int topFd, std::vector<Level>& path,
                                                 const QByteArrayList& keep)
{
    for (int pass = 0; pass < maxRemovalAttempts; ++pass) {
        bool changed = false;
        ZrUniqueFd fd = _open(topFd, path, path.size(), O_RDONLY, changed);
        // The listing owns the descriptor from here on.
        DIR* folder = fd.isValid() ? ::fdopendir(fd.get()) : nullptr;
        if (!folder)
            return changed ? Outcome::Changed : Outcome::Failed;
        fd.release();
        std::vector<Level> folders;
        bool found = false;
        bool failed = false;
        while (const dirent* entry = ::readdir(folder)) {
            if (isDotOrDotDot(entry->d_name) || (path.empty() && keep.contains(entry->d_name)))
                continue;
            found = true;
            if (::unlinkat(::dirfd(folder), entry->d_name, 0) == 0 || errno == ENOENT)
                continue;
            struct stat listed;
            if (errno != EISDIR && errno != EPERM) {
                failed = true;
                break;
            }
            if (::fstatat(::dirfd(folder), entry->d_name, &listed, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    continue;
                failed = true;
                break;
            }
            // Anything else was swapped in meanwhile: the next pass removes it.
            if (S_ISDIR(listed.st_mode))
                folders.push_back({QByteArray(entry->d_name), listed.st_dev, listed.st_ino});
        }
        ::closedir(folder);
        if (failed || (!folders.empty() && path.size() >= maxFolderDepth))
            return Outcome::Failed;
        if (!found)
            return Outcome::Removed;
        for (const Level& level : folders) {
            path.push_back(level);
            const Outcome below = _empty(topFd, path, keep);
            path.pop_back();
            if (below == Outcome::Failed)
                return Outcome::Failed;
            const ZrUniqueFd parent = _open(topFd, path, path.size(), O_PATH, changed);
            if (!parent.isValid())
                return changed ? Outcome::Changed : Outcome::Failed;
            // Filled again, or swapped for something else: the next pass
            // looks at it again.
            ::unlinkat(parent.get(), level.name.constData(), AT_REMOVEDIR);
        }
    }
    return Outcome::Failed;
}

} // namespace Zr
