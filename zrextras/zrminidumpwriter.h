#ifndef ZRMINIDUMPWRITER_H
#define ZRMINIDUMPWRITER_H

#include "zrprocessmaps.h"

#include <QtGlobal>

#include <signal.h>
#include <sys/types.h>
#include <ucontext.h>

#include <vector>

namespace Zr {

// Writes one thread of the running process in the minidump layout: header,
// stream directory, the thread list with the thread's registers and a copy of
// its stack, an exception stream when a signal is given, and the module list.
// Storage is sized at construction; write() allocates nothing and makes only
// async-signal-safe calls, so it can run inside a signal handler.
class ZrMinidumpWriter
{
public:
    ZrMinidumpWriter();

    bool write(int fd, const ucontext_t& context, const siginfo_t* signal, pid_t threadId);

private:
    void _putHeader(quint32 streamCount);
    void _putContext(const ucontext_t& context);
    void _putThreadList(pid_t threadId, quint64 stackStart, quint32 stackSize,
                        quint32 stackAt, quint32 contextAt);
    void _putException(const siginfo_t& signal, pid_t threadId, quint32 contextAt);
    void _putModuleList(quint32 namesAt);
    void _putNames();

    void _put(const void* bytes, size_t size);
    void _put16(quint16 value);
    void _put32(quint32 value);
    void _put64(quint64 value);
    void _putLocation(quint32 size, quint32 at);
    void _padTo(quint64 position);
    bool _flush();

    ZrProcessMaps m_maps;
    std::vector<uchar> m_buffer;
    size_t m_used = 0;
    quint64 m_position = 0;
    int m_fd = -1;
    bool m_ok = true;
};

} // namespace Zr

#endif
