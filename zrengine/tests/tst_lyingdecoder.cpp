/*
 * Feeds the video classes media that make a test decoder misbehave, and checks that it is stopped
 * with the expected error text, within bounds on time, CPU and bytes, while a decoder that is
 * merely starved gets through. testDecoderMedium() packs a mode and its arguments into bytes that
 * are then opened like a video: "answer" lists replies, "frames" describes a stream. The tests
 * enter at several levels: the decoder process itself, the frame source, the grabber and the
 * loaders. An empty error string means success.
 */
#include "filebytes.h"
#include "testutil_video.h"
#include "zravframesource.h"
#include "zrfileloader.h"
#include "zrglimageext.h"
#include "zrobjfactory.h"
#include "zrvideodecoderprocess.h"
#include "zrvideograbber.h"
#include "zrvideomedium.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <sched.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace {

using namespace Zr;

// Has to stay above the 2500 ms between frames in trickleEndsTheGrab(), or a single wait would
// already trip the bound there.
const int stallMs = 3000;
// What a busy machine may add to ending a decoder: killing and reaping it.
const int slackMs = 5000;

QString stopped(const QString& lie)
{
    return QStringLiteral("Video decoder was stopped: %1!").arg(lie);
}

QString idle(int boundMs)
{
    return QStringLiteral("Video decoder did nothing for %1 ms while a reply was due and was "
                          "stopped!")
        .arg(boundMs);
}

ZrAvFrameSource::Limits smallLimits()
{
    ZrAvFrameSource::Limits limits;
    limits.maxBytes = 1024 * 1024;
    limits.stallTimeoutMs = stallMs;
    return limits;
}

class TestLyingDecoder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lieIsNamed_data();
    void lieIsNamed();
    void budgetIsCountedByTheLoader();
    void trickleEndsTheGrab();
    void byteTrickleIsJudged_data();
    void byteTrickleIsJudged();
    void byteTrickleEndsTheLoaderWait();
    void budgetSizedFramesAfterStopAreBounded();
    void endlessDecodeFailsAtTheFrameLimit_data();
    void endlessDecodeFailsAtTheFrameLimit();
    void grabOfTheLimitsFramesEndsAtItsRange();
    void errorTextIsCleaned();
    void positionsNearTheEndsOfTheRangeAreReported();
    void starvedDecoderIsNotStopped();
    void stepCpuBoundGrowsWithThePicture_data();
    void stepCpuBoundGrowsWithThePicture();

private:
    const TestDecoderProgram m_testDecoder;
    // Bytes of a well-formed clip of 10 frames, opened after each lie to show that the source
    // recovers.
    QByteArray m_clip;
};

void TestLyingDecoder::initTestCase()
{
    const TestClip clip = makeTestClip();
    QVERIFY2(clip.unavailable.isEmpty(), qPrintable(clip.unavailable));
    m_clip = fileBytes(clip.path);
}

