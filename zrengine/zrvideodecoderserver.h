#ifndef ZRVIDEODECODERSERVER_H
#define ZRVIDEODECODERSERVER_H

#include "zrvideodecoderprotocol.h"

#include <QMutex>
#include <QString>

#include <sys/types.h>

namespace Zr {

// The application's one video decoder server, started at the first video.
// It is bound to the connection, not to the thread that started it: it
// ends, with its decoders, when the connection closes as the application
// ends. One that dies is reaped at once and started again at the next
// video, and so is one that runs another program than the one asked for;
// one that does not answer is killed and replaced. No thread waits for the
// server under the lock: a start that finds its queue full waits outside
// it while the server reads. A start that the application cannot send for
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
    // stopped, or sleeps while a start is due, for a second in all does not
    // answer; one that runs, or waits to run, is busy.
    class Patience
    {
    public:
        explicit Patience(pid_t server);
        // False once the server has not answered for too long.
        bool bear(qint64 waitedNs, bool startDue);

    private:
        const pid_t m_server;
        qint64 m_heldNs = 0;
    };

    static ZrVideoDecoderServer& instance();

    ZrVideoDecoderServer(const ZrVideoDecoderServer&) = delete;
    ZrVideoDecoderServer& operator=(const ZrVideoDecoderServer&) = delete;

    // Asks for a decoder of the medium with that channel; the server answers
    // over the control socket whose other end is the engine's.
    QString startDecoder(const QString& program,
                         const VideoDecoderProtocol::StartRequest& request, int medium,
                         int channel, int control, Sent& sent);
    // The server that got a start did not answer it: it is killed, with its
    // decoders, unless that happened already, and the next start gets a new one.
    void replace(quint64 generation);

private:
    ZrVideoDecoderServer() = default;

    QString _spawn(const QString& program);
    // 0, or the errno of a start that did not go.
    int _send(const VideoDecoderProtocol::StartRequest& request, int medium, int channel,
              int control);
    // Kills the server without waiting: its reaper waits.
    void _drop();

    QMutex m_lock;
    QString m_program;
    pid_t m_pid = -1;
    int m_pidFd = -1;
    int m_connection = -1;
    quint64 m_generation = 0;
};

} // namespace Zr

#endif
