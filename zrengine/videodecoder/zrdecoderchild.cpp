#include "zrdecoderchild.h"

#include "zravdecoder.h"

#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <string>

namespace Zr {

namespace {

bool readAll(void* data, size_t size)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t read = ::read(VideoDecoderProtocol::channelFd, bytes, size);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return false;
        bytes += read;
        size -= size_t(read);
    }
    return true;
}

bool writeAll(const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(VideoDecoderProtocol::channelFd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= size_t(written);
    }
    return true;
}

bool reply(VideoDecoderProtocol::ReplyType type, int avError = 0, std::int64_t value = 0,
           int width = 0, int height = 0, const void* payload = nullptr, size_t payloadSize = 0)
{
    const VideoDecoderProtocol::Reply header{type,   avError, value,
                                             width,  height,  std::uint32_t(payloadSize)};
    return writeAll(&header, sizeof(header)) && writeAll(payload, payloadSize);
}

bool reply(const ZrAvDecoder::Outcome& outcome, std::int64_t value = 0)
{
    return reply(outcome.type, outcome.avError, value, 0, 0, outcome.text.data(),
                 outcome.text.size());
}

// Frames go out without waiting for the engine, which asks to stop when it
// has had enough.
bool stopRequested()
{
    pollfd requests = {VideoDecoderProtocol::channelFd, POLLIN, 0};
    if (poll(&requests, 1, 0) <= 0)
        return false;
    VideoDecoderProtocol::Request request = {};
    return !readAll(&request, sizeof(request))
        || request.type == VideoDecoderProtocol::RequestType::Stop;
}

// What code run in a confined decoder gets when it tries what the
// confinement forbids: each attempt's errno, 0 where it succeeded.
std::string probeConfinement()
{
    const auto attempt = [](const char* name, bool failed) {
        return std::string(name) + ":" + std::to_string(failed ? errno : 0) + " ";
    };
    std::string result;
    const int fd = open("/etc/passwd", O_RDONLY | O_CLOEXEC);
    result += attempt("open", fd < 0);
    if (fd >= 0)
        close(fd);
    result += attempt("unlink", unlink("zr-probe-never-there") != 0);
    result += attempt("rename", rename("zr-probe-never-there", "zr-probe-other") != 0);
    result += attempt("chmod", chmod("zr-probe-never-there", 0600) != 0);
    result += attempt("truncate", truncate("zr-probe-never-there", 0) != 0);
    const int endpoint = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    result += attempt("socket", endpoint < 0);
    if (endpoint >= 0)
        close(endpoint);
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    result += attempt("fork", child < 0);
    char* const arguments[] = {const_cast<char*>("/bin/true"), nullptr};
    result += attempt("execve", execve("/bin/true", arguments, nullptr) != 0);
    result += attempt("kill", kill(getppid(), 0) != 0);
    result += attempt("ptrace", ptrace(PTRACE_ATTACH, getppid(), nullptr, nullptr) != 0);
    return result;
}

// Tests check that a decoder that dies on the way is a failure like any
// other, and what a confined decoder can reach; nothing else asks for these.
bool testActionReplied(VideoDecoderProtocol::TestAction action)
{
    if (action == VideoDecoderProtocol::TestAction::Abort)
        std::abort();
    if (action != VideoDecoderProtocol::TestAction::Probe)
        return false;
    const ZrAvDecoder::Outcome outcome = {VideoDecoderProtocol::ReplyType::Failed, 0,
                                          probeConfinement()};
    reply(outcome);
    return true;
}

// It answers to the engine alone and dies with the server: its own
// signals as the defaults, its descriptors the two it was given.
bool takeDescriptors(pid_t server, int medium, int channel)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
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
                    const ZrDecoderConfinement& confinement)
{
    const int stallMs = start.stallTimeoutMs;
    if (!takeDescriptors(server, medium, channel)
        || !confinement.apply(rlim_t(start.memoryLimit), stallMs))
        return EXIT_FAILURE;
    std::set_new_handler([] { _exit(VideoDecoderProtocol::outOfMemoryStatus); });

    ZrAvDecoder decoder(VideoDecoderProtocol::mediumFd);
    VideoDecoderProtocol::Request request = {};
    while (readAll(&request, sizeof(request))) {
        // A stop that came after the last frame of a decode.
        if (request.type == VideoDecoderProtocol::RequestType::Stop)
            continue;
        if (testActionReplied(start.test))
            continue;
        if (!ZrDecoderConfinement::allowCpuTimeFor(stallMs))
            return EXIT_FAILURE;
        bool replied = false;
        if (request.type == VideoDecoderProtocol::RequestType::Open) {
            const ZrAvDecoder::Outcome outcome = decoder.open(request.maxBytes);
            replied = reply(outcome, decoder.duration());
        } else if (request.type == VideoDecoderProtocol::RequestType::Decode) {
            const ZrAvDecoder::Outcome outcome = decoder.decode(
                request, [stallMs](std::int64_t position, int width, int height,
                                   const std::uint8_t* pixels) {
                    return reply(VideoDecoderProtocol::ReplyType::Frame, 0, position, width,
                                 height, pixels, size_t(width) * size_t(height) * 4)
                        && !stopRequested() && ZrDecoderConfinement::allowCpuTimeFor(stallMs);
                });
            replied = reply(outcome);
        }
        if (!replied)
            return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

} // namespace Zr
