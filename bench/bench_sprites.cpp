/*
 * Times a sprite pool at three tasks: stepping through a character's frames, exporting a character
 * as one sheet, and finding characters by name. For the first two a helper fills the pool with a
 * single character whose movements all repeat one plain frame, so image content plays no part. The
 * lookup benchmark adds many characters without frames. Each benchmark has a pool of its own,
 * built before the timed loop.
 */
#include "zrsprite.h"
#include "zrspritespool.h"

#include <benchmark/benchmark.h>

#include <QImage>

using namespace Zr;

namespace {

ZrSprite* makeCharacter(ZrSpritesPool& pool, int movements, int frames, int width = 16,
                        int height = 24)
{
    ZrSprite* sprite = pool.addCharacter(QStringLiteral("Guy"), true);
    QImage frame(width, height, QImage::Format_ARGB32);
    frame.fill(Qt::red);
    for (int m = 0; m < movements; ++m) {
        // Frames are added under Move0, Move1 and so on; the stepping benchmark selects Move0 by
        // that name, so the two must stay in step.
        for (int f = 0; f < frames; ++f)
            sprite->addMovementFrame(QStringLiteral("Move%1").arg(QString::number(m)), frame);
    }
    return sprite;
}


// Stepping hands out references: no frame is copied per step.
void BM_SpriteNextFrame(benchmark::State& state)
{
    ZrSpritesPool pool;
    ZrSprite* sprite = makeCharacter(pool, 1, 8);
    // Selected before the loop, so that only the step is timed. The loop takes far more steps than
    // the movement has frames.
    sprite->selectMovement(QStringLiteral("Move0"));
    for (auto _ : state)
        benchmark::DoNotOptimize(sprite->nextFrame().constBits());
}
BENCHMARK(BM_SpriteNextFrame);

void BM_SpriteSheetExport(benchmark::State& state)
{
    ZrSpritesPool pool;
    makeCharacter(pool, 4, 8);
    // The sheet lives outside the loop, so each export after the first is handed the image of the
    // one before.
    QImage sheet;
    for (auto _ : state)
        benchmark::DoNotOptimize(pool.exportSprite(QStringLiteral("Guy"), sheet));
}
BENCHMARK(BM_SpriteSheetExport);

// One frame per movement: the sheet is sized once, not grown per row. Arguments:
// movements, then the frame's width and height.
void BM_SpriteSheetExportManyMovements(benchmark::State& state)
{
    ZrSpritesPool pool;
    makeCharacter(pool, int(state.range(0)), 1, int(state.range(1)), int(state.range(2)));
    QImage sheet;
    for (auto _ : state) {
        if (!pool.exportSprite(QStringLiteral("Guy"), sheet))
            state.SkipWithError("export failed");
        benchmark::DoNotOptimize(sheet.constBits());
    }
}
// At 65536 movements, frames of 8 by 8 hold 4194304 pixels together and frames of 16 by 24 hold
// 25165824. The last two cases thus differ in pixels alone, the first two in the number of
// movements.
BENCHMARK(BM_SpriteSheetExportManyMovements)
    ->Args({32768, 8, 8})
    ->Args({65536, 8, 8})
    ->Args({65536, 16, 24})
    ->Unit(benchmark::kMillisecond);

// Every character of a large pool looked up once by name.
void BM_SpritesPoolLookup(benchmark::State& state)
{
    ZrSpritesPool pool;
    // Keeping the names here means the timed loop builds no strings.
    QList<QString> names;
    for (int i = 0; i < state.range(0); ++i) {
        names.append(QStringLiteral("Guy%1").arg(i));
        pool.addCharacter(names.last(), false);
    }
    for (auto _ : state) {
        for (const QString& name : names)
            benchmark::DoNotOptimize(pool.character(name));
    }
    // The items are single lookups, so the rates for 1000 and 8000 characters compare directly:
    // equal rates mean that a lookup does not slow down as the pool grows.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SpritesPoolLookup)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
