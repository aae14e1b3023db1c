#ifndef ZRFILELOADER_H
#define ZRFILELOADER_H

#include "zrerror.h"
#include "zrextras_global.h"
#include "zrfileloaderitem.h"
#include "zrfileloaderpool.h"
#include "zrobject.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <memory>

namespace Zr {

// The process-wide asynchronous loader: files named by path are read through
// the file stores and turned into objects by the loader function registered
// for their type, each on a worker of the loader's own pool. It keeps every
// file it loaded until the process ends: nothing gives one back. A file
// that cannot be read, or that no thread can take, ends failed with the
// reason.
class ZREXTRAS_EXPORT ZrFileLoader : public QObject, public ZrObject
{
    Q_OBJECT
    friend class ZrFileLoaderWorker;

public:
    ~ZrFileLoader() override;

    static const QString className() { return QStringLiteral("ZrFileLoader"); }
    static ZrFileLoader* globalInstance();

    void registerLoaderType(const QString& type, ZrFileLoaderFunc loader);
    void registerReleaserType(const QString& type, ZrFileReleaserFunc releaser);
    void removeLoaderType(const QString& type);
    void removeReleaserType(const QString& type);
    ZrFileLoaderFunc loaderForType(const QString& type);
    ZrFileReleaserFunc releaserForType(const QString& type);

    void load(const QList<QString>& files, const QString& type,
              const QMap<QString, QVariant>& params);
    void load(const QString& file, const QString& type, const QMap<QString, QVariant>& params);
    bool waitForLoading(const QList<QString>& files);
    bool waitForLoading(const QString& file);
    bool loadSynchrone(const QList<QString>& files, const QString& type,
                       const QMap<QString, QVariant>& params);
    bool loadSynchrone(const QString& file, const QString& type,
                       const QMap<QString, QVariant>& params);

    void* fileData(const QString& file, const bool& wait);
    QList<void*> filesData(const QList<QString>& files, const bool& wait);
    ZrFileLoaderItem fileItem(const QString& file);
    QList<ZrFileLoaderItem> filesItem(const QList<QString>& files);

    int loadingCount();
    int loadedCount();
    int errorCount();
    ZrFileLoaderPool* loaderThreadPool() const;

signals:
    void onFileLoadingFinshed(QString filePath);

protected:
    // Open to subclasses so that a private loader can exist beside the global one.
    explicit ZrFileLoader(const QString& name = QString(), QObject* parent = nullptr);

    ZrFileLoaderItem* registerStorageFile(const QString& path, const QString& type,
                                          const QMap<QString, QVariant>& params);
    ZrFileLoaderItem* storageFileItem(const QString& path);
    ZrFileLoaderState storageFileState(const QString& path);
    void* storageFileData(const QString& path);
    ZrFileLoaderItem* setStorageFileState(const QString& path, const ZrFileLoaderState& state,
                                          const QString& error);
    ZrFileLoaderItem* setStorageFileData(const QString& path, void* data);
    void onLoaded(ZrFileLoaderItem* item);
    void onErrorLoading(ZrFileLoaderItem* item, const QString& error);
    void releaseLoaderItem(ZrFileLoaderItem*& item);
    void releaseStorageFile(const QString& path);

private:
    // The helpers below run with the items lock held by their caller; failures
    // come back in error, recorded once the lock is released.
    ZrFileLoaderItem* _registerLocked(const QString& path, const QString& type,
                                      const QMap<QString, QVariant>& params, ZrError& error);
    // A new item of the type, whose loader is null when none is registered.
    ZrFileLoaderItem* _newItemLocked(const QString& path, const QString& type,
                                     const QMap<QString, QVariant>& params);
    void _typeLocked(ZrFileLoaderItem& item, const QString& type,
                     const QMap<QString, QVariant>& params);
    ZrFileLoaderItem* _lookupLocked(const QString& path);
    void _assignStateLocked(ZrFileLoaderItem& item, const ZrFileLoaderState& state,
                            const QString& error);
    void _startWorker(ZrFileLoaderItem* item);
    void _finish(ZrFileLoaderItem* item, const ZrFileLoaderState& state, const QString& error);

    std::unique_ptr<ZrFileLoaderPool> m_pool;
    QMutex m_typesLocker;
    QHash<QString, ZrFileLoaderFunc> m_loaders;
    QHash<QString, ZrFileReleaserFunc> m_releasers;
    QMutex m_itemsLocker;
    // Woken whenever a file leaves the loading state. It releases and takes
    // the items lock through the lock's own inline functions, which a thread
    // checker sees, where QWaitCondition would do so inside Qt.
    std::condition_variable_any m_loadingEnded;
    QHash<QString, ZrFileLoaderItem*> m_items;
    int m_loadingCount = 0;
    int m_loadedCount = 0;
    int m_errorCount = 0;

    static ZrFileLoader* glb_pInstance;
};

} // namespace Zr

#endif
