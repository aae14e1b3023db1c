#include "zravframesource.h"

#include "zrdecodertext.h"
#include "zrprocessend.h"
#include "zrvideodecoderprocess.h"
#include "zrvideodecoderprotocol.h"

#include <QBuffer>

#include <limits>

namespace Zr {

namespace {

// The smallest reply: a header alone.
const qint64 smallestReply = qint64(sizeof(VideoDecoderProtocol::Reply));

// On the way to a position a decoder passes over the frames from the key
// frame before it, as many as the clip has up to the furthest position
// passed: no video has more than 100 frames a millisecond, and a few more
// allow for timestamps that repeat.
const qint64 passedOverPerMs = 100;
const qint64 passOverSlackFrames = 25;

qint64 maxPassedOver(qint64 furthest)
{
    const qint64 reached = qBound<qint64>(
        0, furthest,
        (std::numeric_limits<qint64>::max() - passOverSlackFrames) / passedOverPerMs - 1);
    return (reached + 1) * passedOverPerMs + passOverSlackFrames;
}

QString replyName(const VideoDecoderProtocol::Reply& reply)
{
    switch (reply.type) {
    case VideoDecoderProtocol::ReplyType::Opened: return QStringLiteral("Opened");
    case VideoDecoderProtocol::ReplyType::Frame: return QStringLiteral("Frame");
    case VideoDecoderProtocol::ReplyType::Finished: return QStringLiteral("Finished");
    case VideoDecoderProtocol::ReplyType::NotAVideo: return QStringLiteral("NotAVideo");
    case VideoDecoderProtocol::ReplyType::Failed: return QStringLiteral("Failed");
    case VideoDecoderProtocol::ReplyType::OutOfMemory: return QStringLiteral("OutOfMemory");
    case VideoDecoderProtocol::ReplyType::PassedOver: return QStringLiteral("PassedOver");
    }
    return QString::number(quint32(reply.type));
}

ZrError avFramesOverCount(int frames)
{
    return ZrError(QStringLiteral("Video exceeds the limit of %1 frames!").arg(frames));
}

ZrError notAVideo()
{
    return ZrError(ZrVideoFrameSource::notAVideoError());
}

} // namespace

// One decode: what was asked, and what came, counted here whatever the
// decoder counts.
struct ZrAvFrameSource::Run
{
    Run(qint64 start, qint64 end, bool keeps, const TimedFrameHandler& handler)
        : from(start), to(end), keepsFrames(keeps), onFrame(handler)
    {
    }

