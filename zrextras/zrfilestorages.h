#ifndef ZRFILESTORAGES_H
#define ZRFILESTORAGES_H

#include "zrerror.h"
#include "zrextras_global.h"
#include "zrobject.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QuaZipDir;

namespace Zr {

class ZrFileStorage;
class ZrFileStorageItem;

// The ordered list of stores, an overlay over the disk: a path that no store
// holds is read from disk. The newest store wins a lookup.
class ZREXTRAS_EXPORT ZrFileStorages : public QObject, public ZrObject
{
    Q_OBJECT

public:
    explicit ZrFileStorages(const QString& name = QString(), QObject* parent = nullptr);
    ~ZrFileStorages() override;

    static const QString className() { return QStringLiteral("ZrFileStorages"); }
    static ZrFileStorages* globalInstace();

    bool addFolder(const QString& virtualPath, const QString& folder);
    bool addArchive(const QString& virtualPath, const QString& archiveFile,
                    const QString& extractFolder, bool toMemory, bool toFile);

    // On success the path is rewritten to the stored key.
    ZrFileStorageItem* find(QString& path, Qt::CaseSensitivity caseSensitivity);
    QByteArray content(QString& path);
    // The same; a failed read leaves its reason in error.
    QByteArray content(QString& path, ZrError& error);
    QString file(QString& path);
    void freeContent(QString& path);

private:
    bool _addFolderRecursively(ZrFileStorage& store, const QString& folder);
    bool _extractArchive(ZrFileStorage& store, const QString& archiveFile,
                         const QString& extractFolder, bool toMemory, bool toFile);
    bool _extractArchiveRecursively(ZrFileStorage& store, QuaZipDir& dir, QString& extractFolder,
                                    bool toMemory, bool toFile);
    QByteArray _readOutsideStores(const QString& path, ZrError& error);
    bool _beginAdding(ZrFileStorage* store);
    void _endExtractionFolders();

    std::vector<std::unique_ptr<ZrFileStorage>> m_storageList;
    // Not listed yet; their folders go at the end all the same.
    std::vector<ZrFileStorage*> m_adding;
    QMutex m_locker;

    static ZrFileStorages* glb_pInstance;
};

} // namespace Zr

#endif
