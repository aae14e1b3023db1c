#include "filebytes.h"
#include "testutil_video.h"
#include "zravframesource.h"
#include "zrfileloader.h"
#include "zrobjfactory.h"
#include "zrvideodecoderprocess.h"
#include "zrvideodecoderprotocol.h"
#include "zrvideograbber.h"
#include "zrvideomedium.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

using namespace Zr;

const qint64 loadTimeout = 5000;
const QSize clipSize(32, 24);
const int frameLimit = ZrAvFrameSource::Limits().maxFrames;

// Opens the medium in the decoder and reads every frame, counting them.
QString decodeEveryFrame(ZrVideoDecoderProcess& decoder, int& frames)
{
    VideoDecoderProtocol::Request request = {};
    request.type = VideoDecoderProtocol::RequestType::Open;
    request.maxBytes = ZrAvFrameSource::Limits().maxBytes;
    QString error = decoder.send(request).message();
    VideoDecoderProtocol::Reply reply = {};
    if (error.isEmpty())
        error = decoder.receive(reply).message();
    if (error.isEmpty() && reply.type != VideoDecoderProtocol::ReplyType::Opened)
        return QStringLiteral("not opened");
    request.type = VideoDecoderProtocol::RequestType::Decode;
    if (error.isEmpty())
        error = decoder.send(request).message();
    while (error.isEmpty() && (error = decoder.receive(reply).message()).isEmpty()
           && reply.type == VideoDecoderProtocol::ReplyType::Frame) {
        QByteArray pixels(int(reply.payloadSize), '\0');
        error = decoder.receivePayload(pixels.data(), pixels.size()).message();
        ++frames;
    }
    if (error.isEmpty() && reply.type != VideoDecoderProtocol::ReplyType::Finished)
        return QStringLiteral("ended with a reply of type %1").arg(quint32(reply.type));
    return error;
}

// Two clips of the lavfi test source, each of the given rate and length,
// joined without encoding again as ffmpeg's concat demuxer joins them.
bool makeJoinedClip(const QString& path, const QStringList& options, const QString& first,
                    const QString& second)
{
    const QString suffix = QLatin1Char('.') + path.section(QLatin1Char('.'), -1);
    const QString list = path + QStringLiteral(".txt");
    const QString source = QStringLiteral("testsrc2=size=32x24:rate=%1");
    return makeClip(path + QStringLiteral(".1") + suffix, source.arg(first), options)
        && makeClip(path + QStringLiteral(".2") + suffix, source.arg(second), options)
        && writeFileBytes(list, QStringLiteral("file '%1.1%2'\nfile '%1.2%2'\n")
                                    .arg(QDir::current().absoluteFilePath(path), suffix)
                                    .toUtf8())
        && runFfmpeg({QStringLiteral("-f"), QStringLiteral("concat"), QStringLiteral("-safe"),
                      QStringLiteral("0"), QStringLiteral("-i"), list, QStringLiteral("-c"),
                      QStringLiteral("copy"), path});
}

// An AVI whose main and stream headers count `frames`, as a recorder that
// died before it could write them again leaves them; without the index,
// the demuxer walks the file.
bool miscountAvi(const QString& path, quint32 frames, bool keepIndex)
{
    QByteArray bytes = fileBytes(path);
    // avih: its size, then the microseconds, bytes a second, padding,
    // flags, and the total frames. strh: its size, the type and handler,
    // flags, priority and language, initial frames, scale, rate, start,
    // and the length.
    const qsizetype mainHeader = bytes.indexOf("avih");
    const qsizetype streamHeader = bytes.indexOf("strh");
    const qsizetype index = bytes.indexOf("idx1");
    if (mainHeader < 0 || streamHeader < 0 || index < 0)
        return false;
    qToLittleEndian<quint32>(frames, bytes.data() + mainHeader + 8 + 16);
    qToLittleEndian<quint32>(frames, bytes.data() + streamHeader + 8 + 32);
    if (!keepIndex)
        bytes.replace(index, 4, "JUNK");
    return writeFileBytes(path, bytes);
}

// A Matroska file whose segment says it lasts `ms` milliseconds: its
// Duration element, a float of 8 bytes in the default time scale.
bool misstateMatroskaDuration(const QString& path, double ms)
{
    QByteArray bytes = fileBytes(path);
    const qsizetype duration = bytes.indexOf(QByteArray("\x44\x89\x88", 3));
    if (duration < 0 || duration + 11 > bytes.size())
        return false;
    quint64 word = 0;
    static_assert(sizeof(word) == sizeof(ms));
    std::memcpy(&word, &ms, sizeof(word));
    qToBigEndian<quint64>(word, bytes.data() + duration + 3);
    return writeFileBytes(path, bytes);
}

