#ifndef ZRVIDEODECODERPROCESS_H
#define ZRVIDEODECODERPROCESS_H

#include "zrengine_global.h"
#include "zrvideodecoderprotocol.h"

#include <QDeadlineTimer>
#include <QIODevice>
#include <QString>

#include <sys/types.h>

namespace Zr {

// One run of the video decoder program that lives beside the engine library:
// it gets a copy of the medium's bytes, not a name, and runs under limits on
// memory, CPU time, descriptors and file writes. Each step that waits for it
// ends at a wall-clock deadline, after which the decoder is killed. A decoder
// that dies, however, is an error text, never the caller's end.
class ZRENGINE_EXPORT ZrVideoDecoderProcess
{
public:
    // How an ended decoder went: its peak resident memory as last seen
    // while it ran, and how it ended.
    struct Usage
    {
        qint64 peakBytes = 0;
        int exitStatus = -1;
        int signal = 0;
    };

    // The decoder may use the budget and what it needs itself.
    static qint64 memoryLimit(qint64 budget);
    // The decoder reaped last in this process; tests read what it used.
    static Usage lastEnded();

    ZrVideoDecoderProcess(qint64 budget, int stallTimeoutMs);
    ~ZrVideoDecoderProcess();
    ZrVideoDecoderProcess(const ZrVideoDecoderProcess&) = delete;
    ZrVideoDecoderProcess& operator=(const ZrVideoDecoderProcess&) = delete;

    // Starts the decoder on a sealed copy of every byte of the medium.
    QString start(QIODevice& medium);
    bool isRunning() const;
    QString send(const VideoDecoderProtocol::Request& request);
    // Waits for the next reply within the stall bound.
    QString receive(VideoDecoderProtocol::Reply& reply);
    QString receivePayload(char* data, qint64 size);
    // Ends the decoder for a reply that it had no business sending.
    QString refuse(const QString& why);
    QString outOfMemoryError() const;

private:
    enum class Ending { Exited, PastDeadline, Refused };

    QString _copyMedium(QIODevice& medium, int memoryFile) const;
    QString _spawn(int memoryFile);
    // Its own high-water mark: the one wait4 gives also holds this
    // process's, which the kernel keeps across the decoder's exec.
    void _notePeak();
    // Kills the decoder unless it ends by itself, reaps it and tells why it ended.
    QString _end(Ending ending);

    const qint64 m_budget;
    const int m_stallTimeoutMs;
    pid_t m_pid = -1;
    int m_pidFd = -1;
    int m_requests = -1;
    int m_replies = -1;
    qint64 m_peakBytes = 0;
    QDeadlineTimer m_deadline;
};

} // namespace Zr

#endif
