#include "endingchildren.h"
#include "testutil_video.h"
#include "zrfileloader.h"
#include "zrlogger.h"
#include "zrobjfactory.h"
#include "zrthreadpool.h"
#include "zrvideograbber.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include <unistd.h>

extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* library);

namespace {

using namespace Zr;

const QString childArgument = QStringLiteral("--exit-mid-video");
constexpr int clips = 24;
constexpr int grabbingThreads = 3;
const QString glImagesType = QStringLiteral("ZrGlImages");


QString clipPath(const QString& folder, int n)
{
    return QDir(folder).filePath(QStringLiteral("clip%1.avi").arg(n));
}

QString longClipPath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("long.avi"));
}

std::atomic<int> grabs{0};
// Failed ones too.
std::atomic<int> attempts{0};
QCoreApplication* keptApplication = nullptr;

void grabForEver(const QString& folder, int first)
{
    for (int n = first;; n = (n + 1) % clips) {
        ZrVideoGrabber grabber;
        QObject::connect(&grabber, &ZrVideoGrabber::frameBuffered, [](int, const QImage&) {});
        if (grabber.loadFromFile(clipPath(folder, n), 5000) && grabber.grab())
            ++grabs;
        ++attempts;
    }
}

std::atomic<bool> grabsOutliveExitHandlers{false};

// Runs as the last exit handler, after the libraries' destructors and
// every handler before: the grabs go on for a few more over all that the
// end destroyed, where their own timing left that to chance. A report of
// AddressSanitizer begun at any point before is held for here: the end
// would cut it short after its first lines.
void letGrabsRunAfterExitHandlers(void*)
{
    if (grabsOutliveExitHandlers) {
        const int target = attempts + 4;
        while (attempts < target)
            QThread::yieldCurrentThread();
    }
    waitForErrorReport();
}

// Registered before the C library registers the libraries' destructors,
// and for no library, so that it runs after them.
void registerLastExitHandler(int, char**, char**)
{
    __cxa_atexit(&letGrabsRunAfterExitHandlers, nullptr, nullptr);
}

__attribute__((section(".preinit_array"), used)) void (*const lastExitHandler)(int, char**, char**) =
        &registerLastExitHandler;

const QString exitInGrabArgument = QStringLiteral("--exit-in-grab");

ZrVideoGrabber& staticGrabber()
{
    static ZrVideoGrabber grabber;
    return grabber;
}

// Grabs on the main thread and calls exit() from a slot the grab's events
// run, telling when the end began and, from the exit handler that runs
// last, when it ended.
int exitInGrab(int argc, char** argv)
{
    std::atexit(&tellTheTime);
    std::atexit(&waitForErrorReport);
    keptApplication = new QCoreApplication(argc, argv);
    ZrLogger::globalInstance()->setConsoleOutput(false);
    const bool isStatic = QString::fromLocal8Bit(argv[3]) == QLatin1String("static");
    ZrVideoGrabber* grabber = isStatic ? &staticGrabber() : new ZrVideoGrabber;
    QObject::connect(grabber, &ZrVideoGrabber::frameBuffered, grabber, [](int id, const QImage&) {
        if (id == 2) {
            tellTheTime();
            std::exit(0);
        }
    }, Qt::QueuedConnection);
    if (!grabber->loadFromFile(QString::fromLocal8Bit(argv[2]), 5000))
        return 3;
    grabber->grab();
    return 4;
}

const QString endWhileGrabbingArgument = QStringLiteral("--end-while-grabbing");
const QString exitFromWorker = QStringLiteral("exit() from a pool worker");
const QString withoutApplication = QStringLiteral("main returns without an application");
const QString returnGrabbingAfterExitHandlers =
        QStringLiteral("main returns, grabs run on after the exit handlers");
const QString exitGrabbingAfterExitHandlers =
        QStringLiteral("exit() from a pool worker, grabs run on after the exit handlers");

// Calls exit() once a grab has ended.
class ExitingWorker : public ZrThreadWorkerIface
{
public:
    void process() override
    {
        while (grabs == 0)
            QThread::yieldCurrentThread();
        std::exit(0);
    }
};

