#ifndef ZRAVDECODER_H
#define ZRAVDECODER_H

#include "zrvideodecoderprotocol.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct AVFrame;

namespace Zr {

// Decodes the video in a descriptor with libavformat and libavcodec as fast
// as the decoder goes, and converts each frame to RGB32 with the clip's own
// colour matrix and range. Runs in the decoder process, whose limits bound
// what libav may spend.
class ZrAvDecoder
{
public:
    // How a step ended: Opened, Finished or a failure with its text.
    struct Outcome
    {
        VideoDecoderProtocol::ReplyType type;
        int avError = 0;
        std::string text;
    };
    // Gets each frame with its position in milliseconds; false stops decoding.
    using FrameSink = std::function<bool(std::int64_t position, int width, int height,
                                         const std::uint8_t* pixels)>;
    // Gets the position of each frame decoded on the way to the start, and
    // passed over; false stops decoding.
    using PassSink = std::function<bool(std::int64_t position)>;

    // Does once, before any fork, what libav does the first time each
    // codec, container and conversion is used: its tables and its look at
    // the CPU. Each decoder then starts with them ready.
    static void prepareLibrary();

    explicit ZrAvDecoder(int mediumFd);
    ~ZrAvDecoder();
    ZrAvDecoder(const ZrAvDecoder&) = delete;
    ZrAvDecoder& operator=(const ZrAvDecoder&) = delete;

    Outcome open(std::int64_t maxBytes);
    Outcome decode(const VideoDecoderProtocol::Request& request, const FrameSink& sink,
                   const PassSink& passOver);
    // Milliseconds, 0 when unknown.
    std::int64_t duration() const;
    // The size of the video's pictures as its header declares it, 0 by 0
    // when not open.
    void pictureSize(int& width, int& height) const;

private:
    struct Pipeline;
    struct Run;

    bool _declaresPictureOverLimit() const;
    bool _findStreamInfo();
    // The largest picture a decoder may allocate: one that fits the byte limit as RGB.
    std::int64_t _maxPixels() const;
    // False once the container has no more packets.
    bool _readPacket(Run& run);
    // Hands every frame the decoder has ready to the run's sink; false once
    // the decoder has no more to give or the run has stopped.
    bool _receiveFrames(Run& run);
    Outcome _seek(std::int64_t from);
    Outcome _convert(const AVFrame* frame, int width, int height);
    std::int64_t _position(const AVFrame* frame) const;
    void _targetSize(const AVFrame* frame, int& width, int& height) const;
    Outcome _framesOverLimit() const;

    static int _read(void* opaque, unsigned char* buffer, int size);
    static std::int64_t _seekMedium(void* opaque, std::int64_t offset, int whence);

    const int m_mediumFd;
    std::int64_t m_mediumSize = 0;
    std::int64_t m_position = 0;
    std::int64_t m_maxBytes = 0;
    int m_scaleWidth = 0;
    int m_scaleHeight = 0;
    std::unique_ptr<Pipeline> m_pipeline;
    bool m_decodedBefore = false;
};

} // namespace Zr

#endif
