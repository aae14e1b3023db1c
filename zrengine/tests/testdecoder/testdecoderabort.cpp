// "abort": a decoder that dies on its first request.

#include "testdecoderbehaviours.h"
#include "zrdecoderchannel.h"

#include <cstdlib>

namespace {

int abortAtFirstRequest(const TestDecoderCall&)
{
    Zr::VideoDecoderProtocol::Request request = {};
    if (Zr::ZrDecoderChannel().receive(request))
        std::abort();
    return EXIT_SUCCESS;
}

const TestDecoderBehaviours::Registration registration("abort", &abortAtFirstRequest);

} // namespace