// The clips of the table, each of a shape that libav's hints tell wrong.
bool makeMisreportedClip(const QString& shape, const QString& path)
{
    const QStringList h264{QStringLiteral("-c:v"), QStringLiteral("libx264"),
                           QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
    const QStringList mjpeg{QStringLiteral("-c:v"), QStringLiteral("mjpeg")};
    const QString source = QStringLiteral("testsrc2=size=32x24:rate=%1:duration=%2");
    if (shape == QLatin1String("joined mkv"))
        return makeJoinedClip(path, h264, QStringLiteral("4:duration=4"),
                              QStringLiteral("60:duration=16"));
    if (shape == QLatin1String("joined webm"))
        return makeJoinedClip(path,
                              {QStringLiteral("-c:v"), QStringLiteral("libvpx"),
                               QStringLiteral("-deadline"), QStringLiteral("realtime"),
                               QStringLiteral("-cpu-used"), QStringLiteral("8")},
                              QStringLiteral("2:duration=5"), QStringLiteral("60:duration=15"));
    if (shape.startsWith(QLatin1String("avi")))
        return makeClip(path, source.arg(25).arg(30),
                        shape.contains(QLatin1String("mpeg4"))
                            ? QStringList{QStringLiteral("-c:v"), QStringLiteral("mpeg4")}
                            : mjpeg)
            && miscountAvi(path, 75, !shape.contains(QLatin1String("no index")));
    if (shape == QLatin1String("short mkv"))
        return makeClip(path, source.arg(30).arg(20), mjpeg)
            && misstateMatroskaDuration(path, 5000);
    if (shape == QLatin1String("live mkv"))
        return makeClip(path, QStringLiteral("testsrc2=size=16x16:rate=25:duration=204"),
                        mjpeg + QStringList{QStringLiteral("-live"), QStringLiteral("1")});
    return false;
}

// What one way of decoding gave: the count of frames, the last one, and
// the error text.
struct Decoded
{
    int frames = 0;
    QImage last;
    QString error;
};

Decoded decodedBy(const QString& use, const QString& path)
{
    Decoded decoded;
    const auto take = [&decoded](const QImage& frame) {
        ++decoded.frames;
        decoded.last = frame;
    };
    if (use == QLatin1String("play") || use == QLatin1String("decode")) {
        ZrAvFrameSource source;
        decoded.error = source.open(fileBytes(path));
        if (decoded.error.isEmpty() && use == QLatin1String("play"))
            decoded.error = source.playToEnd(take);
        else if (decoded.error.isEmpty())
            decoded.error = source.decode(0, [&take](qint64, const QImage& frame) {
                take(frame);
                return true;
            });
    } else if (use == QLatin1String("grab")) {
        ZrVideoGrabber grabber;
        QObject::connect(&grabber, &ZrVideoGrabber::frameBuffered, &grabber,
                         [&take](int, const QImage& frame) { take(frame); },
                         Qt::DirectConnection);
        if (!grabber.loadFromFile(path, loadTimeout) || !grabber.grab())
            decoded.error = grabber.lastErrorStr();
    } else {
        ZrObjFactory::globalInstance();
        ZrFileLoader* loader = ZrFileLoader::globalInstance();
        loader->load(path, QStringLiteral("ZrGlImages"), {});
        const auto* images = static_cast<const QList<QImage*>*>(loader->fileData(path, true));
        for (const QImage* image : images ? *images : QList<QImage*>())
            take(*image);
        decoded.error = loader->fileItem(path).errorText;
    }
    return decoded;
}

// How each way tells of a video over the frame limit.
QString overLimitError(const QString& use, const QString& path)
{
    const QString overLimit =
        QStringLiteral("Video exceeds the limit of %1 frames!").arg(frameLimit);
    if (use == QLatin1String("grab"))
        return QStringLiteral("Error on playing media! Err: 0 - '%1'").arg(overLimit);
    if (use == QLatin1String("loader"))
        return QStringLiteral("Load error: Couldn't loaded gl images file: '%1'! Format: '%2'. "
                              "%3!")
            .arg(path, path.section(QLatin1Char('.'), -1), overLimit);
    return overLimit;
}

class TestHonestVideo : public QObject
{
    Q_OBJECT

private slots:
    void everyFrameOfAMisreportedVideo_data();
    void everyFrameOfAMisreportedVideo();
    void longWayToThePositionIsProgress_data();
    void longWayToThePositionIsProgress();
    void seekPastManyFramesAMillisecond();
    void starvedDecodeIsProgress_data();
    void starvedDecodeIsProgress();
    void stoppedApplicationIsNoDecoderTime_data();
    void stoppedApplicationIsNoDecoderTime();

private:
    struct Clip
    {
        QString path;
        int frames = 0;
        QImage last;
    };
    // Made once for all the ways it is decoded.
    const Clip& _clip(const QString& shape, const QString& fileName);

    QMap<QString, Clip> m_clips;
};

const TestHonestVideo::Clip& TestHonestVideo::_clip(const QString& shape, const QString& fileName)
{
    if (!m_clips.contains(shape)) {
        Clip clip;
        const QString path = QDir::current().absoluteFilePath(fileName);
        if (makeMisreportedClip(shape, path)) {
            clip.path = path;
            clip.frames = ffprobeFrameCount(path);
            const QList<QImage> frames =
                clip.frames <= frameLimit ? ffmpegFrames(path, clipSize) : QList<QImage>();
            clip.last = frames.isEmpty() ? QImage() : frames.last();
        }
        m_clips.insert(shape, clip);
    }
    return m_clips[shape];
}

void TestHonestVideo::everyFrameOfAMisreportedVideo_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("use");
    // What libav tells of each, and where the frames were cut: the average
    // rate of the first clip joined to one of another rate, the count that
    // the headers of an AVI give, the Duration of a Matroska segment; and
    // a Matroska file without a duration, of more frames than the limit.
    const QList<std::pair<QString, QString>> shapes{
        {QStringLiteral("joined mkv"), QStringLiteral("joined.mkv")},
        {QStringLiteral("joined webm"), QStringLiteral("joined.webm")},
        {QStringLiteral("avi mpeg4"), QStringLiteral("mpeg4.avi")},
        {QStringLiteral("avi mjpeg no index"), QStringLiteral("mjpeg.avi")},
        {QStringLiteral("short mkv"), QStringLiteral("short.mkv")},
        {QStringLiteral("live mkv"), QStringLiteral("live.mkv")}};
    for (const auto& [shape, fileName] : shapes) {
        for (const char* use : {"play", "decode", "grab", "loader"})
            QTest::addRow("%s, %s", qPrintable(shape), use)
                << shape << fileName << QString::fromLatin1(use);
    }
}