    const qint64 from;
    // Above 0, a frame past it ends the decode.
    const qint64 to;
    const bool keepsFrames;
    const TimedFrameHandler& onFrame;
    qint64 frames = 0;
    qint64 keptBytes = 0;
    qint64 passedOver = 0;
    qint64 furthestPassed = 0;
    // Cleared once the decoder is asked to stop; what it may still send
    // then, in bytes and in replies.
    bool wanted = true;
    qint64 drainBytes = 0;
    qint64 drainReplies = 0;
    // Why the decode fails, whatever came after the stop.
    ZrError overLimit;
};

ZrAvFrameSource::ZrAvFrameSource() : ZrAvFrameSource(Limits()) {}

ZrAvFrameSource::ZrAvFrameSource(const Limits& limits) : m_limits(limits) {}

ZrAvFrameSource::~ZrAvFrameSource() = default;

QString ZrAvFrameSource::open(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QStringLiteral("Couldn't open buffer! %1").arg(buffer.errorString());
    return openDevice(&buffer);
}

QString ZrAvFrameSource::openDevice(QIODevice* device)
{
    m_decoder.reset();
    m_medium.clear();
    m_duration = 0;
    m_lastAvError = 0;
    m_mediaRefused = false;
    // Frames are read by seeking; a stream that cannot seek is no video
    // source, and is refused before it is read.
    if (device->isSequential()) {
        m_mediaRefused = true;
        return QStringLiteral("The media is a stream that cannot seek (a FIFO, a pipe, a socket "
                              "or a device)!");
    }
    ZrError error = m_medium.copy(*device);
    if (!error.isError())
        error = _startDecoder();
    if (error.isError())
        m_medium.clear();
    return error.message();
}

QString ZrAvFrameSource::playToEnd(const FrameHandler& onFrame)
{
    const TimedFrameHandler keep = [&onFrame](qint64, const QImage& frame) {
        onFrame(frame);
        return true;
    };
    Run run(0, 0, true, keep);
    return _decode(run).message();
}

QString ZrAvFrameSource::decode(qint64 from, const TimedFrameHandler& onFrame, qint64 to)
{
    Run run(from, to, false, onFrame);
    return _decode(run).message();
}

qint64 ZrAvFrameSource::duration() const
{
    return m_duration;
}

void ZrAvFrameSource::setScale(const QSize& scale)
{
    m_scale = scale;
}

int ZrAvFrameSource::lastAvError() const
{
    return m_lastAvError;
}

bool ZrAvFrameSource::mediaRefused() const
{
    return m_mediaRefused;
}

void ZrAvFrameSource::endDecoder()
{
    m_decoder.reset();
}

ZrError ZrAvFrameSource::_startDecoder()
{
    m_decoder.reset();
    auto decoder = std::make_unique<ZrVideoDecoderProcess>(m_limits.maxBytes,
                                                           m_limits.stallTimeoutMs);
    ZrError error = decoder->start(m_medium);
    VideoDecoderProtocol::Request request = {};
    request.type = VideoDecoderProtocol::RequestType::Open;
    request.maxBytes = m_limits.maxBytes;
    if (!error.isError())
        error = decoder->send(request);
    VideoDecoderProtocol::Reply reply = {};
    if (!error.isError())
        error = decoder->receive(reply);
    if (error.isError())
        return error;
    m_decoder = std::move(decoder);
    switch (reply.type) {
    case VideoDecoderProtocol::ReplyType::Opened:
        error = reply.value >= 0 && reply.payloadSize == 0 && _fitsBudget(reply)
            ? ZrError()
            : m_decoder->refuse(QStringLiteral("its Opened reply is malformed"));
        break;
    case VideoDecoderProtocol::ReplyType::Frame:
    case VideoDecoderProtocol::ReplyType::Finished:
    case VideoDecoderProtocol::ReplyType::PassedOver:
        error = m_decoder->refuse(
            QStringLiteral("it replied %1 to an Open request").arg(replyName(reply)));
        break;
    default:
        error = _failure(reply);
        break;
    }
    if (error.isError()) {
        m_decoder.reset();
        return error;
    }
    m_duration = reply.value;
    m_decoder->setPicturePixels(qint64(reply.width) * reply.height);
    return ZrError();
}

ZrError ZrAvFrameSource::_decode(Run& run)
{
    const ZrProcessEnd::Work work;
    m_lastAvError = 0;
    m_mediaRefused = m_medium.isEmpty();
    if (m_mediaRefused)
        return notAVideo();
    if (!m_decoder || !m_decoder->isRunning()) {
        ZrError error = _startDecoder();
        if (error.isError())
            return error;
    }
    VideoDecoderProtocol::Request request = {};
    request.type = VideoDecoderProtocol::RequestType::Decode;
    request.maxBytes = m_limits.maxBytes;
    request.from = run.from;
    request.scaleWidth = m_scale.width();
    request.scaleHeight = m_scale.height();
    request.keepsFrames = run.keepsFrames ? 1 : 0;
    ZrError error = m_decoder->send(request);
    bool ended = false;
    while (!error.isError() && !ended) {
        error = _receiveReply(run, ended);
        ZrProcessEnd::holdIfOutlived();
    }
    return run.overLimit.isError() ? run.overLimit : error;
}

ZrError ZrAvFrameSource::_receiveReply(Run& run, bool& ended)
{
    VideoDecoderProtocol::Reply reply = {};
    ZrError error = m_decoder->receive(reply);
    if (error.isError())
        return error;
    switch (reply.type) {
    case VideoDecoderProtocol::ReplyType::Frame:
        return _takeFrame(reply, run);
    case VideoDecoderProtocol::ReplyType::PassedOver:
        return _passOver(reply, run);
    case VideoDecoderProtocol::ReplyType::Opened:
        return m_decoder->refuse(QStringLiteral("it replied Opened to a Decode request"));
    default:
        break;
    }
    ended = true;
    return _failure(reply);
}

ZrError ZrAvFrameSource::_takeFrame(const VideoDecoderProtocol::Reply& reply, Run& run)
{
    qint64 bytes = 0;
    ZrError error = _frameBytes(reply, bytes);
    if (error.isError())
        return error;
    if (!run.wanted) {
        error = _drain(run, qint64(sizeof(reply)) + bytes);
    } else {
        const bool pastEnd = run.to > 0 && reply.value > run.to;
        // Every frame up to the limit is delivered; one more fails the
        // decode, never ends it as if the video ended there.
        if (!pastEnd && ++run.frames > m_limits.maxFrames)
            run.overLimit = avFramesOverCount(m_limits.maxFrames);
        if (pastEnd || run.overLimit.isError()) {
            error = _stop(run);
            // The frame's own pixels are still to be read.
            run.drainBytes -= bytes;
        } else if (run.keepsFrames && bytes > m_limits.maxBytes - run.keptBytes) {
            error = m_decoder->refuse(QStringLiteral("its frames went past the budget of %1 bytes")
                                          .arg(m_limits.maxBytes));
        }
    }
    if (error.isError())
        return error;
    // Not wanted: read, never kept.
    if (!run.wanted)
        return m_decoder->skipPayload(bytes);
    QImage image;
    error = _receiveFrame(reply, image);
    if (run.keepsFrames)
        run.keptBytes += bytes;
    if (!error.isError() && !run.onFrame(reply.value, image))
        error = _stop(run);
    return error;
}

ZrError ZrAvFrameSource::_passOver(const VideoDecoderProtocol::Reply& reply, Run& run)
{
    if (reply.payloadSize != 0)
        return m_decoder->refuse(QStringLiteral("its PassedOver reply carries a text"));
    if (!run.wanted)
        return _drain(run, qint64(sizeof(reply)));
    if (reply.value < 0 || reply.value >= run.from)
        return m_decoder->refuse(
            QStringLiteral("it passed over a frame at %1 ms of a decode from %2 ms")
                .arg(QString::number(reply.value), QString::number(run.from)));
    run.furthestPassed = qMax(run.furthestPassed, reply.value);
    if (++run.passedOver > maxPassedOver(run.furthestPassed))
        return m_decoder->refuse(
            QStringLiteral("it passed over more than %1 frames on the way to %2 ms")
                .arg(QString::number(maxPassedOver(run.furthestPassed)),
                     QString::number(run.from)));
    return ZrError();
}

ZrError ZrAvFrameSource::_stop(Run& run)
{
    run.wanted = false;
    VideoDecoderProtocol::Request stop = {};
    stop.type = VideoDecoderProtocol::RequestType::Stop;
    ZrError error = m_decoder->send(stop);
    // It stops after the reply it is sending or making: what the channel
    // holds now, and one frame more, of any size the budget lets through;
    // counted in replies too, as many as those bytes can hold, and two.
    const qint64 pending = m_decoder->pendingBytes();
    run.drainBytes = pending + qint64(sizeof(VideoDecoderProtocol::Reply)) + m_limits.maxBytes;
    run.drainReplies = pending / smallestReply + 2;
    return error;
}

ZrError ZrAvFrameSource::_drain(Run& run, qint64 replyBytes)
{
    run.drainBytes -= replyBytes;
    if (--run.drainReplies < 0 || run.drainBytes < 0)
        return m_decoder->refuse(
            QStringLiteral("it went on sending frames after it was asked to stop"));
    return ZrError();
}

ZrError ZrAvFrameSource::_failure(const VideoDecoderProtocol::Reply& reply)
{
    // Only a failure has a text: any other would be read as the next reply.
    if (reply.payloadSize != 0 && reply.type != VideoDecoderProtocol::ReplyType::Failed)
        return m_decoder->refuse(
            QStringLiteral("its %1 reply carries a text").arg(replyName(reply)));
    switch (reply.type) {
    case VideoDecoderProtocol::ReplyType::Finished:
        return ZrError();
    case VideoDecoderProtocol::ReplyType::NotAVideo:
        m_mediaRefused = true;
        return notAVideo();
    case VideoDecoderProtocol::ReplyType::OutOfMemory:
        m_mediaRefused = true;
        return m_decoder->outOfMemoryError();
    case VideoDecoderProtocol::ReplyType::Failed: {
        if (reply.payloadSize > ZrDecoderText::maxBytes)
            return m_decoder->refuse(QStringLiteral("its error text is too long"));
        QByteArray text(int(reply.payloadSize), '\0');
        ZrError error = m_decoder->receivePayload(text.data(), text.size());
        if (error.isError())
            return error;
        m_lastAvError = reply.avError;
        m_mediaRefused = true;
        return ZrError::fromAv(reply.avError, ZrDecoderText::cleaned(text));
    }
    case VideoDecoderProtocol::ReplyType::Opened:
    case VideoDecoderProtocol::ReplyType::Frame:
    case VideoDecoderProtocol::ReplyType::PassedOver:
        break;
    }
    return m_decoder->refuse(
        QStringLiteral("it sent a reply of an unknown type %1").arg(quint32(reply.type)));
}

ZrError ZrAvFrameSource::_frameBytes(const VideoDecoderProtocol::Reply& reply, qint64& bytes)
{
    // The decoder checked the size against the budget: a frame that is not
    // what was asked for comes from a decoder gone wrong. The product is
    // checked before it is made bytes.
    const qint64 pixels = qint64(reply.width) * qint64(reply.height);
    const bool asked = (m_scale.width() <= 0 || m_scale.width() == reply.width)
        && (m_scale.height() <= 0 || m_scale.height() == reply.height);
    if (reply.width <= 0 || reply.height <= 0 || !_fitsBudget(reply) || !asked)
        return m_decoder->refuse(QStringLiteral("it sent a frame of %1x%2 pixels")
                                     .arg(QString::number(reply.width),
                                          QString::number(reply.height)));
    bytes = pixels * 4;
    if (qint64(reply.payloadSize) != bytes)
        return m_decoder->refuse(QStringLiteral("its frame has a wrong size"));
    m_decoder->setPicturePixels(pixels);
    return ZrError();
}

bool ZrAvFrameSource::_fitsBudget(const VideoDecoderProtocol::Reply& reply) const
{
    // Two 31-bit factors fit 62 bits.
    return reply.width >= 0 && reply.height >= 0
        && qint64(reply.width) * qint64(reply.height) <= m_limits.maxBytes / 4;
}

ZrError ZrAvFrameSource::_receiveFrame(const VideoDecoderProtocol::Reply& reply, QImage& image)
{
    image = QImage(reply.width, reply.height, QImage::Format_RGB32);
    if (image.isNull()) {
        m_decoder->refuse(QStringLiteral("no image for its frame"));
        return ZrError(QStringLiteral("Couldn't allocate QImage instance!"),
                       ZrError::Kind::Shortage);
    }
    return m_decoder->receivePayload(reinterpret_cast<char*>(image.bits()), image.sizeInBytes());
}

} // namespace Zr
