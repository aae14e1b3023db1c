#include "zrexceptionhandler.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Zr {

namespace {

constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Room for the handler itself and for sanitizer-instrumented frames.
constexpr size_t AltStackSize = 256 * 1024;
constexpr char DumpSuffix[] = ".dmp";
// How often a thread waiting for another's dump looks again.
constexpr long WaitStepNs = 1000000;

quint64 mixBits(quint64 value)
{
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

// Random bytes from the kernel; when it has none to give, bytes made from
// the clock, the process and a counter, unique enough within one folder.
void randomBytes(uchar (&bytes)[16])
{
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) == ssize_t(sizeof bytes))
        return;
    static std::atomic<quint64> counter{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const quint64 seed = quint64(now.tv_sec) * 1000000000ULL + quint64(now.tv_nsec);
    const quint64 high = mixBits(seed ^ (quint64(getpid()) << 40));
    const quint64 low = mixBits(high ^ ++counter);
    std::memcpy(bytes, &high, 8);
    std::memcpy(bytes + 8, &low, 8);
}

// What the helper tells: whether it wrote the dump, and how many threads
// it left out. Small enough to pass through a pipe in one piece.
struct DumpHelperAnswer
{
    bool written = false;
    size_t threadsLeftOut = 0;
};

bool readPipeBytes(int fd, void* into, size_t size)
{
    ssize_t got;
    do
        got = ::read(fd, into, size);
    while (got < 0 && errno == EINTR);
    return got == ssize_t(size);
}

void writePipeBytes(int fd, const void* bytes, size_t size)
{
    while (::write(fd, bytes, size) < 0 && errno == EINTR) {
    }
}

void closeBoth(const int (&fds)[2])
{
    // In the signal context and the helper, which leaves past every
    // destructor: the ends are closed by hand.
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace

std::atomic<ZrExceptionHandler*> ZrExceptionHandler::glb_current{nullptr};

ZrExceptionHandler::ZrExceptionHandler(const QString& dumpFolder, MinidumpCallback callback)
    : m_callback(callback), m_altStack(AltStackSize)
{
    const QByteArray folder = QFile::encodeName(dumpFolder);
    const auto folderSize = size_t(folder.size());
    m_pathFits = folderSize + 1 + IdSize + sizeof DumpSuffix <= m_path.size();
    if (m_pathFits) {
        std::memcpy(m_folder.data(), folder.constData(), folderSize);
        std::memcpy(m_path.data(), folder.constData(), folderSize);
        m_path[folderSize] = '/';
        m_idAt = folderSize + 1;
    }

    // A stack overflow leaves no room on the thread's own stack.
    stack_t stack{};
    stack.ss_sp = m_altStack.data();
    stack.ss_size = m_altStack.size();
    sigaltstack(&stack, &m_previousAltStack);

    glb_current = this;
    struct sigaction action{};
    action.sa_sigaction = _onSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signo : CrashSignals)
        sigaddset(&action.sa_mask, signo);
    for (size_t i = 0; i < std::size(CrashSignals); ++i)
        sigaction(CrashSignals[i], &action, &m_previousActions[i]);
}

ZrExceptionHandler::~ZrExceptionHandler()
{
    for (size_t i = 0; i < std::size(CrashSignals); ++i)
        sigaction(CrashSignals[i], &m_previousActions[i], nullptr);
    ZrExceptionHandler* self = this;
    glb_current.compare_exchange_strong(self, nullptr);
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == m_altStack.data())
        sigaltstack(&m_previousAltStack, nullptr);
}

bool ZrExceptionHandler::writeMinidump()
{
    // getcontext leaves some registers alone: they read as zero, not as
    // whatever the stack held.
    ucontext_t saved{};
    getcontext(&saved);
    const ZrThreadContext context = ZrThreadContext::fromRequest(saved);
    if (!_lock())
        return false;
    size_t threadsLeftOut = 0;
    const bool written = _writeDump(context, nullptr, threadsLeftOut);
    const bool result = m_callback(m_folder.data(), m_id.data(), written, threadsLeftOut);
    _unlock();
    return result;
}

void ZrExceptionHandler::_onSignal(int signo, siginfo_t* info, void* context)
{
    ZrExceptionHandler* handler = glb_current.load();
    if (handler && handler->_handleSignal(*info, *static_cast<const ucontext_t*>(context)))
        _exit(128 + signo);
    // Passed on: once this handler returns, the system's own handling follows.
    signal(signo, SIG_DFL);
    raise(signo);
}

// The lock stays taken: the process ends after this dump.
bool ZrExceptionHandler::_handleSignal(const siginfo_t& info, const ucontext_t& context)
{
    if (!_lock())
        return false;
    size_t threadsLeftOut = 0;
    const bool written = _writeDump(ZrThreadContext::fromSignal(context), &info, threadsLeftOut);
    return m_callback(m_folder.data(), m_id.data(), written, threadsLeftOut);
}