void TestLyingDecoder::lieIsNamed_data()
{
    QTest::addColumn<QByteArray>("medium");
    // How the source is used: "open", "play" to the end keeping the frames,
    // "stop" after the first frame, or "seek" to 1 s and decode from there.
    QTest::addColumn<QString>("use");
    QTest::addColumn<QString>("error");
    QTest::newRow("Frame to an Open") << testDecoderMedium("answer", {"Frame", "Finished"})
                                      << "open" << stopped("it replied Frame to an Open request");
    QTest::newRow("Finished to an Open")
        << testDecoderMedium("answer", {"Finished", "Finished"}) << "open"
        << stopped("it replied Finished to an Open request");
    QTest::newRow("negative duration") << testDecoderMedium("frames", {"duration=-5"}) << "open"
                                       << stopped("its Opened reply is malformed");
    QTest::newRow("PassedOver to an Open")
        << testDecoderMedium("answer", {"PassedOver", "Finished"}) << "open"
        << stopped("it replied PassedOver to an Open request");
    QTest::newRow("Opened to a Decode") << testDecoderMedium("answer", {"Opened", "Opened"})
                                        << "play"
                                        << stopped("it replied Opened to a Decode request");
    QTest::newRow("unknown reply") << testDecoderMedium("answer", {"Opened", "99"}) << "play"
                                   << stopped("it sent a reply of an unknown type 99");
    QTest::newRow("text with NotAVideo")
        << testDecoderMedium("answer", {"Opened", "NotAVideo", "10"}) << "play"
        << stopped("its NotAVideo reply carries a text");
    QTest::newRow("error text too long")
        << testDecoderMedium("answer", {"Opened", "Failed", "5000"}) << "play"
        << stopped("its error text is too long");
    // The first frame takes 512 * 512 * 4 = 1048576 bytes, the whole budget, and still fits; the
    // second is what goes past it. A count of 0 means no end.
    QTest::newRow("frames without end past the budget")
        << testDecoderMedium("frames", {"width=512", "height=512", "count=0"}) << "play"
        << stopped("its frames went past the budget of 1048576 bytes");
    QTest::newRow("frames without end after a stop")
        << testDecoderMedium("frames", {"count=0", "heedsStop=0"}) << "stop"
        << stopped("it went on sending frames after it was asked to stop");
    // At 4 bytes a pixel this comes to about 1.8e19 bytes, more than a signed 64-bit number holds.
    // The expected text names the dimensions and not the budget, so they have to be judged by
    // themselves.
    QTest::newRow("frame of 0x7fffffff by 0x7fffffff pixels")
        << testDecoderMedium("frames", {"width=2147483647", "height=2147483647"}) << "play"
        << stopped("it sent a frame of 2147483647x2147483647 pixels");
    // A width of 0 makes a frame of 0 bytes, which no byte budget would catch, so the dimensions
    // need a check of their own.
    QTest::newRow("frame of another size than asked")
        << testDecoderMedium("frames", {"width=0", "height=4"}) << "play"
        << stopped("it sent a frame of 0x4 pixels");
    QTest::newRow("text with PassedOver")
        << testDecoderMedium("answer", {"Opened", "PassedOver", "10"}) << "play"
        << stopped("its PassedOver reply carries a text");
    // With step=0 the position never gets nearer to 1000 ms, so a count of the frames passed over
    // has to end this; 1000000 are on offer and the bound is 125.
    QTest::newRow("frames passed over without end")
        << testDecoderMedium("frames", {"passOver=1000000", "step=0"}) << "seek"
        << stopped("it passed over more than 125 frames on the way to 1000 ms");
    // A frame at exactly 1000 ms belongs to a decode from 1000 ms, so it may not be skipped. The
    // next row tests the other edge, a position below 0.
    QTest::newRow("frame passed over at the position")
        << testDecoderMedium("frames", {"passOver=1", "passFrom=1000"}) << "seek"
        << stopped("it passed over a frame at 1000 ms of a decode from 1000 ms");
    QTest::newRow("frame passed over before the start")
        << testDecoderMedium("frames", {"passOver=1", "passFrom=-1"}) << "seek"
        << stopped("it passed over a frame at -1 ms of a decode from 1000 ms");
}

// Goes on to the row's use only if open() gave no error, so a lie told at open is compared as it
// stands.
void TestLyingDecoder::lieIsNamed()
{
    QFETCH(QByteArray, medium);
    QFETCH(QString, use);
    QFETCH(QString, error);
    ZrAvFrameSource source(smallLimits());
    QString result = source.open(medium);
    if (use == QLatin1String("play") && result.isEmpty())
        result = source.playToEnd([](const QImage&) {});
    if (use == QLatin1String("stop") && result.isEmpty())
        result = source.decode(0, [](qint64, const QImage&) { return false; });
    if (use == QLatin1String("seek") && result.isEmpty())
        result = source.decode(1000, [](qint64, const QImage&) { return true; });
    QCOMPARE(result, error);
    // A decoder that tells the truth comes next.
    int frames = 0;
    // The same source object is opened again, so nothing of the failed decoder may linger in it:
    // no error, no used-up budget, no frame count.
    QCOMPARE(source.open(m_clip), QString());
    QCOMPARE(source.playToEnd([&frames](const QImage&) { ++frames; }), QString());
    QCOMPARE(frames, 10);
}

// The loader works with the default limits, and 8192 * 8192 * 4 = 268435456 bytes is exactly the
// budget in the expected text. Although the first frame fits, data has to stay null once the
// second is refused.
void TestLyingDecoder::budgetIsCountedByTheLoader()
{
    // Frames of the whole default budget, without end: the second is refused
    // before a byte of it is read.
    const QByteArray medium =
        testDecoderMedium("frames", {"width=8192", "height=8192", "count=0"});
    void* data = nullptr;
    QString error;
    ZrGlImageExt::loaderForGlImages(QStringLiteral("lying.avi"), medium, {}, data, error);
    QVERIFY(!data);
    QCOMPARE(error, QStringLiteral("Couldn't loaded gl images file: 'lying.avi'! Format: 'avi'. %1")
                        .arg(stopped(QStringLiteral("its frames went past the budget of "
                                                    "268435456 bytes"))));
}

