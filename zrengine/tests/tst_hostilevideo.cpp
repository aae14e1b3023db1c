#include "filebytes.h"
#include "testutil_video.h"
#include "zravframesource.h"
#include "zrglimageext.h"
#include "zrvideodecoderprocess.h"
#include "zrvideograbber.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <cstring>

namespace {
namespace ZR_FILE_ID {

using namespace Zr;

const qint64 budget = ZrAvFrameSource::Limits().maxBytes;
const int loaderStallMs = ZrAvFrameSource::Limits().stallTimeoutMs;
const int grabberStallMs = 3000;
// What a busy machine may add to a step that the deadline ends: starting
// the decoder, killing and reaping it.
const int slackMs = 5000;

QByteArray oneKeyFrame()
{
    return mp4FullBox("stss", 0, mp4Words({1, 1}));
}

QByteArray fragmentDefaults()
{
    return mp4Box("mvex", mp4FullBox("trex", 0, mp4Words({1, 1, 1, 1, 0})));
}

// What the decoder that ended last used: no more than the budget and its own need.
QString decoderPeakOverLimit()
{
    const ZrVideoDecoderProcess::Usage usage = ZrVideoDecoderProcess::lastEnded();
    const qint64 limit = ZrVideoDecoderProcess::memoryLimit(budget);
    if (usage.peakBytes > 0 && usage.peakBytes <= limit)
        return QString();
    return QStringLiteral("peak of %1 bytes, limit %2").arg(usage.peakBytes).arg(limit);
}

class TestHostileVideo : public QObject
{
    Q_OBJECT

private slots:
    void loaderEndsWithinLimits_data();
    void loaderEndsWithinLimits();
    void grabberEndsWithinLimits_data();
    void grabberEndsWithinLimits();
    void crashedDecoderIsAFailure();
    void decoderEndsCleanly();
    void longClipWithSoundGivesEveryFrame();

private:
    void addShapes();
};

void TestHostileVideo::addShapes()
{
    QTest::addColumn<QByteArray>("content");
    const QSize size(64, 48);
    Mp4Shape table{80000000, size, "jpeg"};
    QTest::newRow("80,000,000 samples") << mp4File(table);
    Mp4Shape hoov = table;
    hoov.movieType = "hoov";
    QTest::newRow("movie box typed hoov") << mp4File(hoov);
    Mp4Shape free = table;
    free.movieType = "free";
    QTest::newRow("movie box typed free") << mp4File(free);
    Mp4Shape compressed = table;
    compressed.compressed = true;
    QTest::newRow("compressed movie box") << mp4File(compressed);
    Mp4Shape sizes = table;
    sizes.sampleSize = 0;
    QTest::newRow("table of 80,000,000 sizes") << mp4File(sizes);
    QTest::newRow("PCM in chunks") << mp4File(Mp4Shape(80000000, size, "sowt"));
    Mp4Shape edits{1000000, size, "jpeg"};
    edits.trackExtra = mp4EditList(88, edits.samples, edits.samples);
    QTest::newRow("88 edits of all 1,000,000 samples") << mp4File(edits);
    Mp4Shape manyEdits{4000000, size, "jpeg"};
    manyEdits.trackExtra = mp4EditList(10000, manyEdits.samples, 1);
    manyEdits.sampleTableExtra = oneKeyFrame();
    QTest::newRow("10,000 edits in 4,000,000 samples, one key frame") << mp4File(manyEdits);
    Mp4Shape oneKey{1000000, size, "jpeg"};
    oneKey.sampleTableExtra = oneKeyFrame();
    QTest::newRow("1,000,000 samples, one key frame") << mp4File(oneKey);
    Mp4Shape fragmented{0, size, "jpeg"};
    fragmented.movieExtra = fragmentDefaults();
    fragmented.trailer = mp4Fragments(100000);
    QTest::newRow("a fragment a frame") << mp4File(fragmented);
}

void TestHostileVideo::loaderEndsWithinLimits_data()
{
    addShapes();
}

void TestHostileVideo::loaderEndsWithinLimits()
{
    QFETCH(QByteArray, content);
    void* data = nullptr;
    QString error;
    QElapsedTimer timer;
    timer.start();
    ZrGlImageExt::loaderForGlImages(QStringLiteral("hostile.mp4"), content, {}, data, error);
    // Opening and decoding, each within the stall bound.
    QVERIFY2(timer.elapsed() < 2 * (loaderStallMs + slackMs), qPrintable(error));
    auto* images = static_cast<QList<QImage*>*>(data);
    QVERIFY2(images ? !images->isEmpty() && error.isEmpty() : !error.isEmpty(),
             "neither frames nor a message");
    ZrGlImageExt::releaserForGlImages(data);
    const QString overLimit = decoderPeakOverLimit();
    QVERIFY2(overLimit.isEmpty(), qPrintable(overLimit));
}

void TestHostileVideo::grabberEndsWithinLimits_data()
{
    addShapes();
}

void TestHostileVideo::grabberEndsWithinLimits()
{
    QFETCH(QByteArray, content);
    const QString fileName = QStringLiteral("hostile.mp4");
    QVERIFY(writeFileBytes(fileName, content));
    {
        ZrVideoGrabber grabber;
        QSignalSpy frames(&grabber, &ZrVideoGrabber::frameBuffered);
        QElapsedTimer timer;
        timer.start();
        if (grabber.loadFromFile(fileName, grabberStallMs)) {
            QVERIFY(timer.elapsed() < grabberStallMs + slackMs);
            timer.restart();
            const bool grabbed = grabber.grab(300, 700);
            QVERIFY2(timer.elapsed() < 2 * (grabberStallMs + slackMs),
                     qPrintable(grabber.lastErrorStr()));
            QVERIFY2(grabbed ? frames.size() > 0 : !grabber.lastErrorStr().isEmpty(),
                     "neither frames nor a message");
        } else {
            QVERIFY2(timer.elapsed() < grabberStallMs + slackMs,
                     qPrintable(grabber.lastErrorStr()));
            QVERIFY(!grabber.lastErrorStr().isEmpty());
        }
    }
    const QString overLimit = decoderPeakOverLimit();
    QVERIFY2(overLimit.isEmpty(), qPrintable(overLimit));
}

void TestHostileVideo::crashedDecoderIsAFailure()
{
    const TestClip clip = makeTestClip();
    if (!clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(clip.unavailable)));
    const QString crashed =
        QStringLiteral("Video decoder crashed with signal %1 (%2)!")
            .arg(QString::number(SIGABRT), QString::fromLocal8Bit(strsignal(SIGABRT)));
    qputenv("ZR_VIDEODECODER_TEST_ABORT", "1");
    ZrAvFrameSource source;
    const QString opened = source.open(fileBytes(clip.path));
    ZrVideoGrabber grabber;
    const bool loaded = grabber.loadFromFile(clip.path, grabberStallMs);
    qunsetenv("ZR_VIDEODECODER_TEST_ABORT");
    QCOMPARE(opened, crashed);
    QCOMPARE(ZrVideoDecoderProcess::lastEnded().signal, SIGABRT);
    QVERIFY(!loaded);
    QCOMPARE(grabber.lastErrorStr(),
             QStringLiteral("Couldn't set media: '%1'! Is not a valid video media or is not "
                            "seekable! %2")
                 .arg(clip.path, crashed));
    // The next decoder works.
    QCOMPARE(source.open(fileBytes(clip.path)), QString());
    int frames = 0;
    QCOMPARE(source.playToEnd([&frames](const QImage&) { ++frames; }), QString());
    QCOMPARE(frames, 10);
}

void TestHostileVideo::decoderEndsCleanly()
{
    const TestClip clip = makeTestClip();
    if (!clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(clip.unavailable)));
    // A sanitizer build's decoder then reports its leaks in its exit status.
    const QByteArray options = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", "detect_leaks=1");
    {
        ZrAvFrameSource source;
        QCOMPARE(source.open(fileBytes(clip.path)), QString());
        // Stopped after the first frame, then played to the end.
        QCOMPARE(source.decode(0, [](qint64, const QImage&) { return false; }), QString());
        int frames = 0;
        QCOMPARE(source.playToEnd([&frames](const QImage&) { ++frames; }), QString());
        QCOMPARE(frames, 10);
    }
    qputenv("ASAN_OPTIONS", options);
    const ZrVideoDecoderProcess::Usage usage = ZrVideoDecoderProcess::lastEnded();
    QCOMPARE(usage.signal, 0);
    QCOMPARE(usage.exitStatus, 0);
}

