#ifndef ZRVIDEODECODERPROTOCOL_H
#define ZRVIDEODECODERPROTOCOL_H

// What the engine and its video decoder process say to each other through
// two pipes: the engine writes requests to the decoder's standard input and
// reads replies from its standard output. The medium itself is descriptor 3,
// a sealed memory file. Both ends are built together, so the structs go
// over the pipes as they are in memory.

#include <cstdint>

namespace Zr::VideoDecoderProtocol {

// Descriptor numbers in the decoder process.
constexpr int requestFd = 0;
constexpr int replyFd = 1;
constexpr int mediumFd = 3;
// A decoder started with more open descriptors than this has been given
// something it should not have.
constexpr int maxOpenFiles = 16;
// The decoder's exit status when an allocation outside libav failed.
constexpr int outOfMemoryStatus = 86;

// Arguments: the memory limit in bytes, the stall bound in milliseconds and
// the engine's process id.
// Stop ends a decode early; the frames already sent come before Finished.
enum class RequestType : std::uint32_t { Open = 1, Decode, Stop };

struct Request
{
    RequestType type;
    std::int32_t maxFrames;
    std::int64_t maxBytes;
    // Decode: position in milliseconds, target size (0 keeps the frame's
    // own), and whether the frames count against the byte budget together.
    std::int64_t from;
    std::int32_t scaleWidth;
    std::int32_t scaleHeight;
    std::uint8_t keepsFrames;
};

enum class ReplyType : std::uint32_t {
    // Open: `value` is the duration in milliseconds.
    Opened = 1,
    // `value` is the position in milliseconds; width * height * 4 bytes of
    // RGB32 pixels follow. The decoder goes on as far as the pipe holds.
    Frame,
    // Decode: every frame from the position has been sent.
    Finished,
    // The medium is no seekable video.
    NotAVideo,
    // `payloadSize` bytes of UTF-8 text follow; `avError` is libav's code.
    Failed,
    // libav could not allocate within the memory limit.
    OutOfMemory,
};

struct Reply
{
    ReplyType type;
    std::int32_t avError;
    std::int64_t value;
    std::int32_t width;
    std::int32_t height;
    std::uint32_t payloadSize;
};

} // namespace Zr::VideoDecoderProtocol

#endif
