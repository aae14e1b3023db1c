// A plugin that links ZrCore, for a program that links none of the
// project's libraries to load with dlopen().

#include "testutil_queue.h"
#include "zrqueue.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

extern "C" Q_DECL_EXPORT int zrPassItemsThroughAQueue(const char* folder);
extern "C" Q_DECL_EXPORT int zrStartAKeptWorker(const char* folder);
extern "C" Q_DECL_EXPORT int zrServedInOrder(const char* folder);

namespace {

// Items from to until in, then out, each once, in order, and removed.
bool passThrough(Zr::ZrQueue& queue, int from, int until)
{
    for (int n = from; n < until; ++n) {
        const TextItem item(QString::number(n));
        if (!queue.enqueueItem(&item, QStringLiteral("id"), QStringLiteral("number")))
            return false;
    }
    QString data;
    for (int n = from; n < until; ++n) {
        const QString uuid = queue.dequeueItem(data);
        if (uuid.isEmpty() || data != QString::number(n) || !queue.updateItem(uuid, true))
            return false;
    }
    return true;
}

qint64 steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

// As a plugin's root instance keeps its threads: its thread puts an item
// every 200 µs until the object goes, whose destructor stops and joins it,
// then tells how many items were taken and when.
class KeptWorker
{
public:
    explicit KeptWorker(Zr::ZrQueue& queue)
        : m_thread([this, &queue] {
            for (int next = 1; !m_stop;) {
                const TextItem item(QString::number(next));
                if (queue.enqueueItem(&item, QStringLiteral("id"), QStringLiteral("number")))
                    m_accepted = next++;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        })
    {
    }
    ~KeptWorker()
    {
        m_stop = true;
        m_thread.join();
        std::printf("%d %lld\n", m_accepted.load(), static_cast<long long>(steadyMilliseconds()));
        std::fflush(stdout);
    }
    KeptWorker(const KeptWorker&) = delete;
    KeptWorker& operator=(const KeptWorker&) = delete;

    int accepted() const { return m_accepted; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

} // namespace

// Made first, the queue goes after the worker that feeds it. Tells when it
// returns.
int zrStartAKeptWorker(const char* folder)
{
    static Zr::ZrQueue queue(QStringLiteral("Kept"), 10, QString::fromLocal8Bit(folder));
    static const KeptWorker worker(queue);
    while (worker.accepted() < 50)
        std::this_thread::yield();
    std::printf("%lld\n", static_cast<long long>(steadyMilliseconds()));
    std::fflush(stdout);
    return 0;
}

// How many items the folder's queue serves, numbered from 1 in order; -1
// when one is out of order.
int zrServedInOrder(const char* folder)
{
    Zr::ZrQueue queue(QStringLiteral("Check"), 0, QString::fromLocal8Bit(folder));
    QString data;
    int served = 0;
    for (QString uuid = queue.dequeueItem(data); !uuid.isEmpty(); uuid = queue.dequeueItem(data)) {
        if (data != QString::number(served + 1) || !queue.updateItem(uuid, true))
            return -1;
        ++served;
    }
    return served;
}

// Through a queue of the folder that keeps ten items in memory, so that
// cache files are written too: 0 when the items passed on the calling
// thread and then on a thread of the plugin's own.
int zrPassItemsThroughAQueue(const char* folder)
{
    Zr::ZrQueue queue(QStringLiteral("Plugin"), 10, QString::fromLocal8Bit(folder));
    if (!passThrough(queue, 0, 100))
        return 1;
    bool passed = false;
    std::thread([&queue, &passed] { passed = passThrough(queue, 100, 200); }).join();
    return passed ? 0 : 2;
}
