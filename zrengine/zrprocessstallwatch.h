#ifndef ZRPROCESSSTALLWATCH_H
#define ZRPROCESSSTALLWATCH_H

#include <QElapsedTimer>
#include <QtGlobal>

#include <sys/types.h>

namespace Zr {

// Tells a process that stalls from one that is only starved, while a reply
// of it is due, by what the system says of it: its state and the CPU time
// it got. One that sleeps or is stopped the whole bound long, over a whole
// request, has stalled; so has one that spends the bound's CPU time on one
// reply. One that runs, or waits to run, may take a few times the bound in
// wall-clock time, so that a busy machine fails no good video.
class ZrProcessStallWatch
{
public:
    enum class Verdict { Waiting, Idle, Spinning, PastDeadline };

    explicit ZrProcessStallWatch(int boundMs);

    // Watches that process from now on; a request and a step begin.
    void watch(pid_t pid);
    // Idle time counts over a whole request.
    void beginRequest();
    // CPU time and wall-clock time count over one step: a reply.
    void beginStep();
    // After a wait of that long for the process, which said nothing.
    Verdict check(qint64 waitedMs);
    int boundMs() const;
    qint64 wallBoundMs() const;

    // The state letter of /proc/<pid>/stat and the CPU time used;
    // false when the process is not to be seen.
    static bool sample(pid_t pid, char& state, qint64& cpuMs);

private:
    const int m_boundMs;
    pid_t m_pid = -1;
    qint64 m_idleMs = 0;
    qint64 m_stepCpuMs = 0;
    QElapsedTimer m_step;
};

} // namespace Zr

#endif
