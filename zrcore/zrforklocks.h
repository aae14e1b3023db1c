#ifndef ZRFORKLOCKS_H
#define ZRFORKLOCKS_H

#include "zrcore_global.h"

#include <QMutex>

#include <condition_variable>
#include <mutex>

namespace Zr {

// The locks of the libraries' own statics, which every object may meet (the
// process's logger, the object registry, the end's lists): a fork takes
// them all, each as its thread lets it go, so that the forked child finds
// every one free and what it guards whole, and the condition variables they
// wait on are made again in the child, which has none of the parent's
// waiting threads. Only what is never destroyed is listed. Taking and
// letting go of a listed lock costs what it cost before.
class ZRCORE_EXPORT ZrForkLocks
{
public:
    ZrForkLocks() = delete;

    static void add(std::mutex& lock);
    static void add(QMutex& lock);
    static void add(std::condition_variable& waited);
    // Runs in a forked child before it lets the locks go, every lock held.
    static void addChildStart(void (*start)());
};

} // namespace Zr

#endif
