#include "childrun.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

ChildRun runInChild(const std::function<QByteArray()>& job)
{
    ChildRun run;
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
