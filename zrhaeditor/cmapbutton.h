#ifndef CMAPBUTTON_H
#define CMAPBUTTON_H

#include <QPushButton>

class QMouseEvent;

// The map view: a push button whose icon is the picture of the whole map.
// It reports every mouse press, release and move (also without a button
// held) with the position in the button, the buttons and the keyboard
// modifiers held, and when the pointer leaves it.
class CMapButton : public QPushButton
{
    Q_OBJECT

public:
    explicit CMapButton(QWidget* parent = nullptr);

signals:
    void onMouseEvent(int x, int y, bool leftButton, bool rightButton, bool middleButton,
                      Qt::KeyboardModifiers modifiers);
    void mouseLeft();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void _report(const QMouseEvent* event);
};

#endif