// No single wait reaches 3000 ms, so the expected error needs idle time to add up over frames:
// 2500 ms for one and 500 ms into the next meet the bound. A count started afresh with each frame
// would not stop this decoder.
void TestLyingDecoder::trickleEndsTheGrab()
{
    // One frame every 2.5 s, each within the stall bound, at a position
    // that never reaches the end of the grab.
    const QString fileName = QStringLiteral("trickle.avi");
    QVERIFY(writeFileBytes(fileName,
                           testDecoderMedium("frames", {"every=2500", "count=0", "step=0"})));
    ZrVideoGrabber grabber;
    QVERIFY2(grabber.loadFromFile(fileName, stallMs), qPrintable(grabber.lastErrorStr()));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!grabber.grab(0, 500));
    QVERIFY2(timer.elapsed() < 2 * stallMs + slackMs, qPrintable(grabber.lastErrorStr()));
    QCOMPARE(grabber.lastErrorStr(),
             QStringLiteral("Error on playing media! Err: 0 - 'Video decoder did nothing for "
                            "%1 ms while a reply was due and was stopped!'")
                 .arg(stallMs));
}

void TestLyingDecoder::byteTrickleIsJudged_data()
{
    QTest::addColumn<QByteArray>("medium");
    QTest::addColumn<QString>("error");
    // A byte every 10 ms, each well within the poll's interval; a frame
    // takes 10 s to come.
    const int boundMs = 1000;
    // A frame of 16 * 16 * 4 = 1024 bytes at 10 ms a byte takes 10240 ms. The bound is set again
    // in byteTrickleIsJudged(), and the two have to change together.
    QTest::newRow("asleep between bytes")
        << testDecoderMedium("frames", {"width=16", "height=16", "byteEvery=10"})
        << idle(boundMs);
    // byteSpin=1 makes the decoder burn CPU time in the gaps, so it doesn't count as idle and the
    // other limit, on CPU time for one reply, has to stop it.
    QTest::newRow("spinning between bytes")
        << testDecoderMedium("frames", {"width=16", "height=16", "byteEvery=10", "byteSpin=1"})
        << QStringLiteral("Video decoder spent %1 ms of CPU time on one reply and was stopped!")
               .arg(boundMs);
}

void TestLyingDecoder::byteTrickleIsJudged()
{
    QFETCH(QByteArray, medium);
    QFETCH(QString, error);
    ZrAvFrameSource::Limits limits = smallLimits();
    limits.stallTimeoutMs = 1000;
    ZrAvFrameSource source(limits);
    QCOMPARE(source.open(medium), QString());
    QCOMPARE(source.playToEnd([](const QImage&) {}), error);
    // Judged by its own CPU time, not by the wall clock, which a busy
    // machine stretches: stopped soon after the bound.
    const qint64 cpuMs = ZrVideoDecoderProcess::lastEnded().cpuMs;
    // The margin of 500 ms lets the CPU time go to 1500 ms for a bound of 1000 ms. lastEnded() is
    // not asked through source, so it has to be read before another decoder ends.
    QVERIFY2(cpuMs >= 0 && cpuMs <= limits.stallTimeoutMs + 500, qPrintable(QString::number(cpuMs)));
}

void TestLyingDecoder::byteTrickleEndsTheLoaderWait()
{
    // A sky box face waits so, with the loader's default limits: a frame
    // that would take 40 s to come.
    const QString face = QDir::current().absoluteFilePath(QStringLiteral("trickle_right.avi"));
    QVERIFY(writeFileBytes(face, testDecoderMedium("frames", {"width=32", "height=32",
                                                              "byteEvery=10"})));
    ZrObjFactory::globalInstance();
    ZrFileLoader* loader = ZrFileLoader::globalInstance();
    loader->load(face, QStringLiteral("ZrGlImages"), {});
    QVERIFY(!loader->fileData(face, true));
    const ZrFileLoaderItem item = loader->fileItem(face);
    QCOMPARE(item.state, FileLoadError);
    QVERIFY2(item.errorText.contains(idle(ZrAvFrameSource::Limits().stallTimeoutMs)),
             qPrintable(item.errorText));
}

