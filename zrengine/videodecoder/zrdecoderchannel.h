#ifndef ZRDECODERCHANNEL_H
#define ZRDECODERCHANNEL_H

#include "zrvideodecoderprotocol.h"

#include <cstddef>
#include <cstdint>

namespace Zr {

// A decoder's end of its channel to the engine: requests in, replies out,
// each whole or not at all as far as the decoder can tell.
class ZrDecoderChannel
{
public:
    explicit ZrDecoderChannel(int fd = VideoDecoderProtocol::channelFd);

    // False once the engine has closed its end.
    bool receive(VideoDecoderProtocol::Request& request) const;
    bool reply(VideoDecoderProtocol::ReplyType type, int avError = 0, std::int64_t value = 0,
               int width = 0, int height = 0, const void* payload = nullptr,
               std::size_t payloadSize = 0) const;
    bool write(const void* data, std::size_t size) const;
    // Frames go out without waiting for the engine, which asks to stop when
    // it has had enough: true when it did, or closed its end.
    bool stopRequested() const;

private:
    bool _read(void* data, std::size_t size) const;

    const int m_fd;
};

} // namespace Zr

#endif
