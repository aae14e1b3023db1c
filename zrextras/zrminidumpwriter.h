#ifndef ZRMINIDUMPWRITER_H
#define ZRMINIDUMPWRITER_H

#include "zrelfbuildid.h"
#include "zrminidumpsysteminfo.h"
#include "zrprocessmaps.h"
#include "zrthreadcontext.h"

#include <QtGlobal>

#include <signal.h>
#include <sys/types.h>

#include <vector>

namespace Zr {

class ZrProcessMemory;
class ZrThreadSuspender;

// Writes a process in the minidump layout: header, stream directory, the
// thread list with each thread's registers and a copy of its stack, the
// memory list of those copies, an exception stream when a signal is given,
// the process id, the system information and the module list with each
// module's build id. Up to 4,096 threads, each with at most 1 MiB of its
// stack (down to 768 KiB each past 3,072 threads).
// Storage is sized at construction; write() allocates nothing and makes only
// async-signal-safe calls, so it can run inside a signal handler or a helper
// forked from one.
class ZrMinidumpWriter
{
public:
    ZrMinidumpWriter();

    // The thread threadId of process pid comes first, with the given context;
    // the stopped threads of others, when given, follow.
    bool write(int fd, pid_t pid, pid_t threadId, const ZrThreadContext& context,
               const siginfo_t* signal, const ZrThreadSuspender* others);

private:
    struct Range
    {
        quint64 start = 0;
        quint64 size = 0;
    };

    size_t _threadCount() const;
    pid_t _threadId(size_t i) const;
    const ZrThreadContext& _context(size_t i) const;
    Range _stack(size_t i) const;
    quint32 _copiedStackCount() const;

    void _putHeader(quint32 streamCount);
    void _putThreadList(quint32 contextsAt, quint32 stacksAt);
    void _putMemoryList(quint32 stacksAt);
    void _putException(const siginfo_t& signal, quint32 contextAt);
    void _putMiscInfo(pid_t pid);
    void _putModuleList(quint32 namesAt, quint32 buildIdsAt);
    void _putNames();
    void _putBuildIds();
    bool _putStacks(const ZrProcessMemory& memory, quint32 stacksAt);
    void _putString(const char* text, size_t size);

    void _put(const void* bytes, size_t size);
    void _put16(quint16 value);
    void _put32(quint32 value);
    void _put64(quint64 value);
    void _putLocation(quint32 size, quint32 at);
    void _padTo(quint64 position);
    bool _flush();

    ZrProcessMaps m_maps;
    ZrMinidumpSystemInfo m_systemInfo;
    std::vector<ZrElfBuildId> m_buildIds;
    std::vector<quint64> m_stackPointers;
    std::vector<uchar> m_buffer;
    pid_t m_threadId = 0;
    const ZrThreadContext* m_context = nullptr;
    const ZrThreadSuspender* m_others = nullptr;
    quint64 m_stackLimit = 0;
    size_t m_used = 0;
    quint64 m_position = 0;
    // The caller's, for one write(): not closed here.
    int m_fd = -1;
    bool m_ok = true;
};

} // namespace Zr

#endif
