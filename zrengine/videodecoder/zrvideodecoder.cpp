// The video decoder process: decodes the medium it is given as descriptor 3
// for the engine, under limits that it sets before it reads a byte, so that
// a hostile file costs at most this process.

#include "zravdecoder.h"
#include "zrvideodecoderprotocol.h"

extern "C" {
#include <libavutil/log.h>
}

#include <linux/close_range.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <new>

using namespace Zr;
using namespace Zr::VideoDecoderProtocol;

namespace {

bool setLimit(int resource, rlim_t soft, rlim_t hard)
{
    const rlimit limit{soft, hard};
    return setrlimit(resource, &limit) == 0;
}

// Every step may use as much CPU time as the engine waits for it; the
// engine's wall-clock deadline ends a step that blocks instead.
bool allowCpuTimeFor(int stallMs)
{
    rusage usage = {};
    rlimit limit = {};
    if (getrusage(RUSAGE_SELF, &usage) != 0 || getrlimit(RLIMIT_CPU, &limit) != 0)
        return false;
    const rlim_t seconds = rlim_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + rlim_t(stallMs / 1000) + 2;
    return setLimit(RLIMIT_CPU, std::min(seconds, limit.rlim_max), limit.rlim_max);
}

bool applyLimits(rlim_t memoryBytes, int stallMs)
{
    // The sanitizers' shadow memory counts as address space and as data,
    // so there the engine sets the sanitizer's own allocation limit instead.
#ifndef __SANITIZE_ADDRESS__
    if (!setLimit(RLIMIT_AS, memoryBytes, memoryBytes))
        return false;
#else
    (void)memoryBytes;
#endif
    return setLimit(RLIMIT_FSIZE, 0, 0) && setLimit(RLIMIT_CORE, 0, 0)
        && setLimit(RLIMIT_NOFILE, maxOpenFiles, maxOpenFiles) && allowCpuTimeFor(stallMs);
}

bool readAll(void* data, size_t size)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t read = ::read(requestFd, bytes, size);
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
        const ssize_t written = ::write(replyFd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= size_t(written);
    }
    return true;
}

bool reply(ReplyType type, int avError = 0, std::int64_t value = 0, int width = 0,
           int height = 0, const void* payload = nullptr, size_t payloadSize = 0)
{
    const Reply header{type, avError, value, width, height, std::uint32_t(payloadSize)};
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
    pollfd requests = {requestFd, POLLIN, 0};
    if (poll(&requests, 1, 0) <= 0)
        return false;
    Request request = {};
    return !readAll(&request, sizeof(request)) || request.type == RequestType::Stop;
}

// Tests check that a decoder that dies on the way is a failure like any
// other; nothing else sets this.
void abortWhenTestAsks()
{
    if (std::getenv("ZR_VIDEODECODER_TEST_ABORT"))
        std::abort();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 4)
        return EXIT_FAILURE;
    // Dies with the thread that started it, and never outlives the engine.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != std::atoll(argv[3]))
        return EXIT_FAILURE;
    syscall(SYS_close_range, unsigned(mediumFd + 1), ~0U, 0U);
    const int stallMs = std::atoi(argv[2]);
    if (!applyLimits(rlim_t(std::atoll(argv[1])), stallMs))
        return EXIT_FAILURE;
    std::set_new_handler([] { _exit(outOfMemoryStatus); });
    av_log_set_level(AV_LOG_QUIET);

    ZrAvDecoder decoder(mediumFd);
    Request request = {};
    while (readAll(&request, sizeof(request))) {
        // A stop that came after the last frame of a decode.
        if (request.type == RequestType::Stop)
            continue;
        abortWhenTestAsks();
        if (!allowCpuTimeFor(stallMs))
            return EXIT_FAILURE;
        bool replied = false;
        if (request.type == RequestType::Open) {
            const ZrAvDecoder::Outcome outcome = decoder.open(request.maxBytes);
            replied = reply(outcome, decoder.duration());
        } else if (request.type == RequestType::Decode) {
            const ZrAvDecoder::Outcome outcome = decoder.decode(
                request, [stallMs](std::int64_t position, int width, int height,
                                   const std::uint8_t* pixels) {
                    return reply(ReplyType::Frame, 0, position, width, height, pixels,
                                 size_t(width) * size_t(height) * 4)
                        && !stopRequested() && allowCpuTimeFor(stallMs);
                });
            replied = reply(outcome);
        }
        if (!replied)
            return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
