#include "zrthreadpool.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <benchmark/benchmark.h>

namespace {

class EmptyWorker : public ZrThreadWorkerIface
{
    Q_OBJECT

public slots:
    void process() override { emit finished(); }
};

// Reserve, bind, start, wait until the thread is back: the same thread every time.
void BM_ZrThreadPoolReuseCycle(benchmark::State& state)
{
    Zr::ZrThreadPool pool(QString(), 1);
    EmptyWorker worker;
    for (auto _ : state) {
        Zr::ZrThread* thread = pool.waitingForReserveThread(-1);
        thread->setWorker(&worker, false);
        thread->start();
        pool.waitForAllThreadFinished(-1);
    }
    state.SetItemsProcessed(state.iterations());
}

// The same empty job on Qt's own pool, for comparison.
void BM_QThreadPoolReuseCycle(benchmark::State& state)
{
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    for (auto _ : state) {
        pool.start([] {});
        pool.waitForDone();
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_ZrThreadPoolReuseCycle)->UseRealTime();
BENCHMARK(BM_QThreadPoolReuseCycle)->UseRealTime();

// The pool's wait loops run the event loop only in the application's thread.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "bench_threads.moc"
