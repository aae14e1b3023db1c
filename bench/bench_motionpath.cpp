/*
 * Times two ways of reading a stored motion path: a lookup by random time on the path itself, and
 * an evaluation for an object through the global storage. Both depend on one helper that writes a
 * text file, loads it into the storage and finds it there on later calls, so loading stays outside
 * the timed loops.
 */
#include "zr3dmotionstorage.h"
#include "zr3dobject.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Zr;

namespace {

// A stored path of the given number of frames, 7 ms apart (off the 5 ms grid).
Zr3DMovement* pathOf(int frames)
{
    static QTemporaryDir folder;
    const QString id = QStringLiteral("bench%1").arg(frames);
    Zr3DMotionStorage* storage = Zr3DMotionStorage::globalInstance();
    if (Zr3DMovement* path = storage->movement(id))
        return path;
    QByteArray text;
    // Frame 400 becomes TIME:2800;X:10;HEADING:40, as 400 % 13 is 10 and 400 % 360 is 40.
    for (int i = 0; i < frames; ++i)
        text += QStringLiteral("TIME:%1;X:%2;HEADING:%3\n").arg(i * 7).arg(i % 13).arg(i % 360)
                    .toUtf8();
    QFile file(folder.filePath(id + QStringLiteral(".txt")));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return nullptr;
    // Closing writes out what is still buffered, since the storage opens the file again by its
    // name.
    file.close();
    storage->addMovementFromTXT(file.fileName(), true);
    return storage->movement(id);
}

void BM_StateByTime(benchmark::State& state)
{
    Zr3DMovement* path = pathOf(int(state.range(0)));
    if (!path) {
        state.SkipWithError("path not loaded");
        return;
    }
    QRandomGenerator random(7);
    QList<qint64> times;
    for (int i = 0; i < 4096; ++i)
        times.append(random.bounded(path->maxTime()));
    qsizetype next = 0;
    Zr3DMovementData data;
    for (auto _ : state) {
        path->stateByTime(times.at(next), data);
        benchmark::DoNotOptimize(data);
        // The mask wraps the index: 4095 + 1 is 4096, and 4096 & 4095 is 0. It works only for a
        // power of two, so the list's length and the mask must change together.
        next = (next + 1) & 4095;
    }
}
BENCHMARK(BM_StateByTime)->Arg(100)->Arg(10000)->Arg(100000);

void BM_EvaluateLoop(benchmark::State& state)
{
    if (!pathOf(10000)) {
        state.SkipWithError("path not loaded");
        return;
    }
    Zr3DMotionStorage* storage = Zr3DMotionStorage::globalInstance();
    const QString id = QStringLiteral("BENCH10000");
    Zr3DObject object;
    for (auto _ : state)
        storage->evaluate(id, object, 0, true);
    benchmark::DoNotOptimize(object.position());
}
BENCHMARK(BM_EvaluateLoop);

} // namespace

BENCHMARK_MAIN();
