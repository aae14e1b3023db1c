#ifndef ZRTHREADENDS_H
#define ZRTHREADENDS_H

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Zr {

// Counts the system threads that ran one QThread, each until its very end.
// Qt's finish code still reads the QThread after it has woken QThread::wait,
// ordered by a lock inside Qt that ThreadSanitizer does not see. glibc
// destroys a thread's thread-local objects only after its start routine, and
// Qt's finish code with it, has returned: a counted thread leaves the count
// then, under a lock that every checker sees.
class ZrThreadEnds
{
public:
    // On the system thread itself, once.
    static void countCurrentThread(const std::shared_ptr<ZrThreadEnds>& ends);

    // Returns once every counted thread but the calling one has left the
    // count, or when the time is up: a thread never waits for its own end,
    // and a thread-local destructor that blocks holds nobody for ever.
    void waitForOthers(std::chrono::milliseconds limit);

private:
    class CountedThread;

    void _leave();
    bool _onlyCallerLeft() const;

    std::mutex m_locker;
    std::condition_variable m_left;
    std::vector<std::thread::id> m_counted;
};

} // namespace Zr

#endif
