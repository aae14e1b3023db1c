/*
 * Times two jobs on pictures made in memory: decoding image files, and mapping a small screen to a
 * palette. For decoding, a synthetic 1024 by 1024 picture is packed into a TGA file by hand, or
 * into BMP or PNG by ZrImageExt itself, and the loop then decodes those same bytes each time. For
 * mapping, the screen is timed with a colour cache and without one, and againstPeer receives both
 * timings as callbacks. The inputs are built before the loops and stay out of the times, and fixed
 * seeds keep them the same from run to run.
 */
#include "zr8bittvccolor16.h"
#include "zrimageext.h"

#include <QImage>
#include <QRandomGenerator>

#include "benchpeer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

using Zr::ZrImageExt;

namespace {

// Smooth gradients with noise: runs for the run-length packets, but not only runs.
QImage photoLike(int width, int height, bool withAlpha)
{
    QImage image(width, height, withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Noise falls on a third of the 16 by 16 blocks, in diagonals, and touches red alone.
            // Elsewhere red holds for four pixels, so opaque pictures have short runs.
            const int noise = (x / 16 + y / 16) % 3 == 0 ? int(random.bounded(8)) : 0;
            // With alpha, neighbouring pixels always differ, as alpha steps from 128 to 255 and
            // starts again. The rle32 file therefore consists of literal packets alone, each of up
            // to 128 pixels.
            line[x] = qRgba((x / 4 + noise) & 0xFF, (y / 4) & 0xFF, ((x + y) / 8) & 0xFF,
                            withAlpha ? 128 + (x & 0x7F) : 255);
        }
    }
    return image;
}

// Sizes are stored low byte first: 1024 becomes 0x00, 0x04. The last byte stays zero, which puts
// the origin at the bottom left, so rawPixels must deliver the bottom row first.
QByteArray tgaHeader(int width, int height, int type, int depth)
{
    QByteArray header(18, '\0');
    header[2] = char(type);
    header[12] = char(width & 0xFF);
    header[13] = char(width >> 8);
    header[14] = char(height & 0xFF);
    header[15] = char(height >> 8);
    header[16] = char(depth);
    return header;
}

// Writes blue, green, red and, at depth 32, alpha. Rows are read as QRgb, so the image must have a
// 32-bit format, as those of photoLike do.
QByteArray rawPixels(const QImage& image, int depth)
{
    QByteArray pixels;
    pixels.reserve(qsizetype(image.width()) * image.height() * depth / 8);
    for (int y = image.height() - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            pixels.append(char(qBlue(line[x])));
            pixels.append(char(qGreen(line[x])));
            pixels.append(char(qRed(line[x])));
            if (depth == 32)
                pixels.append(char(qAlpha(line[x])));
        }
    }
    return pixels;
}

// A header of 129 to 255 means one pixel repeated 2 to 128 times; 0 to 127 means 1 to 128 literal
// pixels follow. A literal stops when the next pixel equals its last one, so it keeps the first
// pixel of a coming run. For A B B B C the output is 1 A B, 129 B, 0 C.
QByteArray runLength(const QByteArray& pixels, int bytesPerPixel)
{
    QByteArray out;
    const qsizetype count = pixels.size() / bytesPerPixel;
    auto same = [&](qsizetype a, qsizetype b) {
        return std::memcmp(pixels.constData() + a * bytesPerPixel,
                           pixels.constData() + b * bytesPerPixel, size_t(bytesPerPixel)) == 0;
    };
    qsizetype i = 0;
    while (i < count) {
        qsizetype run = 1;
        while (i + run < count && run < 128 && same(i, i + run))
            ++run;
        if (run >= 2) {
            // The shortest run, 2, gives 129 and the longest, 128, gives 255, which still fits the
            // byte.
            out.append(char(127 + run));
            out.append(pixels.constData() + i * bytesPerPixel, bytesPerPixel);
        } else {
            run = 1;
            while (i + run < count && run < 128 && !same(i + run - 1, i + run))
                ++run;
            out.append(char(run - 1));
            out.append(pixels.constData() + i * bytesPerPixel, run * bytesPerPixel);
        }
        i += run;
    }
    return out;
}

