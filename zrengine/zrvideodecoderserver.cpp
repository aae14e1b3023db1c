#include "zrvideodecoderserver.h"

#include <QMutexLocker>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Zr {

ZrVideoDecoderServer& ZrVideoDecoderServer::instance()
{
    // Never destroyed: loader threads may start decoders while the
    // application exits. The server hears the connection close as the
    // process ends, and ends with its decoders.
    static ZrVideoDecoderServer* const server = new ZrVideoDecoderServer;
    return *server;
}

QString ZrVideoDecoderServer::startDecoder(const QString& program,
                                           const VideoDecoderProtocol::StartRequest& request,
                                           int medium, int channel, int control)
{
    QMutexLocker locker(&m_lock);
    if (program != m_program)
        _stop();
    if (m_connection >= 0 && _send(request, medium, channel, control))
        return QString();
    // None yet, or it died: a new one.
    _stop();
    QString error = _spawn(program);
    if (error.isEmpty() && !_send(request, medium, channel, control))
        error = QStringLiteral("Couldn't start the video decoder '%1'! %2")
                    .arg(program, QString::fromLocal8Bit(std::strerror(errno)));
    return error;
}

QString ZrVideoDecoderServer::_spawn(const QString& program)
{
    int ends[2] = {-1, -1};
    if (program.isEmpty())
        return QStringLiteral("Couldn't start the video decoder '%1'! %2")
            .arg(program, QString::fromLocal8Bit(std::strerror(ENOENT)));
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return QStringLiteral("Couldn't start the video decoder '%1'! %2")
            .arg(program, QString::fromLocal8Bit(std::strerror(errno)));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], VideoDecoderProtocol::connectionFd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
#ifndef __SANITIZE_ADDRESS__
    // Nothing to say, and nowhere to write: a log file would be a file write.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
#endif
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t spawnSignals;
    sigemptyset(&spawnSignals);
    posix_spawnattr_setsigmask(&attributes, &spawnSignals);
    sigfillset(&spawnSignals);
    posix_spawnattr_setsigdefault(&attributes, &spawnSignals);
    // Its own process group: a terminal's Ctrl-C reaches the application,
    // which ends, and the server with it.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF
                                 | POSIX_SPAWN_SETPGROUP);
    const QByteArray path = program.toLocal8Bit();
    char* arguments[] = {const_cast<char*>(path.constData()), nullptr};
    // Nothing of the application's environment.
    char* environment[] = {nullptr};
    const int spawned =
        posix_spawn(&m_pid, path.constData(), &actions, &attributes, arguments, environment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        m_pid = -1;
        ::close(ends[0]);
        return QStringLiteral("Couldn't start the video decoder '%1'! %2")
            .arg(program, QString::fromLocal8Bit(std::strerror(spawned)));
    }
    m_connection = ends[0];
    m_program = program;
    return QString();
}

bool ZrVideoDecoderServer::_send(const VideoDecoderProtocol::StartRequest& request, int medium,
                                 int channel, int control)
{
    const int fds[3] = {medium, channel, control};
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(fds))] = {};
    iovec data = {const_cast<VideoDecoderProtocol::StartRequest*>(&request), sizeof(request)};
    msghdr message = {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = space;
    message.msg_controllen = sizeof(space);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(fds));
    std::memcpy(CMSG_DATA(header), fds, sizeof(fds));
    ssize_t sent;
    do
        sent = sendmsg(m_connection, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == ssize_t(sizeof(request));
}

void ZrVideoDecoderServer::_stop()
{
    if (m_connection >= 0)
        ::close(m_connection);
    m_connection = -1;
    if (m_pid <= 0)
        return;
    // Not reaped yet, so the number is still its own.
    kill(m_pid, SIGKILL);
    while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

} // namespace Zr
