// Decoders that write to their standard error.
//
// "write-stderr": at each request writes a line full of terminal escapes
// and a line of 10,000 characters, and answers with a Failed reply
// "written".
//
// "undefined": at each request overflows a signed integer, which the
// sanitizer build reports and ends the decoder for, and answers with a
// Failed reply "survived".

#include "testdecoderbehaviours.h"
#include "zrdecoderchannel.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

bool writeAll(const std::string& text)
{
    return write(STDERR_FILENO, text.data(), text.size()) == ssize_t(text.size());
}

int answerEachRequest(const char* answer, bool (*beforeAnswering)())
{
    const Zr::ZrDecoderChannel channel;
    const std::string text(answer);
    Zr::VideoDecoderProtocol::Request request = {};
    while (channel.receive(request)) {
        if (request.type == Zr::VideoDecoderProtocol::RequestType::Stop)
            continue;
        if (!beforeAnswering()
            || !channel.reply(Zr::VideoDecoderProtocol::ReplyType::Failed, 0, 0, 0, 0,
                              text.data(), text.size()))
            return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

int writeToStandardError(const TestDecoderCall&)
{
    return answerEachRequest("written", [] {
        return writeAll("\x1b[31mred\x1b[0m \x1b]0;title\x07 words\r\n")
            && writeAll(std::string(10000, 'x') + "\n");
    });
}

int overflow(const TestDecoderCall&)
{
    return answerEachRequest("survived", [] {
        volatile int largest = INT_MAX;
        const int overflown = largest + 1;
        return overflown != 0;
    });
}

const TestDecoderBehaviours::Registration writes("write-stderr", &writeToStandardError);
const TestDecoderBehaviours::Registration undefined("undefined", &overflow);

} // namespace
