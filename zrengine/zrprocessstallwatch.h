#ifndef ZRPROCESSSTALLWATCH_H
#define ZRPROCESSSTALLWATCH_H

#include "zrprocfile.h"

#include <QtGlobal>

#include <sys/types.h>

namespace Zr {

// Tells a process that stalls from one that is only starved, while a reply
// of it is due, by its own progress as the scheduler counts it: the time it
// ran and the time it waited to run. A wait for it that it spent mostly
// asleep, and after which it neither runs, waits to run nor pages in, is
// idle but for the time it was active. One idle for the bound in all over a
// whole request has stalled; so has one that runs for the CPU time of a
// step on one reply, which grows with the pixels of its pictures. One that
// runs, or waits to run, is never judged by the wall clock: a busy machine,
// or a reader that falls behind, fails no good video. It judges after every
// wait, however short: a process that sends a byte now and then is judged
// as one that sends nothing.
class ZrProcessStallWatch
{
public:
    enum class Verdict { Waiting, Idle, Spinning };

    explicit ZrProcessStallWatch(int boundMs);
    ZrProcessStallWatch(const ZrProcessStallWatch&) = delete;
    ZrProcessStallWatch& operator=(const ZrProcessStallWatch&) = delete;

    // Watches that process from now on, none for a pid of 0 or below; a
    // request and a step begin.
    void watch(pid_t pid);
    // Idle time counts over a whole request.
    void beginRequest();
    // CPU time counts over one step: a reply.
    void beginStep();
    // The pixels of the largest picture the process works on: a step may
    // take the bound's CPU time for each full-HD picture's worth.
    void setPicturePixels(qint64 pixels);
    // After each wait for the process, of that many nanoseconds (0 when
    // what it sent was there already), whether it said something or not.
    Verdict check(qint64 waitedNs);
    int boundMs() const;
    // The CPU time a step may take.
    qint64 stepCpuBoundMs() const;

    // The state letter of /proc/<pid>/stat and the CPU time used;
    // false when the process is not to be seen.
    static bool sample(pid_t pid, char& state, qint64& cpuMs);

private:
    // The nanoseconds it ran and waited to run; false when the process is
    // not to be seen. Judged after every wait, its line is read thousands
    // of times a reply.
    bool _schedule(qint64& ranNs, qint64& delayedNs) const;
    static bool _sample(const ZrProcFile& stat, char& state, qint64& cpuMs);

    const int m_boundMs;
    ZrProcFile m_stat;
    ZrProcFile m_schedule;
    qint64 m_idleNs = 0;
    qint64 m_stepRanNs = 0;
    qint64 m_ranNs = 0;
    qint64 m_delayedNs = 0;
    qint64 m_picturePixels = 0;
};

} // namespace Zr

#endif
