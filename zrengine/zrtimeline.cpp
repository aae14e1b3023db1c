#include "zrtimeline.h"

#include "zrmadeonce.h"
#include "zrmainthread.h"

#include <new>

namespace Zr {

namespace {

constexpr qint64 kStartTime = 4611686018427387903LL;

} // namespace

ZrTimeline* ZrTimeline::glb_pInstance = nullptr;

ZrTimeline::ZrTimeline(const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
{
    restart();
}

// Made exactly once, whatever threads ask first (the movement loader's
// workers may), and kept on the application's thread.
ZrTimeline* ZrTimeline::globalInstance()
{
    static ZrMadeOnce<ZrTimeline> made;
    return &made.get([] {
        glb_pInstance = new (std::nothrow) ZrTimeline(QStringLiteral("ZrTimelineGlobal"));
        if (!glb_pInstance)
            qFatal("Couldn't allocate global timeline instance!");
        ZrMainThread::adopt(glb_pInstance);
        return glb_pInstance;
    });
}

qint64 ZrTimeline::time() const
{
    const qint64 elapsed = _elapsed();
    const qint64 remainder = elapsed % m_resolution;
    // Remainders below half a step go down, the others up (0 and 1 down, 2 to 4 up).
    qint64 quantised = elapsed - remainder;
    if (remainder != 0 && remainder >= m_resolution / 2)
        quantised += m_resolution;
    return m_countingDown ? m_timeWhenStarted - quantised : m_timeWhenStarted + quantised;
}

qint64 ZrTimeline::exactTime() const
{
    const qint64 elapsed = _elapsed();
    return m_countingDown ? m_timeWhenStarted - elapsed : m_timeWhenStarted + elapsed;
}

void ZrTimeline::restart()
{
    _restartElapsed();
    m_timeWhenStarted = kStartTime;
}

void ZrTimeline::setDirection(const bool& flag)
{
    if (flag == m_countingDown)
        return;
    m_timeWhenStarted = exactTime();
    m_countingDown = flag;
    _restartElapsed();
}

void ZrTimeline::reverseDirection()
{
    setDirection(!m_countingDown);
}

qint64 ZrTimeline::_elapsed() const
{
    return m_counter.elapsed();
}

void ZrTimeline::_restartElapsed()
{
    m_counter.start();
}

} // namespace Zr
