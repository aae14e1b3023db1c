#ifndef ZREVENTFILTER_H
#define ZREVENTFILTER_H

#include "zrcore_global.h"
#include "zrobject.h"

#include <QMap>
#include <QMutex>
#include <QObject>

// Key code to pressed state; a released key stays with false.
typedef QMap<int, bool> ZrPressedKeys;

namespace Zr {

// Keeps the keyboard state of the objects it is installed on. It consumes
// their key presses and releases and announces each change with a copy of
// the whole state; every other event passes on.
class ZRCORE_EXPORT ZrEventFilter : public QObject, public ZrObject
{
    Q_OBJECT

public:
    explicit ZrEventFilter(const QString& name = QString(), QObject* parent = nullptr);
    ~ZrEventFilter() override;

public slots:
    bool isKeyPressed(const int& key);
    ZrPressedKeys pressedKeys();

signals:
    void evntKeyPress(int key, ZrPressedKeys pressedKeys);
    void evntKeyRelease(int key, ZrPressedKeys pressedKeys);
    void evntKeyChanged(int key, ZrPressedKeys pressedKeys);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ZrPressedKeys m_pressedKeys;
    QMutex m_locker;
};

} // namespace Zr

#endif
