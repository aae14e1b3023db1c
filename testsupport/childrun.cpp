#include "childrun.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Whether every other thread of this process sleeps. One that runs may hold
// a lock of the allocator, which its copy in a child never releases: GCC's
// AddressSanitizer takes none of its locks across a fork, and a child's first
// thread then waits for ever on its first allocation.
bool othersSleep()
{
    const QString self = QString::number(::gettid());
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
        if (task == self || !stat.open(QIODevice::ReadOnly))
            continue;
        // The state follows the name, which may hold any character.
        const QByteArray line = stat.readAll();
        const qsizetype state = line.lastIndexOf(')') + 2;
        if (state >= 2 && state < line.size() && (line.at(state) == 'R' || line.at(state) == 'D'))
            return false;
    }
    return true;
}

} // namespace

ChildRun runInChild(const std::function<QByteArray()>& job)
{
    ChildRun run;
    // A thread that keeps running (a busy worker) is no reason to wait long.
    for (int look = 0; look < 1000 && !othersSleep(); ++look)
        ::usleep(2000);
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return run;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        const QByteArray output = job();
        for (qsizetype done = 0; done < output.size();) {
            const ssize_t written = ::write(pipeEnds[1], output.constData() + done,
                                            size_t(output.size() - done));
            if (written <= 0)
                break;
            done += written;
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        run.output.append(buffer, got);
    ::close(pipeEnds[0]);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child)
        run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}
