#include "zravdecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace Zr {

using VideoDecoderProtocol::ReplyType;

namespace {

const int ioBufferSize = 64 * 1024;
const std::int64_t rgbBytesPerPixel = 4;

// The containers that texture videos come in. Playlists, manifests, scripts
// and session descriptions are none of them: they name other files or the
// network, and a video reads nothing but its own bytes.
const char* const allowedContainers = "avi,matroska,webm,mov,mp4,ogg,asf";
// The codecs those containers mostly hold.
const AVCodecID preparedCodecs[] = {
    AV_CODEC_ID_MJPEG, AV_CODEC_ID_H264,   AV_CODEC_ID_HEVC,  AV_CODEC_ID_VP8,
    AV_CODEC_ID_VP9,   AV_CODEC_ID_THEORA, AV_CODEC_ID_MPEG4, AV_CODEC_ID_WMV2,
    AV_CODEC_ID_WMV3,  AV_CODEC_ID_VC1,    AV_CODEC_ID_AV1,   AV_CODEC_ID_MPEG2VIDEO,
};

// How each allowed container begins, as its demuxer is sure of it: RIFF
// AVI, an EBML header, an MP4 or QuickTime file type (not a JPEG 2000 or
// XL one), an Ogg page, an ASF header. libav would otherwise ask each of
// its hundreds of demuxers about the bytes, music players among them,
// which is most of what opening a short clip costs. Other beginnings are
// probed as before.
const AVInputFormat* knownContainer(const unsigned char (&head)[16])
{
    static const unsigned char asfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    const auto at = [&head](std::size_t offset, const char* bytes, std::size_t size) {
        return std::memcmp(head + offset, bytes, size) == 0;
    };
    const std::uint32_t boxSize = std::uint32_t(head[0]) << 24 | std::uint32_t(head[1]) << 16
        | std::uint32_t(head[2]) << 8 | head[3];
    const char* name = nullptr;
    if (at(0, "RIFF", 4) && at(8, "AVI ", 4))
        name = "avi";
    else if (at(0, "\x1A\x45\xDF\xA3", 4))
        name = "matroska";
    else if (at(4, "ftyp", 4) && boxSize >= 8 && !at(8, "jp2 ", 4) && !at(8, "jpx ", 4)
             && !at(8, "jxl ", 4))
        name = "mov";
    else if (at(0, "OggS", 5) && head[5] <= 7)
        name = "ogg";
    else if (std::memcmp(head, asfHeader, sizeof(asfHeader)) == 0)
        name = "asf";
    return name ? av_find_input_format(name) : nullptr;
}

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

ZrAvDecoder::Outcome succeeded(ReplyType type)
{
    return {type, 0, std::string()};
}

ZrAvDecoder::Outcome failed(const std::string& text)
{
    return {ReplyType::Failed, 0, text};
}

// libav's failures name its error; one for want of memory is the limit's.
ZrAvDecoder::Outcome avFailed(const std::string& what, int code)
{
    if (code == AVERROR(ENOMEM))
        return {ReplyType::OutOfMemory, code, std::string()};
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return {ReplyType::Failed, code, what + " " + text};
}

} // namespace

struct ZrAvDecoder::Pipeline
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
    std::vector<std::uint8_t> pixels;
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

// One decode request: where it starts, whom it feeds, how it went.
struct ZrAvDecoder::Run
{
    std::int64_t from;
    const FrameSink& sink;
    const PassSink& passOver;
    // Kept frames count against the byte budget; passed-on ones each alone.
    bool keepsFrames;
    std::int64_t bytesLeft;
    int delivered = 0;
    int failure = 0;
    bool stopped = false;
    Outcome outcome = succeeded(ReplyType::Finished);
};

