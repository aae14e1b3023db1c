/*
 * Tests loading a video file and grabbing its frames through a ZrVideoGrabber, from the plain case
 * to files that stall and processes short of threads or descriptors. Most tests load a clip,
 * record the frameBuffered signals with a QSignalSpy and compare count, order, size and colours
 * with ffmpeg's decoding, or compare the error text word for word. The shared clip is made once
 * before the tests, and a test that needs it skips itself when it could not be made. Two tests
 * start this same executable again with an environment variable set; initMain() sees the variable,
 * does the child's work and exits before a test can run. Tests that leave threads waiting on a
 * file compare the process's thread count with an earlier one, so they depend on the tests before
 * them having let their threads end.
 */
#include "descriptorlimit.h"
#include "filebytes.h"
#include "slowfilemount.h"
#include "testutil.h"
#include "testutil_video.h"
#include "zrvideograbber.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace Zr;

// The tests compare this text exactly, for a grabber that has loaded nothing as well as for one
// whose load failed.
const QString notInitialized = QStringLiteral("Video grabber is not initialized yet!");
// In milliseconds. Tests about waiting pass their own shorter timeouts instead.
const qint64 loadTimeout = 5000;

// Loads the clip and grabs it whole: the number of frames, or the error.
QString grabbedFrameCount(const QString& clip)
{
    // One string carries either outcome, so a caller compares with "10" and a mismatch shows the
    // grabber's own error rather than a bare wrong number.
    ZrVideoGrabber grabber;
    int frames = 0;
    // The connection names no receiver object, so the lambda runs directly in whichever thread
    // emits, without needing an event loop. The plain int is enough because it is read only after
    // grab() has returned.
    QObject::connect(&grabber, &ZrVideoGrabber::frameBuffered, [&frames](int, const QImage&) {
        ++frames;
    });
    if (!grabber.loadFromFile(clip, loadTimeout) || !grabber.grab())
        return grabber.lastErrorStr();
    return QString::number(frames);
}

// Runs in child processes, whose standard output the parent compares: the wording and the line
// break are part of what it expects.
void printGrab(const QString& clip)
{
    std::printf("grabbed: %s\n", qPrintable(grabbedFrameCount(clip)));
    // Standard output is a pipe here and so buffered in blocks. Flushing after each grab keeps its
    // line even if the process dies during a later step.
    std::fflush(stdout);
}

// The second grab of a process that exits, and what it waits for.
QSemaphore firstGrabDone;
// These three objects are built before main() starts, so they are destroyed only after the handler
// registered later in grabWithoutApplication() has run. The handler can therefore still use them
// during exit.
QSemaphore exitBegun;
std::thread exitingGrab;

// Called by std::exit() through std::atexit(). It lets the waiting thread make its second grab and
// holds the exit until that is over. The join is also what keeps the destructor of exitingGrab
// from terminating the process, as it would for a thread still joinable.
void finishGrabWhileExiting()
{
    exitBegun.release();
    exitingGrab.join();
}

// A child process's grabs of the clip with no application object: "gone",
// once the object has been destroyed; "exiting", on a thread that grabs
// again as the process exits, with the statics made since it began
// already destroyed.
int grabWithoutApplication(const QByteArray& when, const QString& clip)
{
    // Registered before the application object and the first grab exist. Exit handlers and
    // destructors of statics run in reverse order, so statics first made during that grab are gone
    // by the time the handler starts the second one. Registering later would turn that round.
    if (when == "exiting")
        std::atexit(&finishGrabWhileExiting);
    {
        // QCoreApplication keeps referring to argc and argv, so they are declared before it and
        // outlive it.
        int argc = 1;
        char name[] = "tst_videograbber";
        char* argv[] = {name, nullptr};
        const QCoreApplication application(argc, argv);
        if (when == "exiting") {
            // The clip's path is captured by copy because the thread outlives this function: it is
            // joined only once std::exit() is running, when the caller's string no longer has to
            // exist.
            exitingGrab = std::thread([clip] {
                printGrab(clip);
                firstGrabDone.release();
                exitBegun.acquire();
                printGrab(clip);
            });
            // Keeps the application object alive until the first grab has ended, so only the
            // second grab runs without one.
            firstGrabDone.acquire();
        }
    }
    // The block above has closed, so the application object is already destroyed here.
    if (when == "gone")
        printGrab(clip);
    return EXIT_SUCCESS;
}

