/*
 * Compares the ZX7 compressor and decompressor with plain implementations on generated data, and
 * times the compressor alone on two long runs. The generators use fixed seeds, so a run repeats
 * the bytes of the one before and times can be compared. againstPlainParse and againstPlainDecoder
 * time whole lists of inputs with a steady clock and report the library's seconds as the iteration
 * time, which is why their benchmarks are registered with UseManualTime. The decoder path also
 * compresses its inputs first and checks both decoders against them before timing starts.
 */
#include "../zrcore/tests/zx7reference.h"
#include "zr8bittvccolor16.h"
#include "zrzx7.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRandomGenerator>

#include "benchpeer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

using namespace Zr;

namespace {

// Text, runs, noise and repeated blocks, as game data mixes them.
QByteArray mixedData(qsizetype size)
{
    QRandomGenerator random(1);
    const QByteArray text("HOARD ATOLL - the hero walks the map of screens. ");
    QByteArray data;
    // Each round adds one piece of a random kind. The last piece may run past the wanted size, so
    // the result is cut afterwards.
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
            // The copy needs more than 64 bytes behind it, or the range of start positions would
            // be empty. With 100 bytes, the start is at most 35 and the length at most 63, so it
            // ends inside the data. With less data the round adds nothing and the loop draws
            // again.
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
    // Values run from 0 to alphabet - 1, so 256 gives any byte and 1 gives zeros alone.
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
        // bounded leaves out its upper limit, so the index stays inside the word list.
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
    // The picture depends on its seed and size alone, not on pictures drawn before it.
    QRandomGenerator random{quint32(seed)};
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Flat blocks of 8 by 16 pixels in four colours: x = 20, y = 40, seed = 1 gives 2 + 2
            // + 1 = 5, colour 1.
            int index = (x / 8 + y / 16 + seed) % 4;
            // The first three rows of each 24 are stripes of colours 5 to 7, so the list needs at
            // least eight entries. Elsewhere about one pixel in ten is noise.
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
    // The tiles are joined into one array and so compress as one input, where a match can reach
    // back into an earlier tile.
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
    // About seven cells in ten are 0. The others draw a second number, from 1 to 53.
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
    // Runs use just three byte values, while the noise after them, up to 19 bytes, may hold any.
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
        // The upper limits are exclusive: at most 399 bytes and at most 4 symbols.
        const int size = random.bounded(1, 400);
        inputs.append(randomBytes(random, size, random.bounded(1, 5)));
    }
    return inputs;
}

// Taking a function pointer puts both compressors behind the same kind of call, so the call itself
// costs them alike.
double secondsOf(const QList<QByteArray>& inputs, QByteArray (*compress)(const QByteArray&, int))
{
    const auto start = std::chrono::steady_clock::now();
    for (const QByteArray& input : inputs)
        benchmark::DoNotOptimize(compress(input, 0));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Gives the library call the signature that secondsOf takes.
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
        // Just the library's seconds become the iteration time. Both sums run over the whole
        // benchmark, so the ratio compares totals and not single noisy iterations.
        const double seconds = secondsOf(inputs, library);
        own += seconds;
        plain += secondsOf(inputs, ReferenceZX7::compress);
        state.SetIterationTime(seconds);
    }
    // Counts input bytes before compression, so the throughput is that of the data read.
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

// A decoder of the format as a C programmer writes it plainly: bits and bytes
// off the input, literals and copies into a buffer that doubles when full.
// Returns the decoded size, or -1 for a damaged stream; the caller frees *out.
long plainDecompress(const unsigned char* in, long inSize, unsigned char** out)
{
    // Flag bits and whole bytes share one input position. A flag byte is fetched when its first
    // bit is needed, so flag bytes lie between the data bytes.
    long pos = 0;
    int mask = 0;
    int flags = 0;
    long size = 0;
    // The 64 extra bytes leave room for the first literal even when the input is tiny.
    long capacity = 4 * inSize + 64;
    unsigned char* buffer = (unsigned char*)malloc((size_t)capacity);
    *out = buffer;
// Gives -1 at the end of the input, which no byte from 0 to 255 can equal.
#define PLAIN_BYTE() (pos < inSize ? in[pos++] : -1)
// Bits come from the highest down. The mask starts at 0, so the first call loads a byte; after
// eight calls it has shifted out and the ninth loads the next. At the end of the input the macro
// returns from the enclosing function.
#define PLAIN_BIT(bit)                                                                             \
    do {                                                                                           \
        mask >>= 1;                                                                                \
        if (mask == 0) {                                                                           \
            if (pos >= inSize)                                                                     \
                return -1;                                                                         \
            mask = 0x80;                                                                           \
            flags = in[pos++];                                                                     \
        }                                                                                          \
        bit = (flags & mask) != 0;                                                                 \
    } while (0)
    // The first byte is a literal without a flag bit, since there is nothing yet to copy from.
    int first = PLAIN_BYTE();
    if (first < 0)
        return -1;
    buffer[size++] = (unsigned char)first;
    for (;;) {
        int bit;
        PLAIN_BIT(bit);
        long length = 1;
        if (bit) {
            // The length is a count of zeros, a 1, then as many bits as there were zeros. Bits 0 0
            // 1 0 1 give two zeros, then length goes 1, 2, 5 and finally 6. A lone 1 gives 2, the
            // shortest match.
            int zeros = 0;
            for (;;) {
                PLAIN_BIT(bit);
                if (bit)
                    break;
                // Sixteen zeros are the end mark and the one regular way out. Fifteen zeros still
                // give a length, at most 65535 + 1.
                if (++zeros > 15)
                    return size;
            }
            for (int i = 0; i < zeros; ++i) {
                PLAIN_BIT(bit);
                length = (length << 1) | bit;
            }
            ++length;
        }
        // Room for the whole piece is made before any of it is written. *out must follow the
        // buffer, as realloc may move it and the caller frees *out on failure too.
        if (size + length > capacity) {
            while (size + length > capacity)
                capacity *= 2;
            buffer = (unsigned char*)realloc(buffer, (size_t)capacity);
            *out = buffer;
        }
        // The bit may now be the last bit of a length, so it no longer tells a literal from a
        // match. The length does: a match is at least 2.
        if (!bit && length == 1) {
            int literal = PLAIN_BYTE();
            if (literal < 0)
                return -1;
            buffer[size++] = (unsigned char)literal;
            continue;
        }
        int offset = PLAIN_BYTE();
        if (offset < 0)
            return -1;
        // A clear top bit means offsets 1 to 128. With it set, four more bits come from the flags:
        // byte 0x85 and bits 0 0 1 0 give 2 * 128 + 5 + 128 = 389, then 390 after the increment.
        if (offset & 0x80) {
            int high = 0;
            for (int i = 0; i < 4; ++i) {
                PLAIN_BIT(bit);
                high = (high << 1) | bit;
            }
            offset = ((high << 7) | (offset & 0x7F)) + 128;
        }
        ++offset;
        // An offset larger than the output so far would read before the buffer.
        if (offset > size)
            return -1;
        // Copies one byte at a time, forwards, because source and target may overlap: offset 1 and
        // length 5 repeat the last byte five times, which memcpy could not do.
        for (long i = 0; i < length; ++i, ++size)
            buffer[size] = buffer[size - offset];
    }
#undef PLAIN_BIT
#undef PLAIN_BYTE
}

