#include "protocol.h"

namespace Zr {

using namespace VideoDecoderProtocol; // refused

int firstFd()
{
    return requestFd;
}

} // namespace Zr