// A child process's grab and load, as a user without privileges, when no
// thread may start, and a grab once they may again: what each got.
int grabWithoutThreads(const QByteArray& clip)
{
    // The log is written in the current folder.
    QTemporaryDir folder;
    // The child is started in the root folder, where a user without privileges cannot normally
    // write. The temporary folder takes both the log and the clip, and is removed when the
    // function returns.
    QDir::setCurrent(folder.path());
    const QString path = folder.filePath(QStringLiteral("clip.avi"));
    // Loaded while threads may still start, so that the grab below is the first step to meet the
    // limit. The failed load is tried on a second grabber.
    ZrVideoGrabber grabber;
    if (!writeFileBytes(path, clip) || !grabber.loadFromFile(path, loadTimeout))
        return EXIT_FAILURE;
    rlimit threads = {};
    getrlimit(RLIMIT_NPROC, &threads);
    // Only the soft limit drops to 0; the hard one stays. A process without privileges may raise
    // its soft limit up to the hard one again but could never raise the hard one, and the last
    // grab needs threads.
    const rlimit none = {0, threads.rlim_max};
    setrlimit(RLIMIT_NPROC, &none);
    const bool grabbed = grabber.grab();
    std::printf("grab: %s\n",
                qPrintable(grabbed ? QStringLiteral("done") : grabber.lastErrorStr()));
    ZrVideoGrabber other;
    const bool loaded = other.loadFromFile(path, loadTimeout);
    // The folder's name differs on each run, so the path is replaced by a fixed word the parent
    // can compare with.
    std::printf("load: %s\n", qPrintable(loaded ? QStringLiteral("done")
                                                : other.lastErrorStr().replace(path, "<clip>")));
    // From here threads may start again: the grab that follows shows that the refusals left
    // nothing behind that blocks a later one.
    setrlimit(RLIMIT_NPROC, &threads);
    std::fflush(stdout);
    printGrab(path);
    return EXIT_SUCCESS;
}

// Whether a descriptor of this process is open on the file.
bool holdsFile(const QString& path)
{
    // The links in /proc/self/fd hold absolute paths, so a relative name such as "leased.avi"
    // would match none of them. Symbolic links within the given path are not resolved.
    const QString target = QFileInfo(path).absoluteFilePath();
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    // Descriptors of pipes and sockets are links whose targets do not exist as files. QDir lists
    // such entries only with the System filter.
    const QDir::Filters all = QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot;
    for (const QString& fd : descriptors.entryList(all))
        if (QFile::symLinkTarget(descriptors.filePath(fd)) == target)
            return true;
    return false;
}

// Linux keeps one folder for each thread of the process in /proc/self/task, the main thread
// included. Callers use the difference between two counts, as the absolute number depends on what
// the libraries have started.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

// A load refused while that many openings wait for the file.
QString openingsRefused(const QString& fileName, int openings)
{
    // The name goes in twice, as the file asked for and as the file being waited for, because the
    // tests ask for the same file each time. Giving all arguments to one arg() call replaces them
    // in a single pass, so a percent sign in a path is left alone.
    return QStringLiteral("Couldn't set media: '%1'! Couldn't load media! Current status: %2. "
                          "%3 openings still wait for files that did not answer ('%1'); none "
                          "starts until one of them ends.")
        .arg(fileName, QString::number(QMediaPlayer::InvalidMedia), QString::number(openings));
}

// The frames a grab delivered, in the order of their ids.
QList<QImage> grabbedFrames(const QSignalSpy& frames)
{
    // An id that differs from its place gives an empty list, which fails the caller's check of the
    // size. With ids 0, 1, 3 the third entry should be 2, so nothing is returned. A lost, repeated
    // or swapped frame is thus caught without a check in each test.
    QList<QImage> images;
    for (int i = 0; i < frames.size(); ++i) {
        if (frames.at(i).at(0).toInt() != i)
            return {};
        images.append(frames.at(i).at(1).value<QImage>());
    }
    return images;
}

// Qt Test runs the private slots in the order they are declared, initTestCase() first, and runs a
// slot once for each row its _data twin adds. Each test makes its own grabbers; what they share is
// the clip, the current folder and process-wide state such as the global thread pool, which a test
// must put back.
class TestVideoGrabber : public QObject
{
    Q_OBJECT

public:
    // A child process of grabWithoutApplication() runs in place of the tests.
    static void initMain();

private slots:
    void initTestCase();
    void grabBeforeLoading();
    void failedLoadLeavesGrabberUninitialised_data();
    void failedLoadLeavesGrabberUninitialised();
    void grabsWholeClipInOrder_data();
    void grabsWholeClipInOrder();
    void grabStopsAfterEnd();
    void partsEndingBeforeTheNextStartTakeEachFrameOnce_data();
    void partsEndingBeforeTheNextStartTakeEachFrameOnce();
    void successClearsAnEarlierError();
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
    void grabsFillingTheGlobalPoolEnd_data();
    void grabsFillingTheGlobalPoolEnd();
    void grabsWithoutApplication_data();
    void grabsWithoutApplication();
    void openThatWouldWaitEnds_data();
    void openThatWouldWaitEnds();
    void openingsOfUnansweringFilesAreBounded();
    void slowFileIsJudgedByItsReads_data();
    void slowFileIsJudgedByItsReads();
    void concurrentOpeningsOfUnansweringFilesAreBounded();
    void loadWithoutDescriptorsSaysWhy();
    void grabWithoutThreadsSaysWhy();

private:
    // Made once in initTestCase(). When its unavailable text is not empty it holds the reason
    // there is no clip, and the tests that need the clip quote it as they skip.
    TestClip m_clip;
};