void TestLyingDecoder::budgetSizedFramesAfterStopAreBounded()
{
    // Frames of the whole budget, without end and deaf to the stop: what
    // is read after the stop is what the channel held and one frame more.
    const QByteArray medium = testDecoderMedium(
        "frames", {"width=512", "height=512", "count=0", "heedsStop=0", "step=0"});
    ZrAvFrameSource source(smallLimits());
    QCOMPARE(source.open(medium), QString());
    // Taken after open(), so that what is read while opening is left out. On Linux rchar covers
    // the whole process, not just the channel.
    const qint64 before = processIoCount("rchar");
    QVERIFY(before >= 0);
    QCOMPARE(source.decode(0, [](qint64, const QImage&) { return false; }),
             stopped(QStringLiteral("it went on sending frames after it was asked to stop")));
    // The frame taken, the channel's megabyte, one frame more; and what
    // the watch reads of the decoder.
    const qint64 budget = smallLimits().maxBytes;
    QVERIFY2(processIoCount("rchar") - before < 4 * budget + 1024 * 1024,
             qPrintable(QString::number(processIoCount("rchar") - before)));
}

void TestLyingDecoder::endlessDecodeFailsAtTheFrameLimit_data()
{
    QTest::addColumn<QList<QByteArray>>("arguments");
    // Through a grabber, with its own limits, or a source that delivers 100
    // frames at most, playing to the end or decoding.
    QTest::addColumn<QString>("use");
    QTest::addColumn<int>("limit");
    // The decoder sends 20000 frames, whatever it reported: what a
    // container tells of its length ends nothing.
    QTest::newRow("grab, positions past a duration of 1 s")
        << QList<QByteArray>{"duration=1000"} << "grab" << 5000;
    QTest::newRow("decode, positions that stay, a duration of 0.1 s")
        << QList<QByteArray>{"duration=100", "step=0"} << "decode" << 100;
    QTest::newRow("decode, no duration") << QList<QByteArray>{"duration=0"} << "decode" << 100;
    QTest::newRow("play, positions past a duration of 1 s")
        << QList<QByteArray>{"duration=1000"} << "play" << 100;
}

void TestLyingDecoder::endlessDecodeFailsAtTheFrameLimit()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QString, use);
    QFETCH(int, limit);
    const QByteArray medium =
        testDecoderMedium("frames", arguments + QList<QByteArray>{"count=20000"});
    const QString overLimit = QStringLiteral("Video exceeds the limit of %1 frames!").arg(limit);
    int frames = 0;
    if (use == QLatin1String("grab")) {
        const QString fileName = QStringLiteral("endless.avi");
        QVERIFY(writeFileBytes(fileName, medium));
        ZrVideoGrabber grabber;
        // A direct connection counts inside the emission, so no event loop has to run for frames
        // to be right.
        connect(&grabber, &ZrVideoGrabber::frameBuffered, this, [&frames] { ++frames; },
                Qt::DirectConnection);
        QVERIFY2(grabber.loadFromFile(fileName, stallMs), qPrintable(grabber.lastErrorStr()));
        QVERIFY(!grabber.grab());
        QCOMPARE(grabber.lastErrorStr(),
                 QStringLiteral("Error on playing media! Err: 0 - '%1'").arg(overLimit));
    } else {
        ZrAvFrameSource::Limits limits = smallLimits();
        limits.maxFrames = limit;
        ZrAvFrameSource source(limits);
        QCOMPARE(source.open(medium), QString());
        // The decode callback counts and returns true, since ++frames is at least 1, and so never
        // asks for a stop.
        const QString error = use == QLatin1String("play")
            ? source.playToEnd([&frames](const QImage&) { ++frames; })
            : source.decode(0, [&frames](qint64, const QImage&) { return ++frames > 0; });
        QCOMPARE(error, overLimit);
    }
    QCOMPARE(frames, limit);
}

