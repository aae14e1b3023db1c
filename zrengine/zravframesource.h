#ifndef ZRAVFRAMESOURCE_H
#define ZRAVFRAMESOURCE_H

#include "zrengine_global.h"
#include "zrvideoframesource.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct SwsContext;

namespace Zr {

// Decodes a video with libavformat and libavcodec as fast as the decoder
// goes, and converts each frame to RGB with the clip's own colour matrix and
// range. Needs no event loop and no GL context.
class ZRENGINE_EXPORT ZrAvFrameSource : public ZrVideoFrameSource
{
public:
    // What one call of playToEnd may keep, and how long the decoder may go
    // without giving a frame, or opening and seeking may take. The byte limit
    // also bounds what libav may spend on the index and on each picture.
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
    // Reads from the device, which must stay open while the source uses it.
    QString openDevice(QIODevice* device);
    // Every frame from the start, within the limits.
    QString playToEnd(const FrameHandler& onFrame) override;
    // Frames from the position on, without the frame limit; each frame on
    // its own must fit the byte limit.
    QString decode(qint64 from, const TimedFrameHandler& onFrame);

    // Milliseconds, 0 when unknown.
    qint64 duration() const;
    // A dimension of 0 or below keeps the frame's own.
    void setScale(const QSize& scale);
    // The libav error code of the last failure, 0 when it was none of libav's.
    int lastAvError() const;

private:
    struct Pipeline;
    struct Run;

    QString _decode(qint64 from, bool keepsFrames, const TimedFrameHandler& onFrame);
    bool _declaresPictureOverLimit() const;
    bool _findStreamInfo();
    // The largest picture a decoder may allocate: one that fits the byte limit as RGB.
    qint64 _maxPixels() const;
    // False once the container has no more packets.
    bool _readPacket(Run& run);
    // Hands every frame the decoder has ready to the run's handler; false once
    // the decoder has no more to give or the run has stopped.
    bool _receiveFrames(Run& run);
    QString _checkBudget() const;
    QString _seek(qint64 from);
    QString _convert(const AVFrame* frame, QImage& image);
    qint64 _position(const AVFrame* frame) const;
    QSize _targetSize(const QSize& frameSize) const;
    QString _avError(const QString& what, int code);

    static int _read(void* opaque, unsigned char* buffer, int size);
    static int64_t _seekDevice(void* opaque, int64_t offset, int whence);
    static int _interrupted(void* opaque);

    const Limits m_limits;
    QBuffer m_buffer;
    QIODevice* m_device = nullptr;
    std::unique_ptr<Pipeline> m_pipeline;
    QSize m_scale;
    QDeadlineTimer m_deadline;
    bool m_decodedBefore = false;
    int m_lastAvError = 0;
};

} // namespace Zr

#endif
