#include "zrvideodecoderprocess.h"

#include "zrforklocks.h"
#include "zrmadeonce.h"
#include "zrvideodecoderserver.h"
#include "zrvideomedium.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

namespace Zr {

namespace {

// What a decoder takes besides the pictures: its code and libav's
// libraries mapped, their tables and stacks, and the index. Measured as
// its peak address space: 189 MB on a 64x48 MJPEG clip, 195 MB on 640x480
// H.264, 220 MB on 1080p H.264; the rest is room for decoders with more
// state.
const qint64 decoderOwnNeed = qint64(256) * 1024 * 1024;
// Pictures as large as the budget allows: the RGB copy, the decoded
// picture (up to 8 bytes a pixel for 16-bit 4:4:4 with alpha, of at most
// budget / 4 pixels) and a reference the decoder may keep.
const int budgetsForPictures = 4;
// A frame goes through in a few writes, not hundreds. A socket's buffer is
// not taken from the user's pipe allowance.
const int channelBufferBytes = 1024 * 1024;

// The decoder program built with the library.
QString builtDecoderProgram()
{
    Dl_info info = {};
    if (!dladdr(reinterpret_cast<void*>(&ZrVideoDecoderProcess::memoryLimit), &info)
        || !info.dli_fname)
        return QString();
    // <libdir>/<path to libexec>, in the build folder as in the install.
    const QString libraryFolder = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QDir::cleanPath(libraryFolder + QStringLiteral("/" ZR_LIB_TO_LIBEXEC "/zrvideodecoder"));
}

// What the decoders of the process share. Never destroyed: a thread may
// decode while the application exits, after statics are destroyed.
struct Shared
{
    QMutex usageLock;
    ZrVideoDecoderProcess::Usage lastUsage;
    QMutex programLock;
    QString chosenProgram;
    const QString builtProgram = builtDecoderProgram();
};

Shared& shared()
{
    static ZrMadeOnce<Shared> made;
    return made.get([] {
        Shared* const state = new Shared;
        ZrForkLocks::add(state->usageLock);
        ZrForkLocks::add(state->programLock);
        return state;
    });
}

QString decoderProgram()
{
    Shared& state = shared();
    QMutexLocker locker(&state.programLock);
    return state.chosenProgram.isEmpty() ? state.builtProgram : state.chosenProgram;
}

// How long the server may take to reap a killed decoder: tearing down a
// large address space (a sanitizer build's) takes a while on a busy machine.
const int killedReapMs = 10000;

// Far more than the lines up to the peak's, which come early in the file.
const int statusBytes = 4096;

// Waits look at the decoder now and then: its progress and its peak.
const int lookInterval = 100;

int pollFor(int fd, int timeoutMs)
{
    pollfd ready = {fd, POLLIN, 0};
    int result;
    do
        result = poll(&ready, 1, timeoutMs);
    while (result < 0 && errno == EINTR);
    return result;
}

// How long the calling thread has waited to run, as the kernel counts it;
// 0 where it does not.
qint64 ownRunDelayNs()
{
    const ZrUniqueFd stat(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC));
    char text[96] = {};
    if (!stat.isValid() || ::read(stat.get(), text, sizeof text - 1) <= 0)
        return 0;
    const char* const end = text + std::strlen(text);
    const char* const field = std::find(static_cast<const char*>(text), end, ' ');
    qint64 delayedNs = 0;
    return field != end && std::from_chars(field + 1, end, delayedNs).ec == std::errc() ? delayedNs : 0;
}

// Waits up to the interval for the descriptor; -1 on failure, 0 after the
// interval, with the time waited: none when what it waits for was there
// already, however long the reader took to look, none of the time the
// reader itself waited to run once it could go on, and never more than the
// interval: a wait that took longer took time in which the application
// did not run (stopped, as a debugger or Ctrl-Z stops it), and could not
// have read what came.
int pollOnce(int fd, qint64& waitedNs)
{
    waitedNs = 0;
    const int ready = pollFor(fd, 0);
    if (ready != 0)
        return ready;
    const qint64 delayedBefore = ownRunDelayNs();
    QElapsedTimer timer;
    timer.start();
    const int result = pollFor(fd, lookInterval);
    waitedNs = qBound<qint64>(0, timer.nsecsElapsed() - (ownRunDelayNs() - delayedBefore),
                              qint64(lookInterval) * 1000000);
    return result;
}

ZrError decoderStartFailed(int code)
{
    return ZrError::fromErrno(code).within(QStringLiteral("Couldn't start the video decoder! %1"));
}

// Both ends, or none and why.
ZrError socketPair(int type, ZrUniqueFd& ours, ZrUniqueFd& theirs)
{
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends) != 0)
        return decoderStartFailed(errno);
    ours.reset(ends[0]);
    theirs.reset(ends[1]);
    return ZrError();
}

