/*
 * Pauses the calling thread through QThread's static sleeps, so neither an object nor a started
 * thread is needed.
 */
#include "zrsleep.h"

namespace Zr {

ZrSleep::ZrSleep() = default;

ZrSleep::~ZrSleep() = default;

void ZrSleep::wait(unsigned long seconds)
{
    QThread::sleep(seconds);
}

void ZrSleep::mwait(unsigned long milliseconds)
{
    QThread::msleep(milliseconds);
}

void ZrSleep::uwait(unsigned long microseconds)
{
    QThread::usleep(microseconds);
}

} // namespace Zr
