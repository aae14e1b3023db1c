/*
 * Adds requestFd to itself through two aliases of one namespace, one global, one inside Zr.
 */
#include "protocol.h"

namespace Protocol = Zr::VideoDecoderProtocol; // refused

namespace Zr {

namespace Decoder = VideoDecoderProtocol; // refused

int firstFd()
{
    return Protocol::requestFd + Decoder::requestFd;
}

} // namespace Zr