// Two threads grab in a loop while main returns, or main grabs in a loop
// while a pool worker calls exit(); where the ending asks, the grabs run on
// after the exit handlers.
int endWhileGrabbing(int argc, char** argv)
{
    std::atexit(&waitForErrorReport);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString ending = QString::fromLocal8Bit(argv[3]);
    std::unique_ptr<QCoreApplication> application;
    if (ending != withoutApplication)
        application = std::make_unique<QCoreApplication>(argc, argv);
    ZrLogger::globalInstance()->setConsoleOutput(false);
    grabsOutliveExitHandlers =
            ending == returnGrabbingAfterExitHandlers || ending == exitGrabbingAfterExitHandlers;
    if (ending != exitFromWorker && ending != exitGrabbingAfterExitHandlers) {
        for (int t = 0; t < 2; ++t)
            std::thread(&grabForEver, folder, t * clips / 2).detach();
        while (grabs < 2)
            QThread::yieldCurrentThread();
        return 0;
    }
    auto* pool = new ZrThreadPool;
    ZrThread* thread = pool->reserveThread();
    thread->setWorker(new ExitingWorker, true);
    if (!thread->start())
        return 3;
    grabForEver(folder, 0);
    return 4;
}

int childMain(int argc, char** argv)
{
    std::atexit(&waitForErrorReport);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const Ending ending = Ending(QString::fromLocal8Bit(argv[3]).toInt());
    auto application = std::make_unique<QCoreApplication>(argc, argv);
    ZrLogger::globalInstance()->setConsoleOutput(false);
    ZrObjFactory::globalInstance();
    ZrFileLoader* loader = ZrFileLoader::globalInstance();
    for (int t = 0; t < grabbingThreads; ++t)
        std::thread(&grabForEver, folder, t * clips / grabbingThreads).detach();
    QList<QString> paths;
    for (int n = 0; n < clips; ++n)
        paths.append(clipPath(folder, n));
    loader->load(paths, glImagesType, {});
    while (grabs < grabbingThreads || loader->loadedCount() == 0)
        QThread::yieldCurrentThread();
    if (loader->errorCount() != 0)
        return 3;
    switch (ending) {
    case Ending::ReturnWithApplication:
    case Ending::ReturnWithoutApplication:
        break;
    case Ending::ExitWithApplication:
    case Ending::ExitOnAnotherThread:
        keptApplication = application.release();
        exitAsAsked(ending);
        break;
    case Ending::QuitKeepingApplication:
        QTimer::singleShot(0, application.get(), &QCoreApplication::quit);
        application->exec();
        keptApplication = application.release();
        break;
    case Ending::SecondApplication:
        application.reset();
        application = std::make_unique<QCoreApplication>(argc, argv);
        break;
    }
    return 0;
}

class tst_ExitMidVideo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void endWhileVideosLoadAndGrabsRun_data();
    void endWhileVideosLoadAndGrabsRun();
    void exitFromInsideAGrab_data();
    void exitFromInsideAGrab();
    void endWhileGrabsRun_data();
    void endWhileGrabsRun();

private:
    QTemporaryDir m_folder;
};

void tst_ExitMidVideo::initTestCase()
{
    QVERIFY(m_folder.isValid());
    QDir::setCurrent(m_folder.path());
    const TestClip clip = makeTestClip();
    if (!clip.unavailable.isEmpty())
        QSKIP(qPrintable(clip.unavailable));
    for (int n = 0; n < clips; ++n)
        QVERIFY(QFile::copy(clip.path, clipPath(m_folder.path(), n)));
    // Long enough that the grab is still running when its events run.
    QVERIFY(makeClip(longClipPath(m_folder.path()), QStringLiteral("testsrc=duration=30:size=64x48:rate=25"),
                     {QStringLiteral("-c:v"), QStringLiteral("mjpeg")}));
}

