#ifndef ZRDECODERCHILD_H
#define ZRDECODERCHILD_H

#include "zrdecoderconfinement.h"
#include "zrvideodecoderprotocol.h"

#include <sys/types.h>

namespace Zr {

// A forked decoder: confines itself, then decodes the medium for the
// engine until the engine closes the channel. Returns the exit status.
int runDecoderChild(pid_t server, int medium, int channel,
                    const VideoDecoderProtocol::StartRequest& request,
                    const ZrDecoderConfinement& confinement);

} // namespace Zr

#endif
