#ifndef ZREXTRACTIONFOLDER_H
#define ZREXTRACTIONFOLDER_H

#include "zrfolderlock.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

#include <sys/types.h>

namespace Zr {

// The folder one archive store writes its entries into: made fresh inside
// the extraction folder, locked while it lives and removed whole with it, so
// that the store never writes over or deletes a file it did not make. A
// folder of this kind whose lock nobody holds was left by a killed process;
// the next one made beside it removes it. Whatever it removes is reached
// through folder handles, never by a path walked again, so a link put
// anywhere inside, at any moment, is removed and never followed.
class ZrExtractionFolder
{
public:
    ZrExtractionFolder() = default;
    ~ZrExtractionFolder();
    ZrExtractionFolder(const ZrExtractionFolder&) = delete;
    ZrExtractionFolder& operator=(const ZrExtractionFolder&) = delete;

    // Makes the folder inside parent, which is made when missing: the
    // failure text, or an empty string.
    QString create(const QString& parent);
    // Where the entries go, absolute; empty before create().
    const QString& path() const;

    // Writes the file at a path relative to path() whole or not at all,
    // through folders made here only: a link or anything else put on the way
    // is refused. The failure text, or an empty string.
    QString write(const QString& relativePath, const QByteArray& bytes);
    // Removes a file written here, through folders made here only.
    QString remove(const QString& relativePath);

    // The name pattern of these folders, for a name filter.
    static QString nameFilter();

private:
    struct FolderId
    {
        dev_t device;
        ino_t inode;
    };

    QString _makeFolders(const QString& relativeFolder);
    bool _isFolderMadeHere(const QString& relativeFolder) const;
    // A handle of the caller's on a folder made here under path(); -1 with
    // error set when a level is not one made here.
    int _openFolder(const QString& relativeFolder, QString& error);
    QString _lockAndMark(const QString& root);
    void _removeWhole();
    static void _removeDeadLeftovers(int rootFd, const QString& root);

    ZrFolderLock m_lock;
    int m_rootFd = -1;
    int m_folderFd = -1;
    int m_filesFd = -1;
    QByteArray m_name;
    QString m_path;
    // Relative path of every folder made under path(), the empty one included.
    QHash<QString, FolderId> m_folders;
    mutable QMutex m_locker;
};

} // namespace Zr

#endif