void TestLyingDecoder::grabOfTheLimitsFramesEndsAtItsRange()
{
    // Frames without end, one every 100 ms: the range to 499.9 s holds
    // exactly as many as the limit, and the frame after it ends the grab.
    const QString fileName = QStringLiteral("range.avi");
    QVERIFY(writeFileBytes(fileName, testDecoderMedium("frames", {"count=0"})));
    ZrVideoGrabber grabber;
    QSignalSpy frames(&grabber, &ZrVideoGrabber::frameBuffered);
    QVERIFY2(grabber.loadFromFile(fileName, stallMs), qPrintable(grabber.lastErrorStr()));
    const int limit = ZrAvFrameSource::Limits().maxFrames;
    // With a limit of 5000 the range ends at 4999 * 100 = 499900 ms. Frames at 0, 100 and so on up
    // to 499900 make 5000; the one at 500000 lies outside and must end the grab without a frame
    // limit error.
    QVERIFY2(grabber.grab(0, (limit - 1) * 100), qPrintable(grabber.lastErrorStr()));
    QCOMPARE(frames.size(), limit);
}

void TestLyingDecoder::errorTextIsCleaned()
{
    ZrAvFrameSource source(smallLimits());
    // A length of 4000 passes where lieIsNamed() has 5000 refused, so this text gets through and
    // has to be cleaned instead.
    QCOMPARE(source.open(testDecoderMedium("answer", {"Opened", "Failed", "4000"})), QString());
    const QString error = source.playToEnd([](const QImage&) {});
    QVERIFY2(error.startsWith(QStringLiteral("[31mred[0m second line bell reversed]0;title "
                                             "[31mred")),
             qPrintable(error));
    // The text is cut as well as cleaned: of the 4000 sent, at most 300 characters arrive.
    QVERIFY(error.size() <= 300);
    for (const QChar c : error)
        QVERIFY2(c.isPrint(), qPrintable(QString::number(c.unicode(), 16)));
}

// The frames stand at top - 2, top - 1 and top. Measured from -1000, the last would be top + 1000
// away, which overflows qint64, and signed overflow is undefined in C++.
void TestLyingDecoder::positionsNearTheEndsOfTheRangeAreReported()
{
    // A duration and positions at the top of 64 bits, grabbed from a
    // negative position: no distance of two of them fits.
    const qint64 top = std::numeric_limits<qint64>::max();
    const QString fileName = QStringLiteral("far.avi");
    const QByteArray medium =
        testDecoderMedium("frames", {"duration=" + QByteArray::number(top),
                                     "from=" + QByteArray::number(top - 2), "step=1", "count=3"});
    QVERIFY(writeFileBytes(fileName, medium));
    ZrVideoGrabber grabber;
    QSignalSpy frames(&grabber, &ZrVideoGrabber::frameBuffered);
    QSignalSpy percents(&grabber, &ZrVideoGrabber::percentChanged);
    QVERIFY2(grabber.loadFromFile(fileName, stallMs), qPrintable(grabber.lastErrorStr()));
    QCOMPARE(grabber.duration(), top);
    // An end of 0 sets no end here: the three frames lie far above 0 and are still expected.
    QVERIFY2(grabber.grab(QSize(), -1000, 0), qPrintable(grabber.lastErrorStr()));
    QCOMPARE(frames.size(), 3);
    QVERIFY(!percents.isEmpty());
    for (const QList<QVariant>& percent : percents) {
        // Argument 3 of the signal is checked as the percentage; an overflowed distance could show
        // as a value outside 0 to 100.
        QVERIFY(percent.at(3).toInt() >= 0);
        QVERIFY(percent.at(3).toInt() <= 100);
    }
    QCOMPARE(percents.last().at(3).toInt(), 100);
}

