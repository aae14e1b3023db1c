#ifndef ZREXTRACTIONFOLDER_H
#define ZREXTRACTIONFOLDER_H

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

#include <memory>

#include <sys/types.h>

class QTemporaryDir;

namespace Zr {

// The folder one archive store writes its entries into: made fresh inside
// the extraction folder, locked while it lives and removed whole with it, so
// that the store never writes over or deletes a file it did not make. A
// folder of this kind whose lock nobody holds was left by a killed process;
// the next one made beside it removes it.
class ZrExtractionFolder
{
public:
    ZrExtractionFolder();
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
    static void _removeDeadLeftovers(const QString& parent);

    std::unique_ptr<QTemporaryDir> m_dir;
    int m_lockHandle = -1;
    QString m_path;
    // Relative path of every folder made under path(), the empty one included.
    QHash<QString, FolderId> m_folders;
    mutable QMutex m_locker;
};

} // namespace Zr

#endif