// Waits while another thread writes a dump. False when the calling thread
// is the one writing: it faulted inside its own dump or callback, and
// waiting would never end.
bool ZrExceptionHandler::_lock()
{
    const pid_t self = gettid();
    for (;;) {
        pid_t writing = 0;
        if (m_writingThread.compare_exchange_strong(writing, self))
            return true;
        if (writing == self)
            return false;
        const timespec pause{0, WaitStepNs};
        nanosleep(&pause, nullptr);
    }
}

void ZrExceptionHandler::_unlock()
{
    m_writingThread = 0;
}

bool ZrExceptionHandler::_writeDump(const ZrThreadContext& context, const siginfo_t* info,
                                    size_t& threadsLeftOut)
{
    _newId();
    if (!m_pathFits)
        return false;
    std::memcpy(m_path.data() + m_idAt, m_id.data(), IdSize);
    std::memcpy(m_path.data() + m_idAt + IdSize, DumpSuffix,
                sizeof DumpSuffix);
    int fd;
    do
        fd = ::open(m_path.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    bool written = false;
    switch (_writeFromHelper(fd, context, info, threadsLeftOut)) {
    case HelperResult::Written:
        written = true;
        break;
    case HelperResult::Failed:
        break;
    case HelperResult::NotStarted:
        // Without a helper only this thread can be written.
        written = m_writer.write(fd, getpid(), gettid(), context, info, nullptr);
        threadsLeftOut = m_threads.countLeftOut(getpid(), gettid());
        break;
    }
    // A write's last error may surface only here: the result counts.
    const bool closed = ::close(fd) == 0;
    // No half-written dump is left behind.
    if (!written || !closed)
        ::unlink(m_path.data());
    return written && closed;
}

// A thread cannot stop its own process's threads: a child process does it,
// a copy of this one made without the fork handlers (which may lock), that
// attaches to every other thread, writes the dump and lets them go on.
ZrExceptionHandler::HelperResult
ZrExceptionHandler::_writeFromHelper(int fd, const ZrThreadContext& context,
                                     const siginfo_t* info, size_t& threadsLeftOut)
{
    int mayTrace[2];
    int done[2];
    if (pipe2(mayTrace, O_CLOEXEC) != 0)
        return HelperResult::NotStarted;
    if (pipe2(done, O_CLOEXEC) != 0) {
        closeBoth(mayTrace);
        return HelperResult::NotStarted;
    }
    const pid_t process = getpid();
    const pid_t self = gettid();
    const long helper = syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr);
    if (helper == 0) {
        // A fault in the helper must end it, not wait for the dump it writes.
        for (int signo : CrashSignals)
            signal(signo, SIG_DFL);
        // No destructor runs here (the helper leaves by exit_group): the
        // parent's ends go by hand, so that the read below ends with it.
        ::close(mayTrace[1]);
        ::close(done[0]);
        char go = 0;
        readPipeBytes(mayTrace[0], &go, 1);
        m_threads.suspend(process, self);
        DumpHelperAnswer answer;
        answer.threadsLeftOut = m_threads.countLeftOut(process, self);
        answer.written = m_writer.write(fd, process, self, context, info, &m_threads);
        m_threads.resume();
        writePipeBytes(done[1], &answer, sizeof answer);
        // Straight out: no exit hooks, which belong to the parent.
        syscall(SYS_exit_group, 0);
    }
    // Signal context: each end goes by hand where the other side's read
    // depends on it, the helper's ends before the answer is awaited.
    ::close(mayTrace[0]);
    ::close(done[1]);
    if (helper < 0) {
        ::close(mayTrace[1]);
        ::close(done[0]);
        return HelperResult::NotStarted;
    }
    // Where only ancestors may trace, the helper needs leave.
    prctl(PR_SET_PTRACER, helper, 0, 0, 0);
    const char go = 1;
    writePipeBytes(mayTrace[1], &go, 1);
    // Signal context, as above.
    ::close(mayTrace[1]);
    DumpHelperAnswer answer;
    const bool answered = readPipeBytes(done[0], &answer, sizeof answer);
    // Signal context, as above.
    ::close(done[0]);
    while (waitpid(pid_t(helper), nullptr, __WALL) < 0 && errno == EINTR) {
    }
    prctl(PR_SET_PTRACER, 0, 0, 0, 0);
    threadsLeftOut = answer.threadsLeftOut;
    return answered && answer.written ? HelperResult::Written : HelperResult::Failed;
}

// A random id in the form 8-4-4-4-12 of lower-case hexadecimal digits.
void ZrExceptionHandler::_newId()
{
    static constexpr char Digits[] = "0123456789abcdef";
    uchar bytes[16];
    randomBytes(bytes);
    bytes[6] = uchar((bytes[6] & 0x0F) | 0x40);
    bytes[8] = uchar((bytes[8] & 0x3F) | 0x80);
    size_t at = 0;
    for (size_t i = 0; i < sizeof bytes; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            m_id[at++] = '-';
        m_id[at++] = Digits[bytes[i] >> 4];
        m_id[at++] = Digits[bytes[i] & 0x0F];
    }
    m_id[at] = '\0';
}

} // namespace Zr
