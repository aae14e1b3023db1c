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
// ends. One that died, or that runs another program than the one asked
// for, is started again at the next video.
class ZrVideoDecoderServer
{
public:
    static ZrVideoDecoderServer& instance();

    ZrVideoDecoderServer(const ZrVideoDecoderServer&) = delete;
    ZrVideoDecoderServer& operator=(const ZrVideoDecoderServer&) = delete;

    // Asks for a decoder of the medium with that channel; the server answers
    // over the control socket whose other end is the engine's.
    QString startDecoder(const QString& program,
                         const VideoDecoderProtocol::StartRequest& request, int medium,
                         int channel, int control);

private:
    ZrVideoDecoderServer() = default;

    QString _spawn(const QString& program);
    bool _send(const VideoDecoderProtocol::StartRequest& request, int medium, int channel,
               int control);
    void _stop();

    QMutex m_lock;
    QString m_program;
    pid_t m_pid = -1;
    int m_connection = -1;
};

} // namespace Zr

#endif