void ZrAvDecoder::prepareLibrary()
{
    void* state = nullptr;
    while (av_codec_iterate(&state)) {
    }
    state = nullptr;
    while (av_demuxer_iterate(&state)) {
    }
    state = nullptr;
    while (av_parser_iterate(&state)) {
    }
    for (const AVCodecID id : preparedCodecs) {
        const AVCodec* codec = avcodec_find_decoder(id);
        AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (context && avcodec_open2(context, codec, nullptr) >= 0) {
            AVPacket* packet = av_packet_alloc();
            avcodec_send_packet(context, packet);
            av_packet_free(&packet);
        }
        avcodec_free_context(&context);
    }
    sws_freeContext(sws_getContext(64, 48, AV_PIX_FMT_YUV420P, 64, 48, AV_PIX_FMT_RGB32,
                                   SWS_BICUBIC, nullptr, nullptr, nullptr));
}

ZrAvDecoder::ZrAvDecoder(int mediumFd) : m_mediumFd(mediumFd) {}

ZrAvDecoder::~ZrAvDecoder() = default;

ZrAvDecoder::Outcome ZrAvDecoder::open(std::int64_t maxBytes)
{
    m_pipeline.reset();
    m_maxBytes = maxBytes;
    m_position = 0;
    m_decodedBefore = false;
    struct stat status = {};
    if (fstat(m_mediumFd, &status) != 0)
        return succeeded(ReplyType::NotAVideo);
    m_mediumSize = status.st_size;
    m_pipeline = std::make_unique<Pipeline>();
    Pipeline& p = *m_pipeline;
    auto* ioBuffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
    p.format = avformat_alloc_context();
    if (ioBuffer)
        p.io = avio_alloc_context(ioBuffer, ioBufferSize, 0, this, &ZrAvDecoder::_read, nullptr,
                                  &ZrAvDecoder::_seekMedium);
    if (!p.io)
        av_free(ioBuffer);
    if (!p.io || !p.format || !p.frame || !p.packet
        || av_opt_set(p.format, "format_whitelist", allowedContainers, 0) < 0
        || av_opt_set(p.format, "protocol_whitelist", "", 0) < 0) {
        m_pipeline.reset();
        return failed("Couldn't allocate video decoder!");
    }
    p.io->seekable = AVIO_SEEKABLE_NORMAL;
    p.format->pb = p.io;
    p.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    p.format->io_open = refuseNestedOpen;
    unsigned char head[16] = {};
    const bool headRead = pread(m_mediumFd, head, sizeof(head), 0) == ssize_t(sizeof(head));
    // On failure the format context is freed and set to none.
    int result = avformat_open_input(&p.format, nullptr,
                                     headRead ? knownContainer(head) : nullptr, nullptr);
    if (result < 0) {
        m_pipeline.reset();
        return result == AVERROR(ENOMEM) ? avFailed(std::string(), result)
                                         : succeeded(ReplyType::NotAVideo);
    }
    // Pictures the header declares too large for the budget are refused
    // here: libav would forget their size once its decoders refuse them.
    if (_declaresPictureOverLimit()) {
        m_pipeline.reset();
        return _framesOverLimit();
    }
    if (!_findStreamInfo()) {
        m_pipeline.reset();
        return succeeded(ReplyType::NotAVideo);
    }
    p.stream = av_find_best_stream(p.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodecParameters* parameters =
        p.stream >= 0 ? p.format->streams[p.stream]->codecpar : nullptr;
    if (!parameters || parameters->width <= 0 || parameters->height <= 0) {
        m_pipeline.reset();
        return succeeded(ReplyType::NotAVideo);
    }
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    if (!decoder) {
        const std::string codec = avcodec_get_name(parameters->codec_id);
        m_pipeline.reset();
        return failed("No decoder for the video codec '" + codec + "'!");
    }
    p.codec = avcodec_alloc_context3(decoder);
    result = p.codec ? avcodec_parameters_to_context(p.codec, parameters) : AVERROR(ENOMEM);
    if (result >= 0) {
        p.codec->pkt_timebase = p.format->streams[p.stream]->time_base;
        p.codec->max_pixels = _maxPixels();
        result = avcodec_open2(p.codec, decoder, nullptr);
    }
    if (result < 0) {
        m_pipeline.reset();
        return avFailed("Couldn't open the video decoder!", result);
    }
    return succeeded(ReplyType::Opened);
}

ZrAvDecoder::Outcome ZrAvDecoder::decode(const VideoDecoderProtocol::Request& request,
                                         const FrameSink& sink, const PassSink& passOver)
{
    if (!m_pipeline)
        return succeeded(ReplyType::NotAVideo);
    m_scaleWidth = request.scaleWidth;
    m_scaleHeight = request.scaleHeight;
    if (m_decodedBefore || request.from > 0) {
        Outcome seeked = _seek(request.from);
        if (seeked.type != ReplyType::Finished)
            return seeked;
    }
    m_decodedBefore = true;
    Run run{request.from, sink, passOver, request.keepsFrames != 0, m_maxBytes};
    bool reading = true;
    bool decoding = true;
    while ((reading || decoding) && !run.stopped) {
        if (reading)
            reading = _readPacket(run);
        if (!run.stopped)
            decoding = _receiveFrames(run);
    }
    if (run.stopped)
        return run.outcome;
    if (run.failure == AVERROR(ENOMEM))
        return avFailed(std::string(), run.failure);
    // A damaged clip keeps the frames that decoded before the damage.
    if (run.delivered == 0 && run.failure < 0)
        return avFailed("Couldn't decode video!", run.failure);
    return run.outcome;
}

std::int64_t ZrAvDecoder::duration() const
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

void ZrAvDecoder::pictureSize(int& width, int& height) const
{
    width = 0;
    height = 0;
    if (!m_pipeline)
        return;
    const AVCodecParameters* parameters =
        m_pipeline->format->streams[m_pipeline->stream]->codecpar;
    width = parameters->width;
    height = parameters->height;
}

bool ZrAvDecoder::_findStreamInfo()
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

bool ZrAvDecoder::_declaresPictureOverLimit() const
{
    const AVFormatContext* format = m_pipeline->format;
    for (unsigned int i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* parameters = format->streams[i]->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO
            && std::int64_t(parameters->width) * parameters->height > _maxPixels())
            return true;
    }
    return false;
}

