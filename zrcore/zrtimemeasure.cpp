/*
 * Starts a timer on construction and logs the elapsed time on destruction, at the level given.
 */
#include "zrtimemeasure.h"

namespace Zr {

ZrTimeMeasure::ZrTimeMeasure(const QString& name, const QtMsgType& level, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
    , m_level(level)
{
    m_timer.start();
}

ZrTimeMeasure::~ZrTimeMeasure()
{
    // Divided as a double to keep fractions: 1500000 ns is logged as 1.5 msec.
    const double msec = double(m_timer.nsecsElapsed()) / 1000000.0;
    _writeLog(QStringLiteral("%1 running time is %2 msec").arg(name()).arg(msec), m_level,
              ZR_SOURCE_POS);
}

const QElapsedTimer& ZrTimeMeasure::elapseTime() const
{
    return m_timer;
}

const QtMsgType& ZrTimeMeasure::logLevel() const
{
    return m_level;
}

} // namespace Zr
