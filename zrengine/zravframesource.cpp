#include "zravframesource.h"

#include "zrdecodertext.h"
#include "zrvideodecoderprocess.h"
#include "zrvideodecoderprotocol.h"

#include <QBuffer>

#include <limits>

namespace Zr {

namespace {

// The smallest frame that a reply can carry: a header and one pixel.
const qint64 smallestFrameReply = qint64(sizeof(VideoDecoderProtocol::Reply)) + 4;

// A decode stops a little past the end that the decoder reported: the
// container's duration and count are seldom exact. A tenth more, and a
// second or a second's frames at the common rate.
const qint64 endMarginMs = 1000;
const qint64 endMarginFrames = 25;

qint64 withMargin(qint64 reported, qint64 little)
{
    const qint64 margin = reported / 10 + little;
    return reported > std::numeric_limits<qint64>::max() - margin
        ? std::numeric_limits<qint64>::max()
        : reported + margin;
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
    }
    return QString::number(quint32(reply.type));
}

QString avFramesOverCount(int frames)
{
    return QStringLiteral("Video exceeds the limit of %1 frames!").arg(frames);
}

} // namespace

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
    m_frameCount = 0;
    m_lastAvError = 0;
    // Frames are read by seeking; a stream that cannot seek is no video
    // source, and is refused before it is read.
    if (device->isSequential())
        return notAVideoError();
    QString error = m_medium.copy(*device);
    if (error.isEmpty())
        error = _startDecoder();
    if (!error.isEmpty())
        m_medium.clear();
    return error;
}

QString ZrAvFrameSource::playToEnd(const FrameHandler& onFrame)
{
    int frames = 0;
    QString overBudget;
    bool cut = false;
    const QString error = _decode(
        0, true,
        [&](qint64, const QImage& frame) {
            if (++frames > m_limits.maxFrames)
                overBudget = avFramesOverCount(m_limits.maxFrames);
            else
                onFrame(frame);
            return overBudget.isEmpty();
        },
        cut);
    // Cut at the frame limit, for want of a reported end: there was more.
    if (error.isEmpty() && cut && frames >= m_limits.maxFrames)
        overBudget = avFramesOverCount(m_limits.maxFrames);
    return overBudget.isEmpty() ? error : overBudget;
}

