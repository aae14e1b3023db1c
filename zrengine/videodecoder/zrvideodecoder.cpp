// The video decoder server: started once by the engine, with libav loaded
// and every symbol bound, it forks a decoder for each medium, so that a
// decoder starts at the cost of a fork. It reads no medium itself.

#include "zravdecoder.h"
#include "zrdecoderserver.h"
#include "zrvideodecoderprotocol.h"

extern "C" {
#include <libavutil/log.h>
}

#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

#ifdef __SANITIZE_ADDRESS__
// The server starts with an empty environment. A decoder ends at the
// engine's word, so checking its leaks at each exit would be waste; its
// allocator gives null rather than more than a decoder may hold at once.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=1024";
}
#endif

int main()
{
    // Every descriptor but the connection and the standard ones came by mistake.
    syscall(SYS_close_range, unsigned(STDERR_FILENO + 1), ~0U, 0U);
    if (chdir("/") != 0)
        return EXIT_FAILURE;
    signal(SIGPIPE, SIG_IGN);
    av_log_set_level(AV_LOG_QUIET);
    Zr::ZrAvDecoder::prepareLibrary();
    Zr::ZrDecoderServer server;
    server.run();
    return EXIT_SUCCESS;
}
