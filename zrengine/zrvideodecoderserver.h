#ifndef ZRVIDEODECODERSERVER_H
#define ZRVIDEODECODERSERVER_H

#include "zrerror.h"
#include "zruniquefd.h"
#include "zrvideodecoderprotocol.h"

#include <QMutex>
#include <QString>

#include <sys/types.h>

#include <vector>

namespace Zr {

// The application's one video decoder server, started at the first video.
// It is bound to the application, not to the thread that started it: it
// ends, with its decoders, when the application ends. One that dies is
// reaped at once and started again at the next video. One that runs
// another program than the one asked for, or does not answer, is replaced
// and retires: it starts no more decoders, and the decoders it started go
// on; it is killed once the last of them is done. No thread waits for the
// server under the lock: a start that finds its queue full waits outside
// it for as long as the server takes starts from the queue. A start that the application cannot send for
// want of its own resources fails alone; the server goes on. What it and
// its decoders write to their standard error goes to the log.
class ZrVideoDecoderServer
{
public:
    // The server a start went to.
    struct Sent
    {
        quint64 generation = 0;
        pid_t pid = -1;
    };

    // Tells a server that does not answer from one that is only busy, by
    // what the system shows of it after each wait for it: one that is
    // stopped, or sleeps using no CPU time while a start is due, for a
    // second in all does not answer; one that runs, waits to run or uses
    // CPU time is busy, however long it takes.
    class Patience
    {
    public:
        explicit Patience(pid_t server);
        // False once the server has not answered for too long.
        bool bear(qint64 waitedNs, bool startDue);

    private:
        const pid_t m_server;
        qint64 m_heldNs = 0;
        qint64 m_cpuMs = -1;
    };

    static ZrVideoDecoderServer& instance();

    ZrVideoDecoderServer(const ZrVideoDecoderServer&) = delete;
    ZrVideoDecoderServer& operator=(const ZrVideoDecoderServer&) = delete;

    // Asks for a decoder of the medium with that channel; the server answers
    // over the control socket whose other end is the engine's. A start sent
    // is the caller's until it lets go of it.
    ZrError startDecoder(const QString& program,
                         const VideoDecoderProtocol::StartRequest& request, int medium,
                         int channel, int control, Sent& sent);
    // The decoder of a start sent is done with, or never came.
    void letGo(quint64 generation);
    // The server that got a start did not answer it: it retires, unless
    // that happened already, and the next start gets a new one.
    void replace(quint64 generation);

private:
    // A server that starts decoders no more, and the starts sent to it that
    // are not let go of yet.
    struct Retired
    {
        quint64 generation;
        ZrUniqueFd pidFd;
        int starts;
    };

    ZrVideoDecoderServer() = default;

    ZrError _spawn(const QString& program);
    // Why a start did not go, with the system's code.
    ZrError _send(const VideoDecoderProtocol::StartRequest& request, int medium, int channel,
                  int control);
    // Closes the connection; the server is killed at once when no start
    // sent to it is held, else when the last one is let go of.
    void _retire();
    // The server ended: its reaper has waited for it.
    void _ended(quint64 generation);

    QMutex m_lock;
    QString m_program;
    pid_t m_pid = -1;
    ZrUniqueFd m_pidFd;
    ZrUniqueFd m_connection;
    int m_starts = 0;
    // Starts sent to any server: one that takes none while its queue is
    // full makes no progress.
    quint64 m_taken = 0;
    quint64 m_generation = 0;
    std::vector<Retired> m_retired;
};

} // namespace Zr

#endif
