/*
 * Compares decoding 1,000 PNG files one after another with loading them through a file loader,
 * once by its synchronous call and once by waiting for its thread pool. The files are written on
 * first use and shared by the three benchmarks. Each iteration holds its decoded images until the
 * clock is paused, so releasing them is not measured.
 */
#include "zrfileloader.h"
#include "zrfileloaders.h"
#include "zrimageext.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int imageCount = 1000;
// Encoding is done for 8 images only; each is written to 125 files.
constexpr int distinctImages = 8;

// A loader of its own per run, so that every run decodes every file again.
class ImageLoader : public Zr::ZrFileLoader
{
public:
    ImageLoader()
    {
        // The type name is the key: the load calls below pass the same string to select this pair
        // of functions.
        registerLoaderType(QStringLiteral("QImage"), &Zr::ZrFileLoaders::loaderForQImage);
        registerReleaserType(QStringLiteral("QImage"), &Zr::ZrFileLoaders::releaserForQImage);
    }
};

QByteArray pngOf(int seed)
{
    QImage image(512, 512, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x + seed * 31) & 0xff, (y * 2) & 0xff,
                           ((x ^ y) + int(random.bounded(24))) & 0xff);
    }
    QByteArray bytes;
    Zr::ZrImageExt::imageToQByteArray(image, QStringLiteral("PNG"), bytes);
    return bytes;
}

// 1,000 PNG files of 512 by 512 pixels, written once.
const QList<QString>& pngFiles()
{
    static QTemporaryDir dir;
    static QList<QString> files;
    // An empty list means that nothing has been written yet. Later calls return the same paths,
    // and the static folder keeps the files until the program ends.
    if (files.isEmpty()) {
        QList<QByteArray> images;
        for (int i = 0; i < distinctImages; ++i)
            images.append(pngOf(i));
        for (int i = 0; i < imageCount; ++i) {
            const QString path = dir.filePath(QStringLiteral("image%1.png").arg(i));
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(images.at(i % distinctImages));
            // The path is added even if the file could not be opened, so that the benchmarks
            // notice the missing file when they read it.
            files.append(path);
        }
    }
    return files;
}

// Every decoded image is kept until the run ends, as the loader keeps its
// objects: fresh memory for each image costs page faults in both cases.
void BM_DecodeOneAfterAnother(benchmark::State& state)
{
    const QList<QString>& files = pngFiles();
    for (auto _ : state) {
        QList<QImage> kept;
        kept.reserve(files.size());
        for (const QString& path : files) {
            QFile file(path);
            QImage image;
            // The decoder returns a message, and an empty one means success. The file is only read
            // if it could be opened.
            if (!file.open(QIODevice::ReadOnly)
                || !Zr::ZrImageExt::imageFromQByteArray(file.readAll(), QStringLiteral("png"),
                                                        image)
                        .isEmpty())
                state.SkipWithError("decoding failed");
            kept.append(image);
        }
        state.PauseTiming();
        kept.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * files.size());
}

// Loads through the loader and waits by its 50 ms polling.
void BM_LoaderWithPolling(benchmark::State& state)
{
    const QList<QString>& files = pngFiles();
    for (auto _ : state) {
        // A new loader starts with nothing loaded, so no iteration can profit from the one before.
        auto loader = std::make_unique<ImageLoader>();
        if (!loader->loadSynchrone(files, QStringLiteral("QImage"), {}))
            state.SkipWithError("loading failed");
        state.PauseTiming();
        loader.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * files.size());
    // The machine's ideal thread count, given as context for the result; it is not read from the
    // loader's pool.
    state.counters["threads"] = QThread::idealThreadCount();
}

// The same, waiting for the pool itself: the difference is the polling.
void BM_LoaderWithoutPolling(benchmark::State& state)
{
    const QList<QString>& files = pngFiles();
    for (auto _ : state) {
        auto loader = std::make_unique<ImageLoader>();
        loader->load(files, QStringLiteral("QImage"), {});
        // Has to come before the count below is read, because images may still be decoding on the
        // pool when load() returns.
        loader->loaderThreadPool()->waitForDone();
        // The outcome is judged by the number of loaded files, since waiting for the pool says
        // nothing about failures.
        if (loader->loadedCount() != files.size())
            state.SkipWithError("loading failed");
        state.PauseTiming();
        loader.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * files.size());
}

} // namespace

// The loader decodes on other threads, which the main thread's CPU time would miss, so all three
// use wall-clock time to stay comparable.
BENCHMARK(BM_DecodeOneAfterAnother)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoaderWithPolling)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoaderWithoutPolling)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
