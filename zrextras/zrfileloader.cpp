/*
 * Loads files on a thread pool and keeps the resulting objects in a storage keyed by path. A load
 * picks the functions registered for the file's type, enters an item in the table, marks it
 * loading and hands it to a worker; the result comes back through onLoaded() or onErrorLoading(),
 * which both end in _finish(). One lock guards the items and their counters, another the two type
 * tables, and messages, signals and releasers run with neither held by the code here. Public calls
 * that touch the storage or the types first ask ZrProcessEnd whether work is still accepted.
 */
#include "zrfileloader.h"

#include "zrfileloaders.h"
#include "zrfileloaderworker.h"
#include "zrmadeonce.h"
#include "zrmainthread.h"
#include "zrprocessend.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>

#include <atomic>
#include <new>

namespace Zr {

namespace {

// The pause between two looks at the file states in waitForLoading(), so a finished load may be
// noticed up to about this much late.
constexpr unsigned long pollMilliseconds = 50;

// Lets stopLoads() find the loader without calling globalInstance(), which would make one just to
// close it.
std::atomic<ZrFileLoader*> globalLoader{nullptr};

// Loads read files through Qt's image readers and fonts, which go with the
// application object or as the process ends: queued loads fail, running ones
// finish first, and later ones are refused.
bool stopLoads(int msecs)
{
    // Null when no global loader was made, so there is nothing to stop and the step counts as
    // done.
    ZrFileLoader* loader = globalLoader.load();
    if (!loader)
        return true;
    ZrFileLoaderPool* pool = loader->loaderThreadPool();
    // The pool gets the whole time allowance here; the wait of zero below only asks how things
    // stand afterwards.
    pool->close(ZrFileLoader::tr("The file loader was closed as the process ends."), msecs);
    return pool->waitForDone(0);
}

// qAddPostRoutine() takes a function without arguments, so this one goes through runStep() to have
// stopLoads() called with its time limit.
void stopLoadsWithTheApplication()
{
    ZrProcessEnd::runStep(&stopLoads);
}

// Type names are kept upper-cased, so any letter case finds them. False with
// error set to the refusal when the function was not entered.
template<typename Function>
bool enterType(QHash<QString, Function>& table, QMutex& lock, const QString& type,
               Function function, const QString& noFunction, const QString& taken,
               ZrError& error)
{
    // An empty type is reported first, even when the function is null too. Refusing null here is
    // what lets a null from typeFunction() mean that the type is not registered.
    if (type.isEmpty() || !function) {
        error = ZrError(type.isEmpty() ? ZrFileLoader::tr("File type must be define!")
                                       : noFunction);
        return false;
    }
    QMutexLocker locker(&lock);
    // Test and insert share one hold of the lock, so of two threads entering one type only the
    // first succeeds. "QImage" and "qimage" both become "QIMAGE" and collide; an entry must be
    // dropped before another can take its place.
    if (table.contains(type.toUpper())) {
        error = ZrError(taken);
        return false;
    }
    table.insert(type.toUpper(), function);
    return true;
}

// What the loader tells of a file it does not hold, and why, if it knows.
ZrFileLoaderItem unknownItem(const QString& file, const QString& why)
{
    ZrFileLoaderItem unknown;
    unknown.filePath = file;
    unknown.fileType = QStringLiteral("Unknown");
    unknown.errorText = why;
    return unknown;
}

// Looks a type up in either table, null when it has no entry. The pointer is copied out under the
// lock, so it stays usable after the entry is dropped.
template<typename Function>
Function typeFunction(const QHash<QString, Function>& table, QMutex& lock, const QString& type)
{
    QMutexLocker locker(&lock);
    return table.value(type.toUpper(), nullptr);
}

// False when there was no entry to remove; the callers turn that into their own message.
template<typename Function>
bool dropType(QHash<QString, Function>& table, QMutex& lock, const QString& type)
{
    QMutexLocker locker(&lock);
    return table.remove(type.toUpper());
}

} // namespace

ZrFileLoader* ZrFileLoader::glb_pInstance = nullptr;

// The pool is allocated without exceptions and tested in the body. A loader without a pool could
// run nothing, so the process ends here instead.
ZrFileLoader::ZrFileLoader(const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
    , m_pool(new (std::nothrow) ZrFileLoaderPool)
{
    if (!m_pool)
        qFatal("Couldn't allocate thread pool instance for file loader!");
}

// The pool goes first: it waits for every queued and running worker. Objects
// are released outside the lock, so a releaser never runs under it.
ZrFileLoader::~ZrFileLoader()
{
    const ZrProcessEnd::Destruction destruction(this);
    m_pool.reset();
    QHash<QString, ZrFileLoaderItem*> items;
    {
        // The swap empties the table in one step under the lock and leaves the items to this
        // function alone.
        QMutexLocker locker(&m_itemsLocker);
        items.swap(m_items);
    }
    // The loop variable is a copy, so the null that releaseLoaderItem() writes back reaches only
    // that copy; the pointers left in the local table are dropped with it.
    for (ZrFileLoaderItem* item : std::as_const(items))
        releaseLoaderItem(item);
}

// Made exactly once, whatever threads ask first; no thread sees it before
// the built-in types are registered. Kept on the application's thread.
ZrFileLoader* ZrFileLoader::globalInstance()
{
    static ZrMadeOnce<ZrFileLoader> made;
    return &made.get([] {
        glb_pInstance = new (std::nothrow) ZrFileLoader(QStringLiteral("ZrFileLoaderGlobal"));
        if (!glb_pInstance)
            qFatal("Couldn't allocate global file loader instance!");
        ZrMainThread::adopt(glb_pInstance);
        // Published before either stop step is added, so a step that runs finds the loader.
        globalLoader = glb_pInstance;
        // Two ways lead to stopLoads(): the destruction of the application object and the end of
        // the process.
        qAddPostRoutine(&stopLoadsWithTheApplication);
        ZrProcessEnd::addStep(&stopLoads);
        // The types are registered through the pointer, since calling globalInstance() from in
        // here would enter made.get() again while it is still running.
        glb_pInstance->registerLoaderType(QStringLiteral("QImage"), &ZrFileLoaders::loaderForQImage);
        glb_pInstance->registerLoaderType(QStringLiteral("QImages"),
                                          &ZrFileLoaders::loaderForQImages);
        glb_pInstance->registerReleaserType(QStringLiteral("QImages"),
                                            &ZrFileLoaders::releaserForQImages);
        glb_pInstance->registerLoaderType(QStringLiteral("QFont"), &ZrFileLoaders::loaderForQFont);
        // Every object is destroyed as the class its loader built.
        glb_pInstance->registerReleaserType(QStringLiteral("QImage"),
                                            &ZrFileLoaders::releaserForQImage);
        glb_pInstance->registerReleaserType(QStringLiteral("QFont"),
                                            &ZrFileLoaders::releaserForQFont);
        return glb_pInstance;
    });
}

// Adds a loader for a type; an empty type, a null function or a type already taken changes nothing
// and is recorded as the last error. The error is recorded after enterType() has let go of the
// types lock.
void ZrFileLoader::registerLoaderType(const QString& type, ZrFileLoaderFunc loader)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't register loader for file type: '%1'!").arg(type),
                        ZR_SOURCE_POS);
        return;
    }
    ZrError error;
    if (!enterType(m_loaders, m_typesLocker, type, loader, tr("Loader must be define!"),
                   tr("Loader for file type: '%1' is already registered!").arg(type), error))
        _setLastError(error.message(), ZR_SOURCE_POS);
}

