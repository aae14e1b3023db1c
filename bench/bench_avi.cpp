/*
 * Measures AVI writing at two levels, each beside a lower bound. The container benchmark feeds
 * ready-made byte blocks to gwavi, and its counterpart writes the same blocks through a plain
 * QFile. The writer benchmark passes images to addFrame, and its counterpart only encodes the same
 * images as JPEG with Qt. The gap within each pair is what the container or the writer adds.
 */
#include "gwavi.h"
#include "zraviwriter.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// One pass writes 2000 * 50,000 bytes, that is 100 MB of frame data.
constexpr int FrameCount = 2000;
constexpr int FrameSize = 50 * 1000;

// Stand-ins for encoded frames: what the container does with them does not
// depend on their content.
QList<QByteArray> preEncodedFrames()
{
    // The fixed seed gives the same bytes in each run. The 16 frames are cycled through, so only
    // 800 kB of them are held in memory.
    QRandomGenerator random(7);
    QList<QByteArray> frames;
    for (int i = 0; i < 16; ++i) {
        QByteArray frame(FrameSize, Qt::Uninitialized);
        for (char& byte : frame)
            byte = char(random.bounded(256));
        frames.append(frame);
    }
    return frames;
}

QImage photoLike(int seed)
{
    QImage image(640, 480, QImage::Format_RGB32);
    QRandomGenerator random{quint32(seed)};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The same noise goes into red and green. It keeps the gradients from being
            // unrealistically easy to compress.
            const int noise = random.bounded(24);
            image.setPixel(x, y, qRgb((x / 3 + seed * 20 + noise) & 255,
                                      (y / 2 + noise) & 255, ((x + y) / 5 + seed) & 255));
        }
    }
    return image;
}

void BM_AviContainer2000Frames(benchmark::State& state)
{
    const QList<QByteArray> frames = preEncodedFrames();
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("bench.avi")));
    for (auto _ : state) {
        // O_TRUNC makes each iteration start from an empty file instead of overwriting the
        // previous one.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        gwavi_t* avi = gwavi_open(fd, 640, 480, "MJPG", 25);
        for (int i = 0; i < FrameCount; ++i) {
            const QByteArray& frame = frames[i % frames.size()];
            gwavi_add_frame(avi, reinterpret_cast<const unsigned char*>(frame.constData()),
                            size_t(frame.size()));
        }
        // The container is closed while its descriptor is still open; the descriptor was opened
        // here and is closed here.
        gwavi_close(avi);
        ::close(fd);
    }
    // Counts the frame data only, not the container's own headers, so that the rate compares
    // directly with that of the plain file.
    state.SetBytesProcessed(state.iterations() * qint64(FrameCount) * FrameSize);
}

// The same frame bytes through one QFile: the floor for the container.
void BM_QFileSameBytes2000Frames(benchmark::State& state)
{
    const QList<QByteArray> frames = preEncodedFrames();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.bin"));
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        for (int i = 0; i < FrameCount; ++i)
            file.write(frames[i % frames.size()]);
        // Closing flushes what QFile still buffers, so that cost is timed too.
        file.close();
    }
    state.SetBytesProcessed(state.iterations() * qint64(FrameCount) * FrameSize);
}

void BM_AviAddFrame640x480Quality90(benchmark::State& state)
{
    const QImage images[] = {photoLike(1), photoLike(2), photoLike(3)};
    QTemporaryDir dir;
    Zr::ZrAviWriter writer;
    writer.setFilename(dir.filePath(QStringLiteral("frames.avi")));
    // Opening and closing stay outside the loop, so only addFrame is timed, and the one file grows
    // with each iteration.
    writer.open();
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(writer.addFrame(images[i++ % 3], QStringLiteral("JPG"), 90));
    writer.close();
}

// Qt's encoding of the same images alone: the floor for addFrame.
void BM_QtJpegEncode640x480Quality90(benchmark::State& state)
{
    const QImage images[] = {photoLike(1), photoLike(2), photoLike(3)};
    int i = 0;
    for (auto _ : state) {
        // The buffer is new for each image, so its growth is part of the time.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        benchmark::DoNotOptimize(images[i++ % 3].save(&buffer, "JPG", 90));
    }
}

} // namespace

BENCHMARK(BM_AviContainer2000Frames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QFileSameBytes2000Frames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AviAddFrame640x480Quality90)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtJpegEncode640x480Quality90)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
