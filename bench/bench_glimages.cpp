#include "zravframesource.h"
#include "zrglimageext.h"
#include "zrimageext.h"
#include "zrvideograbber.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

using Zr::ZrAvFrameSource;
using Zr::ZrGlImageExt;
using Zr::ZrImageExt;
using Zr::ZrVideoGrabber;

namespace {

// A 512 by 512 PNG of gradients, the size of a typical texture.
const QByteArray& texturePng()
{
    static const QByteArray bytes = [] {
        QImage image(512, 512, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x / 2, y / 2, (x ^ y) & 0xFF));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    }();
    return bytes;
}

void BM_StillImageThroughGlImagesLoader(benchmark::State& state)
{
    for (auto _ : state) {
        void* data = nullptr;
        QString error;
        ZrGlImageExt::loaderForGlImages(QStringLiteral("texture.png"), texturePng(), {}, data,
                                        error);
        auto* images = static_cast<QList<QImage*>*>(data);
        if (!images || images->size() != 1)
            state.SkipWithError("the texture did not load");
        if (images)
            qDeleteAll(*images);
        delete images;
    }
}
BENCHMARK(BM_StillImageThroughGlImagesLoader)->Unit(benchmark::kMicrosecond);

void BM_StillImageThroughImageExt(benchmark::State& state)
{
    for (auto _ : state) {
        QList<QImage*> images;
        const QString error =
            ZrImageExt::imagesFromQByteArray(texturePng(), QStringLiteral("png"), images);
        if (!error.isEmpty() || images.size() != 1)
            state.SkipWithError("the texture did not load");
        qDeleteAll(images);
    }
}
BENCHMARK(BM_StillImageThroughImageExt)->Unit(benchmark::kMicrosecond);

// A clip made by ffmpeg from its test source; empty when ffmpeg is missing.
QByteArray ffmpegClip(const QString& fileName, const QStringList& options)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(fileName);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                             QStringLiteral("lavfi"), QStringLiteral("-i")}
                     + options + QStringList{path});
    QFile file(path);
    if (!ffmpeg.waitForFinished(120000) || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// 8 s of 640 by 480 at 25 frames a second, H.264 in MP4.
const QByteArray& videoClip()
{
    static const QByteArray bytes = ffmpegClip(
        QStringLiteral("clip.mp4"),
        {QStringLiteral("testsrc2=size=640x480:rate=25:duration=8"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
    return bytes;
}

// One frame of 64 by 48, MJPEG in AVI: a video texture at its smallest.
const QByteArray& oneFrameClip()
{
    static const QByteArray bytes =
        ffmpegClip(QStringLiteral("frame.avi"),
                   {QStringLiteral("testsrc2=size=64x48:rate=25"), QStringLiteral("-frames:v"),
                    QStringLiteral("1"), QStringLiteral("-c:v"), QStringLiteral("mjpeg")});
    return bytes;
}

bool openAndDecodeFirstFrame()
{
    ZrAvFrameSource source;
    int frames = 0;
    return source.open(oneFrameClip()).isEmpty()
        && source.decode(0, [&frames](qint64, const QImage&) { return ++frames < 1; }).isEmpty()
        && frames == 1;
}

// A decoder started, the clip opened and its first frame delivered: one
// each repetition, so that the median is that of single opens.
void BM_OneFrameClipOpenAndFirstFrame(benchmark::State& state)
{
    if (oneFrameClip().isEmpty())
        state.SkipWithError("ffmpeg could not make the clip");
    for (auto _ : state) {
        if (!openAndDecodeFirstFrame())
            state.SkipWithError("the clip did not decode");
    }
}
BENCHMARK(BM_OneFrameClipOpenAndFirstFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(60)
    ->ReportAggregatesOnly(true);

// The same, a quarter of a second after the last video: what a texture
// loaded now and then costs, with the caches gone cold.
void BM_SpacedOneFrameClipOpenAndFirstFrame(benchmark::State& state)
{
    if (oneFrameClip().isEmpty())
        state.SkipWithError("ffmpeg could not make the clip");
    for (auto _ : state) {
        state.PauseTiming();
        QThread::msleep(250);
        state.ResumeTiming();
        if (!openAndDecodeFirstFrame())
            state.SkipWithError("the clip did not decode");
    }
}
BENCHMARK(BM_SpacedOneFrameClipOpenAndFirstFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(30)
    ->ReportAggregatesOnly(true);

// The clip loaded from a file and grabbed whole: the file read and a
// decoder started for each, and the frame delivered by the grab's reader.
void BM_OneFrameClipThroughGrabber(benchmark::State& state)
{
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("frame.avi")));
    if (oneFrameClip().isEmpty() || !file.open(QIODevice::WriteOnly)
        || file.write(oneFrameClip()) != oneFrameClip().size() || !file.flush())
        state.SkipWithError("no clip to grab");
    for (auto _ : state) {
        ZrVideoGrabber grabber;
        int frames = 0;
        QObject::connect(&grabber, &ZrVideoGrabber::frameBuffered,
                         [&frames](int, const QImage&) { ++frames; });
        if (!grabber.loadFromFile(file.fileName(), 0) || !grabber.grab() || frames != 1)
            state.SkipWithError("the clip was not grabbed");
    }
}
BENCHMARK(BM_OneFrameClipThroughGrabber)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(40)
    ->ReportAggregatesOnly(true);

void BM_HundredOneFrameTexturesThroughGlImagesLoader(benchmark::State& state)
{
    if (oneFrameClip().isEmpty())
        state.SkipWithError("ffmpeg could not make the clip");
    for (auto _ : state) {
        for (int texture = 0; texture < 100; ++texture) {
            void* data = nullptr;
            QString error;
            ZrGlImageExt::loaderForGlImages(QStringLiteral("frame.avi"), oneFrameClip(), {},
                                            data, error);
            auto* images = static_cast<QList<QImage*>*>(data);
            if (!images || images->size() != 1)
                state.SkipWithError("the clip did not load");
            ZrGlImageExt::releaserForGlImages(data);
        }
    }
}
BENCHMARK(BM_HundredOneFrameTexturesThroughGlImagesLoader)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_VideoThroughGlImagesLoader(benchmark::State& state)
{
    if (videoClip().isEmpty())
        state.SkipWithError("ffmpeg could not make the clip");
    for (auto _ : state) {
        void* data = nullptr;
        QString error;
        ZrGlImageExt::loaderForGlImages(QStringLiteral("clip.mp4"), videoClip(), {}, data,
                                        error);
        auto* images = static_cast<QList<QImage*>*>(data);
        if (!images || images->size() != 200)
            state.SkipWithError("the video did not load");
        ZrGlImageExt::releaserForGlImages(data);
    }
    // Seconds of the clip decoded in a second: above 1 is faster than real time.
    state.counters["real_time_factor"] =
        benchmark::Counter(8.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
// The frames are decoded in another process: the time that counts is the wall clock's.
BENCHMARK(BM_VideoThroughGlImagesLoader)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
