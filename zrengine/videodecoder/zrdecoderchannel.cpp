/*
 * Moves fixed-size requests and replies over one descriptor, in the structs' own memory layout. A
 * reply goes out as a header holding the payload's size, then the payload bytes. Reading and
 * writing loop over partial transfers, so a false return means the channel ended or failed,
 * perhaps partway through a message.
 */
#include "zrdecoderchannel.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace Zr {

ZrDecoderChannel::ZrDecoderChannel(int fd) : m_fd(fd)
{
}

bool ZrDecoderChannel::receive(VideoDecoderProtocol::Request& request) const
{
    return _read(&request, sizeof(request));
}

bool ZrDecoderChannel::reply(VideoDecoderProtocol::ReplyType type, int avError,
                             std::int64_t value, int width, int height, const void* payload,
                             std::size_t payloadSize) const
{
    const VideoDecoderProtocol::Reply header{type,  avError, value,
                                             width, height,  std::uint32_t(payloadSize)};
    // With the default null payload the size is 0, so the second write sends nothing and returns
    // true.
    return write(&header, sizeof(header)) && write(payload, payloadSize);
}

bool ZrDecoderChannel::write(const void* data, std::size_t size) const
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(m_fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= std::size_t(written);
    }
    return true;
}

bool ZrDecoderChannel::stopRequested() const
{
    pollfd requests = {m_fd, POLLIN, 0};
    // Does not wait: with nothing pending, decoding goes on. A closed end also wakes the poll, and
    // receive then fails.
    if (poll(&requests, 1, 0) <= 0)
        return false;
    VideoDecoderProtocol::Request request = {};
    return !receive(request) || request.type == VideoDecoderProtocol::RequestType::Stop;
}

bool ZrDecoderChannel::_read(void* data, std::size_t size) const
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t read = ::read(m_fd, bytes, size);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return false;
        bytes += read;
        size -= std::size_t(read);
    }
    return true;
}

} // namespace Zr
