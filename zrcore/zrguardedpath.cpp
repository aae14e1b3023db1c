/*
 * Resolves a path name by name over O_PATH handles instead of handing it whole to the kernel, so
 * that each link can be judged before it is followed. Both public opens share one walk, which
 * keeps a queue of names still to visit and a handle on the folder reached; a followed link puts
 * its target's names at the head of the queue. A failure gives back an invalid handle and sets
 * error.
 */
#include "zrguardedpath.h"

#include <QFile>
#include <QList>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <unistd.h>

namespace Zr {

namespace {

// As many links as the kernel follows on one path.
constexpr int maxLinks = 40;

// The names of a path that lead somewhere: no empty ones, no ".".
QList<QByteArray> namesOf(const QByteArray& path)
{
    QList<QByteArray> names = path.split('/');
    names.removeIf([](const QByteArray& name) { return name.isEmpty() || name == "."; });
    return names;
}

// namesOf() drops a closing slash or dot, so the text itself must tell that 'a/b/' means the
// folder b and not an entry b in a.
bool endsInFolder(const QByteArray& path)
{
    return path.endsWith('/') || path.endsWith("/.") || path == "." || path == "..";
}

ZrUniqueFd openStart(bool fromRoot)
{
    return ZrUniqueFd(::open(fromRoot ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Walks path; with parent set, stops at the folder of the last name.
ZrUniqueFd walk(const QString& path, bool parent, ZrGuardedPath::LastLink lastLink, QByteArray& name,
                ZrError& error)
{
    const QByteArray text = QFile::encodeName(path);
    QList<QByteArray> names = namesOf(text);
    bool folderOnly = endsInFolder(text);
    // The folder handle the walk stands on, closed when it moves on.
    ZrUniqueFd at = openStart(text.startsWith('/'));
    int links = 0;
    // Follows the link next at the current folder when the rule lets it,
    // putting its target's names first.
    const auto follow = [&](const QByteArray& next, const struct stat& link, bool last) {
        struct stat folder;
        if (::fstat(at.get(), &folder) != 0) {
            error = ZrError::fromErrno(errno);
            return false;
        }
        if (!ZrGuardedPath::mayFollow(link, folder)) {
            error = ZrError(QStringLiteral("The link '%1' belongs to another user: not followed.")
                                .arg(QFile::decodeName(next)));
            return false;
        }
        char target[PATH_MAX];
        // readlinkat() cuts a long target short without saying so, so a full buffer counts as too
        // long. The link count runs over the whole walk, so two links that name each other end in
        // ELOOP.
        const ssize_t length = ::readlinkat(at.get(), next.constData(), target, sizeof target);
        if (length < 0 || length == ssize_t(sizeof target) || ++links > maxLinks) {
            if (length >= 0)
                errno = length == ssize_t(sizeof target) ? ENAMETOOLONG : ELOOP;
            error = ZrError::fromErrno(errno);
            return false;
        }
        const QByteArray targetText(target, length);
        if (targetText.startsWith('/'))
            at = openStart(true);
        // With 'c' still queued and a link to 'x/y', the queue becomes x, y, c. A relative target
        // goes on from the folder that holds the link.
        names = namesOf(targetText) + names;
        if (last)
            folderOnly = endsInFolder(targetText);
        return true;
    };
    while (at.get() >= 0 && !names.isEmpty()) {
        const QByteArray next = names.takeFirst();
        const bool last = names.isEmpty();
        struct stat status;
        // The last name is handed back unopened and need not exist; only a link there with
        // LastLink::Follow keeps the walk going.
        if (parent && last && !folderOnly) {
            const bool isLink = lastLink == ZrGuardedPath::LastLink::Follow
                                && ::fstatat(at.get(), next.constData(), &status, AT_SYMLINK_NOFOLLOW)
                                       == 0
                                && S_ISLNK(status.st_mode);
            if (!isLink) {
                name = next;
                return at;
            }
            if (!follow(next, status, true))
                return ZrUniqueFd();
            continue;
        }
        // Opened from the handle, so after a link it leads to the parent of the folder really
        // reached.
        if (next == "..") {
            at.reset(::openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            continue;
        }
        if (::fstatat(at.get(), next.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            error = ZrError::fromErrno(errno);
            return ZrUniqueFd();
        }
        if (S_ISLNK(status.st_mode)) {
            if (!follow(next, status, last))
                return ZrUniqueFd();
            continue;
        }
        // Swapped for a link since it was looked at: O_NOFOLLOW with
        // O_DIRECTORY refuses it.
        at.reset(::openat(at.get(), next.constData(),
                          O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    // A failed open leaves the handle invalid, which ends the loop with errno still telling why.
    if (!at.isValid()) {
        error = ZrError::fromErrno(errno);
        return ZrUniqueFd();
    }
    name.clear();
    return at;
}

} // namespace

// In a folder of user 0, a process of user 1000 follows links owned by 0 or 1000; one owned by
// 1001 is refused.
bool ZrGuardedPath::mayFollow(const struct stat& link, const struct stat& folder)
{
    return link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

ZrUniqueFd ZrGuardedPath::openFolder(const QString& path, ZrError& error)
{
    QByteArray name;
    return walk(path, false, LastLink::Follow, name, error);
}

ZrUniqueFd ZrGuardedPath::openParent(const QString& path, LastLink lastLink, QByteArray& name,
                                     ZrError& error)
{
    return walk(path, true, lastLink, name, error);
}

} // namespace Zr