// Works as registerLoaderType() does, on the other table. Items copy their releaser when they are
// typed, so one registered later does not reach items that already have a loader. Register it
// before loading files of its type.
void ZrFileLoader::registerReleaserType(const QString& type, ZrFileReleaserFunc releaser)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't register releaser for file type: '%1'!").arg(type),
                        ZR_SOURCE_POS);
        return;
    }
    ZrError error;
    if (!enterType(m_releasers, m_typesLocker, type, releaser, tr("Releaser must be define!"),
                   tr("Releaser for file type: '%1' is already registered!").arg(type), error))
        _setLastError(error.message(), ZR_SOURCE_POS);
}

// Only later lookups are affected: items already typed keep the function pointer they copied.
void ZrFileLoader::removeLoaderType(const QString& type)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't remove loader of file type: '%1'!").arg(type),
                        ZR_SOURCE_POS);
        return;
    }
    if (!dropType(m_loaders, m_typesLocker, type))
        _setLastError(tr("File type: '%1' loader is not registered!").arg(type), ZR_SOURCE_POS);
}

void ZrFileLoader::removeReleaserType(const QString& type)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't remove releaser of file type: '%1'!").arg(type),
                        ZR_SOURCE_POS);
        return;
    }
    if (!dropType(m_releasers, m_typesLocker, type))
        _setLastError(tr("File type: '%1' releaser is not registered!").arg(type), ZR_SOURCE_POS);
}

