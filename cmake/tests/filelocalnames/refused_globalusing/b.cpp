#include "protocol.h"

// One unnamed namespace holds the whole batch.
namespace {
using namespace Zr::VideoDecoderProtocol; // refused
} // namespace

int main()
{
    return Zr::firstFd();
}