ZrError notRunning()
{
    return ZrError(QStringLiteral("Video decoder is not running!"));
}

// Asks the server to kill the decoder; one already gone needs nothing.
void askToKill(int control)
{
    const char kill = 1;
    send(control, &kill, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

ZrError startRejected(int code)
{
    QString why;
    switch (code) {
    case EMFILE: why = QStringLiteral("it has no room for the descriptors of the request"); break;
    case EINVAL: why = QStringLiteral("the limits of the request are not valid"); break;
    default: why = QStringLiteral("the request is not of its version"); break;
    }
    // Wanting room for descriptors, it may take the same request later.
    return ZrError(QStringLiteral("Video decoder server refused the decoder: %1!").arg(why),
                   code == EMFILE ? ZrError::Kind::Shortage : ZrError::Kind::Failure);
}

} // namespace

qint64 ZrVideoDecoderProcess::memoryLimit(qint64 budget)
{
    return budgetsForPictures * budget + decoderOwnNeed;
}

ZrVideoDecoderProcess::Usage ZrVideoDecoderProcess::lastEnded()
{
    QMutexLocker locker(&shared().usageLock);
    return shared().lastUsage;
}

void ZrVideoDecoderProcess::useProgram(const QString& program)
{
    QMutexLocker locker(&shared().programLock);
    shared().chosenProgram = program;
}

ZrVideoDecoderProcess::ZrVideoDecoderProcess(qint64 budget, int stallTimeoutMs)
    : m_budget(budget), m_watch(stallTimeoutMs), m_status("status")
{
}

ZrVideoDecoderProcess::~ZrVideoDecoderProcess()
{
    if (!isRunning())
        return;
    // The server kills a decoder whose control is closed, and reaps it: a
    // decoder no longer wanted costs no wait. What it used is what was seen.
    _notePeak();
    m_channel.reset();
    m_control.reset();
    ZrVideoDecoderServer::instance().letGo(m_server.generation);
    QMutexLocker locker(&shared().usageLock);
    shared().lastUsage = Usage();
    shared().lastUsage.peakBytes = m_peakBytes;
}

ZrError ZrVideoDecoderProcess::start(const ZrVideoMedium& medium)
{
    if (medium.isEmpty())
        return ZrError(QStringLiteral("Video decoder has no video to read!"));
    ZrError error;
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool answered = true;
        error = _start(medium, answered);
        if (answered)
            break;
    }
    return error;
}

ZrError ZrVideoDecoderProcess::_start(const ZrVideoMedium& medium, bool& answered)
{
    ZrUniqueFd decoderChannel;
    ZrUniqueFd serverControl;
    ZrError error = socketPair(SOCK_STREAM, m_channel, decoderChannel);
    if (!error.isError())
        error = socketPair(SOCK_SEQPACKET, m_control, serverControl);
    if (error.isError()) {
        m_channel.reset();
        return error;
    }
    setsockopt(decoderChannel.get(), SOL_SOCKET, SO_SNDBUF, &channelBufferBytes,
               sizeof(channelBufferBytes));
    VideoDecoderProtocol::StartRequest request = {};
    request.memoryLimit = memoryLimit(m_budget);
    request.stallTimeoutMs = m_watch.boundMs();
    ZrVideoDecoderServer& server = ZrVideoDecoderServer::instance();
    error = server.startDecoder(decoderProgram(), request, medium.fd(), decoderChannel.get(),
                                serverControl.get(), m_server);
    decoderChannel.reset();
    serverControl.reset();
    VideoDecoderProtocol::ControlReply reply = {};
    // However long a busy server takes to come to it.
    const bool told = !error.isError() && _waitForServer(reply, 0);
    if (told && reply.type == VideoDecoderProtocol::ControlType::Started && reply.pid > 0) {
        m_pid = reply.pid;
        m_peakBytes = 0;
        m_watch.watch(m_pid);
        m_status.open(m_pid);
        return ZrError();
    }
    // The server kills a decoder whose control is closed.
    m_channel.reset();
    m_control.reset();
    if (error.isError())
        return error;
    server.letGo(m_server.generation);
    if (told && reply.type == VideoDecoderProtocol::ControlType::StartFailed)
        return decoderStartFailed(reply.error);
    if (told && reply.type == VideoDecoderProtocol::ControlType::Rejected)
        return startRejected(reply.error);
    // Silent, or gone without a word: a new one. The caller asks once more.
    answered = false;
    server.replace(m_server.generation);
    return ZrError(QStringLiteral("Video decoder server did not answer, and neither did the one "
                                  "started in its place!"));
}

