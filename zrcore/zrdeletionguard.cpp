#include "zrdeletionguard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace Zr {

ZrDeletionGuard::ZrDeletionGuard(QObject* object)
{
    if (object->thread() != QThread::currentThread())
        return;
    m_object = object;
    m_object->installEventFilter(this);
}

// Posted as deleteLater() posts it, for the event loop the call returns
// to; a guard further out holds it back again.
ZrDeletionGuard::~ZrDeletionGuard()
{
    if (!m_object)
        return;
    m_object->removeEventFilter(this);
    if (m_deletionAsked)
        QCoreApplication::postEvent(m_object, new QDeferredDeleteEvent());
}

bool ZrDeletionGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_object || event->type() != QEvent::DeferredDelete)
        return false;
    m_deletionAsked = true;
    return true;
}

} // namespace Zr