// QTEST_MAIN calls this before it makes its application object, which is what lets a child make
// and destroy one of its own, or have none. In a child std::exit() does not return, so the tests
// do not start.
void TestVideoGrabber::initMain()
{
    const QByteArray when = qgetenv("ZR_TEST_GRAB_WITHOUT_APPLICATION");
    if (!when.isEmpty())
        std::exit(grabWithoutApplication(when, qEnvironmentVariable("ZR_TEST_CLIP")));
    if (qEnvironmentVariableIsSet("ZR_TEST_GRAB_WITHOUT_THREADS")) {
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly))
            std::exit(EXIT_FAILURE);
        // readAll() returns only at the end of the input, so the parent has to close its end of
        // the pipe after writing the clip.
        std::exit(grabWithoutThreads(input.readAll()));
    }
}

void TestVideoGrabber::initTestCase()
{
    m_clip = makeTestClip();
}

void TestVideoGrabber::grabBeforeLoading()
{
    ZrVideoGrabber grabber;
    QVERIFY(!grabber.grab());
    QCOMPARE(grabber.lastErrorStr(), notInitialized);
    // Waiting for a state is refused for the same reason as grabbing, and must not report that the
    // wait ran out.
    QVERIFY(!grabber.waitingForState(QMediaPlayer::PlayingState, 10));
    QCOMPARE(grabber.lastErrorStr(), notInitialized);
}

// Empty content means that no file is written at all, which is how the first row gets its missing
// file. The system's part of the message comes from strerror(), so the expected text follows the
// locale the test runs in.
void TestVideoGrabber::failedLoadLeavesGrabberUninitialised_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing file") << QStringLiteral("gone.avi") << QByteArray()
                                  << QStringLiteral("Couldn't load media! Current status: %1. %2")
                                         .arg(QString::number(QMediaPlayer::InvalidMedia),
                                              QString::fromLocal8Bit(std::strerror(ENOENT)));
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
    // The error for a missing file quotes the status InvalidMedia, yet the grabber itself must be
    // back at NoMedia. The grab after it then fails as if nothing had ever been loaded.
    QCOMPARE(grabber.mediaStatus(), QMediaPlayer::NoMedia);
    QVERIFY(!grabber.grab(0, 100));
    QCOMPARE(grabber.lastErrorStr(), notInitialized);
}

// A side of 0 keeps the clip's own side and does not follow the other one's ratio: 32 by 0 gives
// 32 by 48, not 32 by 24. When both sides are given they are taken as they are, even if that
// distorts the picture.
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
    // Ten frames, 100 ms apart, make 1000 ms.
    QCOMPARE(grabber.duration(), 1000);
    // Twice: every grab starts again at the start, its ids at 0.
    for (int round = 0; round < 2; ++round) {
        // Fresh spies in each round, so the ids are checked from 0 again and the first round's
        // frames are not counted twice.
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
        // Starts below 0 so that a first report of 0 percent passes. Each later one must be higher
        // than the one before, so a repeated percentage fails too.
        int last = -1;
        for (const QList<QVariant>& percent : percents) {
            // The signal carries the start, the end, the position and the percentage, in that
            // order.
            QCOMPARE(percent.at(0).toLongLong(), 0);
            QCOMPARE(percent.at(1).toLongLong(), 1000);
            QVERIFY2(percent.at(3).toInt() > last, qPrintable(percent.at(3).toString()));
            last = percent.at(3).toInt();
        }
        QCOMPARE(last, 100);
        // True only for the row with both sides 0. The reference picture has the clip's own size,
        // so the scaled frames are not compared with it.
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
    // The end of the range is inclusive: the frame lying at 500 ms belongs to it.
    QVERIFY2(grabber.grab(200, 500), qPrintable(grabber.lastErrorStr()));

    // Frames at 200, 300, 400 and 500 ms: frames 2 to 5 of the clip.
    const QList<QImage> images = grabbedFrames(frames);
    QCOMPARE(images.size(), 4);
    for (int i = 0; i < images.size(); ++i) {
        // Ids count from 0 within each grab, not from the start of the clip. Image 0 lies at 200
        // ms and so matches reference frame 2, hence the shift by 2.
        const double difference = meanColorDifference(images.at(i), reference.at(i + 2));
        QVERIFY2(difference <= 3.0, qPrintable(QString::number(difference)));
    }
    QVERIFY(!percents.isEmpty());
    // Percentages are relative to the range asked for: 200 ms is 0 percent and 500 ms is 100
    // percent.
    QCOMPARE(percents.first().at(0).toLongLong(), 200);
    QCOMPARE(percents.first().at(1).toLongLong(), 500);
    QCOMPARE(percents.first().at(3).toInt(), 0);
    QCOMPARE(percents.last().at(2).toLongLong(), 500);
    QCOMPARE(percents.last().at(3).toInt(), 100);
}

void TestVideoGrabber::partsEndingBeforeTheNextStartTakeEachFrameOnce_data()
{
    QTest::addColumn<qint64>("split");
    // The clip's frames lie at 0, 100, ..., 900 ms.
    QTest::newRow("on a frame") << qint64(500);
    QTest::newRow("between frames") << qint64(550);
    QTest::newRow("on the second frame") << qint64(100);
    QTest::newRow("on the last frame") << qint64(900);
}

