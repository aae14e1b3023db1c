#ifndef ZRAVFRAMESOURCE_H
#define ZRAVFRAMESOURCE_H

#include "zrengine_global.h"
#include "zrerror.h"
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
    // The most frames one call of playToEnd or decode delivers, the bytes
    // that one call of playToEnd may keep, and how long the decoder may go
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
    // Frames from the position on, up to the position `to` when it is above
    // 0; each frame on its own must fit the byte limit. Past the frame limit
    // it fails as playToEnd does: what a container tells of its length is
    // a hint, never the end of the frames.
    QString decode(qint64 from, const TimedFrameHandler& onFrame, qint64 to = 0);

    // Milliseconds, 0 when unknown.
    qint64 duration() const;
    // A dimension of 0 or below keeps the frame's own.
    void setScale(const QSize& scale);
    // The libav error code of the last failure, 0 when it was none of libav's.
    int lastAvError() const;
    // Whether the last failure was a verdict on the media: no seekable video,
    // or one the decoder refused; not a fault of reading it or of a decoder.
    bool mediaRefused() const;
    // Ends the decoder process; an idle source then holds its copy only.
    void endDecoder();

private:
    struct Run;

    // Starts a decoder on the copy and opens the medium in it.
    ZrError _startDecoder();
    ZrError _decode(Run& run);
    // Takes the next reply of a decode; `ended` once it ends the decode.
    ZrError _receiveReply(Run& run, bool& ended);
    ZrError _takeFrame(const VideoDecoderProtocol::Reply& reply, Run& run);
    ZrError _passOver(const VideoDecoderProtocol::Reply& reply, Run& run);
    // Asks the decoder to stop.
    ZrError _stop(Run& run);
    // Counts a reply that the decoder sent after it was asked to stop.
    ZrError _drain(Run& run, qint64 replyBytes);
    // The error of a reply that ends a step, none for a success.
    ZrError _failure(const VideoDecoderProtocol::Reply& reply);
    // The bytes of a frame reply, which must be one of the size asked for.
    ZrError _frameBytes(const VideoDecoderProtocol::Reply& reply, qint64& bytes);
    ZrError _receiveFrame(const VideoDecoderProtocol::Reply& reply, QImage& image);
    // A picture of the reply's size fits the byte limit.
    bool _fitsBudget(const VideoDecoderProtocol::Reply& reply) const;

    const Limits m_limits;
    ZrVideoMedium m_medium;
    std::unique_ptr<ZrVideoDecoderProcess> m_decoder;
    QSize m_scale;
    qint64 m_duration = 0;
    int m_lastAvError = 0;
    bool m_mediaRefused = false;
};

} // namespace Zr

#endif
