#include "zrrenderqueue.h"

#include "zrloggedlocker.h"
#include "zrrendercollection.h"

#include <algorithm>

namespace Zr {

ZrRenderQueue::ZrRenderQueue(const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
{
}

ZrRenderQueue::~ZrRenderQueue() = default;

bool ZrRenderQueue::add(ZrRenderQueueItem* pItem, ZrRenderCollection* rc)
{
    ZrLoggedLocker locker(&m_lock);
    const QString key = pItem->name();
    if (m_items.contains(key)) {
        _writeLog(QStringLiteral("Item name: '%1' is already exist in render queue!").arg(key),
                  QtWarningMsg, ZR_SOURCE_POS);
        return false;
    }
    m_items.insert(key, pItem);
    // An item deleted while queued must not be walked again.
    connect(pItem, &QObject::destroyed, this, [this, pItem] { _forget(pItem); },
            Qt::DirectConnection);
    pItem->_attemptInitialize(rc);
    return true;
}

void ZrRenderQueue::remove(ZrRenderQueueItem* pItem, ZrRenderCollection* rc)
{
    ZrLoggedLocker locker(&m_lock);
    auto it = m_items.find(pItem->name());
    // An item renamed after it was added is still under its old name.
    if (it == m_items.end() || it.value() != pItem)
        it = std::find(m_items.begin(), m_items.end(), pItem);
    if (it == m_items.end())
        return;
    m_items.erase(it);
    // A renamed item may be in the map a second time, under its new name.
    if (std::find(m_items.cbegin(), m_items.cend(), pItem) == m_items.cend())
        disconnect(pItem, &QObject::destroyed, this, nullptr);
    pItem->tearDown(rc);
}

void ZrRenderQueue::_forget(QObject* item)
{
    ZrLoggedLocker locker(&m_lock);
    for (auto it = m_items.begin(); it != m_items.end();) {
        if (it.value() == item)
            it = m_items.erase(it);
        else
            ++it;
    }
}

QMap<QString, ZrRenderQueueItem*> ZrRenderQueue::items()
{
    ZrLoggedLocker locker(&m_lock);
    return m_items;
}

void ZrRenderQueue::initializeItems(ZrRenderCollection* rc)
{
    ZrLoggedLocker locker(&m_lock);
    for (ZrRenderQueueItem* item : std::as_const(m_items))
        item->_attemptInitialize(rc);
}

void ZrRenderQueue::tearDownItems(ZrRenderCollection* rc)
{
    ZrLoggedLocker locker(&m_lock);
    for (ZrRenderQueueItem* item : std::as_const(m_items))
        item->tearDown(rc);
}

void ZrRenderQueue::renderItems(ZrRenderCollection* rc)
{
    ZrLoggedLocker locker(&m_lock);
    ZrShaderProgram& shaders = rc->shaders();
    for (ZrRenderQueueItem* item : std::as_const(m_items)) {
        if (!item->visible())
            continue;
        if (!item->isInitialized()) {
            if (item->_initializeDue())
                item->_attemptInitialize(rc);
            continue;
        }
        shaders.loadObjectMatrix(item->toMatrix());
        item->render(rc);
    }
}

void ZrRenderQueue::painterRenderItems(ZrRenderCollection* rc)
{
    ZrLoggedLocker locker(&m_lock);
    for (ZrRenderQueueItem* item : std::as_const(m_items)) {
        if (item->visible() && item->isInitialized())
            item->painterRender(rc);
    }
}

} // namespace Zr