void TestHostileVideo::longClipWithSoundGivesEveryFrame()
{
    // 100 s of MJPEG at 25 frames a second with 48 kHz PCM sound: 4,801,000
    // samples in its tables, 2,500 frames of 160x120.
    const QString fileName = QStringLiteral("long.mov");
    if (!runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc2=size=160x120:rate=25:duration=100"),
                    QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("sine=frequency=440:sample_rate=48000:duration=100"),
                    QStringLiteral("-c:v"), QStringLiteral("mjpeg"), QStringLiteral("-q:v"),
                    QStringLiteral("20"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"),
                    fileName}))
        QSKIP("ffmpeg could not make the clip");
    const int expected = 2500;
    void* data = nullptr;
    QString error;
    ZrGlImageExt::loaderForGlImages(fileName, fileBytes(fileName), {}, data, error);
    auto* images = static_cast<QList<QImage*>*>(data);
    QCOMPARE(error, QString());
    QVERIFY(images);
    QCOMPARE(images->size(), expected);
    ZrGlImageExt::releaserForGlImages(data);

    ZrVideoGrabber grabber;
    QSignalSpy frames(&grabber, &ZrVideoGrabber::frameBuffered);
    QVERIFY2(grabber.loadFromFile(fileName, grabberStallMs), qPrintable(grabber.lastErrorStr()));
    QVERIFY2(grabber.grab(QSize(16, 12)), qPrintable(grabber.lastErrorStr()));
    QCOMPARE(frames.size(), expected);
}

#include "tst_hostilevideo.moc"

} // namespace ZR_FILE_ID
} // namespace

QTEST_MAIN(ZR_FILE_ID::TestHostileVideo)
