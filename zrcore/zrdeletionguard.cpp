#include "zrdeletionguard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace Zr {

ZrDeletionGuard::ZrDeletionGuard(QObject* object)
    : m_object(object)
    , m_filtering(object->thread() == QThread::currentThread())
{
    if (m_filtering)
        m_object->installEventFilter(this);
}

// Posted as deleteLater() posts it, for the event loop the call returns
// to; a guard further out holds it back again.
ZrDeletionGuard::~ZrDeletionGuard()
{
    if (!m_object || !m_filtering)
        return;
    m_object->removeEventFilter(this);
    if (m_deletionAsked)
        QCoreApplication::postEvent(m_object, new QDeferredDeleteEvent());
}

bool ZrDeletionGuard::objectDestroyed() const
{
    return m_object.isNull();
}

bool ZrDeletionGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_object || event->type() != QEvent::DeferredDelete)
        return false;
    m_deletionAsked = true;
    return true;
}

} // namespace Zr
