#ifndef ZRPROCESSSTALLWATCH_H
#define ZRPROCESSSTALLWATCH_H

#include "zrprocfile.h"

#include <QElapsedTimer>
#include <QtGlobal>

#include <sys/types.h>

namespace Zr {

// Tells a process that stalls from one that is only starved, while a reply
// of it is due, by what the system says of it: its state and the CPU time
// it got. One that sleeps or is stopped the whole bound long, over a whole
// request, has stalled; so has one that spends the bound's CPU time on one
// reply. One that runs, or waits to run, may take a few times the bound in
// wall-clock time, so that a busy machine fails no good video. It judges
// after every wait, however short: a process that sends a byte now and
// then is judged as one that sends nothing.
class ZrProcessStallWatch
{
public:
    enum class Verdict { Waiting, Idle, Spinning, PastDeadline };

    explicit ZrProcessStallWatch(int boundMs);
    ZrProcessStallWatch(const ZrProcessStallWatch&) = delete;
    ZrProcessStallWatch& operator=(const ZrProcessStallWatch&) = delete;

    // Watches that process from now on, none for a pid of 0 or below; a
    // request and a step begin.
    void watch(pid_t pid);
    // Idle time counts over a whole request.
    void beginRequest();
    // CPU time and wall-clock time count over one step: a reply.
    void beginStep();
    // After each wait for the process, of that many nanoseconds, whether
    // it said something or not.
    Verdict check(qint64 waitedNs);
    int boundMs() const;
    qint64 wallBoundMs() const;

    // The state letter of /proc/<pid>/stat and the CPU time used;
    // false when the process is not to be seen.
    static bool sample(pid_t pid, char& state, qint64& cpuMs);

private:
    // Judged after every wait, the watched process's line is read
    // thousands of times a reply.
    static bool _sample(const ZrProcFile& stat, char& state, qint64& cpuMs);

    const int m_boundMs;
    ZrProcFile m_stat;
    qint64 m_idleNs = 0;
    qint64 m_stepCpuMs = 0;
    QElapsedTimer m_step;
};

} // namespace Zr

#endif
