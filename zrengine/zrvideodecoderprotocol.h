#ifndef ZRVIDEODECODERPROTOCOL_H
#define ZRVIDEODECODERPROTOCOL_H

// What the engine and its video decoder program say to each other. The
// program is a server started once per application, with a packet socket
// to the engine as its standard input. For each medium the engine sends it
// a Start with three descriptors: a sealed memory file with the medium's
// bytes, the decoder's end of a stream socket over which requests and
// replies go, and the server's end of a control socket, which comes first:
// a server short of descriptors still has it to say so. The server forks a
// decoder for it, which confines itself before it reads a byte, and tells
// over the control socket when it started and how it ended. Both ends are
// built together, so the structs go over the sockets as they are in memory.

#include <cstdint>

namespace Zr::VideoDecoderProtocol {

// Descriptor numbers in the server and in a decoder.
constexpr int connectionFd = 0;
constexpr int channelFd = 0;
constexpr int mediumFd = 3;
// A decoder may hold no more descriptors than this.
constexpr int maxOpenFiles = 8;
// The exit status of a decoder when an allocation outside libav failed.
constexpr int outOfMemoryStatus = 86;

// With it: the medium, the decoder's channel and the server's control end.
struct StartRequest
{
    std::int64_t memoryLimit;
    std::int32_t stallTimeoutMs;
};

// Over the control socket. The engine writes a byte there to have the
// decoder killed; closing its end does the same.
enum class ControlType : std::uint32_t {
    // `pid` is the decoder's.
    Started = 1,
    // `error` is the errno of the failed fork.
    StartFailed,
    // `waitStatus` as waitpid gives it; `killed` when the engine's request
    // ended it.
    Ended,
    // The server would not start it; `error` says why: EMFILE when it could
    // not take every descriptor, EPROTO when the request is not of its
    // program's version, EINVAL when its limits are not positive.
    Rejected,
};

struct ControlReply
{
    ControlType type;
    std::int32_t pid;
    std::int32_t error;
    std::int32_t waitStatus;
    std::uint8_t killed;
    // Its resident high-water mark, and the CPU time it used.
    std::int64_t peakBytes;
    std::int64_t cpuMs;
};

// Stop ends a decode early; the frames already sent come before Finished.
enum class RequestType : std::uint32_t { Open = 1, Decode, Stop };

struct Request
{
    RequestType type;
    std::int64_t maxBytes;
    // Decode: position in milliseconds, target size (0 keeps the frame's
    // own), and whether the frames count against the byte budget together.
    std::int64_t from;
    std::int32_t scaleWidth;
    std::int32_t scaleHeight;
    std::uint8_t keepsFrames;
};

enum class ReplyType : std::uint32_t {
    // Open: `value` is the duration in milliseconds, 0 when the medium does
    // not tell; `width` and `height` the size of its pictures.
    Opened = 1,
    // `value` is the position in milliseconds; width * height * 4 bytes of
    // RGB32 pixels follow. The decoder goes on as far as the socket holds.
    Frame,
    // Decode: every frame from the position has been sent.
    Finished,
    // The medium is no seekable video.
    NotAVideo,
    // `payloadSize` bytes of UTF-8 text follow; `avError` is libav's code.
    Failed,
    // libav could not allocate within the memory limit.
    OutOfMemory,
    // Decode: a frame before the position, decoded on the way there from
    // the key frame before it; `value` is its position. Each is a step of
    // its own: a long way to the position is progress, not a stall.
    PassedOver,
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
