#include "zravframesource.h"

#include "zrisosamplecount.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace Zr {

namespace {

const int ioBufferSize = 64 * 1024;
// What libav keeps for each sample that a container declares: its index
// entry and the tables behind it, rounded up.
const qint64 avIndexBytesPerSample = 64;
const qint64 avRgbBytesPerPixel = 4;

// The containers that texture videos come in. Playlists, manifests, scripts
// and session descriptions are none of them: they name other files or the
// network, and a video reads nothing but its own bytes.
const char* const avAllowedContainers = "avi,matroska,webm,mov,mp4,ogg,asf";

int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

// The deprecated full-range formats, as their plain twin and full range.
AVPixelFormat withoutFullRangeAlias(AVPixelFormat format, bool& fullRange)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: fullRange = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: fullRange = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: fullRange = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: fullRange = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: fullRange = true; return AV_PIX_FMT_YUV411P;
    default: return format;
    }
}

QString avFramesOverLimit(qint64 bytes)
{
    return QStringLiteral("Video frames exceed the limit of %1 bytes!").arg(bytes);
}

QString avFramesOverCount(int frames)
{
    return QStringLiteral("Video exceeds the limit of %1 frames!").arg(frames);
}

void quietLibav()
{
    // Damaged clips make the decoders talk; failures come back as results.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_FATAL);
        return true;
    }();
    Q_UNUSED(quiet);
}

} // namespace

struct ZrAvFrameSource::Pipeline
{
    struct ScalerKey
    {
        int width = 0, height = 0, format = -1, targetWidth = 0, targetHeight = 0;
        int colorspace = -1;
        bool fullRange = false;
        bool operator==(const ScalerKey& o) const
        {
            return width == o.width && height == o.height && format == o.format
                && targetWidth == o.targetWidth && targetHeight == o.targetHeight
                && colorspace == o.colorspace && fullRange == o.fullRange;
        }
    };

    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    SwsContext* scaler = nullptr;
    ScalerKey scalerKey;
    int stream = -1;

