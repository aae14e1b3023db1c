#include "zrqueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQueue>
#include <QTemporaryDir>

#include "benchpeer.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

// A message of a few fields, about the size of a small job description.
struct MailItem : ZrQueueItemIface
{
    QString serialize() const override
    {
        return QStringLiteral("{\"kind\":\"mail\",\"to\":\"hero@atoll\",\"body\":\"hoard found\"}");
    }
};

// All items in, then all out: beyond the first thousand every item passes
// through the write buffer, a cache file and the read buffer.
// False unless every item came out and nothing but the folder's lock file is left.
bool throughQueue(int items, const QString& folder)
{
    const MailItem item;
    int served = 0;
    {
        Zr::ZrQueue queue(QString(), 1000, folder);
        for (int n = 0; n < items; ++n)
            queue.enqueueItem(&item, QStringLiteral("job"), QStringLiteral("mail"));
        QString data;
        for (QString uuid = queue.dequeueItem(data); !uuid.isEmpty(); uuid = queue.dequeueItem(data)) {
            queue.updateItem(uuid, true);
            ++served;
        }
    }
    return served == items
            && QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
            == QStringList{QStringLiteral("zrqueue.lock")};
}

// The plain baseline: a thousand items in a QQueue, each one beyond them
// appended to one overflow file kept open and flushed every ten records,
// then read back in order.
bool throughPlainQueue(int items, const QString& folder)
{
    const MailItem item;
    QQueue<QString> memory;
    QFile overflow(folder + QStringLiteral("/plain.txt"));
    if (!overflow.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return false;
    int unflushed = 0;
    for (int n = 0; n < items; ++n) {
        const QString text = item.serialize();
        if (memory.size() < 1000) {
            memory.enqueue(text);
            continue;
        }
        overflow.write((QStringLiteral("job|mail|") + text + QLatin1Char('\n')).toUtf8());
        if (++unflushed == 10) {
            overflow.flush();
            unflushed = 0;
        }
    }
    overflow.flush();
    overflow.seek(0);
    int served = 0;
    while (!memory.isEmpty()) {
        benchmark::DoNotOptimize(memory.dequeue());
        ++served;
        if (!overflow.atEnd())
            memory.enqueue(QString::fromUtf8(overflow.readLine()).section(QLatin1Char('|'), 2));
    }
    overflow.close();
    return served == items && overflow.remove();
}

double secondsOf(benchmark::State& state, bool (*run)(int, const QString&), int items)
{
    const QTemporaryDir folder;
    const auto start = std::chrono::steady_clock::now();
    if (!run(items, folder.path()))
        state.SkipWithError("items lost or cache files left");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration both, alternating which goes first; "ratio" is the queue's
// time over the plain queue's.
void BM_QueueThroughCacheFiles(benchmark::State& state)
{
    const int items = int(state.range(0));
    againstPeer(
            state, [&] { return secondsOf(state, throughQueue, items); },
            [&] { return secondsOf(state, throughPlainQueue, items); }, "plain_ms", 1000);
    state.SetItemsProcessed(state.iterations() * items);
}

// Start-up on a cache file of 30 MiB of line feeds: every line is passed
// over, none is kept.
void BM_QueueStartOnLineFeeds(benchmark::State& state)
{
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("damaged.cache"));
    const QByteArray lineFeeds(30 * 1024 * 1024, '\n');
    for (auto _ : state) {
        state.PauseTiming();
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(lineFeeds);
        file.close();
        state.ResumeTiming();
        const Zr::ZrQueue queue(QString(), uint(state.range(0)), folder.path());
    }
}

} // namespace

BENCHMARK(BM_QueueStartOnLineFeeds)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueueThroughCacheFiles)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
