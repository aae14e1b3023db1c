#include "zrobject.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// N objects asking for one name: each gets the next counter.
void BM_SameNamedObjects(benchmark::State& state)
{
    const auto count = size_t(state.range(0));
    for (auto _ : state) {
        std::vector<std::unique_ptr<Zr::ZrObject>> objects;
        objects.reserve(count);
        for (size_t i = 0; i < count; ++i)
            objects.push_back(std::make_unique<Zr::ZrObject>(QStringLiteral("Character")));
        benchmark::DoNotOptimize(objects.back()->name());
    }
    state.SetItemsProcessed(state.iterations() * qint64(count));
}

// One object of every ten is replaced, as a re-import replaces characters:
// each newcomer takes the lowest freed counter.
void BM_SameNamedObjectsReplaced(benchmark::State& state)
{
    const auto count = size_t(state.range(0));
    std::vector<std::unique_ptr<Zr::ZrObject>> objects;
    for (size_t i = 0; i < count; ++i)
        objects.push_back(std::make_unique<Zr::ZrObject>(QStringLiteral("Sprite")));
    for (auto _ : state) {
        for (size_t i = 0; i < count; i += 10)
            objects[i] = std::make_unique<Zr::ZrObject>(QStringLiteral("Sprite"));
    }
    state.SetItemsProcessed(state.iterations() * qint64(count / 10));
}

} // namespace

BENCHMARK(BM_SameNamedObjects)->Arg(1000)->Arg(8000)->Arg(64000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SameNamedObjectsReplaced)->Arg(8000)->Arg(64000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
