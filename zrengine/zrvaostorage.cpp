#include "zrvaostorage.h"

#include "zrmainthread.h"

#include <QMutexLocker>

#include <new>
#include <utility>

namespace Zr {

ZrVAOStorage* ZrVAOStorage::glb_pInstance = nullptr;

ZrVAOStorage::ZrVAOStorage(const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
{
}

ZrVAOStorage::~ZrVAOStorage()
{
    QMutexLocker locker(&m_locker);
    for (ZrVAOObject* vao : std::as_const(m_objects))
        delete vao;
    m_objects.clear();
}

// Made exactly once, whatever threads ask first, and kept on the
// application's thread.
ZrVAOStorage* ZrVAOStorage::globalInstance()
{
    static ZrVAOStorage* const instance = [] {
        glb_pInstance = new (std::nothrow) ZrVAOStorage(QStringLiteral("ZrVAOStorageGlobal"));
        if (!glb_pInstance)
            qFatal("Couldn't allocate global VAO storage instance!");
        ZrMainThread::adopt(glb_pInstance);
        return glb_pInstance;
    }();
    return instance;
}

ZrVAOObject* ZrVAOStorage::createVAO(ZrRenderCollection* rc)
{
    ZrVAOObject* vao = new (std::nothrow) ZrVAOObject(rc, QString(), nullptr);
    if (!vao || vao->id() == ZrVAOObject::kNoId) {
        delete vao;
        _setLastError(QStringLiteral("Couldn't allocate VAO object instance!"), ZR_SOURCE_POS);
        return nullptr;
    }
    QMutexLocker locker(&m_locker);
    m_objects.insert(vao->id(), vao);
    return vao;
}

void ZrVAOStorage::releaseVAO(ZrVAOObject*& vao)
{
    if (!vao)
        return;
    {
        QMutexLocker locker(&m_locker);
        m_objects.remove(vao->id());
    }
    delete vao;
    vao = nullptr;
}

} // namespace Zr
