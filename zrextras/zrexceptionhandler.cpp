#include "zrexceptionhandler.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace Zr {

namespace {

constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Room for the handler itself and for sanitizer-instrumented frames.
constexpr size_t AltStackSize = 256 * 1024;
constexpr char DumpSuffix[] = ".dmp";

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
    ucontext_t context{};
    getcontext(&context);
    if (m_busy.test_and_set())
        return false;
    const bool written = _writeDump(context, nullptr);
    const bool result = m_callback(m_folder.data(), m_id.data(), written);
    m_busy.clear();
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

bool ZrExceptionHandler::_handleSignal(const siginfo_t& info, const ucontext_t& context)
{
    // A second crash while a dump is written ends the process the default way.
    if (m_busy.test_and_set())
        return false;
    const bool written = _writeDump(context, &info);
    return m_callback(m_folder.data(), m_id.data(), written);
}

bool ZrExceptionHandler::_writeDump(const ucontext_t& context, const siginfo_t* info)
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
    const bool written = m_writer.write(fd, context, info, gettid());
    const bool closed = ::close(fd) == 0;
    // No half-written dump is left behind.
    if (!written || !closed)
        ::unlink(m_path.data());
    return written && closed;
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
