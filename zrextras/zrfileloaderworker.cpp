#include "zrfileloaderworker.h"

#include "zrfileloader.h"
#include "zrfilestorages.h"
#include "zrforklocks.h"
#include "zrmadeonce.h"
#include "zrprocessend.h"

#include <mutex>
#include <set>

namespace Zr {

namespace {

// A loader function makes the objects of static storage it uses as it first
// runs: the process's end must come before they go.
void endBeforeWhatItMade(ZrFileLoaderFunc loader)
{
    struct Ran
    {
        std::mutex locker;
        std::set<ZrFileLoaderFunc> loaders;
    };
    static ZrMadeOnce<Ran> made;
    Ran& ran = made.get([] {
        Ran* const list = new Ran;
        ZrForkLocks::add(list->locker);
        return list;
    });
    const std::lock_guard<std::mutex> locked(ran.locker);
    if (ran.loaders.insert(loader).second)
        ZrProcessEnd::runBeforeExitHandlersSoFar();
}

} // namespace

ZrFileLoaderWorker::ZrFileLoaderWorker(ZrFileLoader* loader, ZrFileLoaderItem* item)
    : m_loader(loader)
    , m_item(item)
{
}

ZrFileLoaderWorker::~ZrFileLoaderWorker() = default;

void ZrFileLoaderWorker::run()
{
    const ZrProcessEnd::Work work;
    ZrError error;
    if (_load(error)) {
        m_loader->onLoaded(m_item);
        return;
    }
    // A second release after a successful one is harmless.
    QString path = m_item->filePath;
    ZrFileStorages::globalInstace()->freeContent(path);
    fail(error.message());
}

void ZrFileLoaderWorker::fail(const QString& reason)
{
    m_loader->onErrorLoading(m_item, reason);
}

// The item's path, parameters and functions do not change after registration,
// so they are read without a lock. The stores rewrite the path they are given
// to their key: they only ever get copies of it.
bool ZrFileLoaderWorker::_load(ZrError& error)
{
    ZrFileStorages* storages = ZrFileStorages::globalInstace();
    const QString& filePath = m_item->filePath;
    QString readPath = filePath;
    const QByteArray content = storages->content(readPath, error);
    ZrProcessEnd::holdIfOutlived();
    if (error.isError()) {
        error = error.within(ZrFileLoader::tr("Couldn't read file content! %1"));
        return false;
    }
    if (content.isEmpty()) {
        error = ZrError(ZrFileLoader::tr("The file is empty!"));
        return false;
    }

    void* data = nullptr;
    QString loadError;
    m_item->loader(filePath, content, m_item->params, data, loadError);
    endBeforeWhatItMade(m_item->loader);
    ZrProcessEnd::holdIfOutlived();
    if (!loadError.isEmpty()) {
        if (data && m_item->releaser)
            m_item->releaser(data);
        error = ZrError(ZrFileLoader::tr("Load error: %1!").arg(loadError));
        return false;
    }
    QString freePath = filePath;
    storages->freeContent(freePath);
    if (!m_loader->setStorageFileData(filePath, data)) {
        // An object that cannot be kept is destroyed as its own class.
        if (data && m_item->releaser)
            m_item->releaser(data);
        error = ZrError(ZrFileLoader::tr("Couldn't store loaded data!"));
        return false;
    }
    return true;
}

} // namespace Zr