// A part takes the frame lying exactly on its end: parts that end a
// millisecond before the next one starts take each frame of the clip once.
void TestVideoGrabber::partsEndingBeforeTheNextStartTakeEachFrameOnce()
{
    QFETCH(qint64, split);
    if (!m_clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(m_clip.unavailable)));
    const QList<QImage> reference = ffmpegFrames(m_clip.path, QSize(64, 48));
    QCOMPARE(reference.size(), 10);
    ZrVideoGrabber grabber;
    QVERIFY2(grabber.loadFromFile(m_clip.path, loadTimeout), qPrintable(grabber.lastErrorStr()));
    // Each part gets its own spy, as its ids start at 0 again. A grab that fails gives an empty
    // list, which the size checks below turn into a failure.
    const auto part = [&grabber](qint64 from, qint64 to) {
        QSignalSpy frames(&grabber, &ZrVideoGrabber::frameBuffered);
        return grabber.grab(from, to) ? grabbedFrames(frames) : QList<QImage>();
    };
    const QList<QImage> first = part(0, split - 1);
    // An end of 0 stands for the end of the clip.
    const QList<QImage> second = part(split, 0);
    // The number of frames lying before the split, which is the split divided by 100 and rounded
    // up. For 500 it is 599 / 100 = 5, for 550 it is 6, for 100 it is 1 and for 900 it is 9.
    const int before = int((split + 99) / 100);
    QCOMPARE(first.size(), before);
    QCOMPARE(second.size(), 10 - before);
    // Put together, the two parts must equal ffmpeg's frames one for one, which shows that the
    // right frames were taken and not just the right number.
    const QList<QImage> frames = first + second;
    for (int i = 0; i < frames.size(); ++i) {
        const double difference = meanColorDifference(frames.at(i), reference.at(i));
        QVERIFY2(difference <= 3.0, qPrintable(QStringLiteral("frame %1: %2").arg(i).arg(difference)));
    }
    // Ended on the split, a part takes the frame there too.
    QCOMPARE(part(0, split).size(), split % 100 == 0 ? before + 1 : before);
}

void TestVideoGrabber::successClearsAnEarlierError()
{
    if (!m_clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(m_clip.unavailable)));
    ZrVideoGrabber grabber;
    QVERIFY(!grabber.grab());
    QCOMPARE(grabber.lastErrorStr(), notInitialized);
    QVERIFY2(grabber.loadFromFile(m_clip.path, loadTimeout), qPrintable(grabber.lastErrorStr()));
    QCOMPARE(grabber.lastErrorStr(), QString());
    // The clip ends at 1000 ms, so this range holds no frame. The grab fails with an error of its
    // own, and the clip stays loaded for the grab after it.
    QVERIFY(!grabber.grab(5000, 6000));
    QCOMPARE(grabber.lastErrorStr(), QStringLiteral("No video frame was decoded!"));
    QVERIFY(grabber.grab(0, 100));
    QCOMPARE(grabber.lastErrorStr(), QString());
}

void TestVideoGrabber::coloursMatchFfmpeg_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("options");
    for (const CodecClip& clip : codecClips())
        QTest::newRow(qPrintable(clip.name)) << clip.fileName << clip.options;
}

// Decodes each clip twice, once with ffmpeg and once with the grabber, and compares frame by
// frame. The limit is on the mean difference of colour, so small rounding differences between the
// two conversions pass while a wrong colour matrix or swapped channels would stand out.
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
    // Has to come before the loop: it keeps at(i) within both lists.
    QCOMPARE(images.size(), reference.size());
    for (int i = 0; i < images.size(); ++i) {
        QVERIFY(!images.at(i).isNull());
        const double difference = meanColorDifference(images.at(i), reference.at(i));
        QVERIFY2(difference <= 3.0, qPrintable(QStringLiteral("frame %1: %2")
                                                   .arg(QString::number(i),
                                                        QString::number(difference))));
    }
}

// A movie's times are divided by the time scale in its header, so a zero there leaves no usable
// duration. The clip is made whole first and only that value is then changed.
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
    // A grab that succeeds may deliver fewer frames than the clip has, but not more, which would
    // mean that it went over some of them again.
    if (grabber.grab())
        QVERIFY(frames.size() <= codecClipFrames());
    else
        QVERIFY(grabber.lastErrorStr().startsWith(QStringLiteral("Error on playing media! ")));
}

void TestVideoGrabber::leavesCurrentGlContext()
{
    if (!m_clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(m_clip.unavailable)));
    // Mesa's driver leaks, and is unloaded before the leak check can name it:
    // the display's run (tst_gl_videograbber) checks this, without the leak check.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QSKIP("An OpenGL context is checked on the display's run.");
    // Declared before the context that is made current on it, so it is destroyed after the
    // context.
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface))
        QSKIP("No OpenGL context on this platform.");
    ZrVideoGrabber grabber;
    QVERIFY2(grabber.loadFromFile(m_clip.path, loadTimeout), qPrintable(grabber.lastErrorStr()));
    QVERIFY2(grabber.grab(), qPrintable(grabber.lastErrorStr()));
    // Checked in both situations: a context current before the grab must be current after it, and
    // once doneCurrent() has been called a grab must not leave one of its own behind.
    QCOMPARE(QOpenGLContext::currentContext(), &context);
    context.doneCurrent();
    QVERIFY2(grabber.grab(), qPrintable(grabber.lastErrorStr()));
    QCOMPARE(QOpenGLContext::currentContext(), nullptr);
}