QString ZrAvFrameSource::decode(qint64 from, const TimedFrameHandler& onFrame)
{
    bool cut = false;
    return _decode(from, false, onFrame, cut);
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

void ZrAvFrameSource::endDecoder()
{
    m_decoder.reset();
}

QString ZrAvFrameSource::_startDecoder()
{
    m_decoder.reset();
    auto decoder = std::make_unique<ZrVideoDecoderProcess>(m_limits.maxBytes,
                                                           m_limits.stallTimeoutMs);
    QString error = decoder->start(m_medium);
    VideoDecoderProtocol::Request request = {};
    request.type = VideoDecoderProtocol::RequestType::Open;
    request.maxFrames = m_limits.maxFrames;
    request.maxBytes = m_limits.maxBytes;
    if (error.isEmpty())
        error = decoder->send(request);
    VideoDecoderProtocol::Reply reply = {};
    if (error.isEmpty())
        error = decoder->receive(reply);
    if (!error.isEmpty())
        return error;
    m_decoder = std::move(decoder);
    switch (reply.type) {
    case VideoDecoderProtocol::ReplyType::Opened:
        error = reply.value >= 0 && reply.frameCount >= 0 && reply.payloadSize == 0
            ? QString()
            : m_decoder->refuse(QStringLiteral("its Opened reply is malformed"));
        break;
    case VideoDecoderProtocol::ReplyType::Frame:
    case VideoDecoderProtocol::ReplyType::Finished:
        error = m_decoder->refuse(
            QStringLiteral("it replied %1 to an Open request").arg(replyName(reply)));
        break;
    default:
        error = _failure(reply);
        break;
    }
    if (!error.isEmpty()) {
        m_decoder.reset();
        return error;
    }
    m_duration = reply.value;
    m_frameCount = reply.frameCount;
    return QString();
}

QString ZrAvFrameSource::_decode(qint64 from, bool keepsFrames, const TimedFrameHandler& onFrame,
                                 bool& cut)
{
    cut = false;
    if (m_medium.isEmpty())
        return notAVideoError();
    m_lastAvError = 0;
    if (!m_decoder || !m_decoder->isRunning()) {
        const QString error = _startDecoder();
        if (!error.isEmpty())
            return error;
    }
    VideoDecoderProtocol::Request request = {};
    request.type = VideoDecoderProtocol::RequestType::Decode;
    request.maxFrames = m_limits.maxFrames;
    request.maxBytes = m_limits.maxBytes;
    request.from = from;
    request.scaleWidth = m_scale.width();
    request.scaleHeight = m_scale.height();
    request.keepsFrames = keepsFrames ? 1 : 0;
    QString error = m_decoder->send(request);
    // The end, as the decoder reported it: past it no frame is wanted.
    const qint64 lastPosition = m_duration > 0
        ? withMargin(m_duration, endMarginMs)
        : std::numeric_limits<qint64>::max();
    const qint64 frameCap = _frameCap();
    // The budget, counted here whatever the decoder counts.
    qint64 keptBytes = 0;
    qint64 frames = 0;
    bool wanted = true;
    Drain drain;
    VideoDecoderProtocol::Reply reply = {};
    while (error.isEmpty() && (error = m_decoder->receive(reply)).isEmpty()) {
        if (reply.type == VideoDecoderProtocol::ReplyType::Opened)
            return m_decoder->refuse(QStringLiteral("it replied Opened to a Decode request"));
        if (reply.type != VideoDecoderProtocol::ReplyType::Frame)
            return _failure(reply);
        qint64 bytes = 0;
        error = _frameBytes(reply, bytes);
        if (error.isEmpty() && !wanted
            && (--drain.frames < 0 || (drain.bytes -= qint64(sizeof(reply)) + bytes) < 0))
            error = m_decoder->refuse(
                QStringLiteral("it went on sending frames after it was asked to stop"));
        if (error.isEmpty() && wanted && (reply.value > lastPosition || ++frames > frameCap)) {
            // Past the end it reported: the video ends here.
            cut = true;
            wanted = false;
            error = _stop(drain);
            // The frame's own pixels are still to be read.
            drain.bytes -= bytes;
        }
        if (error.isEmpty() && keepsFrames && wanted && bytes > m_limits.maxBytes - keptBytes)
            error = m_decoder->refuse(QStringLiteral("its frames went past the budget of %1 bytes")
                                          .arg(m_limits.maxBytes));
        if (!error.isEmpty())
            break;
        if (!wanted) {
            // Passed over: read, never kept.
            error = m_decoder->skipPayload(bytes);
            continue;
        }
        QImage image;
        error = _receiveFrame(reply, image);
        keptBytes += bytes;
        if (error.isEmpty() && !onFrame(reply.value, image)) {
            wanted = false;
            error = _stop(drain);
        }
    }
    return error;
}

QString ZrAvFrameSource::_stop(Drain& drain)
{
    VideoDecoderProtocol::Request stop = {};
    stop.type = VideoDecoderProtocol::RequestType::Stop;
    const QString error = m_decoder->send(stop);
    // It stops after the frame it is sending or making: what the channel
    // holds now, and one frame more, of any size the budget lets through;
    // counted in frames too, as many as those bytes can hold, and two.
    const qint64 pending = m_decoder->pendingBytes();
    drain.bytes = pending + qint64(sizeof(VideoDecoderProtocol::Reply)) + m_limits.maxBytes;
    drain.frames = pending / smallestFrameReply + 2;
    return error;
}

qint64 ZrAvFrameSource::_frameCap() const
{
    if (m_frameCount > 0)
        return withMargin(m_frameCount, endMarginFrames);
    // No video has more than a frame a millisecond.
    if (m_duration > 0)
        return withMargin(m_duration, endMarginMs);
    return m_limits.maxFrames;
}

QString ZrAvFrameSource::_failure(const VideoDecoderProtocol::Reply& reply)
{
    // Only a failure has a text: any other would be read as the next reply.
    if (reply.payloadSize != 0 && reply.type != VideoDecoderProtocol::ReplyType::Failed)
        return m_decoder->refuse(
            QStringLiteral("its %1 reply carries a text").arg(replyName(reply)));
    switch (reply.type) {
    case VideoDecoderProtocol::ReplyType::Finished:
        return QString();
    case VideoDecoderProtocol::ReplyType::NotAVideo:
        return notAVideoError();
    case VideoDecoderProtocol::ReplyType::OutOfMemory:
        return m_decoder->outOfMemoryError();
    case VideoDecoderProtocol::ReplyType::Failed: {
        if (reply.payloadSize > ZrDecoderText::maxBytes)
            return m_decoder->refuse(QStringLiteral("its error text is too long"));
        QByteArray text(int(reply.payloadSize), '\0');
        const QString error = m_decoder->receivePayload(text.data(), text.size());
        if (!error.isEmpty())
            return error;
        m_lastAvError = reply.avError;
        return ZrDecoderText::cleaned(text);
    }
    case VideoDecoderProtocol::ReplyType::Opened:
    case VideoDecoderProtocol::ReplyType::Frame:
        break;
    }
    return m_decoder->refuse(
        QStringLiteral("it sent a reply of an unknown type %1").arg(quint32(reply.type)));
}

QString ZrAvFrameSource::_frameBytes(const VideoDecoderProtocol::Reply& reply, qint64& bytes)
{
    // The decoder checked the size against the budget: a frame that is not
    // what was asked for comes from a decoder gone wrong. Two 31-bit
    // factors fit 62 bits; the product is checked before it is made bytes.
    const qint64 pixels = qint64(reply.width) * qint64(reply.height);
    const bool asked = (m_scale.width() <= 0 || m_scale.width() == reply.width)
        && (m_scale.height() <= 0 || m_scale.height() == reply.height);
    if (reply.width <= 0 || reply.height <= 0 || pixels > m_limits.maxBytes / 4 || !asked)
        return m_decoder->refuse(QStringLiteral("it sent a frame of %1x%2 pixels")
                                     .arg(QString::number(reply.width),
                                          QString::number(reply.height)));
    bytes = pixels * 4;
    if (qint64(reply.payloadSize) != bytes)
        return m_decoder->refuse(QStringLiteral("its frame has a wrong size"));
    return QString();
}

QString ZrAvFrameSource::_receiveFrame(const VideoDecoderProtocol::Reply& reply, QImage& image)
{
    image = QImage(reply.width, reply.height, QImage::Format_RGB32);
    if (image.isNull()) {
        m_decoder->refuse(QStringLiteral("no image for its frame"));
        return QStringLiteral("Couldn't allocate QImage instance!");
    }
    return m_decoder->receivePayload(reinterpret_cast<char*>(image.bits()), image.sizeInBytes());
}

} // namespace Zr
