// Decoders that lie to the engine, for the tests of what it believes.
//
// "frames key=value...": opens with the duration `duration` and answers
// each decode with `passOver` frames passed over, the first at position
// `passFrom`, each `step` after the last, then `count` frames (0: without
// end) of `width` by `height` pixels (of the size asked for, with
// `scales=1`), the first at position `from`, each
// `step` after the last, one every `every` milliseconds (asleep in
// between) after `spin` milliseconds of CPU time spent on each, then
// Finished; with `heedsStop=0` it does not look for a stop. Its Opened
// reply declares pictures of `pictureWidth` by `pictureHeight`. With
// `byteEvery` above 0 each frame goes out one byte at a time, that many
// milliseconds apart, asleep or, with `byteSpin=1`, spinning. A frame too
// large to send goes out as its header alone.
//
// "answer <to Open> <to Decode> [text bytes]": answers each request with
// a reply of that type (a name, or a number for a type that does not
// exist), each decode with that many bytes of a text full of terminal
// escapes, new lines and direction overrides.

#include "testdecoderbehaviours.h"
#include "zrdecoderchannel.h"

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using Zr::VideoDecoderProtocol::ReplyType;
using Zr::VideoDecoderProtocol::Request;
using Zr::VideoDecoderProtocol::RequestType;

std::map<std::string, std::int64_t> keyValues(const std::vector<std::string>& arguments)
{
    std::map<std::string, std::int64_t> values{{"duration", 1000}, {"width", 4},
                                               {"height", 4},      {"count", 1},
                                               {"from", 0},        {"step", 100},
                                               {"every", 0},       {"spin", 0},
                                               {"heedsStop", 1},   {"passOver", 0},
                                               {"passFrom", 0},    {"byteEvery", 0},
                                               {"byteSpin", 0},    {"scales", 0},
                                               {"pictureWidth", 0}, {"pictureHeight", 0}};
    for (const std::string& argument : arguments) {
        const std::size_t equals = argument.find('=');
        if (equals != std::string::npos)
            values[argument.substr(0, equals)] = std::strtoll(argument.c_str() + equals + 1,
                                                              nullptr, 10);
    }
    return values;
}

void sleepMs(std::int64_t ms)
{
    const timespec pause = {time_t(ms / 1000), long(ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

std::int64_t cpuMs()
{
    timespec used = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return std::int64_t(used.tv_sec) * 1000 + used.tv_nsec / 1000000;
}

// Work that takes that much CPU time, however long the wall clock runs.
void spinMs(std::int64_t ms)
{
    const std::int64_t until = cpuMs() + ms;
    while (cpuMs() < until) {
    }
}

// Writes the bytes one at a time, each after that pause.
bool trickle(const Zr::ZrDecoderChannel& channel, const char* bytes, std::size_t size,
             std::int64_t pauseMs, bool spins)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (spins)
            spinMs(pauseMs);
        else
            sleepMs(pauseMs);
        if (!channel.write(bytes + i, 1))
            return false;
    }
    return true;
}

int frames(const TestDecoderCall& call)
{
    auto values = keyValues(call.arguments);
    const Zr::ZrDecoderChannel channel;
    std::int32_t width = std::int32_t(values["width"]);
    std::int32_t height = std::int32_t(values["height"]);
    const std::vector<char> zeros(64 * 1024, 0);
    const auto put = [&channel, &values](const void* data, std::size_t size) {
        return values["byteEvery"] > 0
            ? trickle(channel, static_cast<const char*>(data), size, values["byteEvery"],
                      values["byteSpin"] != 0)
            : channel.write(data, size);
    };
    Request request = {};
    while (channel.receive(request)) {
        if (request.type == RequestType::Open) {
            if (!channel.reply(ReplyType::Opened, 0, values["duration"],
                               int(values["pictureWidth"]), int(values["pictureHeight"])))
                return EXIT_FAILURE;
            continue;
        }
        if (request.type != RequestType::Decode)
            continue;
        if (values["scales"] != 0 && request.scaleWidth > 0 && request.scaleHeight > 0) {
            width = request.scaleWidth;
            height = request.scaleHeight;
        }
        // Wrapped as the unsigned field holds it.
        const std::uint64_t bytes = std::uint64_t(std::uint32_t(width))
            * std::uint64_t(std::uint32_t(height)) * 4U;
        const bool sendsPixels = bytes <= (std::uint64_t(1) << 30);
        std::uint64_t position = std::uint64_t(values["passFrom"]);
        for (std::int64_t passed = 0; passed < values["passOver"]; ++passed) {
            if (!channel.reply(ReplyType::PassedOver, 0, std::int64_t(position)))
                return EXIT_FAILURE;
            position += std::uint64_t(values["step"]);
        }
        position = std::uint64_t(values["from"]);
        for (std::int64_t sent = 0; values["count"] == 0 || sent < values["count"]; ++sent) {
            sleepMs(values["every"]);
            spinMs(values["spin"]);
            const Zr::VideoDecoderProtocol::Reply header{
                ReplyType::Frame, 0, std::int64_t(position), width, height, std::uint32_t(bytes)};
            if (!put(&header, sizeof(header)))
                return EXIT_FAILURE;
            for (std::uint64_t left = sendsPixels ? bytes : 0; left > 0;) {
                const std::size_t part = std::size_t(std::min<std::uint64_t>(left, zeros.size()));
                if (!put(zeros.data(), part))
                    return EXIT_FAILURE;
                left -= part;
            }
            if (values["heedsStop"] != 0 && channel.stopRequested())
                break;
            position += std::uint64_t(values["step"]);
        }
        if (!channel.reply(ReplyType::Finished))
            return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

ReplyType replyType(const std::string& name)
{
    const std::map<std::string, ReplyType> names{
        {"Opened", ReplyType::Opened},       {"Frame", ReplyType::Frame},
        {"Finished", ReplyType::Finished},   {"NotAVideo", ReplyType::NotAVideo},
        {"Failed", ReplyType::Failed},       {"OutOfMemory", ReplyType::OutOfMemory},
        {"PassedOver", ReplyType::PassedOver}};
    const auto found = names.find(name);
    return found != names.end() ? found->second
                                : ReplyType(std::strtoul(name.c_str(), nullptr, 10));
}

int answer(const TestDecoderCall& call)
{
    if (call.arguments.size() < 2)
        return EXIT_FAILURE;
    const Zr::ZrDecoderChannel channel;
    std::string text;
    const std::size_t textBytes =
        call.arguments.size() > 2 ? std::strtoul(call.arguments[2].c_str(), nullptr, 10) : 0;
    const std::string hostile = "\x1b[31mred\x1b[0m\nsecond line\r\x07" "bell \xe2\x80\xae"
                                "reversed\x1b]0;title\x07 ";
    while (text.size() < textBytes)
        text += hostile;
    text.resize(textBytes);
    Request request = {};
    while (channel.receive(request)) {
        if (request.type == RequestType::Stop)
            continue;
        const bool open = request.type == RequestType::Open;
        const std::string& said = open ? std::string() : text;
        if (!channel.reply(replyType(call.arguments[open ? 0 : 1]), 0, 0, 0, 0, said.data(),
                           said.size()))
            return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

const TestDecoderBehaviours::Registration framesRegistration("frames", &frames);
const TestDecoderBehaviours::Registration answerRegistration("answer", &answer);

} // namespace
