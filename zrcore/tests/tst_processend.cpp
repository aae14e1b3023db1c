#include "endingchildren.h"
#include "zrprocessend.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSemaphore>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

namespace {

using namespace Zr;

const QString childArgument = QStringLiteral("--process-end");
const QString forkArgument = QStringLiteral("--process-end-fork");

QSemaphore workBegun;
QSemaphore lastStepRan;

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void tellEnded()
{
    say("ended");
}

// Ends the process again from inside the end, as a fatal-error handler that
// a step logs through does.
bool firstStep(int)
{
    say("first step");
    std::exit(0);
}

bool secondStep(int)
{
    say("second step");
    return true;
}

int workingThreads = 0;

bool lastStep(int)
{
    say("last step");
    lastStepRan.release(workingThreads);
    return true;
}

// The child: three steps, the first of which ends the process again, and
// threads' work under way that ends once the last step ran.
int endWithSteps(Ending ending, int threads)
{
    workingThreads = threads;
    std::atexit(&tellEnded);
    ZrProcessEnd::addStep(&firstStep);
    ZrProcessEnd::addStep(&secondStep);
    ZrProcessEnd::addStep(&lastStep);
    for (int thread = 0; thread < threads; ++thread) {
        std::thread([] {
            const ZrProcessEnd::Work work;
            workBegun.release();
            lastStepRan.acquire();
            say("work done");
        }).detach();
    }
    workBegun.acquire(threads);
    exitAsAsked(ending);
    return 0;
}

QSemaphore threadWorks;
QSemaphore threadMayEnd;
QSemaphore threadEnded;

bool waitForTheThread(int msecs)
{
    if (!threadEnded.tryAcquire(1, msecs))
        return false;
    threadEnded.release();
    return true;
}

// The child of the fork cases: a thread works, or a step of the end waits
// for it, as the process forks. Its own child ends at once as asked, and
// says through its code whether that took long.
int forkAsAThreadWorks(bool inStep, Ending ending)
{
    if (inStep)
        ZrProcessEnd::addStep(&waitForTheThread);
    std::thread([inStep] {
        {
            std::optional<ZrProcessEnd::Work> work;
            if (!inStep)
                work.emplace();
            threadWorks.release();
            threadMayEnd.acquire();
        }
        threadEnded.release();
    }).detach();
    threadWorks.acquire();
    int failure = 0;
    if (forkAnEndingChild(ending, failure))
        return 0;
    threadMayEnd.release();
    return failure;
}

class tst_ProcessEnd : public QObject
{
    Q_OBJECT

private slots:
    void stepThatEndsTheProcessAgain_data();
    void stepThatEndsTheProcessAgain();
    void forkedChildEndsAtOnce_data();
    void forkedChildEndsAtOnce();
};

// Before the end went on from a step that ended the process again, every
// child hung in its first step.
void tst_ProcessEnd::stepThatEndsTheProcessAgain_data()
{
    QTest::addColumn<int>("ending");
    QTest::addColumn<int>("threads");
    QTest::newRow("main returns") << int(Ending::ReturnWithoutApplication) << 1;
    QTest::newRow("exit()") << int(Ending::ExitWithApplication) << 1;
    QTest::newRow("exit() on another thread") << int(Ending::ExitOnAnotherThread) << 1;
    QTest::newRow("exit(), a hundred threads at work") << int(Ending::ExitWithApplication) << 100;
}

// Each step runs once, in order, and the end still waits for the work under
// way before the process goes on to end.
void tst_ProcessEnd::stepThatEndsTheProcessAgain()
{
    QFETCH(int, ending);
    QFETCH(int, threads);
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {childArgument, QString::number(ending), QString::number(threads)});
    QVERIFY2(child.waitForFinished(60000), "the child hangs");
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && errors.isEmpty(),
             qPrintable(QStringLiteral("code %1: %2").arg(child.exitCode()).arg(errors)));
    const QStringList expected = QStringList({QStringLiteral("first step"), QStringLiteral("second step"),
                                              QStringLiteral("last step")})
            + QStringList(threads, QStringLiteral("work done")) + QStringList({QStringLiteral("ended"), QString()});
    QCOMPARE(QString::fromLocal8Bit(child.readAllStandardOutput()).split(QLatin1Char('\n')), expected);
}

// Before a forked child forgot its parent's threads and steps, its end
// waited ten seconds for the thread it does not have.
void tst_ProcessEnd::forkedChildEndsAtOnce_data()
{
    QTest::addColumn<bool>("inStep");
    QTest::addColumn<int>("ending");
    QTest::newRow("a thread at work, the child exits") << false << int(Ending::ExitWithApplication);
    QTest::newRow("a thread at work, the child returns from main") << false << int(Ending::ReturnWithoutApplication);
    QTest::newRow("a step waiting for a thread, the child exits") << true << int(Ending::ExitWithApplication);
    QTest::newRow("a step waiting for a thread, the child returns from main")
            << true << int(Ending::ReturnWithoutApplication);
}

void tst_ProcessEnd::forkedChildEndsAtOnce()
{
    QFETCH(bool, inStep);
    QFETCH(int, ending);
    QProcess child;
    child.setProcessEnvironment(withoutLeakCheck());
    child.start(QCoreApplication::applicationFilePath(),
                {forkArgument, QString::number(int(inStep)), QString::number(ending)});
    QVERIFY2(child.waitForFinished(60000), "the child hangs");
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && errors.isEmpty(),
             qPrintable(QStringLiteral("code %1: %2").arg(child.exitCode()).arg(errors)));
}

#include "tst_processend.moc"

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QString::fromLocal8Bit(argv[1]) == forkArgument)
        return forkAsAThreadWorks(QString::fromLocal8Bit(argv[2]).toInt() != 0, Ending(QString::fromLocal8Bit(argv[3]).toInt()));
    if (argc == 4 && QString::fromLocal8Bit(argv[1]) == childArgument)
        return endWithSteps(Ending(QString::fromLocal8Bit(argv[2]).toInt()), QString::fromLocal8Bit(argv[3]).toInt());
    QCoreApplication application(argc, argv);
    tst_ProcessEnd test;
    return QTest::qExec(&test, argc, argv);
}
