#include "filebytes.h"
#include "testutil.h"
#include "testutil_video.h"
#include "zrvideograbber.h"

#include <QFile>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

using namespace Zr;

const QString notInitialized = QStringLiteral("Video grabber is not initialized yet!");
const qint64 loadTimeout = 5000;

// The frames a grab delivered, in the order of their ids.
QList<QImage> grabbedFrames(const QSignalSpy& frames)
{
    QList<QImage> images;
    for (int i = 0; i < frames.size(); ++i) {
        if (frames.at(i).at(0).toInt() != i)
            return {};
        images.append(frames.at(i).at(1).value<QImage>());
    }
    return images;
}

class TestVideoGrabber : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void grabBeforeLoading();
    void failedLoadLeavesGrabberUninitialised_data();
    void failedLoadLeavesGrabberUninitialised();
    void grabsWholeClipInOrder_data();
    void grabsWholeClipInOrder();
    void grabStopsAfterEnd();
    void coloursMatchFfmpeg_data();
    void coloursMatchFfmpeg();
    void zeroTimescaleEnds();
    void leavesCurrentGlContext();
    void grabWithoutFramesFails_data();
    void grabWithoutFramesFails();
    void framesOverBudgetAreRefusedBeforeConverting();
    void mediaOverBudgetIsRefusedNamingTheLimit_data();
    void mediaOverBudgetIsRefusedNamingTheLimit();
    void loadedOnThreadThatEndedStillGrabs();

private:
    TestClip m_clip;
};

void TestVideoGrabber::initTestCase()
{
    m_clip = makeTestClip();
}

void TestVideoGrabber::grabBeforeLoading()
{
    ZrVideoGrabber grabber;
    QVERIFY(!grabber.grab());
    QCOMPARE(grabber.lastErrorStr(), notInitialized);
    QVERIFY(!grabber.waitingForState(QMediaPlayer::PlayingState, 10));
    QCOMPARE(grabber.lastErrorStr(), notInitialized);
}

void TestVideoGrabber::failedLoadLeavesGrabberUninitialised_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing file") << QStringLiteral("gone.avi") << QByteArray()
                                  << QStringLiteral("Couldn't load media! Current status: %1.")
                                         .arg(QMediaPlayer::InvalidMedia);
    QTest::newRow("junk bytes") << QStringLiteral("junk.avi") << QByteArray(4000, '\x5a')
                                << QStringLiteral("Is not a valid video media or is not seekable!");
    QTest::newRow("text file") << QStringLiteral("notes.txt")
                               << QByteArray("No video in here.\n")
                               << QStringLiteral("Is not a valid video media or is not seekable!");
}

void TestVideoGrabber::failedLoadLeavesGrabberUninitialised()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    if (!content.isEmpty())
        QVERIFY(writeFileBytes(fileName, content));
    ZrVideoGrabber grabber;
    QVERIFY(!grabber.loadFromFile(fileName, loadTimeout));
    QCOMPARE(grabber.lastErrorStr(), QStringLiteral("Couldn't set media: '%1'! %2").arg(fileName, reason));
    QCOMPARE(grabber.mediaStatus(), QMediaPlayer::NoMedia);
    QVERIFY(!grabber.grab(0, 100));
    QCOMPARE(grabber.lastErrorStr(), notInitialized);
}

void TestVideoGrabber::grabsWholeClipInOrder_data()
{
    QTest::addColumn<QSize>("scale");
    QTest::addColumn<QSize>("frameSize");
    QTest::newRow("own size") << QSize(0, 0) << QSize(64, 48);
    QTest::newRow("scaled width") << QSize(32, 0) << QSize(32, 48);
    QTest::newRow("scaled both") << QSize(20, 100) << QSize(20, 100);
}

void TestVideoGrabber::grabsWholeClipInOrder()
{
    QFETCH(QSize, scale);
    QFETCH(QSize, frameSize);
    if (!m_clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(m_clip.unavailable)));
    ZrVideoGrabber grabber;
    QVERIFY2(grabber.loadFromFile(m_clip.path, loadTimeout), qPrintable(grabber.lastErrorStr()));
    QCOMPARE(grabber.mediaStatus(), QMediaPlayer::LoadedMedia);
    QCOMPARE(grabber.duration(), 1000);
    // Twice: every grab starts again at the start, its ids at 0.
    for (int round = 0; round < 2; ++round) {
        QSignalSpy frames(&grabber, &ZrVideoGrabber::frameBuffered);
        QSignalSpy percents(&grabber, &ZrVideoGrabber::percentChanged);
        QVERIFY2(grabber.grab(scale), qPrintable(grabber.lastErrorStr()));
        QCOMPARE(grabber.playbackState(), QMediaPlayer::StoppedState);

        // The reader has delivered every frame before grab returns.
        const QList<QImage> images = grabbedFrames(frames);
        QCOMPARE(images.size(), 10);
        for (const QImage& image : images)
            QCOMPARE(image.size(), frameSize);
        QVERIFY(!percents.isEmpty());
        int last = -1;
        for (const QList<QVariant>& percent : percents) {
            QCOMPARE(percent.at(0).toLongLong(), 0);
            QCOMPARE(percent.at(1).toLongLong(), 1000);
            QVERIFY2(percent.at(3).toInt() > last, qPrintable(percent.at(3).toString()));
            last = percent.at(3).toInt();
        }
        QCOMPARE(last, 100);
        if (scale.isNull()) {
            const double difference =
                meanColorDifference(images.first(), QImage(m_clip.firstFramePath));
            QVERIFY2(difference <= 3.0, qPrintable(QString::number(difference)));
        }
    }
}

