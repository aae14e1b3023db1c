#include "zrvaostorage.h"

#include "zrmadeonce.h"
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

// One at a time, each deleted once the lock is let go: a slot on its
// destroyed() may release another.
ZrVAOStorage::~ZrVAOStorage()
{
    while (ZrVAOObject* vao = _takeAny())
        delete vao;
}

ZrVAOObject* ZrVAOStorage::_takeAny()
{
    QMutexLocker locker(&m_locker);
    return m_objects.isEmpty() ? nullptr : m_objects.take(m_objects.constBegin().key());
}

// Made exactly once, whatever threads ask first, and kept on the
// application's thread.
ZrVAOStorage* ZrVAOStorage::globalInstance()
{
    static ZrMadeOnce<ZrVAOStorage> made;
    return &made.get([] {
        glb_pInstance = new (std::nothrow) ZrVAOStorage(QStringLiteral("ZrVAOStorageGlobal"));
        if (!glb_pInstance)
            qFatal("Couldn't allocate global VAO storage instance!");
        ZrMainThread::adopt(glb_pInstance);
        return glb_pInstance;
    });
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
