#include "zrvideodecoderprocess.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace Zr {

namespace {
namespace ZR_FILE_ID {

// What the decoder process takes besides what the budget allows for frames
// and libav's index: its code and libav's libraries mapped, their tables and
// stacks, and one decoder's pictures. Measured as its peak address space:
// 189 MB on a 64x48 MJPEG clip, 195 MB on 640x480 H.264, 220 MB on 1080p
// H.264; the rest is room for decoders with more state.
const qint64 decoderOwnNeed = qint64(256) * 1024 * 1024;
const qint64 copyChunk = 1024 * 1024;
const int replyPipeBytes = 1024 * 1024;

QMutex usageLock;
ZrVideoDecoderProcess::Usage lastUsage;

QString decoderProgram()
{
    static const QString program = [] {
        Dl_info info = {};
        if (!dladdr(reinterpret_cast<void*>(&ZrVideoDecoderProcess::memoryLimit), &info)
            || !info.dli_fname)
            return QString();
        // Installed: <libdir>/<path to libexec>; in the build tree: beside the library.
        const QString libraryFolder = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
        const QFileInfo installed(libraryFolder
                                  + QStringLiteral("/" ZR_LIB_TO_LIBEXEC "/zrvideodecoder"));
        if (installed.isExecutable())
            return installed.canonicalFilePath();
        return libraryFolder + QStringLiteral("/zrvideodecoder");
    }();
    return program;
}

// Waits end at the deadline; on the way the decoder's peak is noted now and
// then, so that one that dies in a step is known too.
const int peakInterval = 100;

int pollTimeout(const QDeadlineTimer& deadline)
{
    const qint64 remaining = deadline.remainingTime();
    return remaining < 0 ? peakInterval : int(qMin<qint64>(remaining, peakInterval));
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

QString systemError(const QString& what, int code)
{
    return QStringLiteral("%1 %2").arg(what, QString::fromLocal8Bit(std::strerror(code)));
}

// The decoder's environment is this process's. A sanitizer build cannot
// limit the address space or the data, both of which hold the shadow memory
// it reserves: its allocator refuses more once the decoder's resident memory
// has passed half the limit, which it checks only now and then, and refuses
// any one allocation larger than that at once.
std::vector<std::string> decoderEnvironment(qint64 memoryLimit)
{
    std::vector<std::string> environment;
    for (char** variable = environ; variable && *variable; ++variable)
        environment.emplace_back(*variable);
#ifdef __SANITIZE_ADDRESS__
    // A decoder's memory ends with it, and a leak check at each exit costs
    // more than a short clip's decoding: it runs only when the options given
    // ask for it, as they come after this default.
    const std::string name = "ASAN_OPTIONS=";
    std::string options = name + "detect_leaks=0:";
    for (auto it = environment.begin(); it != environment.end(); ++it) {
        if (it->rfind(name, 0) == 0) {
            options += it->substr(name.size()) + ":";
            environment.erase(it);
            break;
        }
    }
    const std::string half = std::to_string(memoryLimit / 2 / (1024 * 1024));
    options += "allocator_may_return_null=1:soft_rss_limit_mb=" + half
        + ":max_allocation_size_mb=" + half;
    environment.push_back(options);
#else
    Q_UNUSED(memoryLimit);
#endif
    return environment;
}

} // namespace ZR_FILE_ID
} // namespace

qint64 ZrVideoDecoderProcess::memoryLimit(qint64 budget)
{
    return budget + ZR_FILE_ID::decoderOwnNeed;
}

ZrVideoDecoderProcess::Usage ZrVideoDecoderProcess::lastEnded()
{
    QMutexLocker locker(&ZR_FILE_ID::usageLock);
    return ZR_FILE_ID::lastUsage;
}

ZrVideoDecoderProcess::ZrVideoDecoderProcess(qint64 budget, int stallTimeoutMs)
    : m_budget(budget), m_stallTimeoutMs(stallTimeoutMs)
{
}

ZrVideoDecoderProcess::~ZrVideoDecoderProcess()
{
    if (!isRunning())
        return;
    // Without requests the decoder ends by itself.
    ZR_FILE_ID::closeFd(m_requests);
    m_deadline.setRemainingTime(m_stallTimeoutMs);
    _end(Ending::Exited);
}

QString ZrVideoDecoderProcess::start(QIODevice& medium)
{
    const int memoryFile = memfd_create("zrvideo-medium", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (memoryFile < 0)
        return ZR_FILE_ID::systemError(QStringLiteral("Couldn't make a copy of the video!"), errno);
    QString error = _copyMedium(medium, memoryFile);
    // The decoder may read the copy, never change it.
    if (error.isEmpty()
        && fcntl(memoryFile, F_ADD_SEALS,
                 F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        error = ZR_FILE_ID::systemError(QStringLiteral("Couldn't seal the copy of the video!"), errno);
    if (error.isEmpty())
        error = _spawn(memoryFile);
    ::close(memoryFile);
    return error;
}

bool ZrVideoDecoderProcess::isRunning() const
{
    return m_pid > 0;
}

QString ZrVideoDecoderProcess::send(const VideoDecoderProtocol::Request& request)
{
    if (!isRunning())
        return QStringLiteral("Video decoder is not running!");
    // A decoder that died closed the pipe: that is an error here, not a signal
    // that ends the application.
    sigset_t brokenPipe;
    sigset_t mask;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &brokenPipe, &mask);
    ssize_t written;
    do
        written = ::write(m_requests, &request, sizeof(request));
    while (written < 0 && errno == EINTR);
    if (written < 0 && errno == EPIPE) {
        const timespec now = {0, 0};
        sigtimedwait(&brokenPipe, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    m_deadline.setRemainingTime(m_stallTimeoutMs);
    return written == ssize_t(sizeof(request)) ? QString() : _end(Ending::Exited);
}

QString ZrVideoDecoderProcess::receive(VideoDecoderProtocol::Reply& reply)
{
    // Each reply is a step of its own: a frame, or the end of a request.
    m_deadline.setRemainingTime(m_stallTimeoutMs);
    const QString error = receivePayload(reinterpret_cast<char*>(&reply), sizeof(reply));
    if (error.isEmpty())
        _notePeak();
    return error;
}

QString ZrVideoDecoderProcess::receivePayload(char* data, qint64 size)
{
    if (!isRunning())
        return QStringLiteral("Video decoder is not running!");
    while (size > 0) {
        pollfd replies = {m_replies, POLLIN, 0};
        const int ready = poll(&replies, 1, ZR_FILE_ID::pollTimeout(m_deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0 && m_deadline.hasExpired())
            return _end(Ending::PastDeadline);
        if (ready == 0) {
            _notePeak();
            continue;
        }
        const ssize_t read = ::read(m_replies, data, size_t(size));
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return _end(Ending::Exited);
        data += read;
        size -= read;
    }
    return QString();
}

QString ZrVideoDecoderProcess::refuse(const QString& why)
{
    _end(Ending::Refused);
    return QStringLiteral("Video decoder was stopped: %1!").arg(why);
}

QString ZrVideoDecoderProcess::outOfMemoryError() const
{
    return QStringLiteral("Video decoder reached its memory limit of %1 bytes!")
        .arg(memoryLimit(m_budget));
}

QString ZrVideoDecoderProcess::_copyMedium(QIODevice& medium, int memoryFile) const
{
    const qint64 position = medium.pos();
    if (!medium.seek(0))
        return QStringLiteral("Couldn't read the video! %1").arg(medium.errorString());
    QByteArray chunk(ZR_FILE_ID::copyChunk, Qt::Uninitialized);
    QString error;
    for (;;) {
        const qint64 read = medium.read(chunk.data(), chunk.size());
        if (read < 0)
            error = QStringLiteral("Couldn't read the video! %1").arg(medium.errorString());
        if (read <= 0)
            break;
        for (qint64 done = 0; done < read && error.isEmpty();) {
            const ssize_t written =
                ::write(memoryFile, chunk.constData() + done, size_t(read - done));
            if (written < 0 && errno != EINTR)
                error = ZR_FILE_ID::systemError(QStringLiteral("Couldn't make a copy of the video!"), errno);
            else if (written > 0)
                done += written;
        }
        if (!error.isEmpty())
            break;
    }
    medium.seek(position);
    return error;
}

QString ZrVideoDecoderProcess::_spawn(int memoryFile)
{
    const QString program = ZR_FILE_ID::decoderProgram();
    int requests[2] = {-1, -1};
    int replies[2] = {-1, -1};
    if (pipe2(requests, O_CLOEXEC) != 0)
        return ZR_FILE_ID::systemError(QStringLiteral("Couldn't start the video decoder!"), errno);
    if (pipe2(replies, O_CLOEXEC) != 0) {
        const int code = errno;
        ZR_FILE_ID::closeFd(requests[0]);
        ZR_FILE_ID::closeFd(requests[1]);
        return ZR_FILE_ID::systemError(QStringLiteral("Couldn't start the video decoder!"), code);
    }
    // A frame goes through in a few writes, not hundreds.
    fcntl(replies[0], F_SETPIPE_SZ, ZR_FILE_ID::replyPipeBytes);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, requests[0], VideoDecoderProtocol::requestFd);
    posix_spawn_file_actions_adddup2(&actions, replies[1], VideoDecoderProtocol::replyFd);
#ifndef __SANITIZE_ADDRESS__
    // Nothing to say, and nowhere to write: a log file would be a file write.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
#endif
    posix_spawn_file_actions_adddup2(&actions, memoryFile, VideoDecoderProtocol::mediumFd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t spawnSignals;
    sigemptyset(&spawnSignals);
    posix_spawnattr_setsigmask(&attributes, &spawnSignals);
    sigfillset(&spawnSignals);
    posix_spawnattr_setsigdefault(&attributes, &spawnSignals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const QByteArray path = program.toLocal8Bit();
    const std::string limit = std::to_string(memoryLimit(m_budget));
    const std::string stall = std::to_string(m_stallTimeoutMs);
    const std::string parent = std::to_string(getpid());
    char* arguments[] = {const_cast<char*>(path.constData()), const_cast<char*>(limit.c_str()),
                         const_cast<char*>(stall.c_str()), const_cast<char*>(parent.c_str()),
                         nullptr};
    std::vector<std::string> environment = ZR_FILE_ID::decoderEnvironment(memoryLimit(m_budget));
    std::vector<char*> variables;
    for (std::string& variable : environment)
        variables.push_back(variable.data());
    variables.push_back(nullptr);
    const int spawned = program.isEmpty()
        ? ENOENT
        : posix_spawn(&m_pid, path.constData(), &actions, &attributes, arguments,
                      variables.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ZR_FILE_ID::closeFd(requests[0]);
    ZR_FILE_ID::closeFd(replies[1]);
    m_requests = requests[1];
    m_replies = replies[0];
    if (spawned != 0) {
        m_pid = -1;
        ZR_FILE_ID::closeFd(m_requests);
        ZR_FILE_ID::closeFd(m_replies);
        return ZR_FILE_ID::systemError(QStringLiteral("Couldn't start the video decoder '%1'!").arg(program),
                           spawned);
    }
    // The child is not reaped before _end, so its number is still its own.
    m_pidFd = int(syscall(SYS_pidfd_open, m_pid, 0));
    return QString();
}

void ZrVideoDecoderProcess::_notePeak()
{
    QFile status(QStringLiteral("/proc/%1/status").arg(m_pid));
    if (!status.open(QIODevice::ReadOnly))
        return;
    const QByteArray label("VmHWM:");
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(label))
            m_peakBytes = qMax(m_peakBytes, line.mid(label.size()).trimmed().split(' ')
                                                    .value(0).toLongLong() * 1024);
    }
}

QString ZrVideoDecoderProcess::_end(Ending ending)
{
    pollfd exited = {m_pidFd, POLLIN, 0};
    // Without a descriptor to wait on, only killing it bounds the wait.
    bool killed = ending != Ending::Exited || m_pidFd < 0;
    if (!killed) {
        for (;;) {
            const int ready = poll(&exited, 1, ZR_FILE_ID::pollTimeout(m_deadline));
            if (ready == 0 && !m_deadline.hasExpired())
                continue;
            if (ready >= 0 || errno != EINTR) {
                killed = ready == 0;
                break;
            }
        }
    }
    if (killed) {
        _notePeak();
        kill(m_pid, SIGKILL);
    }
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    {
        QMutexLocker locker(&ZR_FILE_ID::usageLock);
        ZR_FILE_ID::lastUsage.peakBytes = m_peakBytes;
        ZR_FILE_ID::lastUsage.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ZR_FILE_ID::lastUsage.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    m_pid = -1;
    ZR_FILE_ID::closeFd(m_pidFd);
    ZR_FILE_ID::closeFd(m_requests);
    ZR_FILE_ID::closeFd(m_replies);
    if (killed && ending != Ending::Refused)
        return QStringLiteral("Video decoder passed its wall-clock deadline of %1 ms and was "
                              "stopped!")
            .arg(m_stallTimeoutMs);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
        return QStringLiteral("Video decoder used up its CPU time and was stopped!");
    if (WIFEXITED(status) && WEXITSTATUS(status) == VideoDecoderProtocol::outOfMemoryStatus)
        return outOfMemoryError();
    if (WIFSIGNALED(status))
        return QStringLiteral("Video decoder crashed with signal %1 (%2)!")
            .arg(QString::number(WTERMSIG(status)),
                 QString::fromLocal8Bit(strsignal(WTERMSIG(status))));
    return QStringLiteral("Video decoder ended unexpectedly with status %1!")
        .arg(WEXITSTATUS(status));
}

} // namespace Zr
