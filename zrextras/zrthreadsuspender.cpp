#include "zrthreadsuspender.h"

#include "zrprocpath.h"
#include "zruniquefd.h"

#include <cerrno>
#include <ctime>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Zr {

namespace {

// Threads started while the others are being stopped show up in a later pass.
constexpr int MaxPasses = 4;
// A thread that does not stop in this time (an exited main thread, one
// stuck in the kernel) is left out rather than holding up the dump.
constexpr int MaxStopWaitMs = 500;
constexpr size_t ThreadRecordsSize =
    ZrThreadSuspender::MaxThreads * sizeof(ZrThreadSuspender::Thread);

struct DirectoryEntry
{
    quint64 inode;
    qint64 offset;
    quint16 size;
    quint8 type;
    char name[1];
};

pid_t parseThreadId(const char* name)
{
    pid_t id = 0;
    for (; *name; ++name) {
        if (*name < '0' || *name > '9')
            return 0;
        id = id * 10 + (*name - '0');
    }
    return id;
}

ZrUniqueFd openTaskFolder(pid_t pid)
{
    const ZrProcPath path(pid, "task");
    int folder;
    do
        folder = ::open(path.path(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (folder < 0 && errno == EINTR);
    return ZrUniqueFd(folder);
}

// Calls take with each thread listed in a process's task folder.
template<typename Take>
void forEachListedThread(int taskFolder, Take take)
{
    lseek(taskFolder, 0, SEEK_SET);
    alignas(8) char entries[4096];
    for (;;) {
        const long got = syscall(SYS_getdents64, taskFolder, entries, sizeof entries);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const DirectoryEntry*>(entries + at);
            at += entry->size;
            if (const pid_t thread = parseThreadId(entry->name))
                take(thread);
        }
    }
}

} // namespace

void ZrThreadSuspender::Unmap::operator()(Thread* threads) const
{
    syscall(SYS_munmap, threads, ThreadRecordsSize);
}

ZrThreadSuspender::~ZrThreadSuspender()
{
    resume();
}

void ZrThreadSuspender::suspend(pid_t pid, pid_t skippedThread)
{
    resume();
    const ZrUniqueFd folder = openTaskFolder(pid);
    if (!folder.isValid() || !_map())
        return;
    for (int pass = 0; pass < MaxPasses; ++pass) {
        bool found = false;
        forEachListedThread(folder.get(), [this, skippedThread, &found](pid_t thread) {
            if (thread == skippedThread || _isTaken(thread))
                return;
            found = true;
            _take(thread);
        });
        if (!found)
            break;
    }
}

void ZrThreadSuspender::resume()
{
    for (size_t i = 0; i < m_count; ++i) {
        const Thread& thread = m_threads[i];
        ptrace(PTRACE_DETACH, thread.id, nullptr,
               reinterpret_cast<void*>(quintptr(thread.pendingSignal)));
    }
    m_count = 0;
}

size_t ZrThreadSuspender::countLeftOut(pid_t pid, pid_t skippedThread) const
{
    const ZrUniqueFd folder = openTaskFolder(pid);
    if (!folder.isValid())
        return 0;
    size_t leftOut = 0;
    forEachListedThread(folder.get(), [this, skippedThread, &leftOut](pid_t thread) {
        if (thread != skippedThread && !_isTaken(thread))
            ++leftOut;
    });
    return leftOut;
}

// Straight to the system call: no allocator's lock is taken. Untouched
// pages cost nothing. The offset is a long, as syscall() reads it.
bool ZrThreadSuspender::_map()
{
    if (m_threads)
        return true;
    void* memory = reinterpret_cast<void*>(
        syscall(SYS_mmap, nullptr, ThreadRecordsSize, PROT_READ | PROT_WRITE,
                MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0L));
    if (memory == MAP_FAILED)
        return false;
    m_threads.reset(static_cast<Thread*>(memory));
    return true;
}

bool ZrThreadSuspender::_isTaken(pid_t thread) const
{
    for (size_t i = 0; i < m_count; ++i)
        if (m_threads[i].id == thread)
            return true;
    return false;
}

// Seized threads stop without a SIGSTOP that could stop the whole process
// later on.
void ZrThreadSuspender::_take(pid_t thread)
{
    if (m_count == MaxThreads || ptrace(PTRACE_SEIZE, thread, nullptr, nullptr) != 0)
        return;
    if (ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr) != 0) {
        ptrace(PTRACE_DETACH, thread, nullptr, nullptr);
        return;
    }
    int status = 0;
    if (!_waitForStop(thread, status)) {
        ptrace(PTRACE_DETACH, thread, nullptr, nullptr);
        return;
    }
    // Our own stop is an event stop; anything else is a signal on its way.
    const int pendingSignal = (status >> 16) == PTRACE_EVENT_STOP ? 0 : WSTOPSIG(status);
    user_regs_struct registers{};
    user_fpregs_struct fpu{};
    const bool hasFpu = ptrace(PTRACE_GETFPREGS, thread, nullptr, &fpu) == 0;
    if (ptrace(PTRACE_GETREGS, thread, nullptr, &registers) != 0) {
        ptrace(PTRACE_DETACH, thread, nullptr, reinterpret_cast<void*>(quintptr(pendingSignal)));
        return;
    }
    new (&m_threads[m_count]) Thread{thread, pendingSignal,
                                     ZrThreadContext::fromPtrace(registers, hasFpu ? &fpu : nullptr)};
    ++m_count;
}

// False when the thread ended or did not stop in time.
bool ZrThreadSuspender::_waitForStop(pid_t thread, int& status)
{
    for (int waited = 0; waited < MaxStopWaitMs; ++waited) {
        const pid_t result = waitpid(thread, &status, __WALL | WNOHANG);
        if (result == thread)
            return WIFSTOPPED(status);
        if (result < 0 && errno != EINTR)
            return false;
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

} // namespace Zr
