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
    const double msec = double(m_timer.nsecsElapsed()) / 1000000.0;
    // One arg() call: a '%' in the name must not take the time's place.
    _writeLog(QStringLiteral("%1 running time is %2 msec").arg(name(), QString::number(msec)),
              m_level, ZR_SOURCE_POS);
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