// Before the threads that copy and decode videos were waited for at the end,
// and held once it gave up on them, some of these children read memory
// that the end had freed.
void tst_ExitMidVideo::endWhileVideosLoadAndGrabsRun_data()
{
    QTest::addColumn<int>("ending");
    QTest::addColumn<int>("runs");
    QTest::newRow("main returns") << int(Ending::ReturnWithApplication) << 2;
    QTest::newRow("exit()") << int(Ending::ExitWithApplication) << 2;
    QTest::newRow("exit() on another thread") << int(Ending::ExitOnAnotherThread) << 3;
    QTest::newRow("quit, main returns keeping the application object")
            << int(Ending::QuitKeepingApplication) << 2;
    QTest::newRow("a second application object") << int(Ending::SecondApplication) << 2;
}

void tst_ExitMidVideo::endWhileVideosLoadAndGrabsRun()
{
    QFETCH(int, ending);
    QFETCH(int, runs);
    const QString failure = runChildrenAtOnce({childArgument, m_folder.path(), QString::number(ending)}, runs,
                                              m_folder.path());
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void tst_ExitMidVideo::exitFromInsideAGrab_data()
{
    QTest::addColumn<QString>("grabber");
    QTest::newRow("on the heap") << "heap";
    QTest::newRow("static, destroyed as the process ends") << "static";
}

// The grab's frame reader cannot end while the grab waits under the exit:
// the end waited for it until its bound ran out, and a static grabber
// destroyed after it ended the process.
void tst_ExitMidVideo::exitFromInsideAGrab()
{
    QFETCH(QString, grabber);
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {exitInGrabArgument, longClipPath(m_folder.path()), grabber});
    QVERIFY2(child.waitForFinished(60000), "the child hangs");
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && errors.isEmpty(),
             qPrintable(QStringLiteral("code %1: %2").arg(child.exitCode()).arg(errors)));
    const QList<QByteArray> times = child.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(times.size(), 2);
    const qint64 took = times.at(1).toLongLong() - times.at(0).toLongLong();
    // The end's bound is ten seconds: well below it, nothing was waited for
    // in vain.
    QVERIFY2(took >= 0 && took < 6000, qPrintable(QStringLiteral("the end took %1 ms").arg(took)));
}

void tst_ExitMidVideo::endWhileGrabsRun_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("runs");
    QTest::newRow("two threads grab, main returns") << QStringLiteral("main returns") << 7;
    QTest::newRow("two threads grab, main returns without an application")
            << withoutApplication << 7;
    QTest::newRow("main grabs, a pool worker calls exit()") << exitFromWorker << 10;
    QTest::newRow("two threads grab on after the exit handlers") << returnGrabbingAfterExitHandlers << 3;
    QTest::newRow("main grabs on after the exit handlers") << exitGrabbingAfterExitHandlers << 3;
}

// Grabs run on as the process ends; a read of memory that the end freed is
// reported by AddressSanitizer, whole: a symbolizer, or an unwinder that
// reads the loaded libraries, would wait for the exiting thread's lock on
// them and cut the report short. So would the leak check at the end, which
// holds that lock while it waits for the report's: the child hung. Threads
// that never end leave nothing that check could judge.
void tst_ExitMidVideo::endWhileGrabsRun()
{
    QFETCH(QString, ending);
    QFETCH(int, runs);
    const QByteArray options = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", options + (options.isEmpty() ? "" : ":") + "symbolize=0:fast_unwind_on_fatal=1:detect_leaks=0");
    const QString failure =
            runChildrenAtOnce({endWhileGrabbingArgument, m_folder.path(), ending}, runs, m_folder.path());
    qputenv("ASAN_OPTIONS", options);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

#include "tst_exitmidvideo.moc"

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QString::fromLocal8Bit(argv[1]) == exitInGrabArgument)
        return exitInGrab(argc, argv);
    if (argc == 4 && QString::fromLocal8Bit(argv[1]) == childArgument)
        return childMain(argc, argv);
    if (argc == 4 && QString::fromLocal8Bit(argv[1]) == endWhileGrabbingArgument)
        return endWhileGrabbing(argc, argv);
    QCoreApplication application(argc, argv);
    tst_ExitMidVideo test;
    return QTest::qExec(&test, argc, argv);
}