std::int64_t ZrAvDecoder::_maxPixels() const
{
    return std::min<std::int64_t>(m_maxBytes / rgbBytesPerPixel,
                                  std::numeric_limits<int>::max());
}

bool ZrAvDecoder::_readPacket(Run& run)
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

bool ZrAvDecoder::_receiveFrames(Run& run)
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
        const std::int64_t position = _position(p.frame);
        if (position >= 0 && position < run.from) {
            av_frame_unref(p.frame);
            if (!run.passOver(position)) {
                run.stopped = true;
                return false;
            }
            continue;
        }
        int width = 0;
        int height = 0;
        _targetSize(p.frame, width, height);
        const std::int64_t bytes = std::int64_t(width) * height * rgbBytesPerPixel;
        run.outcome = bytes > run.bytesLeft ? _framesOverLimit()
                                            : _convert(p.frame, width, height);
        av_frame_unref(p.frame);
        if (run.outcome.type != ReplyType::Finished
            || !run.sink(position, width, height, p.pixels.data())) {
            run.stopped = true;
            return false;
        }
        ++run.delivered;
        if (run.keepsFrames)
            run.bytesLeft -= bytes;
    }
}

ZrAvDecoder::Outcome ZrAvDecoder::_seek(std::int64_t from)
{
    Pipeline& p = *m_pipeline;
    const AVStream* stream = p.format->streams[p.stream];
    std::int64_t target = av_rescale_q(from, AVRational{1, 1000}, stream->time_base);
    if (stream->start_time != AV_NOPTS_VALUE)
        target += stream->start_time;
    int result = av_seek_frame(p.format, p.stream, target, AVSEEK_FLAG_BACKWARD);
    // Some containers seek by bytes only: back to the start, frames before
    // the position are then skipped.
    if (result < 0)
        result = avformat_seek_file(p.format, -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE);
    if (result < 0)
        return avFailed("Couldn't seek in video!", result);
    avcodec_flush_buffers(p.codec);
    return succeeded(ReplyType::Finished);
}

