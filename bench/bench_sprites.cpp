#include "zrsprite.h"
#include "zrspritespool.h"

#include <benchmark/benchmark.h>

#include <QImage>

using namespace Zr;

namespace {

ZrSprite* makeCharacter(ZrSpritesPool& pool, int movements, int frames)
{
    ZrSprite* sprite = pool.addCharacter(QStringLiteral("Guy"), true);
    QImage frame(16, 24, QImage::Format_ARGB32);
    frame.fill(Qt::red);
    for (int m = 0; m < movements; ++m) {
        for (int f = 0; f < frames; ++f)
            sprite->addMovementFrame(QStringLiteral("Move%1").arg(QString::number(m)), frame);
    }
    return sprite;
}

} // namespace

// Stepping hands out references: no frame is copied per step.
void BM_SpriteNextFrame(benchmark::State& state)
{
    ZrSpritesPool pool;
    ZrSprite* sprite = makeCharacter(pool, 1, 8);
    sprite->selectMovement(QStringLiteral("Move0"));
    for (auto _ : state)
        benchmark::DoNotOptimize(sprite->nextFrame().constBits());
}
BENCHMARK(BM_SpriteNextFrame);

void BM_SpriteSheetExport(benchmark::State& state)
{
    ZrSpritesPool pool;
    makeCharacter(pool, 4, 8);
    QImage sheet;
    for (auto _ : state)
        benchmark::DoNotOptimize(pool.exportSprite(QStringLiteral("Guy"), sheet));
}
BENCHMARK(BM_SpriteSheetExport);

BENCHMARK_MAIN();
