#include "zrfileloaderpool.h"

#include "zraltsignalstack.h"
#include "zrfileloaderworker.h"

#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <system_error>

namespace Zr {

namespace {

constexpr std::chrono::seconds idleExpiry{30};

} // namespace

ZrFileLoaderPool::ZrFileLoaderPool()
    : m_maxThreads(qMax(QThread::idealThreadCount(), 1))
{
    // A thread that ends notes itself here, where no allocation may fail:
    // no more than every thread ends between two starts.
    m_ended.reserve(size_t(m_maxThreads));
}

ZrFileLoaderPool::~ZrFileLoaderPool()
{
    std::vector<std::thread> threads;
    {
        std::unique_lock<std::mutex> locker(m_locker);
        _waitLocked(locker, -1);
        m_ending = true;
        m_workQueued.notify_all();
        threads.swap(m_threads);
    }
    _join(std::move(threads));
}

// A worker is queued only while a thread runs that will take it: a thread
// that runs a worker comes back for the next, and an idle one ends only
// when nothing is queued.
void ZrFileLoaderPool::start(std::unique_ptr<ZrFileLoaderWorker> worker)
{
    std::vector<std::thread> ended;
    QString refusal;
    {
        const std::lock_guard<std::mutex> locker(m_locker);
        ended = _takeEndedLocked();
        refusal = m_refusal;
        const bool needsThread = qsizetype(m_queue.size()) >= m_liveThreads - m_runningWorkers;
        if (refusal.isEmpty() && needsThread && m_liveThreads < _threadLimitLocked()) {
            ZrError failure;
            if (!_startThreadLocked(failure) && m_liveThreads == 0)
                refusal = failure.message();
        }
        if (refusal.isEmpty()) {
            m_queue.push_back(std::move(worker));
            m_workQueued.notify_one();
        }
    }
    _join(std::move(ended));
    if (!refusal.isEmpty())
        worker->fail(refusal);
}

bool ZrFileLoaderPool::waitForDone(int msecs)
{
    std::vector<std::thread> ended;
    bool done = false;
    {
        std::unique_lock<std::mutex> locker(m_locker);
        done = _waitLocked(locker, msecs);
        ended = _takeEndedLocked();
    }
    _join(std::move(ended));
    return done;
}

// The idle threads end at once, the others after their worker. The queued
// workers fail once the ended threads are joined: what a failure calls (a
// logger) may end the process from there.
void ZrFileLoaderPool::close(const QString& reason, int msecs)
{
    std::deque<std::unique_ptr<ZrFileLoaderWorker>> dropped;
    std::vector<std::thread> ended;
    {
        std::unique_lock<std::mutex> locker(m_locker);
        m_refusal = reason;
        m_ending = true;
        dropped.swap(m_queue);
        m_workQueued.notify_all();
        m_workDone.wait_for(locker, std::chrono::milliseconds(msecs),
                            [this] { return m_liveThreads == 0; });
        ended = _takeEndedLocked();
    }
    _join(std::move(ended));
    for (const std::unique_ptr<ZrFileLoaderWorker>& worker : dropped)
        worker->fail(reason);
}

void ZrFileLoaderPool::setMaxThreadCount(int maxThreadCount)
{
    const std::lock_guard<std::mutex> locker(m_locker);
    m_maxThreads = maxThreadCount;
}

int ZrFileLoaderPool::maxThreadCount() const
{
    const std::lock_guard<std::mutex> locker(m_locker);
    return m_maxThreads;
}

int ZrFileLoaderPool::activeThreadCount() const
{
    const std::lock_guard<std::mutex> locker(m_locker);
    return m_runningWorkers;
}

void ZrFileLoaderPool::clear()
{
    std::deque<std::unique_ptr<ZrFileLoaderWorker>> dropped;
    {
        const std::lock_guard<std::mutex> locker(m_locker);
        dropped.swap(m_queue);
        if (m_runningWorkers == 0)
            m_workDone.notify_all();
    }
    for (const std::unique_ptr<ZrFileLoaderWorker>& worker : dropped)
        worker->fail(QStringLiteral("The file loader's queue was cleared."));
}

void ZrFileLoaderPool::_run()
{
    // A loader function whose stack overflows still reaches a crash handler.
    static thread_local const ZrAltSignalStack altStack;
    std::unique_lock<std::mutex> locker(m_locker);
    for (;;) {
        m_workQueued.wait_for(locker, idleExpiry,
                              [this] { return !m_queue.empty() || m_ending; });
        if (m_queue.empty())
            break;
        std::unique_ptr<ZrFileLoaderWorker> worker = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_runningWorkers;
        locker.unlock();
        worker->run();
        worker.reset();
        locker.lock();
        if (--m_runningWorkers == 0 && m_queue.empty())
            m_workDone.notify_all();
        // A lowered count: the queue goes to the threads that stay.
        if (m_liveThreads > _threadLimitLocked()) {
            if (!m_queue.empty())
                m_workQueued.notify_one();
            break;
        }
    }
    --m_liveThreads;
    m_ended.push_back(std::this_thread::get_id());
    m_workDone.notify_all();
}

bool ZrFileLoaderPool::_startThreadLocked(ZrError& error)
{
    try {
        // Where an ending thread notes itself, for every thread there is.
        m_ended.reserve(m_threads.size() + 1);
        m_threads.emplace_back(&ZrFileLoaderPool::_run, this);
    } catch (const std::system_error& failure) {
        error = ZrError::fromErrno(failure.code().value())
                    .within(QStringLiteral("Couldn't start a thread! %1"));
        return false;
    } catch (const std::bad_alloc&) {
        error = ZrError::fromErrno(ENOMEM).within(QStringLiteral("Couldn't start a thread! %1"));
        return false;
    }
    ++m_liveThreads;
    return true;
}

int ZrFileLoaderPool::_threadLimitLocked() const
{
    return qMax(m_maxThreads, 1);
}

bool ZrFileLoaderPool::_waitLocked(std::unique_lock<std::mutex>& locker, int msecs)
{
    const auto done = [this] { return m_queue.empty() && m_runningWorkers == 0; };
    if (msecs < 0) {
        m_workDone.wait(locker, done);
        return true;
    }
    return m_workDone.wait_for(locker, std::chrono::milliseconds(msecs), done);
}

std::vector<std::thread> ZrFileLoaderPool::_takeEndedLocked()
{
    std::vector<std::thread> ended;
    for (const std::thread::id id : m_ended) {
        const auto thread = std::find_if(m_threads.begin(), m_threads.end(),
                                         [id](const std::thread& t) { return t.get_id() == id; });
        ended.push_back(std::move(*thread));
        m_threads.erase(thread);
    }
    m_ended.clear();
    return ended;
}

void ZrFileLoaderPool::_join(std::vector<std::thread> threads)
{
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace Zr
