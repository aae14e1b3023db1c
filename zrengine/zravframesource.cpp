#include "zravframesource.h"

#include "zrvideodecoderprocess.h"
#include "zrvideodecoderprotocol.h"

#include <QBuffer>

namespace Zr {

namespace {
namespace ZR_FILE_ID {

const int maxTextBytes = 4096;

QString avFramesOverCount(int frames)
{
    return QStringLiteral("Video exceeds the limit of %1 frames!").arg(frames);
}

} // namespace ZR_FILE_ID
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
    const QString error = _decode(0, true, [&](qint64, const QImage& frame) {
        if (++frames > m_limits.maxFrames)
            overBudget = ZR_FILE_ID::avFramesOverCount(m_limits.maxFrames);
        else
            onFrame(frame);
        return overBudget.isEmpty();
    });
    return overBudget.isEmpty() ? error : overBudget;
}

QString ZrAvFrameSource::decode(qint64 from, const TimedFrameHandler& onFrame)
{
    return _decode(from, false, onFrame);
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
    error = reply.type == VideoDecoderProtocol::ReplyType::Opened ? QString() : _failure(reply);
    if (!error.isEmpty())
        m_decoder.reset();
    else
        m_duration = reply.value;
    return error;
}

QString ZrAvFrameSource::_decode(qint64 from, bool keepsFrames, const TimedFrameHandler& onFrame)
{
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
    VideoDecoderProtocol::Reply reply = {};
    bool wanted = true;
    while (error.isEmpty() && (error = m_decoder->receive(reply)).isEmpty()) {
        if (reply.type != VideoDecoderProtocol::ReplyType::Frame)
            return _failure(reply);
        QImage image;
        error = qint64(reply.payloadSize) == qint64(reply.width) * reply.height * 4
            ? _receiveFrame(reply.width, reply.height, image)
            : m_decoder->refuse(QStringLiteral("its frame has a wrong size"));
        // The frames sent before the decoder saw the stop are passed over.
        if (error.isEmpty() && wanted && !onFrame(reply.value, image)) {
            wanted = false;
            VideoDecoderProtocol::Request stop = {};
            stop.type = VideoDecoderProtocol::RequestType::Stop;
            error = m_decoder->send(stop);
        }
    }
    return error;
}

QString ZrAvFrameSource::_failure(const VideoDecoderProtocol::Reply& reply)
{
    switch (reply.type) {
    case VideoDecoderProtocol::ReplyType::Opened:
    case VideoDecoderProtocol::ReplyType::Finished:
        return QString();
    case VideoDecoderProtocol::ReplyType::NotAVideo:
        return notAVideoError();
    case VideoDecoderProtocol::ReplyType::OutOfMemory:
        return m_decoder->outOfMemoryError();
    case VideoDecoderProtocol::ReplyType::Failed: {
        if (reply.payloadSize > ZR_FILE_ID::maxTextBytes)
            return m_decoder->refuse(QStringLiteral("its error text is too long"));
        QByteArray text(int(reply.payloadSize), '\0');
        const QString error = m_decoder->receivePayload(text.data(), text.size());
        if (!error.isEmpty())
            return error;
        m_lastAvError = reply.avError;
        return QString::fromUtf8(text);
    }
    case VideoDecoderProtocol::ReplyType::Frame:
        break;
    }
    return m_decoder->refuse(QStringLiteral("it sent a reply of an unknown type"));
}

QString ZrAvFrameSource::_receiveFrame(int width, int height, QImage& image)
{
    // The decoder checked the size against the budget: a frame that is not
    // what was asked for comes from a decoder gone wrong.
    const qint64 bytes = qint64(width) * height * 4;
    const bool asked = (m_scale.width() <= 0 || m_scale.width() == width)
        && (m_scale.height() <= 0 || m_scale.height() == height);
    if (width <= 0 || height <= 0 || bytes > m_limits.maxBytes || !asked)
        return m_decoder->refuse(QStringLiteral("it sent a frame of %1x%2 pixels")
                                     .arg(QString::number(width), QString::number(height)));
    image = QImage(width, height, QImage::Format_RGB32);
    if (image.isNull()) {
        m_decoder->refuse(QStringLiteral("no image for its frame"));
        return QStringLiteral("Couldn't allocate QImage instance!");
    }
    return m_decoder->receivePayload(reinterpret_cast<char*>(image.bits()), bytes);
}

} // namespace Zr