// Both rows load and fail only when grabbing. The first keeps the whole file, 100 percent, and
// asks for a time past its end; the second keeps enough of the file's start to be recognised but
// yields no frame, and its range of 0 to 0 asks for the whole clip.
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
    // Cuts the file in place, rounding down: a file of 20005 bytes with 10 percent kept becomes
    // 2000 bytes.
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

// The files come as bytes from the rows and not from ffmpeg, so this test runs even where no clip
// could be made.
void TestVideoGrabber::mediaOverBudgetIsRefusedNamingTheLimit()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const QString fileName = QStringLiteral("declared.mp4");
    QVERIFY(writeFileBytes(fileName, content));
    ZrVideoGrabber grabber;
    QVERIFY(!grabber.loadFromFile(fileName, loadTimeout));
    QCOMPARE(grabber.lastErrorStr(), QStringLiteral("Couldn't set media: '%1'! %2").arg(fileName, reason));
}

void TestVideoGrabber::loadedOnThreadThatEndedStillGrabs()
{
    if (!m_clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(m_clip.unavailable)));
    ZrVideoGrabber grabber;
    bool loaded = false;
    // The grabber is made on the test's thread and only its load runs on the other one. Waiting
    // for that thread before reading the flag means that the two never touch it at once.
    std::unique_ptr<QThread> thread(QThread::create(
        [&grabber, &loaded, this] { loaded = grabber.loadFromFile(m_clip.path, loadTimeout); }));
    thread->start();
    QVERIFY(thread->wait());
    // Destroys the thread object as well, so that the grab meets neither a running thread nor its
    // remains.
    thread.reset();
    QVERIFY2(loaded, qPrintable(grabber.lastErrorStr()));
    QSignalSpy frames(&grabber, &ZrVideoGrabber::frameBuffered);
    QVERIFY2(grabber.grab(), qPrintable(grabber.lastErrorStr()));
    QCOMPARE(frames.size(), 10);
}

void TestVideoGrabber::grabsFillingTheGlobalPoolEnd_data()
{
    QTest::addColumn<int>("threads");
    QTest::newRow("one") << 1;
    QTest::newRow("six") << 6;
}

void TestVideoGrabber::grabsFillingTheGlobalPoolEnd()
{
    QFETCH(int, threads);
    if (!m_clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(m_clip.unavailable)));
    QThreadPool* pool = QThreadPool::globalInstance();
    // The pool is shared by the whole process, so its size is kept here and put back before the
    // checks.
    const int maxThreads = pool->maxThreadCount();
    pool->setMaxThreadCount(threads);
    QMutex lock;
    QStringList results;
    for (int i = 0; i < threads; ++i) {
        pool->start([&] {
            // Grabs outside the lock, which covers only the shared list. Under the lock the grabs
            // would take turns and not fill the pool.
            const QString result = grabbedFrameCount(m_clip.path);
            const QMutexLocker locker(&lock);
            results << result;
        });
    }
    // Each pool thread grabs: a reader that waits for one never runs.
    const bool ended = pool->waitForDone(60000);
    // Threads to spare for such readers, so that a failed run ends.
    pool->setMaxThreadCount(maxThreads + threads);
    // The tasks hold references to the lock and the list on this function's stack, so it must not
    // return before they have ended. This is why the first wait's result is only stored, and
    // checked after this wait without a time limit.
    pool->waitForDone();
    pool->setMaxThreadCount(maxThreads);
    QVERIFY2(ended, "the grabs did not end");
    // A grab that failed puts its error text in the list in place of "10", and the comparison
    // shows it.
    QCOMPARE(results, QStringList(threads, QStringLiteral("10")));
}

void TestVideoGrabber::grabsWithoutApplication_data()
{
    QTest::addColumn<QByteArray>("when");
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("object gone") << QByteArray("gone") << QByteArray("grabbed: 10\n");
    QTest::newRow("process exiting")
        << QByteArray("exiting") << QByteArray("grabbed: 10\ngrabbed: 10\n");
}

// Starts this executable again and lets initMain() choose the work from the variables set here.
// The child's standard output is compared whole, so in these modes it must print nothing but the
// lines of printGrab().
void TestVideoGrabber::grabsWithoutApplication()
{
    QFETCH(QByteArray, when);
    QFETCH(QByteArray, output);
    if (!m_clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(m_clip.unavailable)));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZR_TEST_GRAB_WITHOUT_APPLICATION"),
                       QString::fromLatin1(when));
    environment.insert(QStringLiteral("ZR_TEST_CLIP"), m_clip.path);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("tst_videograbber")});
    // A child that hangs fails here after two minutes, and the destructor of QProcess then kills
    // it.
    QVERIFY(child.waitForFinished(120000));
    const QByteArray errors = child.readAllStandardError();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             errors.constData());
    QCOMPARE(child.readAllStandardOutput(), output);
}

