#include "zrrenderqueueitem.h"

#include "zrvaostorage.h"

namespace Zr {

ZrRenderQueueItem::ZrRenderQueueItem(const QString& name, QObject* parent)
    : Zr3DObject(name, parent)
{
    setVisible(true);
}

ZrRenderQueueItem::~ZrRenderQueueItem()
{
    if (m_pVAO)
        ZrVAOStorage::globalInstance()->releaseVAO(m_pVAO);
}

void ZrRenderQueueItem::initialize(ZrRenderCollection*) {}

void ZrRenderQueueItem::tearDown(ZrRenderCollection*) {}

void ZrRenderQueueItem::render(ZrRenderCollection*) {}

void ZrRenderQueueItem::painterRender(ZrRenderCollection*) {}

} // namespace Zr
