// A plugin that links ZrCore, for a program that links none of the
// project's libraries to load with dlopen().

#include "testutil_queue.h"
#include "zrqueue.h"

#include <QString>

#include <thread>

extern "C" Q_DECL_EXPORT int zrPassItemsThroughAQueue(const char* folder);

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

} // namespace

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