ZrAvDecoder::Outcome ZrAvDecoder::_convert(const AVFrame* frame, int width, int height)
{
    Pipeline& p = *m_pipeline;
    Pipeline::ScalerKey key;
    key.width = frame->width;
    key.height = frame->height;
    key.fullRange = frame->color_range == AVCOL_RANGE_JPEG;
    key.format = withoutFullRangeAlias(AVPixelFormat(frame->format), key.fullRange);
    key.targetWidth = width;
    key.targetHeight = height;
    key.colorspace = frame->colorspace != AVCOL_SPC_UNSPECIFIED ? frame->colorspace
                                                                : p.codec->colorspace;
    const std::string size = std::to_string(key.width) + "x" + std::to_string(key.height);
    if (!p.scaler || !(key == p.scalerKey)) {
        sws_freeContext(p.scaler);
        p.scaler = sws_getContext(key.width, key.height, AVPixelFormat(key.format),
                                  key.targetWidth, key.targetHeight, AV_PIX_FMT_RGB32,
                                  SWS_BICUBIC, nullptr, nullptr, nullptr);
        p.scalerKey = key;
        if (!p.scaler) {
            const char* name = av_get_pix_fmt_name(AVPixelFormat(frame->format));
            return failed("Couldn't convert video frame of " + size + " pixels in format '"
                          + (name ? name : "") + "'!");
        }
        // Colours as the clip was made: its matrix and range, into full-range RGB.
        sws_setColorspaceDetails(p.scaler, sws_getCoefficients(key.colorspace), key.fullRange,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }
    p.pixels.resize(std::size_t(width) * std::size_t(height) * rgbBytesPerPixel);
    uint8_t* planes[4] = {p.pixels.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(width * rgbBytesPerPixel), 0, 0, 0};
    if (sws_scale(p.scaler, frame->data, frame->linesize, 0, frame->height, planes, strides)
        != height)
        return failed("Couldn't convert video frame of " + size + " pixels!");
    return succeeded(ReplyType::Finished);
}

std::int64_t ZrAvDecoder::_position(const AVFrame* frame) const
{
    const AVStream* stream = m_pipeline->format->streams[m_pipeline->stream];
    std::int64_t time = frame->best_effort_timestamp;
    if (time == AV_NOPTS_VALUE)
        return -1;
    if (stream->start_time != AV_NOPTS_VALUE)
        time -= stream->start_time;
    return av_rescale_q(time, stream->time_base, AVRational{1, 1000});
}

void ZrAvDecoder::_targetSize(const AVFrame* frame, int& width, int& height) const
{
    width = m_scaleWidth > 0 ? m_scaleWidth : frame->width;
    height = m_scaleHeight > 0 ? m_scaleHeight : frame->height;
}

ZrAvDecoder::Outcome ZrAvDecoder::_framesOverLimit() const
{
    return failed("Video frames exceed the limit of " + std::to_string(m_maxBytes) + " bytes!");
}

int ZrAvDecoder::_read(void* opaque, unsigned char* buffer, int size)
{
    auto* decoder = static_cast<ZrAvDecoder*>(opaque);
    ssize_t read;
    do
        read = pread(decoder->m_mediumFd, buffer, std::size_t(size), decoder->m_position);
    while (read < 0 && errno == EINTR);
    if (read < 0)
        return AVERROR(EIO);
    if (read == 0)
        return AVERROR_EOF;
    decoder->m_position += read;
    return int(read);
}

std::int64_t ZrAvDecoder::_seekMedium(void* opaque, std::int64_t offset, int whence)
{
    auto* decoder = static_cast<ZrAvDecoder*>(opaque);
    if (whence & AVSEEK_SIZE)
        return decoder->m_mediumSize;
    std::int64_t position = offset;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: break;
    case SEEK_CUR: position += decoder->m_position; break;
    case SEEK_END: position += decoder->m_mediumSize; break;
    default: return AVERROR(EINVAL);
    }
    if (position < 0 || position > decoder->m_mediumSize)
        return AVERROR(EIO);
    decoder->m_position = position;
    return position;
}

} // namespace Zr
