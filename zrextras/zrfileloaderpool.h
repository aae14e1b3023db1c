#ifndef ZRFILELOADERPOOL_H
#define ZRFILELOADERPOOL_H

#include "zrerror.h"
#include "zrextras_global.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Zr {

class ZrFileLoaderWorker;

// The threads the file loader's workers run on: as many as the machine has
// cores at most (or as set), each ended after thirty seconds without work.
// The members it shares with QThreadPool mean what they mean there. Unlike
// Qt's pool it tells when no thread can start: a worker that no thread will
// take fails at once, with the system's reason, and the next start tries
// again.
class ZREXTRAS_EXPORT ZrFileLoaderPool
{
public:
    ZrFileLoaderPool();
    // Runs every queued worker, then ends the threads.
    ~ZrFileLoaderPool();

    ZrFileLoaderPool(const ZrFileLoaderPool&) = delete;
    ZrFileLoaderPool& operator=(const ZrFileLoaderPool&) = delete;

    static const QString className() { return QStringLiteral("ZrFileLoaderPool"); }

    // A worker waits for a thread that runs; it fails when none runs and
    // none can start, or once the pool is closed.
    void start(std::unique_ptr<ZrFileLoaderWorker> worker);
    // Until no worker is queued or running; false when msecs (-1: no limit)
    // passed first.
    bool waitForDone(int msecs = -1);
    // Waits msecs at most for the running workers, then fails the queued
    // ones and every later one with the reason.
    void close(const QString& reason, int msecs);
    // The most threads that run at once; at least one runs, whatever is
    // set. Threads beyond a lowered count end as their worker finishes.
    void setMaxThreadCount(int maxThreadCount);
    int maxThreadCount() const;
    // The threads that run a worker now.
    int activeThreadCount() const;
    // Takes the workers that no thread has started off the queue: they fail.
    void clear();

private:
    void _run();
    // Starts a thread, when one more may run: false with error set to the
    // system's reason when none could start.
    bool _startThreadLocked(ZrError& error);
    // At least one thread, as QThreadPool.
    int _threadLimitLocked() const;
    bool _waitLocked(std::unique_lock<std::mutex>& locker, int msecs);
    // The threads that ended, to be joined without the lock.
    std::vector<std::thread> _takeEndedLocked();
    static void _join(std::vector<std::thread> threads);

    int m_maxThreads;
    mutable std::mutex m_locker;
    // Wakes idle threads for work, or to end.
    std::condition_variable m_workQueued;
    // Wakes the waits for the queue to empty, and for threads to end.
    std::condition_variable m_workDone;
    std::deque<std::unique_ptr<ZrFileLoaderWorker>> m_queue;
    std::vector<std::thread> m_threads;
    std::vector<std::thread::id> m_ended;
    int m_liveThreads = 0;
    int m_runningWorkers = 0;
    bool m_ending = false;
    QString m_refusal;
};

} // namespace Zr

#endif