// Talks to the decoder process itself, with no frame source between. With three runners on one
// core the decoder gets about a third of it, so 500 ms of CPU time take about 1500 ms on the
// clock.
void TestLyingDecoder::starvedDecoderIsNotStopped()
{
    // The other side: an honest decoder whose frames take 500 ms of CPU
    // time each, under a stall bound of 1000 ms, on a core it shares with
    // two threads that spin: each frame takes it well past the bound on the
    // wall clock.
    const int boundMs = 1000;
    QByteArray bytes = testDecoderMedium("frames", {"spin=500", "count=2"});
    QBuffer device(&bytes);
    QVERIFY(device.open(QIODevice::ReadOnly));
    ZrVideoMedium medium;
    QCOMPARE(medium.copy(device).message(), QString());
    ZrVideoDecoderProcess decoder(1024 * 1024, boundMs);
    QCOMPARE(decoder.start(medium).message(), QString());
    cpu_set_t allowed;
    QCOMPARE(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    int core = 0;
    // Takes the first core this process may use, since core 0 may be closed to it, as in a
    // container. A successful call leaves at least one core in the set, so the loop ends.
    while (!CPU_ISSET(core, &allowed))
        ++core;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    // Needs the pid and so follows start(); it comes before the first request, so that the
    // decoding is done on the shared core.
    QCOMPARE(sched_setaffinity(decoder.pid(), sizeof(one), &one), 0);
    std::atomic<bool> spinning{true};
    std::vector<std::thread> hogs;
    for (int i = 0; i < 2; ++i)
        hogs.emplace_back([&spinning, one] {
            sched_setaffinity(0, sizeof(one), &one);
            while (spinning) {
            }
        });
    VideoDecoderProtocol::Request request = {};
    request.type = VideoDecoderProtocol::RequestType::Open;
    QString error = decoder.send(request).message();
    VideoDecoderProtocol::Reply reply = {};
    if (error.isEmpty())
        error = decoder.receive(reply).message();
    request.type = VideoDecoderProtocol::RequestType::Decode;
    if (error.isEmpty())
        error = decoder.send(request).message();
    int frames = 0;
    QElapsedTimer timer;
    timer.start();
    // An earlier error ends the loop before receive() can overwrite it. The payload of a frame has
    // to be taken before the next reply is asked for; Finished leaves the loop with error still
    // empty.
    while (error.isEmpty() && (error = decoder.receive(reply).message()).isEmpty()
           && reply.type == VideoDecoderProtocol::ReplyType::Frame) {
        QByteArray pixels(int(reply.payloadSize), '\0');
        error = decoder.receivePayload(pixels.data(), pixels.size()).message();
        ++frames;
    }
    const qint64 elapsed = timer.elapsed();
    // The threads are stopped and joined before any QCOMPARE: a failed check returns from the
    // method at once, and destroying a std::thread that is still joinable ends the program.
    spinning = false;
    for (std::thread& hog : hogs)
        hog.join();
    QCOMPARE(error, QString());
    QCOMPARE(reply.type, VideoDecoderProtocol::ReplyType::Finished);
    QCOMPARE(frames, 2);
    // It was starved indeed.
    QVERIFY2(elapsed > 2 * boundMs, qPrintable(QString::number(elapsed)));
}

void TestLyingDecoder::stepCpuBoundGrowsWithThePicture_data()
{
    // Pictures it declares and decodes, scaled to a thumbnail, and the CPU
    // time it spends on the one frame, under a bound of 100 ms.
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<int>("spinMs");
    QTest::addColumn<QString>("error");
    const QString spent =
        QStringLiteral("Video decoder spent %1 ms of CPU time on one reply and was stopped!");
    // 4K has four times the pixels of full HD, 8294400 against 2073600, and the bound grows with
    // them from 100 to 400 ms. So 300 ms is too much for the first and allowed for the second,
    // where 500 ms is too much again.
    QTest::newRow("full HD, three bounds") << QByteArray("1920x1080") << 300 << spent.arg(100);
    QTest::newRow("4K, three bounds") << QByteArray("3840x2160") << 300 << QString();
    QTest::newRow("4K, five bounds") << QByteArray("3840x2160") << 500 << spent.arg(400);
}

void TestLyingDecoder::stepCpuBoundGrowsWithThePicture()
{
    QFETCH(QByteArray, picture);
    QFETCH(int, spinMs);
    QFETCH(QString, error);
    const QList<QByteArray> size = picture.split('x');
    ZrAvFrameSource::Limits limits;
    limits.stallTimeoutMs = 100;
    ZrAvFrameSource source(limits);
    // The thumbnail is the same 64x36 for all rows, so the expected bounds can't come from the
    // size of the frame delivered, only from the picture behind it.
    source.setScale(QSize(64, 36));
    QCOMPARE(source.open(testDecoderMedium(
                 "frames", {"pictureWidth=" + size.at(0), "pictureHeight=" + size.at(1),
                            "width=" + size.at(0), "height=" + size.at(1), "scales=1",
                            "spin=" + QByteArray::number(spinMs)})),
             QString());
    int frames = 0;
    QCOMPARE(source.playToEnd([&frames](const QImage&) { ++frames; }), error);
    QCOMPARE(frames, error.isEmpty() ? 1 : 0);
}

#include "tst_lyingdecoder.moc"

} // namespace

// Stands outside the unnamed namespace, because main() has to be a global function.
QTEST_MAIN(TestLyingDecoder)
