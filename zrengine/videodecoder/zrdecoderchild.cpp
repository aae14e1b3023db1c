/*
 * Runs in the forked process, from taking over its descriptors to its exit status. Setup comes
 * first, then the body, which for decodeMedium is a loop: read a request, let the decoder open or
 * decode, send back the outcome. While a decode runs, its callbacks send frames and look for a
 * stop on the same channel, so requests are read in two places.
 */
#include "zrdecoderchild.h"

#include "zravdecoder.h"
#include "zrdecoderchannel.h"

#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

namespace Zr {

namespace {

bool reply(const ZrDecoderChannel& channel, const ZrAvDecoder::Outcome& outcome)
{
    return channel.reply(outcome.type, outcome.avError, 0, 0, 0, outcome.text.data(),
                         outcome.text.size());
}

// It answers to the engine alone and dies with the server: its own
// signals as the defaults, its descriptors the two it was given.
bool takeDescriptors(pid_t server, int medium, int channel)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The death signal covers only a parent that ends after this call. One that ended before it
    // has already left the child to another parent, which the getppid comparison catches.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != server)
        return false;
    if (dup2(channel, VideoDecoderProtocol::channelFd) < 0
        || dup2(medium, VideoDecoderProtocol::mediumFd) < 0)
        return false;
    syscall(SYS_close_range, unsigned(VideoDecoderProtocol::mediumFd + 1), ~0U, 0U);
    return true;
}

} // namespace

int runDecoderChild(pid_t server, int medium, int channel,
                    const VideoDecoderProtocol::StartRequest& start,
                    const ZrDecoderConfinement& confinement, ZrDecoderBody body)
{
    // The order matters: the filter that apply installs allows neither dup2, prctl nor getppid, so
    // the descriptors must be in place before it.
    if (!takeDescriptors(server, medium, channel)
        || !confinement.apply(rlim_t(start.memoryLimit)))
        return EXIT_FAILURE;
    // A failed new ends the process at once with a status of its own, which the server passes on
    // to the engine in the wait status.
    std::set_new_handler([] { _exit(VideoDecoderProtocol::outOfMemoryStatus); });
    return body({server, start.stallTimeoutMs});
}

int decodeMedium(const ZrDecoderContext&)
{
    const ZrDecoderChannel channel;
    ZrAvDecoder decoder(VideoDecoderProtocol::mediumFd);
    VideoDecoderProtocol::Request request = {};
    while (channel.receive(request)) {
        // A stop that came after the last frame of a decode.
        if (request.type == VideoDecoderProtocol::RequestType::Stop)
            continue;
        // Stays false for a request of an unknown type, which ends the decoder with a failure just
        // as a broken channel does.
        bool replied = false;
        if (request.type == VideoDecoderProtocol::RequestType::Open) {
            const ZrAvDecoder::Outcome outcome = decoder.open(request.maxBytes);
            int width = 0;
            int height = 0;
            decoder.pictureSize(width, height);
            replied = outcome.type == VideoDecoderProtocol::ReplyType::Opened
                ? channel.reply(outcome.type, 0, decoder.duration(), width, height)
                : reply(channel, outcome);
        } else if (request.type == VideoDecoderProtocol::RequestType::Decode) {
            const ZrAvDecoder::Outcome outcome = decoder.decode(
                request,
                [&channel](std::int64_t position, int width, int height,
                           const std::uint8_t* pixels) {
                    // Four bytes a pixel: 1920 by 1080 makes 8294400 bytes. The frame is sent
                    // before the stop is looked for, so one already decoded still goes out.
                    return channel.reply(VideoDecoderProtocol::ReplyType::Frame, 0, position,
                                         width, height, pixels,
                                         std::size_t(width) * std::size_t(height) * 4)
                        && !channel.stopRequested();
                },
                [&channel](std::int64_t position) {
                    return channel.reply(VideoDecoderProtocol::ReplyType::PassedOver, 0, position)
                        && !channel.stopRequested();
                });
            replied = reply(channel, outcome);
        }
        if (!replied)
            return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

} // namespace Zr
