#include "zrdecoderserver.h"

#include "zrvideodecoderprotocol.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace Zr {

namespace {

// Unread bytes at close would reset the connection before the engine
// reads how its decoder ended.
void drainControl(int control)
{
    char bytes[64];
    while (recv(control, bytes, sizeof(bytes), MSG_DONTWAIT) > 0) {
    }
}

void sendControl(int control, const VideoDecoderProtocol::ControlReply& reply)
{
    // A decoder's engine side that is gone needs to hear nothing.
    send(control, &reply, sizeof(reply), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The other end closed: told at once, however much it sent that is not
// read yet.
bool hungUp(int fd)
{
    pollfd watched = {fd, POLLIN, 0};
    int ready;
    do
        ready = poll(&watched, 1, 0);
    while (ready < 0 && errno == EINTR);
    return ready > 0 && (watched.revents & (POLLHUP | POLLERR));
}

VideoDecoderProtocol::ControlReply controlReply(VideoDecoderProtocol::ControlType type)
{
    VideoDecoderProtocol::ControlReply reply = {};
    reply.type = type;
    return reply;
}

// A start as it came: the request, and the control, the medium and the
// channel, in that order; descriptors past those three are closed.
struct ReceivedStart
{
    ssize_t received = -1;
    int messageFlags = 0;
    ZrUniqueFd fds[3];
    int count = 0;
};

// errno tells why, when nothing was received.
ReceivedStart receiveStart(VideoDecoderProtocol::StartRequest& request, int flags)
{
    ReceivedStart start;
    alignas(cmsghdr) char space[CMSG_SPACE(3 * sizeof(int))] = {};
    iovec data = {&request, sizeof(request)};
    msghdr message = {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = space;
    message.msg_controllen = sizeof(space);
    start.received = recvmsg(VideoDecoderProtocol::connectionFd, &message,
                             flags | MSG_CMSG_CLOEXEC);
    if (start.received <= 0)
        return start;
    start.messageFlags = message.msg_flags;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        const int n = int((header->cmsg_len - CMSG_LEN(0)) / sizeof(int));
        for (int i = 0; i < n; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
            ZrUniqueFd received(fd);
            if (start.count < 3)
                start.fds[start.count++] = std::move(received);
        }
    }
    return start;
}

} // namespace

ZrDecoderServer::ZrDecoderServer(ZrDecoderBody body) : m_body(body)
{
    // Ended decoders are heard of on a descriptor, beside the engine's requests.
    sigset_t childSignal;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    sigprocmask(SIG_BLOCK, &childSignal, nullptr);
    m_childSignals.reset(signalfd(-1, &childSignal, SFD_CLOEXEC | SFD_NONBLOCK));
    // Opened, then checked still to be its parent: not some later process
    // that got its number.
    m_applicationFd.reset(int(syscall(SYS_pidfd_open, m_application, 0U)));
}

ZrDecoderServer::~ZrDecoderServer()
{
    for (const Decoder& decoder : m_decoders)
        kill(decoder.pid, SIGKILL);
}

void ZrDecoderServer::run()
{
    if (!m_childSignals.isValid() || !m_applicationFd.isValid() || getppid() != m_application)
        return;
    const int fixed = 3;
    bool connected = true;
    std::vector<pollfd> watched;
    while (connected || !m_decoders.empty()) {
        // A retired one reads no more starts.
        watched.assign({{connected ? VideoDecoderProtocol::connectionFd : -1, POLLIN, 0},
                        {m_childSignals.get(), POLLIN, 0},
                        {m_applicationFd.get(), POLLIN, 0}});
        // One that was killed is only waited for.
        for (const Decoder& decoder : m_decoders)
            if (!decoder.killRequested)
                watched.push_back({decoder.control.get(), POLLIN, 0});
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watched[2].revents)
            return;
        if (watched[0].revents && !_start()) {
            if (_applicationEnded())
                return;
            // Replaced: the starts still queued are refused by closing
            // them, and the decoders go on.
            _dropQueuedStarts();
            connected = false;
        }
        if (watched[1].revents)
            _reap();
        // Reaping may have removed decoders: each is found by its control.
        for (std::size_t i = fixed; i < watched.size(); ++i) {
            if (!watched[i].revents)
                continue;
            const auto decoder = std::find_if(m_decoders.begin(), m_decoders.end(),
                                              [&](const Decoder& d) {
                                                  return d.control.get() == watched[i].fd;
                                              });
            if (decoder != m_decoders.end())
                _kill(*decoder);
        }
    }
}

bool ZrDecoderServer::_start()
{
    VideoDecoderProtocol::StartRequest request = {};
    ReceivedStart start = receiveStart(request, 0);
    if (start.received < 0)
        return errno == EINTR || errno == EAGAIN;
    if (start.received == 0)
        return false;
    int rejected = 0;
    if (start.messageFlags & MSG_CTRUNC)
        rejected = EMFILE;
    else if (start.count < 3 || start.received != sizeof(request) || start.messageFlags & MSG_TRUNC)
        rejected = EPROTO;
    else if (request.memoryLimit <= 0 || request.stallTimeoutMs <= 0)
        rejected = EINVAL;
    // Starts queued by an engine that has ended since fork nothing: its end
    // is looked at before each fork.
    const bool engineGone = hungUp(VideoDecoderProtocol::connectionFd);
    if (!rejected && !engineGone) {
        _fork(std::move(start.fds[1]), std::move(start.fds[2]), std::move(start.fds[0]),
              &request);
        return true;
    }
    // Told why over its control, when that came.
    if (rejected && start.count > 0) {
        VideoDecoderProtocol::ControlReply reply =
            controlReply(VideoDecoderProtocol::ControlType::Rejected);
        reply.error = rejected;
        sendControl(start.fds[0].get(), reply);
    }
    return !engineGone;
}

void ZrDecoderServer::_dropQueuedStarts()
{
    VideoDecoderProtocol::StartRequest request = {};
    while (receiveStart(request, MSG_DONTWAIT).received > 0) {
    }
}

bool ZrDecoderServer::_applicationEnded() const
{
    pollfd watched = {m_applicationFd.get(), POLLIN, 0};
    return poll(&watched, 1, 0) != 0 || getppid() != m_application;
}

void ZrDecoderServer::_fork(ZrUniqueFd medium, ZrUniqueFd channel, ZrUniqueFd control,
                            const void* request)
{
    const pid_t server = getpid();
    const pid_t pid = fork();
    const int forkError = errno;
    // A fork that the application's end overtook decodes nothing.
    if (pid == 0 && hungUp(VideoDecoderProtocol::connectionFd))
        _exit(EXIT_FAILURE);
    if (pid == 0)
        _exit(runDecoderChild(server, medium.get(), channel.get(),
                              *static_cast<const VideoDecoderProtocol::StartRequest*>(request),
                              m_confinement, m_body));
    // The decoder's alone: the engine hears its channel close when it ends.
    medium.reset();
    channel.reset();
    if (pid < 0) {
        VideoDecoderProtocol::ControlReply reply =
            controlReply(VideoDecoderProtocol::ControlType::StartFailed);
        reply.error = forkError;
        sendControl(control.get(), reply);
        return;
    }
    VideoDecoderProtocol::ControlReply reply =
        controlReply(VideoDecoderProtocol::ControlType::Started);
    reply.pid = pid;
    sendControl(control.get(), reply);
    m_decoders.push_back({pid, std::move(control), false});
}

void ZrDecoderServer::_kill(Decoder& decoder)
{
    // A byte asks for it, and so does a closed end: the engine let go of it.
    // The decoder is not reaped before its control is closed, so its number
    // is still its own.
    drainControl(decoder.control.get());
    kill(decoder.pid, SIGKILL);
    decoder.killRequested = true;
}

void ZrDecoderServer::_reap()
{
    signalfd_siginfo info;
    while (read(m_childSignals.get(), &info, sizeof(info)) > 0) {
    }
    for (;;) {
        int status = 0;
        rusage usage = {};
        const pid_t pid = wait4(-1, &status, WNOHANG, &usage);
        if (pid <= 0)
            return;
        const auto decoder =
            std::find_if(m_decoders.begin(), m_decoders.end(),
                         [pid](const Decoder& d) { return d.pid == pid; });
        if (decoder == m_decoders.end())
            continue;
        VideoDecoderProtocol::ControlReply reply =
            controlReply(VideoDecoderProtocol::ControlType::Ended);
        reply.pid = pid;
        reply.waitStatus = status;
        reply.killed = decoder->killRequested && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        reply.peakBytes = std::int64_t(usage.ru_maxrss) * 1024;
        reply.cpuMs = (std::int64_t(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000
            + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
        drainControl(decoder->control.get());
        sendControl(decoder->control.get(), reply);
        m_decoders.erase(decoder);
    }
}

} // namespace Zr
