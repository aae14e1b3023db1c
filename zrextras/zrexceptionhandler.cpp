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

bool readByte(int fd, char& byte)
{
    ssize_t got;
    do
        got = ::read(fd, &byte, 1);
    while (got < 0 && errno == EINTR);
    return got == 1;
}

void writeByte(int fd, char byte)
{
    while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

void closeBoth(const int (&fds)[2])
{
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
    const bool written = _writeDump(context, nullptr);
    const bool result = m_callback(m_folder.data(), m_id.data(), written);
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
    const bool written = _writeDump(ZrThreadContext::fromSignal(context), &info);
    return m_callback(m_folder.data(), m_id.data(), written);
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

bool ZrExceptionHandler::_writeDump(const ZrThreadContext& context, const siginfo_t* info)
{
    _newId();
    if (!m_pathFits)
        return false;
    std::memcpy(m_path.data() + m_idAt, m_id.data(), IdSize);
    std::memcpy(m_path.data() + m_idAt + IdSize, DumpSuffix, sizeof DumpSuffix);
    int fd;
    do
        fd = ::open(m_path.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    bool written = false;
    switch (_writeFromHelper(fd, context, info)) {
    case HelperResult::Written:
        written = true;
        break;
    case HelperResult::Failed:
        break;
    case HelperResult::NotStarted:
        // Without a helper only this thread can be written.
        written = m_writer.write(fd, getpid(), gettid(), context, info, nullptr);
        break;
    }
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
                                     const siginfo_t* info)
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
        ::close(mayTrace[1]);
        ::close(done[0]);
        char go = 0;
        readByte(mayTrace[0], go);
        m_threads.suspend(process, self);
        const char result =
            m_writer.write(fd, process, self, context, info, &m_threads) ? 1 : 0;
        m_threads.resume();
        writeByte(done[1], result);
        // Straight out: no exit hooks, which belong to the parent.
        syscall(SYS_exit_group, 0);
    }
    ::close(mayTrace[0]);
    ::close(done[1]);
    if (helper < 0) {
        ::close(mayTrace[1]);
        ::close(done[0]);
        return HelperResult::NotStarted;
    }
    // Where only ancestors may trace, the helper needs leave.
    prctl(PR_SET_PTRACER, helper, 0, 0, 0);
    writeByte(mayTrace[1], 1);
    ::close(mayTrace[1]);
    char result = 0;
    const bool answered = readByte(done[0], result);
    ::close(done[0]);
    while (waitpid(pid_t(helper), nullptr, __WALL) < 0 && errno == EINTR) {
    }
    prctl(PR_SET_PTRACER, 0, 0, 0, 0);
    return answered && result == 1 ? HelperResult::Written : HelperResult::Failed;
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