void TestVideoGrabber::grabStopsAfterEnd()
{
    if (!m_clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(m_clip.unavailable)));
    const QList<QImage> reference = ffmpegFrames(m_clip.path, QSize(64, 48));
    QCOMPARE(reference.size(), 10);
    ZrVideoGrabber grabber;
    QVERIFY2(grabber.loadFromFile(m_clip.path, loadTimeout), qPrintable(grabber.lastErrorStr()));
    QSignalSpy frames(&grabber, &ZrVideoGrabber::frameBuffered);
    QSignalSpy percents(&grabber, &ZrVideoGrabber::percentChanged);
    QVERIFY2(grabber.grab(200, 500), qPrintable(grabber.lastErrorStr()));

    // Frames at 200, 300, 400 and 500 ms: frames 2 to 5 of the clip.
    const QList<QImage> images = grabbedFrames(frames);
    QCOMPARE(images.size(), 4);
    for (int i = 0; i < images.size(); ++i) {
        const double difference = meanColorDifference(images.at(i), reference.at(i + 2));
        QVERIFY2(difference <= 3.0, qPrintable(QString::number(difference)));
    }
    QVERIFY(!percents.isEmpty());
    QCOMPARE(percents.first().at(0).toLongLong(), 200);
    QCOMPARE(percents.first().at(1).toLongLong(), 500);
    QCOMPARE(percents.first().at(3).toInt(), 0);
    QCOMPARE(percents.last().at(2).toLongLong(), 500);
    QCOMPARE(percents.last().at(3).toInt(), 100);
}

void TestVideoGrabber::coloursMatchFfmpeg_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("options");
    for (const CodecClip& clip : codecClips())
        QTest::newRow(qPrintable(clip.name)) << clip.fileName << clip.options;
}

void TestVideoGrabber::coloursMatchFfmpeg()
{
    QFETCH(QString, fileName);
    QFETCH(QStringList, options);
    QVERIFY2(makeClip(fileName, codecClipSource(), options), "ffmpeg could not make the clip");
    const QList<QImage> reference = ffmpegFrames(fileName, codecClipSize());
    QCOMPARE(reference.size(), codecClipFrames());

    ZrVideoGrabber grabber;
    QVERIFY2(grabber.loadFromFile(fileName, loadTimeout), qPrintable(grabber.lastErrorStr()));
    QSignalSpy frames(&grabber, &ZrVideoGrabber::frameBuffered);
    QVERIFY2(grabber.grab(), qPrintable(grabber.lastErrorStr()));
    const QList<QImage> images = grabbedFrames(frames);
    QCOMPARE(images.size(), reference.size());
    for (int i = 0; i < images.size(); ++i) {
        QVERIFY(!images.at(i).isNull());
        const double difference = meanColorDifference(images.at(i), reference.at(i));
        QVERIFY2(difference <= 3.0, qPrintable(QStringLiteral("frame %1: %2")
                                                   .arg(QString::number(i),
                                                        QString::number(difference))));
    }
}

