/*
 * Measures conversions between pictures in TVC colours and their binary form, for one 128 by 240
 * screen and for 54 small tiles, and the reading of one long DB statement. Input data is built
 * before each timing loop, so set-up stays out of the times. The decoding benchmarks run the
 * encoder first to get their bytes, and results go to DoNotOptimize so that the compiler cannot
 * drop the calls.
 */
#include "zr8bittvc.h"
#include "zr8bittvccolor16.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QImage>
#include <QList>

using namespace Zr;

namespace {

// A picture already reduced to TVC colours, as the editor stores it.
QImage tvcPicture(int width, int height, int seed)
{
    const QList<ZrColor>& colors = Zr8BitTVCColor16::tvcColorList();
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // Blocks are 3 pixels wide and 5 high: x = 7, y = 11, seed = 2 gives 2 + 2 + 2, colour 6
        // modulo the list size.
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, colors.at((x / 3 + y / 5 + seed) % colors.size()).rgb());
    }
    return image;
}

QList<QImage> tiles()
{
    QList<QImage> list;
    for (int i = 0; i < 54; ++i)
        list.append(tvcPicture(12, 32, i));
    return list;
}

void BM_MainScreenToBin(benchmark::State& state)
{
    const QImage screen = tvcPicture(128, 240, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(Zr8BitTVCColor16::QImageToTVC16Bin(screen));
}
BENCHMARK(BM_MainScreenToBin)->Unit(benchmark::kMicrosecond);

void BM_MainScreenFromBin(benchmark::State& state)
{
    const QByteArray bytes = Zr8BitTVCColor16::QImageToTVC16Bin(tvcPicture(128, 240, 0));
    // The width must be the one the picture was made with.
    for (auto _ : state)
        benchmark::DoNotOptimize(Zr8BitTVCColor16::QImageFromTVC16Bin(bytes, 128));
}
BENCHMARK(BM_MainScreenFromBin)->Unit(benchmark::kMicrosecond);

void BM_MainScreenToColored(benchmark::State& state)
{
    const QImage screen = tvcPicture(128, 240, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(Zr8BitTVCColor16::QImageToTVC16ColoredQImage(screen));
}
BENCHMARK(BM_MainScreenToColored)->Unit(benchmark::kMicrosecond);

void BM_TilesToBin(benchmark::State& state)
{
    const QList<QImage> list = tiles();
    for (auto _ : state) {
        // A new array per iteration keeps the cost of growing it in the measured time.
        QByteArray bytes;
        for (const QImage& tile : list)
            bytes += Zr8BitTVCColor16::QImageToTVC16Bin(tile);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_TilesToBin)->Unit(benchmark::kMicrosecond);

void BM_TilesFromBin(benchmark::State& state)
{
    QList<QByteArray> binaries;
    for (const QImage& tile : tiles())
        binaries.append(Zr8BitTVCColor16::QImageToTVC16Bin(tile));
    for (auto _ : state) {
        for (const QByteArray& bytes : binaries)
            benchmark::DoNotOptimize(Zr8BitTVCColor16::QImageFromTVC16Bin(bytes, 12));
    }
}
BENCHMARK(BM_TilesFromBin)->Unit(benchmark::kMicrosecond);

// 200,000 values in one statement: the item reader must stay linear.
void BM_DBToBinOneStatement200k(benchmark::State& state)
{
    QByteArray values(200000, '\0');
    // The cast wraps at 256: i = 37 gives 259, stored as 3. As 7 is odd, 256 steps pass through
    // each byte value once.
    for (qsizetype i = 0; i < values.size(); ++i)
        values[i] = char(i * 7);
    const QString text = Zr8BitTVC::BinToDB(values, true, true, 0);
    for (auto _ : state) {
        QByteArray bytes;
        if (!Zr8BitTVC::DBToBin(text, bytes) || bytes != values)
            state.SkipWithError("DBToBin did not read the values back");
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_DBToBinOneStatement200k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
