#include "testutil_video.h"
#include "zrfileloader.h"
#include "zrlogger.h"
#include "zrobjfactory.h"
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
#include <vector>

#include <unistd.h>

namespace {

using namespace Zr;

const QString childArgument = QStringLiteral("--exit-mid-video");
constexpr int clips = 24;
constexpr int grabbingThreads = 3;
const QString glImagesType = QStringLiteral("ZrGlImages");

// How a child ends while videos load and grabs run.
enum class Ending {
    // main returns, the application object goes first.
    ReturnWithApplication,
    // exit() on the main thread with the application object alive.
    ExitWithApplication,
    // exit() on a thread of its own, the main thread waiting.
    ExitOnAnotherThread,
    // The event loop quits, and main returns with the object kept.
    QuitKeepingApplication,
    // The application object goes, a second one is made, and main returns.
    SecondApplication,
};

// A report of AddressSanitizer, begun on a worker as the process ends, is
// cut short by the process's end: the exit waits for it to end the process.
std::atomic<bool> errorReported{false};

void waitForErrorReport()
{
    if (!errorReported)
        return;
    for (;;)
        ::pause();
}

QString clipPath(const QString& folder, int n)
{
    return QDir(folder).filePath(QStringLiteral("clip%1.avi").arg(n));
}

std::atomic<int> grabs{0};
QCoreApplication* keptApplication = nullptr;

void grabForEver(const QString& folder, int first)
{
    for (int n = first;; n = (n + 1) % clips) {
        ZrVideoGrabber grabber;
        QObject::connect(&grabber, &ZrVideoGrabber::frameBuffered, [](int, const QImage&) {});
        if (grabber.loadFromFile(clipPath(folder, n), 5000) && grabber.grab())
            ++grabs;
    }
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
        break;
    case Ending::ExitWithApplication:
        keptApplication = application.release();
        std::exit(0);
    case Ending::ExitOnAnotherThread:
        keptApplication = application.release();
        std::thread([] { std::exit(0); }).join();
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
    std::vector<std::unique_ptr<QProcess>> children;
    for (int run = 0; run < runs; ++run) {
        children.push_back(std::make_unique<QProcess>());
        children.back()->setWorkingDirectory(m_folder.path());
        children.back()->start(QCoreApplication::applicationFilePath(),
                               {childArgument, m_folder.path(), QString::number(ending)});
    }
    for (int run = 0; run < runs; ++run) {
        QProcess& child = *children[run];
        QVERIFY2(child.waitForFinished(60000), qPrintable(QStringLiteral("run %1 hangs").arg(run)));
        const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
                         && errors.isEmpty(),
                 qPrintable(QStringLiteral("run %1 ended with %2: %3")
                                    .arg(run)
                                    .arg(child.exitStatus() == QProcess::NormalExit
                                                 ? QStringLiteral("code %1").arg(child.exitCode())
                                                 : QStringLiteral("a crash"),
                                         errors)));
    }
}

#include "tst_exitmidvideo.moc"

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's hook, called as a report begins.
extern "C" void __asan_on_error();

void __asan_on_error()
{
    errorReported = true;
}
#endif

int main(int argc, char** argv)
{
    if (argc == 4 && QString::fromLocal8Bit(argv[1]) == childArgument)
        return childMain(argc, argv);
    QCoreApplication application(argc, argv);
    tst_ExitMidVideo test;
    return QTest::qExec(&test, argc, argv);
}
