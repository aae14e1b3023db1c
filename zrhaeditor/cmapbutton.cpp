/*
 * Turns the button's mouse events into signals. Presses, releases and moves go through _report()
 * first and then on to QPushButton, which still needs them for its own clicks and pressed look.
 */
#include "cmapbutton.h"

#include <QMouseEvent>

CMapButton::CMapButton(QWidget* parent)
    : QPushButton(parent)
{
    setCursor(Qt::CrossCursor);
    // Without tracking, Qt sends move events only while a button is held.
    setMouseTracking(true);
}

void CMapButton::mousePressEvent(QMouseEvent* event)
{
    _report(event);
    QPushButton::mousePressEvent(event);
}

void CMapButton::mouseReleaseEvent(QMouseEvent* event)
{
    _report(event);
    QPushButton::mouseReleaseEvent(event);
}

void CMapButton::mouseMoveEvent(QMouseEvent* event)
{
    _report(event);
    QPushButton::mouseMoveEvent(event);
}

void CMapButton::leaveEvent(QEvent* event)
{
    emit mouseLeft();
    QPushButton::leaveEvent(event);
}

void CMapButton::_report(const QMouseEvent* event)
{
    // buttons() already leaves out the button of a release.
    const Qt::MouseButtons held = event->buttons();
    // The position is fractional; toPoint() rounds it to whole pixels.
    const QPoint pos = event->position().toPoint();
    emit onMouseEvent(pos.x(), pos.y(), held.testFlag(Qt::LeftButton),
                      held.testFlag(Qt::RightButton), held.testFlag(Qt::MiddleButton),
                      event->modifiers());
}