// Null both for an unregistered type and for a refused call; only the refusal records an error.
ZrFileLoaderFunc ZrFileLoader::loaderForType(const QString& type)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't look up loader of file type: '%1'!").arg(type),
                        ZR_SOURCE_POS);
        return nullptr;
    }
    return typeFunction(m_loaders, m_typesLocker, type);
}

ZrFileReleaserFunc ZrFileLoader::releaserForType(const QString& type)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't look up releaser of file type: '%1'!").arg(type),
                        ZR_SOURCE_POS);
        return nullptr;
    }
    return typeFunction(m_releasers, m_typesLocker, type);
}

// The state test, the registration and the switch to loading happen under one
// hold of the items lock, so two threads loading one path queue it once. A
// file of a type with no loader fails like any other, with the reason; its
// next load looks its type up again.
void ZrFileLoader::load(const QList<QString>& files, const QString& type,
                        const QMap<QString, QVariant>& params)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't load files of type: '%1'!").arg(type), ZR_SOURCE_POS);
        return;
    }
    // This copy shares the caller's data and keeps the loop steady: onErrorLoading() below emits a
    // signal, and a slot run directly from it could change the caller's list.
    const QList<QString> paths = files;
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        ZrFileLoaderItem* item = nullptr;
        {
            QMutexLocker locker(&m_itemsLocker);
            item = m_items.value(path, nullptr);
            // A path given twice is normally queued once, as its second turn finds it loading or
            // loaded. A file that has failed passes this test and is tried again.
            if (item && (item->state == FileLoading || item->state == FileLoaded))
                continue;
            if (!item) {
                item = _newItemLocked(path, type, params);
            } else {
                // Called for its bookkeeping only: a repeated load counts as an access.
                _lookupLocked(path);
                // An item that already has a loader keeps the type and parameters of its
                // registration, and those passed with this retry are not used.
                if (!item->loader)
                    _typeLocked(*item, type, params);
            }
            if (item)
                _assignStateLocked(*item, FileLoading, QString());
        }
        // Null here means that the allocation failed. No item exists to carry the error, so it
        // goes to the last error and the remaining files go on.
        if (!item) {
            _setLastError(tr("Error on registe file: '%1'! %2")
                                  .arg(path, tr("Couldn't allocate file loader item instance!")),
                          ZR_SOURCE_POS);
            continue;
        }
        // Loading: no other load changes the item.
        if (!item->loader) {
            // Called with the items lock released, because _finish() takes that lock itself.
            onErrorLoading(item, tr("File type: '%1' is unknown!").arg(item->fileType));
            continue;
        }
        _startWorker(item);
    }
}

void ZrFileLoader::load(const QString& file, const QString& type,
                        const QMap<QString, QVariant>& params)
{
    load(QList<QString>{file}, type, params);
}

// Blocks the calling thread until no listed file is loading, and tells whether all of them loaded.
// Empty paths are skipped, as load() skips them, so an empty list gives true at once.
bool ZrFileLoader::waitForLoading(const QList<QString>& files)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't wait for files!"), ZR_SOURCE_POS);
        return false;
    }
    // Kept across passes, so one failure decides the result but does not cut the wait short. With
    // a loaded, b loading and c failed, the first pass sets it and sleeps; once b has loaded, the
    // next pass returns false.
    bool failed = false;
    for (;;) {
        bool done = true;
        for (const QString& path : files) {
            if (path.isEmpty())
                continue;
            // A path that is not in the storage counts as failed; waiting for it might never end.
            const ZrFileLoaderState state = storageFileState(path);
            if (state == FileLoading)
                done = false;
            else if (state != FileLoaded)
                failed = true;
        }
        if (done)
            return !failed;
        QThread::msleep(pollMilliseconds);
    }
}

bool ZrFileLoader::waitForLoading(const QString& file)
{
    return waitForLoading(QList<QString>{file});
}

// Refused, it says so as the load would.
bool ZrFileLoader::loadSynchrone(const QList<QString>& files, const QString& type,
                                 const QMap<QString, QVariant>& params)
{
    // Tested before load() and waitForLoading(), so a refusal is recorded once and not by each of
    // them.
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't load files of type: '%1'!").arg(type), ZR_SOURCE_POS);
        return false;
    }
    load(files, type, params);
    return waitForLoading(files);
}

bool ZrFileLoader::loadSynchrone(const QString& file, const QString& type,
                                 const QMap<QString, QVariant>& params)
{
    return loadSynchrone(QList<QString>{file}, type, params);
}

