#ifndef ZRTIMEMEASURE_H
#define ZRTIMEMEASURE_H

#include "zrcore_global.h"
#include "zrobject.h"

#include <QElapsedTimer>
#include <QObject>

namespace Zr {

// Logs how long it lived, under its registered name, when it is destroyed.
class ZRCORE_EXPORT ZrTimeMeasure : public QObject, public ZrObject
{
public:
    ZrTimeMeasure(const QString& name, const QtMsgType& level, QObject* parent = nullptr);
    ~ZrTimeMeasure() override;

    static const QString className() { return QStringLiteral("ZrTimeMeasure"); }

    const QElapsedTimer& elapseTime() const;
    const QtMsgType& logLevel() const;

private:
    QtMsgType m_level;
    QElapsedTimer m_timer;
};

} // namespace Zr

#endif