void TestVideoGrabber::openThatWouldWaitEnds_data()
{
    QTest::addColumn<bool>("leased");
    QTest::addColumn<QString>("reason");
    // Must be the same number as the timeout passed to loadFromFile() in the test, since the
    // expected message quotes it.
    const qint64 timeout = 300;
    QTest::newRow("file under a lease")
        << true
        << QStringLiteral("Couldn't load media! Current status: %1. The file did not answer its "
                          "opening for %2 ms.")
               .arg(QString::number(QMediaPlayer::LoadingMedia), QString::number(timeout));
    QTest::newRow("FIFO without a writer")
        << false
        << QStringLiteral("The media is a stream that cannot seek (a FIFO, a pipe, a socket or a "
                          "device)!");
}

void TestVideoGrabber::openThatWouldWaitEnds()
{
    QFETCH(bool, leased);
    QFETCH(QString, reason);
    if (!m_clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(m_clip.unavailable)));
    // Opening the file to read it waits until the holder of a write lease
    // lets go of it; opening a FIFO, until a writer comes.
    const QString fileName = leased ? QStringLiteral("leased.avi") : QStringLiteral("fifo.avi");
    // Filled only for the leased row; the FIFO row has no holder to let go of anything.
    std::optional<LeasedClip> lease;
    if (leased) {
        lease.emplace(m_clip.path, fileName);
        if (!lease->error().isEmpty())
            QSKIP(qPrintable(QStringLiteral("No lease on this file system: %1").arg(lease->error())));
    } else {
        QCOMPARE(mkfifo(qPrintable(fileName), 0600), 0);
    }
    ZrVideoGrabber grabber;
    // Counted just before the load, so that a thread the load leaves behind shows up as an
    // increase.
    const int threadsBefore = threadCount();
    // The result is only stored here. The lease is let go of and the left thread waited for before
    // the checks, so a wrong result does not leave a waiting opening to the next test.
    const bool loaded = grabber.loadFromFile(fileName, 300);
    if (leased) {
        lease->letGo();
        // The thread that was left to open it lets go of it and ends,
        // however busy the machine. Until its open returns it holds no
        // descriptor: the file alone would seem let go too early.
        QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= threadsBefore && !holdsFile(fileName), 60000);
    }
    QVERIFY(!loaded);
    QCOMPARE(grabber.lastErrorStr(),
             QStringLiteral("Couldn't set media: '%1'! %2").arg(fileName, reason));
    QCOMPARE(grabber.mediaStatus(), QMediaPlayer::NoMedia);
    // Let go of, the file loads.
    if (leased)
        QCOMPARE(grabbedFrameCount(fileName), QStringLiteral("10"));
}

// Each opening of a file that does not answer holds a thread until the file
// answers, whatever the caller gave up: past a bound of such openings a
// load fails at once, saying why, and loads again once they have ended.
void TestVideoGrabber::openingsOfUnansweringFilesAreBounded()
{
    if (!m_clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(m_clip.unavailable)));
    // Opening it waits until the holder of the write lease lets go.
    const QString fileName = QStringLiteral("unanswering.avi");
    LeasedClip lease(m_clip.path, fileName);
    if (!lease.error().isEmpty())
        QSKIP(qPrintable(QStringLiteral("No lease on this file system: %1").arg(lease.error())));
    const int threadsBefore = threadCount();
    const qint64 timeout = 20;
    // Only ends the loop if openings were not bounded at all; reaching it fails the test.
    const int mostTried = 64;
    ZrVideoGrabber grabber;
    QStringList errors;
    // A load that times out ends its message with " ms." and leaves one more opening waiting. The
    // first message with another ending is the refusal, and stops the loop. If the 17th load is
    // refused, there are 17 errors, of which 16 are timeouts, and the refusal must name 16
    // openings. The bound is thus read from the errors and not written down here.
    while (errors.size() < mostTried && !grabber.loadFromFile(fileName, timeout)) {
        errors.append(grabber.lastErrorStr());
        if (!errors.last().endsWith(QStringLiteral(" ms.")))
            break;
    }
    // Let go before anything is checked, so that a failing check leaves no openings waiting.
    lease.letGo();
    QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= threadsBefore && !holdsFile(fileName), 60000);
    QVERIFY2(errors.size() > 1 && errors.size() < mostTried, qPrintable(errors.join('\n')));
    const QString notRead = QStringLiteral("Couldn't set media: '%1'! Couldn't load media! Current "
                                           "status: %2. The file did not answer its opening for "
                                           "%3 ms.")
                                .arg(fileName, QString::number(QMediaPlayer::LoadingMedia),
                                     QString::number(timeout));
    QCOMPARE(errors.count(notRead), errors.size() - 1);
    QCOMPARE(errors.last(), openingsRefused(fileName, errors.size() - 1));
    // Once they have ended, the file loads.
    QCOMPARE(grabbedFrameCount(fileName), QStringLiteral("10"));
}