// What a container tells of its length is a hint: every frame that
// ffmpeg decodes is delivered, or the decode fails saying why.
void TestHonestVideo::everyFrameOfAMisreportedVideo()
{
    QFETCH(QString, shape);
    QFETCH(QString, fileName);
    QFETCH(QString, use);
    const Clip& clip = _clip(shape, fileName);
    QVERIFY2(!clip.path.isEmpty() && clip.frames > 0, "ffmpeg could not make the clip");
    const Decoded decoded = decodedBy(use, clip.path);
    if (clip.frames > frameLimit) {
        QCOMPARE(decoded.error, overLimitError(use, clip.path));
        return;
    }
    QCOMPARE(decoded.error, QString());
    QCOMPARE(decoded.frames, clip.frames);
    const double difference = meanColorDifference(decoded.last, clip.last);
    QVERIFY2(difference <= 3.0, qPrintable(QString::number(difference)));
}

void TestHonestVideo::longWayToThePositionIsProgress_data()
{
    QTest::addColumn<QString>("use");
    QTest::newRow("decode") << QStringLiteral("decode");
    QTest::newRow("grab") << QStringLiteral("grab");
}

// H.264 of a single key frame: decoding from near its end decodes every
// frame on the way. Under a stall bound of a quarter of a second that way
// takes the CPU time of several bounds, each frame of it a small part of
// one: it is progress, and the frames from the position come. A tighter
// bound would take an ordinary slow start on a busy machine for a stall.
void TestHonestVideo::longWayToThePositionIsProgress()
{
    QFETCH(QString, use);
    const int boundMs = 250;
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("onekey.mp4"));
    const QString firstPath = QDir::current().absoluteFilePath(QStringLiteral("onekey.png"));
    // 3000 frames at 30 a second, of which 99 s to 99.05 s holds two. So
    // few keep the decoder from waiting on a full channel, which a busy
    // machine could make look idle for longer than the bound.
    const int firstIndex = 2970;
    const qint64 from = 99000;
    const qint64 to = 99050;
    if (!QFile::exists(firstPath)) {
        QVERIFY2(makeClip(path, QStringLiteral("testsrc2=size=320x240:rate=30:duration=100"),
                          {QStringLiteral("-c:v"), QStringLiteral("libx264"),
                           QStringLiteral("-preset"), QStringLiteral("superfast"),
                           QStringLiteral("-x264-params"),
                           QStringLiteral("keyint=infinite:scenecut=0"),
                           QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")}),
                 "ffmpeg could not make the clip");
        QCOMPARE(ffprobeFrameCount(path, true), 1);
        QVERIFY(runFfmpeg({QStringLiteral("-i"), path, QStringLiteral("-vf"),
                           QStringLiteral("select=eq(n\\,%1)").arg(firstIndex),
                           QStringLiteral("-frames:v"), QStringLiteral("1"), firstPath}));
    }
    QList<QImage> frames;
    QString error;
    if (use == QLatin1String("decode")) {
        ZrAvFrameSource::Limits limits;
        limits.stallTimeoutMs = boundMs;
        ZrAvFrameSource source(limits);
        error = source.open(fileBytes(path));
        if (error.isEmpty())
            error = source.decode(
                from,
                [&frames](qint64, const QImage& frame) {
                    frames.append(frame);
                    return true;
                },
                to);
    } else {
        ZrVideoGrabber grabber;
        QSignalSpy grabbed(&grabber, &ZrVideoGrabber::frameBuffered);
        if (!grabber.loadFromFile(path, boundMs) || !grabber.grab(from, to))
            error = grabber.lastErrorStr();
        for (const QList<QVariant>& frame : grabbed)
            frames.append(frame.at(1).value<QImage>());
    }
    QCOMPARE(error, QString());
    QCOMPARE(frames.size(), 2);
    const double difference = meanColorDifference(frames.first(), QImage(firstPath));
    QVERIFY2(difference <= 3.0, qPrintable(QString::number(difference)));
}

// 2000 frames a second after one key frame: on the way to 500 ms the
// decoder passes over two frames a millisecond, and gives the rest.
void TestHonestVideo::seekPastManyFramesAMillisecond()
{
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("fast.mp4"));
    QVERIFY2(makeClip(path, QStringLiteral("testsrc2=size=32x24:rate=2000:duration=0.6"),
                      {QStringLiteral("-c:v"), QStringLiteral("libx264"),
                       QStringLiteral("-preset"), QStringLiteral("superfast"),
                       QStringLiteral("-x264-params"),
                       QStringLiteral("keyint=infinite:scenecut=0:bframes=0"),
                       QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")}),
             "ffmpeg could not make the clip");
    QCOMPARE(ffprobeFrameCount(path, true), 1);
    QCOMPARE(ffprobeFrameCount(path), 1200);
    ZrAvFrameSource source;
    QCOMPARE(source.open(fileBytes(path)), QString());
    qint64 first = -1;
    int frames = 0;
    QCOMPARE(source.decode(500,
                           [&](qint64 position, const QImage&) {
                               if (first < 0)
                                   first = position;
                               return ++frames > 0;
                           }),
             QString());
    QCOMPARE(first, qint64(500));
    QVERIFY2(frames >= 200 && frames <= 201, qPrintable(QString::number(frames)));
}

void TestHonestVideo::starvedDecodeIsProgress_data()
{
    // Which side gets a sliver of a busy core: the decoder, whose every
    // step then takes many times the bound on the wall clock, or the
    // reader, which falls behind a decoder that then waits on its full
    // channel; the clip's frames, and the bound.
    QTest::addColumn<bool>("decoderStarved");
    QTest::addColumn<QString>("size");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("boundMs");
    QTest::newRow("decoder starved") << true << QStringLiteral("64x48") << 3 << 100;
    // Frames that fill the channel many times over.
    QTest::newRow("reader starved") << false << QStringLiteral("320x240") << 20 << 200;
}

void TestHonestVideo::starvedDecodeIsProgress()
{
    QFETCH(bool, decoderStarved);
    QFETCH(QString, size);
    QFETCH(int, frames);
    QFETCH(int, boundMs);
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("starved_%1.avi").arg(size));
    QVERIFY2(makeClip(path, QStringLiteral("testsrc2=size=%1:rate=10:duration=%2")
                                .arg(size, QString::number(frames / 10.0)),
                      {QStringLiteral("-c:v"), QStringLiteral("mjpeg")}),
             "ffmpeg could not make the clip");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    ZrVideoMedium medium;
    QCOMPARE(medium.copy(file).message(), QString());
    ZrVideoDecoderProcess decoder(ZrAvFrameSource::Limits().maxBytes, boundMs);
    QCOMPARE(decoder.start(medium).message(), QString());
    const BusyCore core;
    if (decoderStarved)
        QVERIFY(core.starve(decoder.pid()));
    int decoded = 0;
    QString error;
    std::thread reader([&] {
        if (!decoderStarved && !core.starve(pid_t(syscall(SYS_gettid))))
            error = QStringLiteral("reader not starved");
        if (error.isEmpty())
            error = decodeEveryFrame(decoder, decoded);
    });
    reader.join();
    QCOMPARE(error, QString());
    QCOMPARE(decoded, frames);
}

void TestHonestVideo::stoppedApplicationIsNoDecoderTime_data()
{
    // After which frame the application is stopped while it waits for the
    // next: the decoder sends the frames left, each far smaller than its
    // channel, and ends the request while the application does not run.
    QTest::addColumn<int>("stopAfter");
    QTest::newRow("mid clip") << 2;
    QTest::newRow("before the last frame") << 9;
}

// The time the application was stopped is no time the decoder owes it
// anything; the replies it sent meanwhile are all read.
void TestHonestVideo::stoppedApplicationIsNoDecoderTime()
{
    QFETCH(int, stopAfter);
    const int frames = 10;
    const int boundMs = 500;
    const QString path = QDir::current().absoluteFilePath(QStringLiteral("stopped.mp4"));
    // Large pictures, delivered small: the reader waits for each.
    if (!QFile::exists(path))
        QVERIFY2(makeClip(path, QStringLiteral("testsrc2=size=3840x2160:rate=10:duration=1"),
                          {QStringLiteral("-c:v"), QStringLiteral("libx264"),
                           QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                           QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")}),
                 "ffmpeg could not make the clip");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    ZrVideoMedium medium;
    QCOMPARE(medium.copy(file).message(), QString());
    ZrVideoDecoderProcess decoder(ZrAvFrameSource::Limits().maxBytes, boundMs);
    QCOMPARE(decoder.start(medium).message(), QString());
    // The time asleep is what is tested, not the CPU time of a reply: its
    // bound here is that of forty full-HD pictures, twenty seconds, where
    // opening the clip or a frame of it takes a few tenths at most, however
    // busy the machine.
    decoder.setPicturePixels(qint64(40) * 1920 * 1080);
    VideoDecoderProtocol::Request request = {};
    request.type = VideoDecoderProtocol::RequestType::Open;
    request.maxBytes = ZrAvFrameSource::Limits().maxBytes;
    QCOMPARE(decoder.send(request).message(), QString());
    VideoDecoderProtocol::Reply reply = {};
    QCOMPARE(decoder.receive(reply).message(), QString());
    QCOMPARE(reply.type, VideoDecoderProtocol::ReplyType::Opened);
    request.type = VideoDecoderProtocol::RequestType::Decode;
    request.scaleWidth = clipSize.width();
    request.scaleHeight = clipSize.height();
    QCOMPARE(decoder.send(request).message(), QString());
    int told[2] = {-1, -1};
    QCOMPARE(pipe2(told, O_CLOEXEC), 0);
    const pid_t stopper = stopperOf(pid_t(syscall(SYS_gettid)), 4 * boundMs, told[0]);
    ::close(told[0]);
    QVERIFY(stopper > 0);
    int decoded = 0;
    QString error;
    while ((error = decoder.receive(reply).message()).isEmpty()
           && reply.type == VideoDecoderProtocol::ReplyType::Frame) {
        QByteArray pixels(int(reply.payloadSize), '\0');
        error = decoder.receivePayload(pixels.data(), pixels.size()).message();
        if (!error.isEmpty())
            break;
        if (++decoded == stopAfter && ::write(told[1], "s", 1) != 1)
            break;
    }
    ::close(told[1]);
    int status = 0;
    QVERIFY(waitpid(stopper, &status, 0) == stopper);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QCOMPARE(error, QString());
    QCOMPARE(reply.type, VideoDecoderProtocol::ReplyType::Finished);
    QCOMPARE(decoded, frames);
}

#include "tst_honestvideo.moc"

} // namespace

QTEST_MAIN(TestHonestVideo)
