#ifndef ZRSLEEP_H
#define ZRSLEEP_H

#include "zrcore_global.h"

#include <QThread>

namespace Zr {

// Blocks the calling thread for a while.
class ZRCORE_EXPORT ZrSleep : public QThread
{
public:
    ZrSleep();
    ~ZrSleep() override;

    static const QString className() { return QStringLiteral("ZrSleep"); }

    static void wait(unsigned long seconds);
    static void mwait(unsigned long milliseconds);
    static void uwait(unsigned long microseconds);
};

} // namespace Zr

#endif