QByteArray plainDecoder(const QByteArray& stream)
{
    unsigned char* out = nullptr;
    const long size = plainDecompress(reinterpret_cast<const unsigned char*>(stream.constData()),
                                      long(stream.size()), &out);
    // A damaged stream leaves the result empty, so it differs from any input that is not empty.
    // The bytes are copied before the buffer is freed.
    QByteArray result;
    if (size > 0)
        result = QByteArray(reinterpret_cast<const char*>(out), size);
    free(out);
    return result;
}

double secondsOfDecoding(const QList<QByteArray>& streams, QByteArray (*decode)(const QByteArray&))
{
    const auto start = std::chrono::steady_clock::now();
    for (const QByteArray& stream : streams)
        benchmark::DoNotOptimize(decode(stream));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

QByteArray libraryDecoder(const QByteArray& stream)
{
    return ZrZX7::decompress(stream);
}

// Times the decompressor against the plain decoder on the same streams, each
// iteration both, alternating which goes first; "ratio" is the library's time
// over the plain decoder's.
void againstPlainDecoder(benchmark::State& state, const QList<QByteArray>& inputs)
{
    QList<QByteArray> streams;
    qint64 bytes = 0;
    for (const QByteArray& input : inputs) {
        // Compression and the check of both decoders stay outside the timing. The check matters
        // because a decoder that stops early would look fast.
        streams.append(ZrZX7::compress(input, 0));
        bytes += input.size();
        if (ZrZX7::decompress(streams.last()) != input || plainDecoder(streams.last()) != input)
            state.SkipWithError("a decoder gives other bytes back");
    }
    // Seconds times 1e6 give the peer's time in microseconds, to fit the counter's name.
    againstPeer(
            state, [&] { return secondsOfDecoding(streams, libraryDecoder); },
            [&] { return secondsOfDecoding(streams, plainDecoder); }, "plain_us", 1e6);
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_UnZX7Random64KiB(benchmark::State& state)
{
    QRandomGenerator random(3);
    againstPlainDecoder(state, {randomBytes(random, 65536, 256)});
}

void BM_UnZX7SmallRandom50(benchmark::State& state)
{
    QRandomGenerator random(12);
    QList<QByteArray> files;
    // Many short streams make the cost of starting a decode count, which one long stream hides.
    for (int i = 0; i < 50; ++i)
        files.append(randomBytes(random, random.bounded(16, 2048), 256));
    againstPlainDecoder(state, files);
}

void BM_UnZX7Text64KiB(benchmark::State& state)
{
    againstPlainDecoder(state, {text(65536)});
}

void BM_UnZX7MixedData64KiB(benchmark::State& state)
{
    againstPlainDecoder(state, {mixedData(65536)});
}

void BM_UnZX7GameBinaries(benchmark::State& state)
{
    againstPlainDecoder(state, gameBinaries());
}

void BM_UnZX7Runs16KiB(benchmark::State& state)
{
    againstPlainDecoder(state, {runs(16384)});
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
    // In the decoder above a match reaches 65536 bytes at most. A first literal and one such match
    // cover 65537, so one byte is left over and the parse has to split the run.
    compressOnly(state, QByteArray(65538, '\0'));
}

} // namespace

// Without UseManualTime the reported time would include the plain parse or decoder that runs in
// the same iteration.
BENCHMARK(BM_ZX7Random64KiB)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZX7Text64KiB)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZX7GameBinaries)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZX7Runs16KiB)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZX7MixedData64KiB)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZX7SmallInputs200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnZX7Random64KiB)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnZX7SmallRandom50)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnZX7Text64KiB)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnZX7MixedData64KiB)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnZX7GameBinaries)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnZX7Runs16KiB)->UseManualTime()->Unit(benchmark::kMicrosecond);
// These two never set an iteration time, so they keep the library's own clock.
BENCHMARK(BM_ZX7BlankMainScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZX7LongestRunPlusTwo)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
