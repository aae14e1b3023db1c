#ifndef ZREXTRACTIONFOLDER_H
#define ZREXTRACTIONFOLDER_H

#include "zrerror.h"
#include "zrfolderlock.h"
#include "zruniquefd.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

#include <sys/types.h>

namespace Zr {

// The folder one archive store writes its entries into: made fresh inside
// the extraction folder, locked while it lives and removed whole at its end,
// so that the store never writes over or deletes a file it did not make. A
// folder of this kind whose lock nobody holds was left by a killed process,
// or by a removal cut short; the next one made beside it removes it.
// Whatever it writes or removes is reached through folder handles, walked
// down to one level at a time from the folder's own, so a link put anywhere
// inside, at any moment, is removed or replaced and never followed.
class ZrExtractionFolder
{
public:
    ZrExtractionFolder() = default;
    ~ZrExtractionFolder();
    ZrExtractionFolder(const ZrExtractionFolder&) = delete;
    ZrExtractionFolder& operator=(const ZrExtractionFolder&) = delete;

    // Makes the folder inside parent, which is made when missing; both are
    // reached following a link only as ZrGuardedPath allows. False with
    // error set when it cannot be made.
    bool create(const QString& parent, ZrError& error);
    // Removes the folder now, as its end would; whatever is asked of it
    // afterwards is refused. Only the process that made it removes it: a
    // forked child leaves its parent's folder alone.
    void end();
    // Where the entries go, absolute; empty before create().
    const QString& path() const;

    // Writes the file at a path relative to path() whole or not at all,
    // through folders made here only: a link or anything else put on the way
    // is refused. False with error set when it was not written.
    bool write(const QString& relativePath, const QByteArray& bytes, ZrError& error);
    // Removes a file written here, through folders made here only. False
    // with error set when it stays.
    bool remove(const QString& relativePath, ZrError& error);
    // Whether a regular file stands at the path, reached as write() reaches
    // it.
    bool holds(const QString& relativePath) const;

    // The name pattern of these folders, for a name filter.
    static QString nameFilter();

private:
    struct HeldFolder
    {
        ZrUniqueFd fd;
        dev_t device = 0;
        ino_t inode = 0;
    };

    // A folder made under path() but the files folder, as it was made.
    struct MadeFolder
    {
        dev_t device;
        ino_t inode;
        // Not yet looked at: made while no descriptor was free.
        bool known;
    };

    // A new handle on a folder made under path(), walked down to from the
    // files folder one level at a time, each opened without following a
    // link and checked to be the one made there; levels are made first when
    // make is set. None, with error set, when a level is not one made here
    // or cannot be made or opened now.
    ZrUniqueFd _openFolder(const QString& relativeFolder, bool make, ZrError& error) const;
    // Whether path() still names the store's files folder, so that the path
    // of a copy leads to it; error set when not.
    bool _isStillNamed(ZrError& error) const;
    bool _lockAndMark(const QString& root, ZrError& error);
    static void _removeDeadLeftovers(int rootFd, const QString& root);

    ZrFolderLock m_lock;
    // The process that made the folder.
    pid_t m_maker = 0;
    bool m_ended = false;
    ZrUniqueFd m_rootFd;
    QByteArray m_name;
    QString m_path;
    // Every folder made under path() but the files folder, by relative
    // path. None is held open: the handles stay few whatever the archive
    // holds. Any walk, a look included, completes what it finds unknown.
    mutable QHash<QString, MadeFolder> m_folders;
    HeldFolder m_storeFolder;
    HeldFolder m_filesFolder;
    mutable QMutex m_locker;
};

} // namespace Zr

#endif