QByteArray tgaFile(int type, int depth)
{
    const QImage image = photoLike(1024, 1024, depth == 32);
    const QByteArray pixels = rawPixels(image, depth);
    return tgaHeader(1024, 1024, type, depth) + (type == 10 ? runLength(pixels, depth / 8) : pixels);
}

QByteArray qtFile(const char* format, bool withAlpha)
{
    QByteArray data;
    ZrImageExt::imageToQByteArray(photoLike(1024, 1024, withAlpha), QString::fromLatin1(format),
                                  data);
    return data;
}

void decodeTga(benchmark::State& state, int type, int depth)
{
    const QByteArray file = tgaFile(type, depth);
    for (auto _ : state) {
        QImage image;
        const QString error = ZrImageExt::tgaFromQByteArray(file, image);
        // Using the pixels keeps the compiler from dropping the decode as unused work.
        benchmark::DoNotOptimize(image.constBits());
        if (!error.isEmpty())
            state.SkipWithError(qPrintable(error));
    }
    state.counters["file_bytes"] = double(file.size());
}

void decodeQt(benchmark::State& state, const char* format, bool withAlpha)
{
    const QByteArray file = qtFile(format, withAlpha);
    for (auto _ : state) {
        QImage image;
        const QString error = ZrImageExt::imageFromQByteArray(file, QString::fromLatin1(format), image);
        benchmark::DoNotOptimize(image.constBits());
        if (!error.isEmpty())
            state.SkipWithError(qPrintable(error));
    }
    state.counters["file_bytes"] = double(file.size());
}

// The main screen, 128 by 240. Noise hits no palette colour exactly and repeats
// no colour: the worst case for the search and for the cache. The drawn picture
// has areas of 48 colours, as a screen made for the machine has.
QImage mainScreen(bool noise)
{
    QImage image(128, 240, QImage::Format_ARGB32);
    QRandomGenerator random(11);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 128; ++x) {
            if (noise) {
                image.setPixel(x, y, qRgb(1 + int(random.bounded(253)), 1 + int(random.bounded(253)),
                                          1 + int(random.bounded(253))));
            } else {
                // Eight areas across and six down: the last is 7 + 8 * 5 = 47, with the colour
                // 208, 59, 203.
                const int area = (x / 16 + 8 * (y / 40)) % 48;
                image.setPixel(x, y, qRgb(20 + 4 * area, 200 - 3 * area, (area * 37) & 0xFF));
            }
        }
    }
    return image;
}

// The palette is fetched before the clock starts, so building it is not counted. The cache is
// constructed in both cases, so both pay for that, and it is destroyed after the time has been
// taken.
double secondsOfMapping(const QImage& screen, bool cached)
{
    const QList<ZrColor>& palette = Zr::Zr8BitTVCColor16::tvcColorList();
    const auto start = std::chrono::steady_clock::now();
    ZrColorCache cache;
    const QImage mapped = ZrImageExt::toPaletteImage(screen, palette, false,
                                                     cached ? &cache : nullptr);
    benchmark::DoNotOptimize(mapped.constBits());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration maps with a fresh cache and without one, alternating which
// goes first; "ratio" is the cached time over the uncached.
void mapMainScreen(benchmark::State& state, bool noise)
{
    const QImage screen = mainScreen(noise);
    againstPeer(
            state, [&] { return secondsOfMapping(screen, true); },
            [&] { return secondsOfMapping(screen, false); }, "uncached_ms", 1000);
}

} // namespace

BENCHMARK_CAPTURE(decodeTga, raw24, 2, 24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeTga, raw32, 2, 32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeTga, rle24, 10, 24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeTga, rle32, 10, 32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeQt, bmp24, "BMP", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeQt, png24, "PNG", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeQt, png32, "PNG", true)->Unit(benchmark::kMillisecond);
// Manual time, because the loop runs both variants and its own clock would add them together.
BENCHMARK_CAPTURE(mapMainScreen, noise, true)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mapMainScreen, drawn, false)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
