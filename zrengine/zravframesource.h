#ifndef ZRAVFRAMESOURCE_H
#define ZRAVFRAMESOURCE_H

#include "zrengine_global.h"
#include "zrvideoframesource.h"
#include "zrvideomedium.h"

#include <QIODevice>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

namespace Zr {

class ZrVideoDecoderProcess;
namespace VideoDecoderProtocol {
struct Reply;
}

// Decodes a video with libavformat and libavcodec as fast as the decoder
// goes, and converts each frame to RGB with the clip's own colour matrix and
// range. The decoding runs in a process of its own, within the limits,
// which ends with the source or when asked; the next decode starts another
// on the copy of the medium that the source keeps. Needs no event loop and
// no GL context.
class ZRENGINE_EXPORT ZrAvFrameSource : public ZrVideoFrameSource
{
public:
    // What one call of playToEnd may keep, and how long the decoder may go
    // without giving a frame, or opening and seeking may take. The byte limit
    // also bounds what the decoder may spend on the index and on each picture.
    struct Limits
    {
        int maxFrames = 5000;
        qint64 maxBytes = qint64(256) * 1024 * 1024;
        int stallTimeoutMs = 10000;
    };
    // Gets each frame with its position in milliseconds; false stops decoding.
    using TimedFrameHandler = std::function<bool(qint64 position, const QImage& frame)>;

    ZrAvFrameSource();
    explicit ZrAvFrameSource(const Limits& limits);
    ~ZrAvFrameSource() override;

    QString open(const QByteArray& bytes) override;
    // Decodes a copy of every byte of the device.
    QString openDevice(QIODevice* device);
    // Every frame from the start, within the limits.
    QString playToEnd(const FrameHandler& onFrame) override;
    // Frames from the position on; each frame on its own must fit the byte
    // limit. It ends a little past the duration and the frame count that
    // the decoder reported, and at the frame limit when it reported neither.
    QString decode(qint64 from, const TimedFrameHandler& onFrame);

    // Milliseconds, 0 when unknown.
    qint64 duration() const;
    // A dimension of 0 or below keeps the frame's own.
    void setScale(const QSize& scale);
    // The libav error code of the last failure, 0 when it was none of libav's.
    int lastAvError() const;
    // Ends the decoder process; an idle source then holds its copy only.
    void endDecoder();

private:
    // Starts a decoder on the copy and opens the medium in it.
    QString _startDecoder();
    // `cut` tells whether the decode ended at the end that the decoder
    // reported, or at the frame limit, with frames still to come.
    QString _decode(qint64 from, bool keepsFrames, const TimedFrameHandler& onFrame, bool& cut);
    // What a stopped decoder may still send, in bytes and in frames.
    struct Drain
    {
        qint64 bytes = 0;
        qint64 frames = 0;
    };
    // Asks the decoder to stop.
    QString _stop(Drain& drain);
    // The most frames a decode takes.
    qint64 _frameCap() const;
    // The error text of a reply that ends a step, empty for a success.
    QString _failure(const VideoDecoderProtocol::Reply& reply);
    // The bytes of a frame reply, which must be one of the size asked for.
    QString _frameBytes(const VideoDecoderProtocol::Reply& reply, qint64& bytes);
    QString _receiveFrame(const VideoDecoderProtocol::Reply& reply, QImage& image);

    const Limits m_limits;
    ZrVideoMedium m_medium;
    std::unique_ptr<ZrVideoDecoderProcess> m_decoder;
    QSize m_scale;
    qint64 m_duration = 0;
    qint64 m_frameCount = 0;
    int m_lastAvError = 0;
};

} // namespace Zr

#endif
