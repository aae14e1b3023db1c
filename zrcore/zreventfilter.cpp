#include "zreventfilter.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMetaType>
#include <QMutexLocker>

namespace Zr {

ZrEventFilter::ZrEventFilter(const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
{
    qRegisterMetaType<ZrPressedKeys>("ZrPressedKeys");
}

ZrEventFilter::~ZrEventFilter() = default;

bool ZrEventFilter::isKeyPressed(const int& key)
{
    const QMutexLocker locker(&m_locker);
    return m_pressedKeys.value(key, false);
}

ZrPressedKeys ZrEventFilter::pressedKeys()
{
    const QMutexLocker locker(&m_locker);
    return m_pressedKeys;
}

// Slots connected directly run under the lock: they read the map they are given.
bool ZrEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    const bool pressed = event->type() == QEvent::KeyPress;
    if (!pressed && event->type() != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);

    const QMutexLocker locker(&m_locker);
    const int key = static_cast<QKeyEvent*>(event)->key();
    m_pressedKeys.insert(key, pressed);
    if (pressed)
        emit evntKeyPress(key, m_pressedKeys);
    else
        emit evntKeyRelease(key, m_pressedKeys);
    emit evntKeyChanged(key, m_pressedKeys);
    return true;
}

} // namespace Zr