void TestVideoGrabber::slowFileIsJudgedByItsReads_data()
{
    // How late each read answers, the grabber's timeout, and what the load
    // says: bytes that keep coming, far slower in all than the timeout,
    // are progress; a read that answers nothing for the timeout is a stall.
    QTest::addColumn<int>("readDelayMs");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QString>("reason");
    // No single read reaches the timeout, as 150 ms is well under 600. The load as a whole takes
    // longer than that, and must still succeed.
    QTest::newRow("reads answer late") << 150 << 600 << QString();
    // The opening answers, and must within the timeout on a busy machine too.
    QTest::newRow("a read never answers")
        << -1 << 3000
        << QStringLiteral("Couldn't set media: '%1'! Couldn't load media! Current status: %2. The "
                          "file did not answer a read for 3000 ms.");
}

void TestVideoGrabber::slowFileIsJudgedByItsReads()
{
    QFETCH(int, readDelayMs);
    QFETCH(int, timeout);
    QFETCH(QString, reason);
    // Several MiB, each read of the copy a MiB of it.
    const QString clip = QDir::current().absoluteFilePath(QStringLiteral("large.avi"));
    // The rows share the clip, so the second one finds it already made. A raw yuv420p frame of 960
    // by 540 takes 777600 bytes, and ten of them come to about 7.4 MiB.
    if (!QFile::exists(clip))
        QVERIFY2(makeClip(clip, QStringLiteral("testsrc2=size=960x540:rate=10:duration=1"),
                          {QStringLiteral("-c:v"), QStringLiteral("rawvideo"),
                           QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")}),
                 "ffmpeg could not make the clip");
    QVERIFY(QFileInfo(clip).size() > 4 * 1024 * 1024);
    // Declared before the grabber, so that the grabber is destroyed while the file is still there.
    const SlowFileMount mount(QDir::currentPath(), clip, readDelayMs);
    if (!mount.error().isEmpty())
        QSKIP(qPrintable(QStringLiteral("No FUSE file: %1").arg(mount.error())));
    ZrVideoGrabber grabber;
    int frames = 0;
    connect(&grabber, &ZrVideoGrabber::frameBuffered, [&frames](int, const QImage&) { ++frames; });
    // A row with a reason expects the load to fail. Its text leaves the path and the status open,
    // as the path is known only once the file is mounted.
    if (!reason.isEmpty()) {
        QVERIFY(!grabber.loadFromFile(mount.path(), timeout));
        QCOMPARE(grabber.lastErrorStr(),
                 reason.arg(mount.path(), QString::number(QMediaPlayer::LoadingMedia)));
        return;
    }
    QVERIFY2(grabber.loadFromFile(mount.path(), timeout), qPrintable(grabber.lastErrorStr()));
    // Shows that the row tested what it claims: at least five reads at 150 ms each make 750 ms,
    // more than the timeout of 600.
    QVERIFY(mount.readsAsked() > 4);
    // Both sides are divided by 15, which keeps the shape and makes the ten frames small.
    QVERIFY2(grabber.grab(QSize(64, 36)), qPrintable(grabber.lastErrorStr()));
    QCOMPARE(frames, 10);
}

// Openings of a file whose reads never answer, from many callers at once:
// no more of them wait than the bound, each left holding a thread, and
// those refused name the file that holds them.
void TestVideoGrabber::concurrentOpeningsOfUnansweringFilesAreBounded()
{
    if (!m_clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(m_clip.unavailable)));
    const int callers = 40;
    // The number of openings that may wait at once in this process. The refusal quotes it, so it
    // must match the grabber's own bound exactly.
    const int bound = 16;
    const qint64 timeout = 200;
    const int threadsBefore = threadCount();
    // However the checks end, the mount goes first, their reads fail, and
    // they end: the next test must not meet them.
    const auto openingsEnded = qScopeGuard(
        [threadsBefore] { QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= threadsBefore, 60000); });
    QStringList errors;
    {
        const SlowFileMount mount(QDir::currentPath(), m_clip.path, -1);
        if (!mount.error().isEmpty())
            QSKIP(qPrintable(QStringLiteral("No FUSE file: %1").arg(mount.error())));
        QMutex lock;
        // All of them are joined before the first check that could return early: destroying a
        // std::thread that is still joinable ends the process.
        std::vector<std::thread> threads;
        for (int i = 0; i < callers; ++i)
            threads.emplace_back([&] {
                // Each caller has its own grabber, which is destroyed when the caller gives up,
                // while the opening it began may go on waiting. The bound therefore has to count
                // across grabbers.
                ZrVideoGrabber grabber;
                const bool loaded = grabber.loadFromFile(mount.path(), timeout);
                QMutexLocker locker(&lock);
                errors.append(loaded ? QStringLiteral("loaded") : grabber.lastErrorStr());
            });
        for (std::thread& thread : threads)
            thread.join();
        // The openings left waiting, and the mount's server; an opening
        // whose caller gave up before its first read ends, and its room
        // goes to another.
        QTRY_VERIFY2_WITH_TIMEOUT(threadCount() <= threadsBefore + bound + 1,
                                  qPrintable(QString::number(threadCount() - threadsBefore)), 30000);
        // On a busy machine the mount's server may not answer an opening
        // in time either: both are the stall of a file that does not answer.
        const auto stalled = [&](const QString& what) {
            return errors.count(QStringLiteral("Couldn't set media: '%1'! Couldn't load media! "
                                               "Current status: %2. The file did not answer %3 "
                                               "for %4 ms.")
                                    .arg(mount.path(), QString::number(QMediaPlayer::LoadingMedia),
                                         what, QString::number(timeout)));
        };
        const int notAnswered = stalled(QStringLiteral("a read")) + stalled(QStringLiteral("its opening"));
        // Every caller must have either stalled or been refused: 16 stalled and 24 refused, for
        // example, make 40. How the callers divide is left open, because room that comes free lets
        // a further one stall. A load that succeeded or failed in another way breaks the sum.
        QVERIFY2(notAnswered + errors.count(openingsRefused(mount.path(), bound)) == callers,
                 qPrintable(errors.join('\n')));
    }
}

