#include "zrvideodecoderserver.h"

#include "zrforklocks.h"
#include "zrmadeonce.h"
#include "zrprocessstallwatch.h"
#include "zrsleep.h"
#include "zrvideodecoderoutput.h"

#include <QElapsedTimer>
#include <QMutexLocker>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace Zr {

namespace {

// How long a server may be stopped, or sleep using no CPU time while a
// start is due (it forks at once), before it is replaced.
const qint64 answerNs = qint64(1000) * 1000000;
// A start that finds the queue full looks again that often, for as long
// as the server takes starts from it: one that takes none for the start's
// stall bound is done with. A look counts no longer than it was to last:
// the time beyond is time the application did not run.
const int roomLookMs = 10;
const qint64 roomLookNs = qint64(roomLookMs) * 1000000;

// Of the same kind as the reason, which it names.
ZrError startFailed(const QString& program, const ZrError& reason)
{
    return ZrError(QStringLiteral("Couldn't start the video decoder '%1'! %2")
                       .arg(program, reason.message()),
                   reason.kind());
}

// The server ended, or closed its end: a new one takes the start.
bool isGone(const ZrError& error)
{
    const int code = error.systemCode();
    return code == EPIPE || code == ECONNRESET || code == ENOTCONN || code == ECONNREFUSED;
}

// Its queue is full: it has not read the starts before this one yet.
bool isBehind(const ZrError& error)
{
    return error.systemCode() == EAGAIN || error.systemCode() == EWOULDBLOCK;
}

// Through the system calls: this C library declares them for C alone.
ZrUniqueFd pidFdOpen(pid_t pid)
{
    return ZrUniqueFd(int(syscall(SYS_pidfd_open, pid, 0U)));
}

void pidFdKill(int pidFd)
{
    syscall(SYS_pidfd_send_signal, pidFd, SIGKILL, nullptr, 0U);
}

// Until the server ends, what it and its decoders write goes to the log;
// then it is reaped.
void readOutputAndReap(pid_t pid, ZrUniqueFd pidFd, ZrUniqueFd outputFd)
{
    ZrVideoDecoderOutput output(std::move(outputFd));
    pollfd watched[2] = {{pidFd.get(), POLLIN, 0}, {-1, POLLIN, 0}};
    for (;;) {
        watched[1].fd = output.fd();
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (watched[1].revents)
            output.read();
        if (watched[0].revents)
            break;
    }
    output.read();
    output.finish();
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

ZrVideoDecoderServer& ZrVideoDecoderServer::instance()
{
    // Never destroyed: loader threads may start decoders while the
    // application exits. The server hears the connection close as the
    // process ends, and ends with its decoders.
    static ZrMadeOnce<ZrVideoDecoderServer> made;
    return made.get([] {
        ZrVideoDecoderServer* const server = new ZrVideoDecoderServer;
        ZrForkLocks::add(server->m_lock);
        return server;
    });
}

ZrVideoDecoderServer::Patience::Patience(pid_t server) : m_server(server) {}

bool ZrVideoDecoderServer::Patience::bear(qint64 waitedNs, bool startDue)
{
    char state = 0;
    qint64 cpuMs = 0;
    if (!ZrProcessStallWatch::sample(m_server, state, cpuMs))
        return m_heldNs < answerNs;
    const bool working = cpuMs > m_cpuMs && m_cpuMs >= 0;
    m_cpuMs = cpuMs;
    if (state == 'T' || state == 't' || (state == 'S' && startDue && !working))
        m_heldNs += waitedNs;
    return m_heldNs < answerNs;
}

ZrError ZrVideoDecoderServer::startDecoder(const QString& program,
                                           const VideoDecoderProtocol::StartRequest& request,
                                           int medium, int channel, int control, Sent& sent)
{
    // None yet, or it died, or it runs another program than the one asked
    // for, or it does not answer: a new one, once.
    bool replaced = false;
    std::optional<Patience> patience;
    quint64 watched = 0;
    quint64 takenSeen = 0;
    qint64 idleNs = 0;
    for (;;) {
        ZrError error;
        Sent server;
        quint64 taken = 0;
        {
            QMutexLocker locker(&m_lock);
            if (program != m_program)
                _retire();
            if (!m_connection.isValid()) {
                ZrError spawnError = _spawn(program);
                if (spawnError.isError())
                    return spawnError;
            }
            error = _send(request, medium, channel, control);
            server = {m_generation, m_pid};
            if (!error.isError()) {
                ++m_starts;
                ++m_taken;
                sent = server;
                return ZrError();
            }
            if (isGone(error) && !replaced) {
                replaced = true;
                _retire();
                continue;
            }
            taken = m_taken;
        }
        // Any other failure is this start's own: the server goes on.
        if (!isBehind(error))
            return startFailed(program, error);
        // Each start it takes from the queue makes room for another: a
        // server that took one since the last look answers.
        if (!patience || server.generation != watched || taken != takenSeen) {
            patience.emplace(server.pid);
            watched = server.generation;
            takenSeen = taken;
            idleNs = 0;
        }
        QElapsedTimer slept;
        slept.start();
        ZrSleep::mwait(roomLookMs);
        const qint64 lookedNs = qMin(slept.nsecsElapsed(), roomLookNs);
        idleNs += lookedNs;
        if (patience->bear(lookedNs, true) && idleNs < qint64(request.stallTimeoutMs) * 1000000)
            continue;
        if (replaced)
            return startFailed(program,
                               ZrError(QStringLiteral("Video decoder server did not answer, and "
                                                      "neither did the one started in its place!"),
                                       ZrError::Kind::Stall));
        replaced = true;
        replace(server.generation);
    }
}

void ZrVideoDecoderServer::letGo(quint64 generation)
{
    QMutexLocker locker(&m_lock);
    if (generation == m_generation && m_pidFd.isValid()) {
        --m_starts;
        return;
    }
    for (auto retired = m_retired.begin(); retired != m_retired.end(); ++retired) {
        if (retired->generation != generation)
            continue;
        if (--retired->starts == 0) {
            pidFdKill(retired->pidFd.get());
            m_retired.erase(retired);
        }
        return;
    }
}

void ZrVideoDecoderServer::replace(quint64 generation)
{
    QMutexLocker locker(&m_lock);
    if (generation == m_generation)
        _retire();
}

ZrError ZrVideoDecoderServer::_spawn(const QString& program)
{
    if (program.isEmpty())
        return startFailed(program, ZrError::fromErrno(ENOENT));
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return startFailed(program, ZrError::fromErrno(errno));
    ZrUniqueFd connection(ends[0]);
    ZrUniqueFd serverEnd(ends[1]);
    // Its standard error, and its decoders', is read into the log: a
    // terminal would take their escapes, and a file their first write
    // would end (they may write no file). Neither end blocks: a writer
    // the log does not keep up with loses its words, not its time.
    int output[2] = {-1, -1};
    if (pipe2(output, O_CLOEXEC | O_NONBLOCK) != 0)
        return startFailed(program, ZrError::fromErrno(errno));
    ZrUniqueFd outputRead(output[0]);
    ZrUniqueFd outputWrite(output[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, serverEnd.get(),
                                     VideoDecoderProtocol::connectionFd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outputWrite.get(), STDERR_FILENO);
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
    // Nothing of the application's environment. Every symbol of every
    // library is bound as it starts, not as a decoder first calls it: a
    // forked decoder would look each up again.
    char bindNow[] = "LD_BIND_NOW=1";
    char* environment[] = {bindNow, nullptr};
    pid_t pid = -1;
    int spawned =
        posix_spawn(&pid, path.constData(), &actions, &attributes, arguments, environment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    serverEnd.reset();
    outputWrite.reset();
    // Not reaped before its reaper runs, so the number is still its own:
    // signals go to it through the descriptor, never to a later process
    // that got its number. The reaper waits on a descriptor of its own.
    const bool running = spawned == 0;
    ZrUniqueFd pidFd = running ? pidFdOpen(pid) : ZrUniqueFd();
    ZrUniqueFd reaperPidFd(pidFd.isValid() ? fcntl(pidFd.get(), F_DUPFD_CLOEXEC, 0) : -1);
    if (running && !reaperPidFd.isValid())
        spawned = errno;
    const quint64 generation = m_generation + 1;
    if (spawned == 0) {
        try {
            std::thread([pid, reaperPidFd = std::move(reaperPidFd),
                         outputFd = std::move(outputRead), generation]() mutable {
                readOutputAndReap(pid, std::move(reaperPidFd), std::move(outputFd));
                // Dead: the next start gets a new one.
                instance()._ended(generation);
            }).detach();
        } catch (const std::system_error& failure) {
            spawned = failure.code().value();
        }
    }
    // Not reaped yet, so the number is still its own.
    if (running && spawned != 0) {
        ::kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (spawned != 0)
        return startFailed(program, ZrError::fromErrno(spawned));
    m_pid = pid;
    m_pidFd = std::move(pidFd);
    m_connection = std::move(connection);
    m_starts = 0;
    m_generation = generation;
    m_program = program;
    return ZrError();
}

ZrError ZrVideoDecoderServer::_send(const VideoDecoderProtocol::StartRequest& request, int medium,
                                int channel, int control)
{
    const int fds[3] = {control, medium, channel};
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
    // Never blocks: a server that does not read its starts is judged by
    // its state, outside the lock.
    ssize_t sent;
    do
        sent = sendmsg(m_connection.get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    if (sent == ssize_t(sizeof(request)))
        return ZrError();
    return ZrError::fromErrno(sent < 0 ? errno : EPROTO);
}

void ZrVideoDecoderServer::_retire()
{
    // Its decoders go on: they are what other videos are made of.
    if (m_pidFd.isValid() && m_starts > 0)
        m_retired.push_back({m_generation, std::move(m_pidFd), m_starts});
    else if (m_pidFd.isValid())
        pidFdKill(m_pidFd.get());
    m_pidFd.reset();
    m_connection.reset();
    m_pid = -1;
    m_starts = 0;
}

void ZrVideoDecoderServer::_ended(quint64 generation)
{
    QMutexLocker locker(&m_lock);
    if (generation == m_generation && m_pidFd.isValid()) {
        m_starts = 0;
        _retire();
        return;
    }
    const auto retired = std::find_if(m_retired.begin(), m_retired.end(),
                                      [generation](const Retired& r) {
                                          return r.generation == generation;
                                      });
    if (retired != m_retired.end())
        m_retired.erase(retired);
}

} // namespace Zr