void TestVideoGrabber::zeroTimescaleEnds()
{
    const QString fileName = QStringLiteral("zerotimescale.mp4");
    QVERIFY(makeClip(fileName, codecClipSource(),
                     {QStringLiteral("-c:v"), QStringLiteral("libx264"),
                      QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")}));
    QVERIFY(zeroMovieTimescale(fileName));
    ZrVideoGrabber grabber;
    // Either outcome is fine as long as the grab ends and says why it failed.
    if (!grabber.loadFromFile(fileName, loadTimeout)) {
        QVERIFY(!grabber.lastErrorStr().isEmpty());
        return;
    }
    QSignalSpy frames(&grabber, &ZrVideoGrabber::frameBuffered);
    if (grabber.grab())
        QVERIFY(frames.size() <= codecClipFrames());
    else
        QVERIFY(grabber.lastErrorStr().startsWith(QStringLiteral("Error on playing media! ")));
}

void TestVideoGrabber::leavesCurrentGlContext()
{
    if (!m_clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(m_clip.unavailable)));
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface))
        QSKIP("No OpenGL context on this platform.");
    ZrVideoGrabber grabber;
    QVERIFY2(grabber.loadFromFile(m_clip.path, loadTimeout), qPrintable(grabber.lastErrorStr()));
    QVERIFY2(grabber.grab(), qPrintable(grabber.lastErrorStr()));
    QCOMPARE(QOpenGLContext::currentContext(), &context);
    context.doneCurrent();
    QVERIFY2(grabber.grab(), qPrintable(grabber.lastErrorStr()));
    QCOMPARE(QOpenGLContext::currentContext(), nullptr);
}

void TestVideoGrabber::grabWithoutFramesFails_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("keptPercent");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::newRow("range after the end")
        << QStringList{QStringLiteral("-c:v"), QStringLiteral("mjpeg")}
        << QStringLiteral("short.avi") << 100 << qint64(5000) << qint64(6000);
    QTest::newRow("FFV1 in Matroska cut to a tenth")
        << QStringList{QStringLiteral("-c:v"), QStringLiteral("ffv1")}
        << QStringLiteral("cut.mkv") << 10 << qint64(0) << qint64(0);
}

void TestVideoGrabber::grabWithoutFramesFails()
{
    QFETCH(QStringList, options);
    QFETCH(QString, fileName);
    QFETCH(int, keptPercent);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QVERIFY(makeClip(fileName, codecClipSource(), options));
    const QByteArray bytes = fileBytes(fileName);
    QVERIFY(writeFileBytes(fileName, bytes.left(bytes.size() * keptPercent / 100)));
    ZrVideoGrabber grabber;
    QVERIFY2(grabber.loadFromFile(fileName, loadTimeout), qPrintable(grabber.lastErrorStr()));
    QSignalSpy frames(&grabber, &ZrVideoGrabber::frameBuffered);
    QVERIFY(!grabber.grab(from, to));
    QCOMPARE(grabber.lastErrorStr(), QStringLiteral("No video frame was decoded!"));
    QCOMPARE(frames.size(), 0);
}

void TestVideoGrabber::framesOverBudgetAreRefusedBeforeConverting()
{
    if (!m_clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(m_clip.unavailable)));
    ZrVideoGrabber grabber;
    QVERIFY2(grabber.loadFromFile(m_clip.path, loadTimeout), qPrintable(grabber.lastErrorStr()));
    QSignalSpy frames(&grabber, &ZrVideoGrabber::frameBuffered);
    // One frame scaled one row past the 256 MiB of the frame buffer.
    QVERIFY(!grabber.grab(QSize(8192, 8193), 0, 50));
    QCOMPARE(grabber.lastErrorStr(),
             QStringLiteral("Error on playing media! Err: 0 - 'Video frames exceed the limit of "
                            "268435456 bytes!'"));
    QCOMPARE(frames.size(), 0);
}

void TestVideoGrabber::mediaOverBudgetIsRefusedNamingTheLimit_data()
{
    addMediaOverBudgetRows();
}

void TestVideoGrabber::mediaOverBudgetIsRefusedNamingTheLimit()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const QString fileName = QStringLiteral("declared.mp4");
    QVERIFY(writeFileBytes(fileName, content));
    ZrVideoGrabber grabber;
    QVERIFY(!grabber.loadFromFile(fileName, loadTimeout));
    QCOMPARE(grabber.lastErrorStr(),
             QStringLiteral("Couldn't set media: '%1'! Is not a valid video media or is not "
                            "seekable! %2")
                 .arg(fileName, reason));
}

void TestVideoGrabber::loadedOnThreadThatEndedStillGrabs()
{
    if (!m_clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(m_clip.unavailable)));
    ZrVideoGrabber grabber;
    bool loaded = false;
    std::unique_ptr<QThread> thread(QThread::create(
        [&grabber, &loaded, this] { loaded = grabber.loadFromFile(m_clip.path, loadTimeout); }));
    thread->start();
    QVERIFY(thread->wait());
    thread.reset();
    QVERIFY2(loaded, qPrintable(grabber.lastErrorStr()));
    QSignalSpy frames(&grabber, &ZrVideoGrabber::frameBuffered);
    QVERIFY2(grabber.grab(), qPrintable(grabber.lastErrorStr()));
    QCOMPARE(frames.size(), 10);
}

#include "tst_videograbber.moc"

} // namespace

QTEST_MAIN(TestVideoGrabber)
