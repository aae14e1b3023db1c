#ifndef CHILDRUN_H
#define CHILDRUN_H

#include <QByteArray>

#include <functional>

// What a job run in a child process printed, and the signal that ended it
// (0 when it returned).
struct ChildRun
{
    QByteArray output;
    int signal = -1;
};

// Runs the job in a forked child, which returns its bytes through a pipe:
// a job that changes the process's limits or signals, or that may be
// killed, leaves this process as it was. The child is this thread alone.
ChildRun runInChild(const std::function<QByteArray()>& job);

#endif
