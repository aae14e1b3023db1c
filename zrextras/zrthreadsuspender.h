#ifndef ZRTHREADSUSPENDER_H
#define ZRTHREADSUSPENDER_H

#include "zrthreadcontext.h"

#include <sys/types.h>

#include <memory>

namespace Zr {

// Stops the threads of another process through ptrace, keeps their
// registers and lets them go on again. suspend() and resume() allocate
// nothing from the heap and make only async-signal-safe calls, so a helper
// forked from a signal handler can use them; the thread records are mapped
// by suspend() in that helper, so the crashing process reserves nothing for
// them.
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

    // With the thread that is skipped, 4,096 threads in all.
    static constexpr size_t MaxThreads = 4095;

    ZrThreadSuspender() = default;
    ~ZrThreadSuspender();

    ZrThreadSuspender(const ZrThreadSuspender&) = delete;
    ZrThreadSuspender& operator=(const ZrThreadSuspender&) = delete;

    // Every thread of pid but skippedThread that allows tracing; threads
    // beyond MaxThreads are left running.
    void suspend(pid_t pid, pid_t skippedThread);
    void resume();
    // The threads of pid, but skippedThread, listed now and not suspended.
    size_t countLeftOut(pid_t pid, pid_t skippedThread) const;

    size_t count() const { return m_count; }
    const Thread& thread(size_t i) const { return m_threads[i]; }

private:
    struct Unmap
    {
        void operator()(Thread* threads) const;
    };

    bool _map();
    bool _isTaken(pid_t thread) const;
    void _take(pid_t thread);
    static bool _waitForStop(pid_t thread, int& status);

    std::unique_ptr<Thread[], Unmap> m_threads;
    size_t m_count = 0;
};

} // namespace Zr

#endif
