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

// The signals carry the state as this event left it, and go out with the
// lock free: a slot connected directly may ask the filter again.
bool ZrEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    const bool pressed = event->type() == QEvent::KeyPress;
    if (!pressed && event->type() != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);

    const int key = static_cast<QKeyEvent*>(event)->key();
    ZrPressedKeys pressedKeys;
    {
        const QMutexLocker locker(&m_locker);
        m_pressedKeys.insert(key, pressed);
        pressedKeys = m_pressedKeys;
    }
    if (pressed)
        emit evntKeyPress(key, pressedKeys);
    else
        emit evntKeyRelease(key, pressedKeys);
    emit evntKeyChanged(key, pressedKeys);
    return true;
}

} // namespace Zr
