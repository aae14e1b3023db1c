#include "zrvideodecoderprocess.h"

#include "zrvideodecoderserver.h"
#include "zrvideomedium.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Zr {

namespace {
namespace ZR_FILE_ID {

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

QMutex usageLock;
ZrVideoDecoderProcess::Usage lastUsage;

QMutex programLock;
QString chosenProgram;

QString decoderProgram()
{
    {
        QMutexLocker locker(&programLock);
        if (!chosenProgram.isEmpty())
            return chosenProgram;
    }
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

// How long the server may take to reap a killed decoder: tearing down a
// large address space (a sanitizer build's) takes a while on a busy machine.
const int killedReapMs = 10000;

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

QString decoderStartFailed(int code)
{
    return QStringLiteral("Couldn't start the video decoder! %1")
        .arg(QString::fromLocal8Bit(std::strerror(code)));
}

// Asks the server to kill the decoder; one already gone needs nothing.
void askToKill(int control)
{
    const char kill = 1;
    send(control, &kill, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

} // namespace ZR_FILE_ID
} // namespace

qint64 ZrVideoDecoderProcess::memoryLimit(qint64 budget)
{
    return ZR_FILE_ID::budgetsForPictures * budget + ZR_FILE_ID::decoderOwnNeed;
}

ZrVideoDecoderProcess::Usage ZrVideoDecoderProcess::lastEnded()
{
    QMutexLocker locker(&ZR_FILE_ID::usageLock);
    return ZR_FILE_ID::lastUsage;
}

void ZrVideoDecoderProcess::useProgram(const QString& program)
{
    QMutexLocker locker(&ZR_FILE_ID::programLock);
    ZR_FILE_ID::chosenProgram = program;
}

ZrVideoDecoderProcess::ZrVideoDecoderProcess(qint64 budget, int stallTimeoutMs)
    : m_budget(budget), m_stallTimeoutMs(stallTimeoutMs)
{
}

ZrVideoDecoderProcess::~ZrVideoDecoderProcess()
{
    if (!isRunning())
        return;
    // The server kills a decoder whose control is closed, and reaps it: a
    // decoder no longer wanted costs no wait. What it used is what was seen.
    _notePeak();
    ZR_FILE_ID::closeFd(m_channel);
    ZR_FILE_ID::closeFd(m_control);
    QMutexLocker locker(&ZR_FILE_ID::usageLock);
    ZR_FILE_ID::lastUsage = Usage();
    ZR_FILE_ID::lastUsage.peakBytes = m_peakBytes;
}

QString ZrVideoDecoderProcess::start(const ZrVideoMedium& medium)
{
    if (medium.isEmpty())
        return QStringLiteral("Video decoder has no video to read!");
    int channel[2] = {-1, -1};
    int control[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
        return ZR_FILE_ID::decoderStartFailed(errno);
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, control) != 0) {
        const int code = errno;
        ZR_FILE_ID::closeFd(channel[0]);
        ZR_FILE_ID::closeFd(channel[1]);
        return ZR_FILE_ID::decoderStartFailed(code);
    }
    setsockopt(channel[1], SOL_SOCKET, SO_SNDBUF, &ZR_FILE_ID::channelBufferBytes,
               sizeof(ZR_FILE_ID::channelBufferBytes));
    VideoDecoderProtocol::StartRequest request = {};
    request.memoryLimit = memoryLimit(m_budget);
    request.stallTimeoutMs = m_stallTimeoutMs;
    const QString error = ZrVideoDecoderServer::instance().startDecoder(
        ZR_FILE_ID::decoderProgram(), request, medium.fd(), channel[1], control[1]);
    ZR_FILE_ID::closeFd(channel[1]);
    ZR_FILE_ID::closeFd(control[1]);
    m_channel = channel[0];
    m_control = control[0];
    if (error.isEmpty())
        return _waitForStart();
    ZR_FILE_ID::closeFd(m_channel);
    ZR_FILE_ID::closeFd(m_control);
    return error;
}

bool ZrVideoDecoderProcess::isRunning() const
{
    return m_pid > 0;
}

pid_t ZrVideoDecoderProcess::pid() const
{
    return m_pid;
}

QString ZrVideoDecoderProcess::send(const VideoDecoderProtocol::Request& request)
{
    if (!isRunning())
        return QStringLiteral("Video decoder is not running!");
    // A decoder that died closed its end: an error here, not a signal that
    // ends the application.
    ssize_t written;
    do
        written = ::send(m_channel, &request, sizeof(request), MSG_NOSIGNAL);
    while (written < 0 && errno == EINTR);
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
        pollfd replies = {m_channel, POLLIN, 0};
        const int ready = poll(&replies, 1, ZR_FILE_ID::pollTimeout(m_deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0 && m_deadline.hasExpired())
            return _end(Ending::PastDeadline);
        if (ready == 0) {
            _notePeak();
            continue;
        }
        const ssize_t read = ::read(m_channel, data, size_t(size));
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

QString ZrVideoDecoderProcess::_waitForStart()
{
    m_deadline.setRemainingTime(m_stallTimeoutMs);
    VideoDecoderProtocol::ControlReply reply = {};
    int ready = 0;
    for (;;) {
        pollfd control = {m_control, POLLIN, 0};
        ready = poll(&control, 1, ZR_FILE_ID::pollTimeout(m_deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0 && !m_deadline.hasExpired())
            continue;
        if (ready > 0 && _receiveControl(reply)
            && reply.type == VideoDecoderProtocol::ControlType::Started && reply.pid > 0) {
            m_pid = reply.pid;
            m_peakBytes = 0;
            return QString();
        }
        break;
    }
    // The server kills a decoder whose control is closed.
    ZR_FILE_ID::closeFd(m_channel);
    ZR_FILE_ID::closeFd(m_control);
    if (reply.type == VideoDecoderProtocol::ControlType::StartFailed)
        return ZR_FILE_ID::decoderStartFailed(reply.error);
    return ZR_FILE_ID::decoderStartFailed(ready == 0 ? ETIMEDOUT : ECONNRESET);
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

bool ZrVideoDecoderProcess::_receiveControl(VideoDecoderProtocol::ControlReply& reply)
{
    ssize_t received;
    do
        received = recv(m_control, &reply, sizeof(reply), 0);
    while (received < 0 && errno == EINTR);
    return received == ssize_t(sizeof(reply));
}

QString ZrVideoDecoderProcess::_end(Ending ending)
{
    bool killAsked = ending != Ending::Exited;
    bool pastDeadline = ending == Ending::PastDeadline;
    if (killAsked) {
        _notePeak();
        ZR_FILE_ID::askToKill(m_control);
        m_deadline.setRemainingTime(qMax(m_stallTimeoutMs, ZR_FILE_ID::killedReapMs));
    }
    VideoDecoderProtocol::ControlReply ended = {};
    bool told = false;
    for (;;) {
        pollfd control = {m_control, POLLIN, 0};
        const int ready = poll(&control, 1, ZR_FILE_ID::pollTimeout(m_deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready > 0) {
            told = _receiveControl(ended)
                && ended.type == VideoDecoderProtocol::ControlType::Ended;
            break;
        }
        if (ready < 0)
            break;
        if (!m_deadline.hasExpired()) {
            _notePeak();
            continue;
        }
        // Killed and still not reaped: the server no longer answers.
        if (killAsked)
            break;
        _notePeak();
        ZR_FILE_ID::askToKill(m_control);
        killAsked = true;
        pastDeadline = true;
        m_deadline.setRemainingTime(qMax(m_stallTimeoutMs, ZR_FILE_ID::killedReapMs));
    }
    const int status = ended.waitStatus;
    {
        QMutexLocker locker(&ZR_FILE_ID::usageLock);
        ZR_FILE_ID::lastUsage.peakBytes = qMax(m_peakBytes, qint64(ended.peakBytes));
        ZR_FILE_ID::lastUsage.exitStatus = told && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ZR_FILE_ID::lastUsage.signal = told && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    m_pid = -1;
    ZR_FILE_ID::closeFd(m_channel);
    ZR_FILE_ID::closeFd(m_control);
    // Only a decoder that the deadline's kill ended passed it: one that
    // exited or crashed by itself on the way is told as such.
    if (pastDeadline && (!told || ended.killed))
        return QStringLiteral("Video decoder passed its wall-clock deadline of %1 ms and was "
                              "stopped!")
            .arg(m_stallTimeoutMs);
    if (ending == Ending::Refused)
        return QString();
    if (!told)
        return QStringLiteral("Video decoder server ended unexpectedly!");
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