bool ZrVideoDecoderProcess::_waitForServer(VideoDecoderProtocol::ControlReply& reply,
                                           qint64 boundMs)
{
    qint64 allWaitedNs = 0;
    ZrVideoDecoderServer::Patience patience(m_server.pid);
    for (;;) {
        qint64 waitedNs = 0;
        const int ready = pollOnce(m_control.get(), waitedNs);
        if (ready != 0)
            return ready > 0 && _receiveControl(reply);
        // A start is answered at once, while the end of a decoder with a
        // large address space may take long: a server that sleeps then is
        // given up only past the bound; a stopped one, either way.
        allWaitedNs += waitedNs;
        if (!patience.bear(waitedNs, m_pid <= 0)
            || (boundMs > 0 && allWaitedNs >= boundMs * 1000000))
            return false;
        if (m_pid > 0)
            _notePeak();
    }
}

bool ZrVideoDecoderProcess::isRunning() const
{
    return m_pid > 0;
}

pid_t ZrVideoDecoderProcess::pid() const
{
    return m_pid;
}

void ZrVideoDecoderProcess::setPicturePixels(qint64 pixels)
{
    m_watch.setPicturePixels(pixels);
}

ZrError ZrVideoDecoderProcess::send(const VideoDecoderProtocol::Request& request)
{
    if (!isRunning())
        return notRunning();
    if (request.type != VideoDecoderProtocol::RequestType::Stop)
        m_watch.beginRequest();
    // A decoder that died closed its end: an error here, not a signal that
    // ends the application. One that reads no requests is not waited for.
    ssize_t written;
    do
        written =
            ::send(m_channel.get(), &request, sizeof(request), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (written < 0 && errno == EINTR);
    if (written < 0 && errno == EAGAIN)
        return refuse(QStringLiteral("it reads no requests"));
    return written == ssize_t(sizeof(request)) ? ZrError() : _end(Ending::Exited);
}

ZrError ZrVideoDecoderProcess::receive(VideoDecoderProtocol::Reply& reply)
{
    // Each reply is a step of its own: a frame, or the end of a request.
    m_watch.beginStep();
    ZrError error = receivePayload(reinterpret_cast<char*>(&reply), sizeof(reply));
    if (!error.isError())
        _notePeak();
    return error;
}

ZrError ZrVideoDecoderProcess::receivePayload(char* data, qint64 size)
{
    if (!isRunning())
        return notRunning();
    while (size > 0) {
        qint64 waitedNs = 0;
        const int ready = pollOnce(m_channel.get(), waitedNs);
        // A decoder that filled its channel while this reader waited is
        // waiting for the reader, not idle.
        if (ready > 0 && waitedNs > 0 && pendingBytes() >= channelBufferBytes / 2)
            waitedNs = 0;
        // Judged on every pass: bytes that come one by one, each before
        // the interval is over, are no progress of their own.
        m_stall = m_watch.check(waitedNs);
        if (m_stall != ZrProcessStallWatch::Verdict::Waiting)
            return _end(Ending::Stalled);
        if (ready == 0) {
            _notePeak();
            continue;
        }
        const ssize_t read = ready > 0 ? ::read(m_channel.get(), data, size_t(size)) : -1;
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return _end(Ending::Exited);
        data += read;
        size -= read;
    }
    return ZrError();
}

ZrError ZrVideoDecoderProcess::skipPayload(qint64 size)
{
    char dropped[64 * 1024];
    ZrError error;
    while (size > 0 && !error.isError()) {
        const qint64 part = qMin<qint64>(size, sizeof(dropped));
        error = receivePayload(dropped, part);
        size -= part;
    }
    return error;
}

qint64 ZrVideoDecoderProcess::pendingBytes() const
{
    int bytes = 0;
    return m_channel.isValid() && ioctl(m_channel.get(), FIONREAD, &bytes) == 0 ? bytes : 0;
}

ZrError ZrVideoDecoderProcess::refuse(const QString& why)
{
    _end(Ending::Refused);
    return ZrError(QStringLiteral("Video decoder was stopped: %1!").arg(why));
}

ZrError ZrVideoDecoderProcess::outOfMemoryError() const
{
    return ZrError(QStringLiteral("Video decoder reached its memory limit of %1 bytes!")
                       .arg(memoryLimit(m_budget)));
}

void ZrVideoDecoderProcess::_notePeak()
{
    char text[statusBytes];
    const qint64 read = m_status.read(text, sizeof(text));
    const std::string_view status(text, read > 0 ? std::size_t(read) : 0);
    const std::string_view label("\nVmHWM:");
    std::size_t at = status.find(label);
    if (at == std::string_view::npos)
        return;
    at = status.find_first_not_of(" \t", at + label.size());
    qint64 kiB = 0;
    if (at != std::string_view::npos
        && std::from_chars(status.data() + at, status.data() + status.size(), kiB).ec
            == std::errc())
        m_peakBytes = qMax(m_peakBytes, kiB * 1024);
}

bool ZrVideoDecoderProcess::_receiveControl(VideoDecoderProtocol::ControlReply& reply)
{
    ssize_t received;
    do
        received = recv(m_control.get(), &reply, sizeof(reply), 0);
    while (received < 0 && errno == EINTR);
    return received == ssize_t(sizeof(reply));
}

ZrError ZrVideoDecoderProcess::_end(Ending ending)
{
    const bool killAsked = ending != Ending::Exited;
    // Told with the bounds of the decoder it stopped.
    const ZrError stallError = _stallError();
    if (killAsked) {
        _notePeak();
        askToKill(m_control.get());
    }
    VideoDecoderProtocol::ControlReply ended = {};
    bool told = _waitForServer(ended, killAsked ? killedReapMs : m_watch.boundMs())
        && ended.type == VideoDecoderProtocol::ControlType::Ended;
    if (!told && !killAsked) {
        // It closed its channel and did not end: it is ended.
        _notePeak();
        askToKill(m_control.get());
        told = _waitForServer(ended, killedReapMs)
            && ended.type == VideoDecoderProtocol::ControlType::Ended;
    }
    // A server that neither reaped nor told is done with.
    if (!told)
        ZrVideoDecoderServer::instance().replace(m_server.generation);
    ZrVideoDecoderServer::instance().letGo(m_server.generation);
    const int status = ended.waitStatus;
    {
        QMutexLocker locker(&shared().usageLock);
        Usage& usage = shared().lastUsage;
        usage.peakBytes = qMax(m_peakBytes, qint64(ended.peakBytes));
        usage.cpuMs = told ? ended.cpuMs : -1;
        usage.exitStatus = told && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usage.signal = told && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    m_pid = -1;
    m_watch.watch(-1);
    m_status.open(-1);
    m_channel.reset();
    m_control.reset();
    // Only a decoder that the stall's kill ended stalled: one that exited
    // or crashed by itself on the way is told as such.
    if (ending == Ending::Stalled && (!told || ended.killed))
        return stallError;
    if (ending == Ending::Refused)
        return ZrError();
    if (!told)
        return ZrError(QStringLiteral("Video decoder server ended unexpectedly!"));
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
        return ZrError(QStringLiteral("Video decoder used up its CPU time and was stopped!"));
    if (WIFEXITED(status) && WEXITSTATUS(status) == VideoDecoderProtocol::outOfMemoryStatus)
        return outOfMemoryError();
    if (WIFSIGNALED(status))
        return ZrError(QStringLiteral("Video decoder crashed with signal %1 (%2)!")
                           .arg(QString::number(WTERMSIG(status)),
                                QString::fromLocal8Bit(strsignal(WTERMSIG(status)))));
    return ZrError(QStringLiteral("Video decoder ended unexpectedly with status %1!")
                       .arg(WEXITSTATUS(status)));
}

ZrError ZrVideoDecoderProcess::_stallError() const
{
    switch (m_stall) {
    case ZrProcessStallWatch::Verdict::Idle:
        return ZrError(QStringLiteral("Video decoder did nothing for %1 ms while a reply was due "
                                      "and was stopped!")
                           .arg(m_watch.boundMs()));
    case ZrProcessStallWatch::Verdict::Spinning:
    case ZrProcessStallWatch::Verdict::Waiting:
        break;
    }
    return ZrError(QStringLiteral("Video decoder spent %1 ms of CPU time on one reply and was "
                                  "stopped!")
                       .arg(m_watch.stepCpuBoundMs()));
}

} // namespace Zr
