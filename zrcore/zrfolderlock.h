#ifndef ZRFOLDERLOCK_H
#define ZRFOLDERLOCK_H

#include "zrcore_global.h"
#include "zrerror.h"
#include "zruniquefd.h"

#include <QByteArray>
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

    // The lock file of a folder held open, by its name there: opened only
    // as a regular file of the user's with no other link, never through a
    // link, and kept when released, so nothing is ever removed by a path
    // that may lead elsewhere by then. Never waits: not on the holder, nor
    // on a pipe or a device at the name, which is refused without being
    // opened. path only names it in messages.
    Result lock(int folder, const QString& name, const QString& path, Missing missing = Missing::Create);
    void release();

    bool isLocked() const { return m_fd.isValid(); }
    // After Held: the holder's process id, 0 when none is known.
    qint64 holder() const { return m_holder; }
    // After Held: the holder's user when that is another user, by name
    // where the system knows it; empty otherwise.
    QString otherUser() const { return m_otherUser; }
    // After Failed: what went wrong, naming what stands at the path.
    const ZrError& error() const { return m_error; }

private:
    ZrUniqueFd _open(int folder, const QByteArray& entry, const QString& path, Missing missing,
                     struct stat& named);
    Result _fail(const ZrError& error);
    void _findHolder(int fd, const struct stat& file);

    ZrUniqueFd m_fd;
    qint64 m_holder = 0;
    QString m_otherUser;
    ZrError m_error;
};

} // namespace Zr

#endif