// The outcome of the wait is not passed on: a null result has to be looked into through
// fileItem(). The object still belongs to the storage and goes when its file is released.
void* ZrFileLoader::fileData(const QString& file, const bool& wait)
{
    if (wait)
        waitForLoading(file);
    return storageFileData(file);
}

QList<void*> ZrFileLoader::filesData(const QList<QString>& files, const bool& wait)
{
    if (wait)
        waitForLoading(files);
    // One entry for each path, in the order given and null where nothing is stored, so positions
    // match those in files. Each path is looked up under its own hold of the lock.
    QList<void*> data;
    data.reserve(files.size());
    for (const QString& path : files)
        data.append(storageFileData(path));
    return data;
}

// Refused, the file is told unknown, with the reason.
ZrFileLoaderItem ZrFileLoader::fileItem(const QString& file)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't look up file: '%1'!").arg(file), ZR_SOURCE_POS);
        return unknownItem(file, ZrProcessEnd::refusal());
    }
    QMutexLocker locker(&m_itemsLocker);
    // The item is copied while the lock is still held, so later changes of state do not show in
    // the copy. Its data pointer still leads to the object in the storage.
    if (const ZrFileLoaderItem* item = _lookupLocked(file))
        return *item;
    return unknownItem(file, QString());
}

QList<ZrFileLoaderItem> ZrFileLoader::filesItem(const QList<QString>& files)
{
    // Each item is copied at its own moment; together they are not one snapshot of the storage.
    QList<ZrFileLoaderItem> items;
    items.reserve(files.size());
    for (const QString& path : files)
        items.append(fileItem(path));
    return items;
}

int ZrFileLoader::loadingCount()
{
    QMutexLocker locker(&m_itemsLocker);
    return m_loadingCount;
}

int ZrFileLoader::loadedCount()
{
    // Counts successful loads, not files now held: releasing a file takes nothing off.
    QMutexLocker locker(&m_itemsLocker);
    return m_loadedCount;
}

int ZrFileLoader::errorCount()
{
    QMutexLocker locker(&m_itemsLocker);
    return m_errorCount;
}

// The loader keeps ownership, so the pointer must not be used once its destruction has begun.
ZrFileLoaderPool* ZrFileLoader::loaderThreadPool() const
{
    return m_pool.get();
}

// Enters a file without starting its load. A known path gives back its present item whatever type
// is passed. A type without a loader is refused here, whereas load() enters such a file and marks
// it failed.
ZrFileLoaderItem* ZrFileLoader::registerStorageFile(const QString& path, const QString& type,
                                                    const QMap<QString, QVariant>& params)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Error on registe file: '%1'!").arg(path), ZR_SOURCE_POS);
        return nullptr;
    }
    ZrError error;
    ZrFileLoaderItem* item = nullptr;
    {
        QMutexLocker locker(&m_itemsLocker);
        item = _registerLocked(path, type, params, error);
    }
    if (!item)
        _setLastError(tr("Error on registe file: '%1'! %2").arg(path, error.message()),
                      ZR_SOURCE_POS);
    return item;
}

// Gives the live item and not a copy. The lock is gone on return, so the pointer holds only until
// the file is released, and its fields may change meanwhile.
ZrFileLoaderItem* ZrFileLoader::storageFileItem(const QString& path)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't look up file: '%1'!").arg(path), ZR_SOURCE_POS);
        return nullptr;
    }
    QMutexLocker locker(&m_itemsLocker);
    return _lookupLocked(path);
}

ZrFileLoaderState ZrFileLoader::storageFileState(const QString& path)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't look up file: '%1'!").arg(path), ZR_SOURCE_POS);
        return FileNotInStorage;
    }
    QMutexLocker locker(&m_itemsLocker);
    // Read straight from the table and not through _lookupLocked(), so the polling in
    // waitForLoading() does not raise the access count.
    const ZrFileLoaderItem* item = m_items.value(path, nullptr);
    return item ? item->state : FileNotInStorage;
}

// Does not look at the state: data stored by a worker is returned even before the file is marked
// loaded. Null comes back for a missing file, a refused call or an item without data.
void* ZrFileLoader::storageFileData(const QString& path)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't look up file: '%1'!").arg(path), ZR_SOURCE_POS);
        return nullptr;
    }
    {
        QMutexLocker locker(&m_itemsLocker);
        if (const ZrFileLoaderItem* item = _lookupLocked(path))
            return item->data;
    }
    _setLastError(tr("File: '%1' currently is not in file storage!").arg(path), ZR_SOURCE_POS);
    return nullptr;
}