    ~Pipeline()
    {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

// One call of decode: where it starts, whom it feeds, how it went.
struct ZrAvFrameSource::Run
{
    qint64 from;
    const TimedFrameHandler& onFrame;
    // Kept frames count against the byte budget; passed-on ones each alone.
    bool keepsFrames;
    qint64 bytesLeft;
    int delivered = 0;
    int failure = 0;
    bool stopped = false;
    QString error{};
};

ZrAvFrameSource::ZrAvFrameSource() : ZrAvFrameSource(Limits()) {}

ZrAvFrameSource::ZrAvFrameSource(const Limits& limits) : m_limits(limits)
{
    quietLibav();
}

ZrAvFrameSource::~ZrAvFrameSource() = default;

QString ZrAvFrameSource::open(const QByteArray& bytes)
{
    m_pipeline.reset();
    m_buffer.close();
    m_buffer.setData(bytes);
    if (!m_buffer.open(QIODevice::ReadOnly))
        return QStringLiteral("Couldn't open buffer! %1").arg(m_buffer.errorString());
    return openDevice(&m_buffer);
}

QString ZrAvFrameSource::openDevice(QIODevice* device)
{
    m_pipeline.reset();
    m_device = device;
    m_decodedBefore = false;
    m_lastAvError = 0;
    // Frames are read by seeking; a stream that cannot seek is no video
    // source, and is refused before libav reads and indexes it.
    if (device->isSequential())
        return notAVideoError();
    // Before libav reads the header, which builds an index of every sample.
    const qint64 samples = ZrIsoSampleCount::declared(*device);
    if (samples > m_limits.maxBytes / avIndexBytesPerSample)
        return QStringLiteral("Video declares %1 samples, more than the limit of %2 bytes allows!")
            .arg(QString::number(samples), QString::number(m_limits.maxBytes));
    m_pipeline = std::make_unique<Pipeline>();
    Pipeline& p = *m_pipeline;
    auto* ioBuffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
    p.format = avformat_alloc_context();
    if (ioBuffer)
        p.io = avio_alloc_context(ioBuffer, ioBufferSize, 0, this, &ZrAvFrameSource::_read,
                                  nullptr, &ZrAvFrameSource::_seekDevice);
    if (!p.io)
        av_free(ioBuffer);
    if (!p.io || !p.format || !p.frame || !p.packet
        || av_opt_set(p.format, "format_whitelist", avAllowedContainers, 0) < 0
        || av_opt_set(p.format, "protocol_whitelist", "", 0) < 0) {
        m_pipeline.reset();
        return QStringLiteral("Couldn't allocate video decoder!");
    }
    p.io->seekable = AVIO_SEEKABLE_NORMAL;
    p.format->pb = p.io;
    p.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    p.format->io_open = refuseNestedOpen;
    p.format->interrupt_callback = {&ZrAvFrameSource::_interrupted, this};
    m_deadline.setRemainingTime(m_limits.stallTimeoutMs);
    // On failure the format context is freed and set to none.
    if (avformat_open_input(&p.format, nullptr, nullptr, nullptr) < 0) {
        m_pipeline.reset();
        return notAVideoError();
    }
    // Pictures the header declares too large for the budget are refused
    // here: libav would forget their size once its decoders refuse them.
    if (_declaresPictureOverLimit()) {
        m_pipeline.reset();
        return avFramesOverLimit(m_limits.maxBytes);
    }
    if (!_findStreamInfo()) {
        m_pipeline.reset();
        return notAVideoError();
    }
    p.stream = av_find_best_stream(p.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodecParameters* parameters =
        p.stream >= 0 ? p.format->streams[p.stream]->codecpar : nullptr;
    if (!parameters || parameters->width <= 0 || parameters->height <= 0) {
        m_pipeline.reset();
        return notAVideoError();
    }
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    if (!decoder) {
        const QString codec = QString::fromLatin1(avcodec_get_name(parameters->codec_id));
        m_pipeline.reset();
        return QStringLiteral("No decoder for the video codec '%1'!").arg(codec);
    }
    p.codec = avcodec_alloc_context3(decoder);
    int result = p.codec ? avcodec_parameters_to_context(p.codec, parameters) : AVERROR(ENOMEM);
    if (result >= 0) {
        p.codec->pkt_timebase = p.format->streams[p.stream]->time_base;
        p.codec->max_pixels = _maxPixels();
        result = avcodec_open2(p.codec, decoder, nullptr);
    }
    if (result < 0) {
        const QString error = _avError(QStringLiteral("Couldn't open the video decoder!"), result);
        m_pipeline.reset();
        return error;
    }
    return QString();
}

QString ZrAvFrameSource::playToEnd(const FrameHandler& onFrame)
{
    if (!m_pipeline)
        return notAVideoError();
    QString error = _checkBudget();
    if (!error.isEmpty())
        return error;
    int frames = 0;
    QString overBudget;
    error = _decode(0, true, [&](qint64, const QImage& frame) {
        if (++frames > m_limits.maxFrames)
            overBudget = avFramesOverCount(m_limits.maxFrames);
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

QString ZrAvFrameSource::_decode(qint64 from, bool keepsFrames, const TimedFrameHandler& onFrame)
{
    if (!m_pipeline)
        return notAVideoError();
    m_lastAvError = 0;
    if (m_decodedBefore || from > 0) {
        const QString error = _seek(from);
        if (!error.isEmpty())
            return error;
    }
    m_decodedBefore = true;
    m_deadline.setRemainingTime(m_limits.stallTimeoutMs);
    Run run{from, onFrame, keepsFrames, m_limits.maxBytes};
    bool reading = true;
    bool decoding = true;
    while ((reading || decoding) && !run.stopped && !m_deadline.hasExpired()) {
        if (reading)
            reading = _readPacket(run);
        if (!run.stopped)
            decoding = _receiveFrames(run);
    }
    if (run.stopped)
        return run.error;
    if (m_deadline.hasExpired())
        return QStringLiteral("Video decoding gave no frame within %1 ms!")
            .arg(m_limits.stallTimeoutMs);
    // A damaged clip keeps the frames that decoded before the damage.
    if (run.delivered == 0 && run.failure < 0)
        return _avError(QStringLiteral("Couldn't decode video!"), run.failure);
    return QString();
}

bool ZrAvFrameSource::_findStreamInfo()
{
    // The decoders that look for the stream parameters allocate no picture
    // larger than the budget either.
    AVFormatContext* format = m_pipeline->format;
    std::vector<AVDictionary*> options(format->nb_streams, nullptr);
    for (AVDictionary*& streamOptions : options)
        av_dict_set_int(&streamOptions, "max_pixels", _maxPixels(), 0);
    const int result = avformat_find_stream_info(format, options.data());
    for (AVDictionary*& streamOptions : options)
        av_dict_free(&streamOptions);
    return result >= 0;
}

bool ZrAvFrameSource::_declaresPictureOverLimit() const
{
    const AVFormatContext* format = m_pipeline->format;
    for (unsigned int i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* parameters = format->streams[i]->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO
            && qint64(parameters->width) * parameters->height > _maxPixels())
            return true;
    }
    return false;
}

qint64 ZrAvFrameSource::_maxPixels() const
{
    return qMin<qint64>(m_limits.maxBytes / avRgbBytesPerPixel, std::numeric_limits<int>::max());
}

bool ZrAvFrameSource::_readPacket(Run& run)
{
    Pipeline& p = *m_pipeline;
    const int read = av_read_frame(p.format, p.packet);
    if (read < 0) {
        if (read != AVERROR_EOF)
            run.failure = read;
        // Lets the decoder hand out the frames it still holds.
        avcodec_send_packet(p.codec, nullptr);
        return false;
    }
    if (p.packet->stream_index == p.stream) {
        int sent = avcodec_send_packet(p.codec, p.packet);
        if (sent == AVERROR(EAGAIN) && _receiveFrames(run) && !run.stopped)
            sent = avcodec_send_packet(p.codec, p.packet);
        if (sent < 0 && sent != AVERROR(EAGAIN))
            run.failure = sent;
    }
    av_packet_unref(p.packet);
    return true;
}

bool ZrAvFrameSource::_receiveFrames(Run& run)
{
    Pipeline& p = *m_pipeline;
    for (;;) {
        const int received = avcodec_receive_frame(p.codec, p.frame);
        if (received == AVERROR(EAGAIN))
            return true;
        if (received < 0) {
            if (received != AVERROR_EOF)
                run.failure = received;
            return false;
        }
        const qint64 position = _position(p.frame);
        if (position >= 0 && position < run.from) {
            av_frame_unref(p.frame);
            continue;
        }
        const QSize target = _targetSize(QSize(p.frame->width, p.frame->height));
        QImage image;
        if (qint64(target.width()) * target.height() * avRgbBytesPerPixel > run.bytesLeft)
            run.error = avFramesOverLimit(m_limits.maxBytes);
        else
            run.error = _convert(p.frame, image);
        av_frame_unref(p.frame);
        if (!run.error.isEmpty() || !run.onFrame(position, image)) {
            run.stopped = true;
            return false;
        }
        ++run.delivered;
        if (run.keepsFrames)
            run.bytesLeft -= image.sizeInBytes();
        m_deadline.setRemainingTime(m_limits.stallTimeoutMs);
    }
}

qint64 ZrAvFrameSource::duration() const
{
    if (!m_pipeline)
        return 0;
    const Pipeline& p = *m_pipeline;
    if (p.format->duration != AV_NOPTS_VALUE && p.format->duration > 0)
        return av_rescale(p.format->duration, 1000, AV_TIME_BASE);
    const AVStream* stream = p.format->streams[p.stream];
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
    return 0;
}

void ZrAvFrameSource::setScale(const QSize& scale)
{
    m_scale = scale;
}

int ZrAvFrameSource::lastAvError() const
{
    return m_lastAvError;
}

QString ZrAvFrameSource::_checkBudget() const
{
    const Pipeline& p = *m_pipeline;
    const AVStream* stream = p.format->streams[p.stream];
    const QSize size = _targetSize(QSize(stream->codecpar->width, stream->codecpar->height));
    const qint64 frameBytes = qint64(size.width()) * size.height() * avRgbBytesPerPixel;
    double frames = double(stream->nb_frames);
    const AVRational rate = stream->avg_frame_rate;
    if (frames <= 0 && rate.num > 0 && rate.den > 0)
        frames = std::floor(double(duration()) / 1000.0 * av_q2d(rate));
    if (frames > m_limits.maxFrames)
        return avFramesOverCount(m_limits.maxFrames);
    if (frameBytes > m_limits.maxBytes || frames * double(frameBytes) > double(m_limits.maxBytes))
        return avFramesOverLimit(m_limits.maxBytes);
    return QString();
}

QString ZrAvFrameSource::_seek(qint64 from)
{
    Pipeline& p = *m_pipeline;
    const AVStream* stream = p.format->streams[p.stream];
    int64_t target = av_rescale_q(from, AVRational{1, 1000}, stream->time_base);
    if (stream->start_time != AV_NOPTS_VALUE)
        target += stream->start_time;
    m_deadline.setRemainingTime(m_limits.stallTimeoutMs);
    int result = av_seek_frame(p.format, p.stream, target, AVSEEK_FLAG_BACKWARD);
    // Some containers seek by bytes only: back to the start, frames before
    // the position are then skipped.
    if (result < 0 && !m_deadline.hasExpired())
        result = avformat_seek_file(p.format, -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE);
    if (result < 0 && m_deadline.hasExpired())
        return QStringLiteral("Seeking in video took longer than %1 ms!")
            .arg(m_limits.stallTimeoutMs);
    if (result < 0)
        return _avError(QStringLiteral("Couldn't seek in video!"), result);
    avcodec_flush_buffers(p.codec);
    return QString();
}

QString ZrAvFrameSource::_convert(const AVFrame* frame, QImage& image)
{
    Pipeline& p = *m_pipeline;
    const QSize target = _targetSize(QSize(frame->width, frame->height));
    Pipeline::ScalerKey key;
    key.width = frame->width;
    key.height = frame->height;
    key.fullRange = frame->color_range == AVCOL_RANGE_JPEG;
    key.format = withoutFullRangeAlias(AVPixelFormat(frame->format), key.fullRange);
    key.targetWidth = target.width();
    key.targetHeight = target.height();
    key.colorspace = frame->colorspace != AVCOL_SPC_UNSPECIFIED ? frame->colorspace
                                                                : p.codec->colorspace;
    if (!p.scaler || !(key == p.scalerKey)) {
        sws_freeContext(p.scaler);
        p.scaler = sws_getContext(key.width, key.height, AVPixelFormat(key.format),
                                  key.targetWidth, key.targetHeight, AV_PIX_FMT_RGB32,
                                  SWS_BICUBIC,
                                  nullptr, nullptr, nullptr);
        p.scalerKey = key;
        if (!p.scaler)
            return QStringLiteral("Couldn't convert video frame of %1x%2 pixels in format '%3'!")
                .arg(QString::number(key.width), QString::number(key.height),
                     QString::fromLatin1(av_get_pix_fmt_name(AVPixelFormat(frame->format))));
        // Colours as the clip was made: its matrix and range, into full-range RGB.
        sws_setColorspaceDetails(p.scaler, sws_getCoefficients(key.colorspace), key.fullRange,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }
    image = QImage(target, QImage::Format_RGB32);
    if (image.isNull())
        return QStringLiteral("Couldn't allocate QImage instance!");
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(p.scaler, frame->data, frame->linesize, 0, frame->height, planes, strides)
        != target.height()) {
        image = QImage();
        return QStringLiteral("Couldn't convert video frame of %1x%2 pixels!")
            .arg(QString::number(key.width), QString::number(key.height));
    }
    return QString();
}

qint64 ZrAvFrameSource::_position(const AVFrame* frame) const
{
    const AVStream* stream = m_pipeline->format->streams[m_pipeline->stream];
    int64_t time = frame->best_effort_timestamp;
    if (time == AV_NOPTS_VALUE)
        return -1;
    if (stream->start_time != AV_NOPTS_VALUE)
        time -= stream->start_time;
    return av_rescale_q(time, stream->time_base, AVRational{1, 1000});
}

QSize ZrAvFrameSource::_targetSize(const QSize& frameSize) const
{
    return QSize(m_scale.width() > 0 ? m_scale.width() : frameSize.width(),
                 m_scale.height() > 0 ? m_scale.height() : frameSize.height());
}

QString ZrAvFrameSource::_avError(const QString& what, int code)
{
    m_lastAvError = code;
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return QStringLiteral("%1 %2").arg(what, QString::fromLocal8Bit(text));
}

int ZrAvFrameSource::_read(void* opaque, unsigned char* buffer, int size)
{
    auto* source = static_cast<ZrAvFrameSource*>(opaque);
    // Every long libav call reads: past the stall bound it reads no more.
    if (source->m_deadline.hasExpired())
        return AVERROR_EXIT;
    const qint64 read = source->m_device->read(reinterpret_cast<char*>(buffer), size);
    if (read < 0)
        return AVERROR(EIO);
    return read == 0 ? AVERROR_EOF : int(read);
}

int64_t ZrAvFrameSource::_seekDevice(void* opaque, int64_t offset, int whence)
{
    auto* source = static_cast<ZrAvFrameSource*>(opaque);
    if (source->m_deadline.hasExpired())
        return AVERROR_EXIT;
    QIODevice* device = source->m_device;
    if (whence & AVSEEK_SIZE)
        return device->size();
    qint64 position = offset;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: break;
    case SEEK_CUR: position += device->pos(); break;
    case SEEK_END: position += device->size(); break;
    default: return AVERROR(EINVAL);
    }
    if (position < 0 || !device->seek(position))
        return AVERROR(EIO);
    return position;
}

int ZrAvFrameSource::_interrupted(void* opaque)
{
    return static_cast<ZrAvFrameSource*>(opaque)->m_deadline.hasExpired() ? 1 : 0;
}

} // namespace Zr
