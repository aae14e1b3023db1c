// The video decoder server: started once by the engine, with libav loaded
// and every symbol bound, it forks a decoder for each medium, so that a
// decoder starts at the cost of a fork. It reads no medium itself.

#include "zrdecoderprogram.h"

#include "zravdecoder.h"
#include "zrdecoderserver.h"
#include "zrvideodecoderprotocol.h"

extern "C" {
#include <libavutil/log.h>
}

#include <linux/close_range.h>
#include <malloc.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

namespace Zr {

int runDecoderProgram(ZrDecoderBody body)
{
    // Every descriptor but the connection and the standard ones came by mistake.
    syscall(SYS_close_range, unsigned(STDERR_FILENO + 1), ~0U, 0U);
    if (chdir("/") != 0)
        return EXIT_FAILURE;
    signal(SIGPIPE, SIG_IGN);
    av_log_set_level(AV_LOG_QUIET);
    ZrAvDecoder::prepareLibrary();
    ZrDecoderServer server(body);
    // What preparing freed is merged now, once: else each decoder's first
    // large allocation would merge it, and copy every page it writes to.
    malloc_trim(0);
    server.run();
    return EXIT_SUCCESS;
}

} // namespace Zr