// Changes the state as _finish() does but emits no signal and records no message for the change.
// The error text is kept only with FileLoadError.
ZrFileLoaderItem* ZrFileLoader::setStorageFileState(const QString& path,
                                                    const ZrFileLoaderState& state,
                                                    const QString& error)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't set state of file: '%1'!").arg(path), ZR_SOURCE_POS);
        return nullptr;
    }
    {
        QMutexLocker locker(&m_itemsLocker);
        if (ZrFileLoaderItem* item = m_items.value(path, nullptr)) {
            _assignStateLocked(*item, state, error);
            return item;
        }
    }
    _setLastError(tr("File: '%1' is not in file storage currently!").arg(path), ZR_SOURCE_POS);
    return nullptr;
}

// Must come before onLoaded(), since a loaded file takes no new data. When null is returned, the
// pointer was not stored and stays with the caller.
ZrFileLoaderItem* ZrFileLoader::setStorageFileData(const QString& path, void* data)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't store data of file: '%1'!").arg(path), ZR_SOURCE_POS);
        return nullptr;
    }
    QString error;
    {
        QMutexLocker locker(&m_itemsLocker);
        ZrFileLoaderItem* item = m_items.value(path, nullptr);
        if (!item) {
            error = tr("File: '%1' is not in file storage currently!").arg(path);
        } else if (item->state == FileLoaded) {
            error = tr("File: '%1' loaded data is already called!").arg(path);
        } else {
            item->dataStoredTime = QDateTime::currentDateTime();
            item->data = data;
            return item;
        }
    }
    _setLastError(error, ZR_SOURCE_POS);
    return nullptr;
}

void ZrFileLoader::onLoaded(ZrFileLoaderItem* item)
{
    _finish(item, FileLoaded, QString());
}

void ZrFileLoader::onErrorLoading(ZrFileLoaderItem* item, const QString& error)
{
    _finish(item, FileLoadError, error);
}

// Destroys the object through its releaser, then the item, and clears the caller's pointer through
// the reference. The item must already be out of the table, or others could still find it.
void ZrFileLoader::releaseLoaderItem(ZrFileLoaderItem*& item)
{
    if (!item)
        return;
    if (item->data) {
        if (item->releaser) {
            item->releaser(item->data);
        } else {
            // Freeing it as raw memory would skip its class's destructor.
            _writeLog(tr("File: '%1' of type: '%2' has no releaser! Its object is kept.")
                          .arg(item->filePath, item->fileType),
                      QtWarningMsg, ZR_SOURCE_POS);
        }
        item->data = nullptr;
    }
    delete item;
    item = nullptr;
}

// A worker uses its item until it ends, so a file still loading is released
// only once its worker has finished with it.
void ZrFileLoader::releaseStorageFile(const QString& path)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't release file: '%1'!").arg(path), ZR_SOURCE_POS);
        return;
    }
    ZrFileLoaderItem* item = nullptr;
    {
        QMutexLocker locker(&m_itemsLocker);
        // The wait lets go of the items lock, and another thread may release the file meanwhile.
        // The path is therefore looked up anew after each wake-up, and the old pointer is never
        // used again.
        for (item = m_items.value(path, nullptr); item && item->state == FileLoading;
             item = m_items.value(path, nullptr))
            m_loadingEnded.wait(m_itemsLocker);
        if (!item)
            return;
        // Taken out under the same hold that saw it not loading, so no load can start on it and no
        // second release can find it.
        m_items.remove(path);
    }
    releaseLoaderItem(item);
}

// Needs the items lock held by the caller. It sets error in place of recording it, so that the
// caller can do that after unlocking.
ZrFileLoaderItem* ZrFileLoader::_registerLocked(const QString& path, const QString& type,
                                                const QMap<QString, QVariant>& params,
                                                ZrError& error)
{
    if (ZrFileLoaderItem* known = m_items.value(path, nullptr))
        return known;
    // The types lock is taken here while the items lock is held. Code that holds the types lock
    // must therefore never take the items lock, or two threads could block each other.
    if (!typeFunction(m_loaders, m_typesLocker, type)) {
        error = ZrError(tr("File type: '%1' is unknown!").arg(type));
        return nullptr;
    }
    ZrFileLoaderItem* item = _newItemLocked(path, type, params);
    if (!item)
        error = ZrError(tr("Couldn't allocate file loader item instance!"),
                        ZrError::Kind::Shortage);
    return item;
}

