#include "../zrcore/tests/zx7reference.h"
#include "zr8bittvccolor16.h"
#include "zrzx7.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace Zr;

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

QByteArray randomBytes(QRandomGenerator& random, qsizetype size, int alphabet)
{
    QByteArray out(size, '\0');
    for (char& c : out)
        c = char(random.bounded(alphabet));
    return out;
}

// Words drawn at random from a small vocabulary, in lines.
QByteArray text(qsizetype size)
{
    static const char* const words[] = {"the", "hero", "walks", "over", "sand", "and", "water",
                                        "to", "find", "gold", "in", "a", "cave", "while",
                                        "pirates", "guard", "each", "island", "of", "atoll"};
    QRandomGenerator random(2);
    QByteArray out;
    while (out.size() < size) {
        out += words[random.bounded(int(std::size(words)))];
        out += random.bounded(12) == 0 ? '\n' : ' ';
    }
    out.truncate(size);
    return out;
}

// A picture in TVC colours with flat areas, stripes and noise, like the game's art.
QImage tvcPicture(int width, int height, int seed)
{
    const QList<ZrColor>& colors = Zr8BitTVCColor16::tvcColorList();
    QRandomGenerator random{quint32(seed)};
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int index = (x / 8 + y / 16 + seed) % 4;
            if (y % 24 < 3)
                index = 5 + x % 3;
            else if (random.bounded(10) == 0)
                index = random.bounded(int(colors.size()));
            image.setPixel(x, y, colors.at(index).rgb());
        }
    }
    return image;
}

// What the editor generates and compresses one by one: a main screen, map
// object tiles, sprite frames and a map of cell values.
QList<QByteArray> gameBinaries()
{
    QList<QByteArray> binaries;
    binaries.append(Zr8BitTVCColor16::QImageToTVC16Bin(tvcPicture(128, 240, 0)));
    QByteArray tiles;
    for (int i = 0; i < 54; ++i)
        tiles += Zr8BitTVCColor16::QImageToTVC16Bin(tvcPicture(12, 32, i));
    binaries.append(tiles);
    QByteArray sprites;
    for (int i = 0; i < 24; ++i)
        sprites += Zr8BitTVCColor16::QImageToTVC16Bin(tvcPicture(8, 16, 100 + i));
    binaries.append(sprites);
    QRandomGenerator random(4);
    QByteArray map(3113, '\0');
    for (qsizetype i = 0; i < map.size(); ++i)
        map[i] = char(random.bounded(10) < 7 ? 0 : random.bounded(1, 54));
    binaries.append(map);
    return binaries;
}

// Runs of one byte, 4 to 300 long, between short stretches of noise.
QByteArray runs(qsizetype size)
{
    QRandomGenerator random(5);
    QByteArray out;
    while (out.size() < size)
        out += QByteArray(random.bounded(4, 300), char(random.bounded(3)))
               + randomBytes(random, random.bounded(0, 20), 256);
    out.truncate(size);
    return out;
}

// Inputs of 1 to 400 bytes over alphabets of 1 to 4 symbols.
QList<QByteArray> smallInputs()
{
    QRandomGenerator random(11);
    QList<QByteArray> inputs;
    for (int i = 0; i < 200; ++i) {
        const int size = random.bounded(1, 400);
        inputs.append(randomBytes(random, size, random.bounded(1, 5)));
    }
    return inputs;
}

double secondsOf(const QList<QByteArray>& inputs, QByteArray (*compress)(const QByteArray&, int))
{
    const auto start = std::chrono::steady_clock::now();
    for (const QByteArray& input : inputs)
        benchmark::DoNotOptimize(compress(input, 0));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

QByteArray library(const QByteArray& data, int skip)
{
    return ZrZX7::compress(data, skip);
}

// Times the compressor against the plain parse on the same inputs, each
// iteration both; "ratio" is the compressor's time over the plain parse's.
void againstPlainParse(benchmark::State& state, const QList<QByteArray>& inputs)
{
    double own = 0;
    double plain = 0;
    qint64 bytes = 0;
    for (const QByteArray& input : inputs)
        bytes += input.size();
    for (auto _ : state) {
        const double seconds = secondsOf(inputs, library);
        own += seconds;
        plain += secondsOf(inputs, ReferenceZX7::compress);
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["plain_ms"] = plain * 1000 / double(state.iterations());
    state.counters["ratio"] = own / plain;
}

void BM_ZX7Random64KiB(benchmark::State& state)
{
    QRandomGenerator random(3);
    againstPlainParse(state, {randomBytes(random, 65536, 256)});
}

void BM_ZX7Text64KiB(benchmark::State& state)
{
    againstPlainParse(state, {text(65536)});
}

void BM_ZX7GameBinaries(benchmark::State& state)
{
    againstPlainParse(state, gameBinaries());
}

void BM_ZX7Runs16KiB(benchmark::State& state)
{
    againstPlainParse(state, {runs(16384)});
}

void BM_ZX7MixedData64KiB(benchmark::State& state)
{
    againstPlainParse(state, {mixedData(65536)});
}

void BM_ZX7SmallInputs200(benchmark::State& state)
{
    againstPlainParse(state, smallInputs());
}

// Long runs, where the plain parse takes seconds: the compressor alone.
void compressOnly(benchmark::State& state, const QByteArray& data)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ZrZX7::compress(data, 0));
    state.SetBytesProcessed(state.iterations() * data.size());
}

void BM_ZX7BlankMainScreen(benchmark::State& state)
{
    compressOnly(state, QByteArray(15360, '\0'));
}

void BM_ZX7LongestRunPlusTwo(benchmark::State& state)
{
    compressOnly(state, QByteArray(65538, '\0'));
}

} // namespace

BENCHMARK(BM_ZX7Random64KiB)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZX7Text64KiB)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZX7GameBinaries)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZX7Runs16KiB)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZX7MixedData64KiB)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZX7SmallInputs200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZX7BlankMainScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZX7LongestRunPlusTwo)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
