#ifndef ZRTHREADSUSPENDER_H
#define ZRTHREADSUSPENDER_H

#include "zrthreadcontext.h"

#include <sys/types.h>

#include <vector>

namespace Zr {

// Stops the threads of another process through ptrace, keeps their
// registers and lets them go on again. Storage is sized at construction;
// suspend() and resume() allocate nothing and make only async-signal-safe
// calls, so a helper forked from a signal handler can use them.
class ZrThreadSuspender
{
public:
    struct Thread
    {
        pid_t id = 0;
        // A signal the thread stopped with instead of our stop: given back
        // when it goes on.
        int pendingSignal = 0;
        ZrThreadContext context;
    };

    static constexpr size_t MaxThreads = 512;

    ZrThreadSuspender();
    ~ZrThreadSuspender();

    ZrThreadSuspender(const ZrThreadSuspender&) = delete;
    ZrThreadSuspender& operator=(const ZrThreadSuspender&) = delete;

    // Every thread of pid but skippedThread that allows tracing; threads
    // beyond the storage are left running.
    void suspend(pid_t pid, pid_t skippedThread);
    void resume();

    size_t count() const { return m_count; }
    const Thread& thread(size_t i) const { return m_threads[i]; }

private:
    bool _takeListed(int taskFolder, pid_t skippedThread);
    bool _isTaken(pid_t thread) const;
    void _take(pid_t thread);
    static bool _waitForStop(pid_t thread, int& status);

    std::vector<Thread> m_threads;
    size_t m_count = 0;
};

} // namespace Zr

#endif
