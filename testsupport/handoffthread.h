#ifndef HANDOFFTHREAD_H
#define HANDOFFTHREAD_H

#include "zrhandoff.h"

#include <QThread>

// QThread::create and QThread::wait, with what the thread wrote handed to the
// thread that waited for it in a way ThreadSanitizer sees: QThread::wait
// passes it on inside Qt, unseen by it.
template<typename Function>
QThread* createHandOffThread(Function function)
{
    return QThread::create([function]() mutable {
        function();
        ZR_HANDOFF_RELEASE(QThread::currentThread());
    });
}

// Takes what QThread::wait takes: nothing, milliseconds or a deadline.
template<typename... Deadline>
bool waitForHandOff(QThread* thread, Deadline... deadline)
{
    if (!thread->wait(deadline...))
        return false;
    ZR_HANDOFF_ACQUIRE(thread);
    return true;
}

#endif
