#ifndef ZRTIMELINE_H
#define ZRTIMELINE_H

#include "zrengine_global.h"
#include "zrobject.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

namespace Zr {

// The engine's animation clock in milliseconds, counting up or down from a large
// start value, exactly or on a 5 ms grid. Changing direction folds the time run
// so far into the base, so the clock never jumps.
class ZRENGINE_EXPORT ZrTimeline : public QObject, public ZrObject
{
    Q_OBJECT

public:
    static ZrTimeline* globalInstance();
    static const QString className() { return QStringLiteral("ZrTimeline"); }

    qint64 time() const;
    qint64 exactTime() const;
    void restart();
    void setDirection(const bool& flag);
    void reverseDirection();
    // The direction flag itself: true while the clock counts down.
    const bool& isForwardDirection() const { return m_countingDown; }
    const int& resolution() const { return m_resolution; }
    const qint64& timeWhenStarted() const { return m_timeWhenStarted; }

protected:
    explicit ZrTimeline(const QString& name = QString(), QObject* parent = nullptr);

    // The monotonic milliseconds since the counter was last restarted.
    virtual qint64 _elapsed() const;
    virtual void _restartElapsed();

private:
    static ZrTimeline* glb_pInstance;

    QElapsedTimer m_counter;
    qint64 m_timeWhenStarted = 0;
    int m_resolution = 5;
    bool m_countingDown = false;
};

} // namespace Zr

#endif
