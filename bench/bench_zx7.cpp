#include "zrzx7.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

// Text, runs, noise and repeated blocks, as game data mixes them.
QByteArray mixedData(qsizetype size)
{
    QRandomGenerator random(1);
    const QByteArray text("HOARD ATOLL - the hero walks the map of screens. ");
    QByteArray data;
    while (data.size() < size) {
        switch (random.bounded(4)) {
        case 0:
            data += text.left(random.bounded(8, int(text.size())));
            break;
        case 1:
            data += QByteArray(random.bounded(4, 200), char(random.bounded(256)));
            break;
        case 2:
            for (int i = random.bounded(8, 120); i > 0; --i)
                data += char(random.bounded(256));
            break;
        default:
            if (data.size() > 64)
                data += data.mid(random.bounded(int(data.size()) - 64), random.bounded(8, 64));
            break;
        }
    }
    data.truncate(size);
    return data;
}

void compress(benchmark::State& state, const QByteArray& data)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Zr::ZrZX7::compress(data, 0));
    state.SetBytesProcessed(state.iterations() * data.size());
}

void BM_ZX7MixedData64KiB(benchmark::State& state)
{
    compress(state, mixedData(65536));
}

void BM_ZX7BlankMainScreen(benchmark::State& state)
{
    compress(state, QByteArray(15360, '\0'));
}

void BM_ZX7LongestRunPlusTwo(benchmark::State& state)
{
    compress(state, QByteArray(65538, '\0'));
}

} // namespace

BENCHMARK(BM_ZX7MixedData64KiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZX7BlankMainScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZX7LongestRunPlusTwo)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
