#include "zrqueue.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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
void BM_QueueThroughCacheFiles(benchmark::State& state)
{
    const int items = int(state.range(0));
    const MailItem item;
    for (auto _ : state) {
        QTemporaryDir folder;
        Zr::ZrQueue queue(QString(), 1000, folder.path());
        for (int n = 0; n < items; ++n)
            queue.enqueueItem(&item, QStringLiteral("job"), QStringLiteral("mail"));
        QString data;
        for (QString uuid = queue.dequeueItem(data); !uuid.isEmpty(); uuid = queue.dequeueItem(data))
            queue.updateItem(uuid, true);
    }
    state.SetItemsProcessed(state.iterations() * items);
}

} // namespace

BENCHMARK(BM_QueueThroughCacheFiles)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
