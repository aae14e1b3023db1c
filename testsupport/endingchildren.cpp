/*
 * Ends copies of the test program in the way a test asks for and judges how that went, either by
 * forking or by starting the program's own executable again. A forked child passes through
 * exitAsAsked and either exits there or gets true back, so that main returns, while the parent
 * turns the outcome into a failure number. The error flag links AddressSanitizer's hook, which
 * sets it, to the wait that holds the process once it is set.
 */
#include "endingchildren.h"
#include "sanitizers.h"

#include <QCoreApplication>
#include <QProcess>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

std::atomic<bool> errorReported{false};

} // namespace

#if defined(ZR_ADDRESS_SANITIZER)
// AddressSanitizer's hook, called as a report begins.
extern "C" void __asan_on_error();

void __asan_on_error()
{
    errorReported = true;
}
#endif

bool endsWithExit(Ending ending)
{
    return ending == Ending::ExitWithApplication || ending == Ending::ExitOnAnotherThread;
}

void exitAsAsked(Ending ending)
{
    if (ending == Ending::ExitWithApplication)
        std::exit(0);
    // The join does not come back here: exit() ends the process from the other thread while this
    // one still waits.
    if (ending == Ending::ExitOnAnotherThread)
        std::thread([] { std::exit(0); }).join();
}

bool forkAnEndingChild(Ending ending, int& failure)
{
    // Taken before the fork, so the five seconds include the fork itself.
    const auto forked = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        exitAsAsked(ending);
        return true;
    }
    int status = 0;
    // Checked from left to right, so status is read only after waitpid has filled it in; a failed
    // fork gives 5 too. On success failure keeps the value the caller gave it.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        failure = 5;
    else if (std::chrono::steady_clock::now() - forked > std::chrono::seconds(5))
        failure = 6;
    return false;
}

QProcessEnvironment withoutLeakCheck()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString options = environment.value(QStringLiteral("ASAN_OPTIONS"));
    // Options already set are kept and the new one goes last, after a colon: "a=1" becomes
    // "a=1:detect_leaks=0".
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       options + (options.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));
    return environment;
}

void tellTheTime()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
    // Output to a pipe is fully buffered, so a crash after this point would lose the line without
    // the flush.
    std::fflush(stdout);
}

void waitForErrorReport()
{
    if (!errorReported)
        return;
    // pause() returns after a handled signal, hence the loop.
    for (;;)
        ::pause();
}

QString runChildrenAtOnce(const QStringList& arguments, int runs, const QString& folder)
{
    // QProcess can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<QProcess>> children;
    for (int run = 0; run < runs; ++run) {
        children.push_back(std::make_unique<QProcess>());
        children.back()->setWorkingDirectory(folder);
        children.back()->start(QCoreApplication::applicationFilePath(), arguments);
    }
    for (int run = 0; run < runs; ++run) {
        QProcess& child = *children[run];
        // Each child gets its own minute, counted from its turn. An early return destroys the
        // vector, and QProcess's destructor kills those still running.
        if (!child.waitForFinished(60000))
            return QStringLiteral("run %1 hangs").arg(run);
        const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || !errors.isEmpty()) {
            return QStringLiteral("run %1 ended with %2: %3")
                    .arg(run)
                    .arg(child.exitStatus() == QProcess::NormalExit
                                 ? QStringLiteral("code %1").arg(child.exitCode())
                                 : QStringLiteral("a crash"),
                         errors);
        }
    }
    return QString();
}
