#include "protocol.h"

using namespace Zr::VideoDecoderProtocol; // refused

namespace Zr {

int firstFd()
{
    return requestFd;
}

} // namespace Zr