void TestVideoGrabber::loadWithoutDescriptorsSaysWhy()
{
    if (!m_clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(m_clip.unavailable)));
    // A file that is not there fails the same way first: the sanitizers'
    // checks take a descriptor of their own the first time, and so does
    // the log.
    ZrVideoGrabber grabber;
    QVERIFY(!grabber.loadFromFile(QStringLiteral("missing.avi"), loadTimeout));
    bool loaded = true;
    {
        // The limit lives only in this block. takeAllBut(0) uses up the descriptors that are left,
        // so the load finds none. The checks come after the block, as the last one loads the same
        // clip again and needs descriptors for it.
        DescriptorLimit limit(16);
        QVERIFY(limit.isSet());
        limit.takeAllBut(0);
        loaded = grabber.loadFromFile(m_clip.path, loadTimeout);
    }
    QVERIFY(!loaded);
    QCOMPARE(grabber.lastErrorStr(),
             QStringLiteral("Couldn't set media: '%1'! Couldn't load media! Current status: %2. %3")
                 .arg(m_clip.path, QString::number(QMediaPlayer::InvalidMedia),
                      QString::fromLocal8Bit(std::strerror(EMFILE))));
    QCOMPARE(grabbedFrameCount(m_clip.path), QStringLiteral("10"));
}

void TestVideoGrabber::grabWithoutThreadsSaysWhy()
{
    if (!m_clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(m_clip.unavailable)));
    // The limit binds a user without privileges only; as root the child
    // runs as a user whose processes are no other test's.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZR_TEST_GRAB_WITHOUT_THREADS"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // The child may run as another user, who might not be allowed into this process's current
    // folder. It moves to a temporary folder of its own once it runs.
    child.setWorkingDirectory(QStringLiteral("/"));
    const QStringList test{QCoreApplication::applicationFilePath(),
                           QStringLiteral("tst_videograbber")};
    // setpriv drops the privileges and then runs the command that follows its options, so the
    // program's path goes after them. Without root the program is started directly, its path split
    // from its arguments.
    if (geteuid() == 0)
        child.start(QStringLiteral("setpriv"),
                    QStringList{QStringLiteral("--reuid=65533"), QStringLiteral("--regid=65533"),
                                QStringLiteral("--clear-groups")}
                        + test);
    else
        child.start(test.first(), test.mid(1));
    QVERIFY(child.waitForStarted());
    // The clip is sent as bytes because the other user may not be able to read its path. Closing
    // the channel gives the child the end of input that its readAll() waits for.
    child.write(fileBytes(m_clip.path));
    child.closeWriteChannel();
    QVERIFY(child.waitForFinished(120000));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             child.readAllStandardError().constData());
    // EAGAIN is the error a thread's start gives when the user's limit is reached. Its text is
    // expected in both refusals.
    const QString noThread = QString::fromLocal8Bit(std::strerror(EAGAIN));
    // What it told, without the lines of its log.
    QString told;
    // The prefix "grab" has no colon because it has to match both "grab:" and "grabbed:". A log
    // line is dropped unless it begins with one of these words.
    for (const QString& line : QString::fromLocal8Bit(child.readAllStandardOutput()).split('\n'))
        if (line.startsWith(QStringLiteral("grab")) || line.startsWith(QStringLiteral("load:")))
            told += line + '\n';
    // The order matters as well: two refusals under the limit, then a whole grab of ten frames
    // once it is lifted.
    QCOMPARE(told,
             QStringLiteral("grab: Couldn't start the frame reader! %1\n"
                            "load: Couldn't set media: '<clip>'! Couldn't load media! Current "
                            "status: %2. Couldn't start a thread to read the file! %1\n"
                            "grabbed: 10\n")
                 .arg(noThread, QString::number(QMediaPlayer::InvalidMedia)));
}

#include "tst_videograbber.moc"

} // namespace

// Makes a GUI application object where a plain one would not do: the OpenGL test asks for the
// platform's name and makes an offscreen surface.
QTEST_MAIN(TestVideoGrabber)