// Needs the items lock, and a path not yet in the table: an insert over an existing entry would
// lose that item. The new item may have no loader, which the caller has to check.
ZrFileLoaderItem* ZrFileLoader::_newItemLocked(const QString& path, const QString& type,
                                               const QMap<QString, QVariant>& params)
{
    ZrFileLoaderItem* item = new (std::nothrow) ZrFileLoaderItem;
    if (!item)
        return nullptr;
    item->filePath = path;
    _typeLocked(*item, type, params);
    m_items.insert(path, item);
    return item;
}

// Copies both functions into the item, so that loading and releasing it no longer depend on the
// type tables. Either may be null when the type has no such entry.
void ZrFileLoader::_typeLocked(ZrFileLoaderItem& item, const QString& type,
                               const QMap<QString, QVariant>& params)
{
    item.params = params;
    item.fileType = type;
    item.loader = typeFunction(m_loaders, m_typesLocker, type);
    item.releaser = typeFunction(m_releasers, m_typesLocker, type);
}

ZrFileLoaderItem* ZrFileLoader::_lookupLocked(const QString& path)
{
    ZrFileLoaderItem* item = m_items.value(path, nullptr);
    if (item) {
        item->lastAccessTime = QDateTime::currentDateTime();
        ++item->accessCount;
    }
    return item;
}

// The counters move only on a real change of state.
void ZrFileLoader::_assignStateLocked(ZrFileLoaderItem& item, const ZrFileLoaderState& state,
                                      const QString& error)
{
    // Compared before the state is overwritten. The time below is renewed even when the state
    // stays the same.
    const bool changed = item.state != state;
    item.stateChangedTime = QDateTime::currentDateTime();
    item.state = state;
    // Every state but the failed one clears the text, so a retry does not carry the reason of the
    // last failure.
    item.errorText = state == FileLoadError ? error : QString();
    if (!changed)
        return;
    // Both end states take one off the loading count, which relies on the item having been in
    // FileLoading. A file that fails once and then loads leaves loading at 0, loaded at 1 and
    // errors at 1, so the error count tells failures and not failed files.
    switch (state) {
    case FileLoading:
        ++m_loadingCount;
        break;
    case FileLoaded:
        --m_loadingCount;
        ++m_loadedCount;
        break;
    case FileLoadError:
        --m_loadingCount;
        ++m_errorCount;
        break;
    default:
        break;
    }
    // Wakes all waiters, because they may be waiting for different files; each looks at its own
    // path again and goes back to waiting if needed.
    if (state != FileLoading)
        m_loadingEnded.notify_all();
}

// A file whose worker cannot be created, or run, fails at once, so that no
// waiter hangs.
void ZrFileLoader::_startWorker(ZrFileLoaderItem* item)
{
    std::unique_ptr<ZrFileLoaderWorker> worker(new (std::nothrow) ZrFileLoaderWorker(this, item));
    if (!worker) {
        const QString message =
            tr("Couldn't allocate file loader worker instance for file: '%1'!").arg(item->filePath);
        _setLastError(message, ZR_SOURCE_POS);
        onErrorLoading(item, message);
        return;
    }
    // The pool takes ownership of the worker; the local pointer is empty from here on.
    m_pool->start(std::move(worker));
}

// The message is recorded before the state is published, so that a waiter who
// sees the failure also finds its message. The item may be released as soon as
// it left the loading state: everything after the assignment works on copies.
void ZrFileLoader::_finish(ZrFileLoaderItem* item, const ZrFileLoaderState& state,
                           const QString& error)
{
    const QString path = item->filePath;
    if (state == FileLoaded)
        _writeLog(tr("File: '%1' is loaded in storage").arg(path), QtDebugMsg, ZR_SOURCE_POS);
    else
        _setLastError(tr("File: '%1' is not loaded! %2").arg(path, error), ZR_SOURCE_POS);
    {
        QMutexLocker locker(&m_itemsLocker);
        // Found again by path and not through the pointer passed in; when the path is no longer in
        // the table, no state is changed.
        if (ZrFileLoaderItem* known = m_items.value(path, nullptr))
            _assignStateLocked(*known, state, error);
    }
    // Emitted for failures too, so a slot has to ask for the state. The lock is already released,
    // which lets a directly connected slot call back into the loader. It runs in the thread that
    // finished the file, which is the caller of load() when no worker was started.
    emit onFileLoadingFinshed(path);
}

} // namespace Zr
