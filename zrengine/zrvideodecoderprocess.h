#ifndef ZRVIDEODECODERPROCESS_H
#define ZRVIDEODECODERPROCESS_H

#include "zrengine_global.h"
#include "zrerror.h"
#include "zrprocfile.h"
#include "zrprocessstallwatch.h"
#include "zrvideodecoderprotocol.h"
#include "zrvideodecoderserver.h"
#include "zruniquefd.h"

#include <QString>

#include <sys/types.h>

namespace Zr {

class ZrVideoMedium;

// One decoder, forked by the application's decoder server: it gets a copy
// of the medium's bytes, not a name, and runs confined, under limits on
// memory, CPU time, descriptors and file writes. A decoder that stalls
// while a reply is due is killed (see ZrProcessStallWatch); one that dies
// is an error, never the caller's end. A server that does not answer
// a start is replaced, and asked once more.
class ZRENGINE_EXPORT ZrVideoDecoderProcess
{
public:
    // How an ended decoder went: its peak resident memory, and the CPU time
    // it used and how it ended (unknown, -1 and 0, for one ended because it
    // was no longer wanted).
    struct Usage
    {
        qint64 peakBytes = 0;
        qint64 cpuMs = -1;
        int exitStatus = -1;
        int signal = 0;
    };

    // The decoder may use the budget and what it needs itself.
    static qint64 memoryLimit(qint64 budget);
    // The decoder that ended last in this process; tests read what it used.
    static Usage lastEnded();
    // Decoders start from that program from now on; an empty name goes back
    // to the one built with the library. Tests run their own this way.
    static void useProgram(const QString& program);

    ZrVideoDecoderProcess(qint64 budget, int stallTimeoutMs);
    ~ZrVideoDecoderProcess();
    ZrVideoDecoderProcess(const ZrVideoDecoderProcess&) = delete;
    ZrVideoDecoderProcess& operator=(const ZrVideoDecoderProcess&) = delete;

    // Starts a decoder on the medium, which must outlive the call only.
    ZrError start(const ZrVideoMedium& medium);
    bool isRunning() const;
    pid_t pid() const;
    // The pixels of a picture it decodes: its CPU time on one reply may
    // grow with them.
    void setPicturePixels(qint64 pixels);
    // Each request but a Stop begins a request: the decoder's idle time
    // counts over the whole of it.
    ZrError send(const VideoDecoderProtocol::Request& request);
    // Waits for the next reply while the decoder makes progress.
    ZrError receive(VideoDecoderProtocol::Reply& reply);
    ZrError receivePayload(char* data, qint64 size);
    // Reads that many bytes and drops them.
    ZrError skipPayload(qint64 size);
    // Bytes the decoder sent that are not read yet.
    qint64 pendingBytes() const;
    // Ends the decoder for a reply that it had no business sending.
    ZrError refuse(const QString& why);
    ZrError outOfMemoryError() const;

private:
    enum class Ending { Exited, Stalled, Refused };

    // `answered` is false when the server did not answer, which replaces it.
    ZrError _start(const ZrVideoMedium& medium, bool& answered);
    // False when the server went away without telling, or does not answer;
    // with a bound above 0, also once it was waited for that many ms.
    bool _waitForServer(VideoDecoderProtocol::ControlReply& reply, qint64 boundMs);
    void _notePeak();
    // Kills the decoder unless it ends by itself, waits for the server to
    // reap it and tells why it ended.
    ZrError _end(Ending ending);
    ZrError _stallError() const;
    bool _receiveControl(VideoDecoderProtocol::ControlReply& reply);

    const qint64 m_budget;
    ZrProcessStallWatch m_watch;
    // Its peak is read after each reply.
    ZrProcFile m_status;
    ZrProcessStallWatch::Verdict m_stall = ZrProcessStallWatch::Verdict::Waiting;
    ZrVideoDecoderServer::Sent m_server;
    pid_t m_pid = -1;
    ZrUniqueFd m_channel;
    ZrUniqueFd m_control;
    qint64 m_peakBytes = 0;
};

} // namespace Zr

#endif
