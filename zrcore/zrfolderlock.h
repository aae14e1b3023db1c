#ifndef ZRFOLDERLOCK_H
#define ZRFOLDERLOCK_H

#include "zrcore_global.h"

#include <QString>

#include <sys/stat.h>

namespace Zr {

// Holds a folder for one owner through flock() on a lock file in it. The
// kernel lets go of the lock with its process, so a killed holder never
// keeps the folder, whatever it left in the file; the file only names the
// holder's process for the message of the one refused.
class ZRCORE_EXPORT ZrFolderLock
{
public:
    enum class Result { Locked, Held, Failed };
    // Whether a missing lock file is made: one looking for a holder gone
    // takes only a lock file left in place.
    enum class Missing { Create, Refuse };

    ZrFolderLock() = default;
    ~ZrFolderLock();
    ZrFolderLock(ZrFolderLock&& other) noexcept;
    ZrFolderLock& operator=(ZrFolderLock&& other) noexcept;
    ZrFolderLock(const ZrFolderLock&) = delete;
    ZrFolderLock& operator=(const ZrFolderLock&) = delete;

    // The lock file of a folder held open, by its name there: opened only
    // as a regular file of the user's with no other link, never through a
    // link, and kept when released, so nothing is ever removed by a path
    // that may lead elsewhere by then. Never waits: not on the holder, nor
    // on a pipe or a device at the name, which is refused without being
    // opened. path only names it in messages.
    Result lock(int folder, const QString& name, const QString& path, Missing missing = Missing::Create);
    void release();

    bool isLocked() const { return m_fd >= 0; }
    // After Held: the holder's process id, 0 when none is known.
    qint64 holder() const { return m_holder; }
    // After Held: the holder's user when that is another user, by name
    // where the system knows it; empty otherwise.
    QString otherUser() const { return m_otherUser; }
    // After Failed: what went wrong, naming what stands at the path.
    QString errorString() const { return m_error; }

private:
    Result _fail(const QString& error);
    void _findHolder(int fd, const struct stat& file);

    int m_fd = -1;
    qint64 m_holder = 0;
    QString m_otherUser;
    QString m_error;
};

} // namespace Zr

#endif
