#ifndef ZRDECODERCHILD_H
#define ZRDECODERCHILD_H

#include "zrdecoderconfinement.h"
#include "zrvideodecoderprotocol.h"

#include <sys/types.h>

namespace Zr {

// What a forked decoder knows once confined: its server's number, and how
// long the engine waits for each step.
struct ZrDecoderContext
{
    pid_t server;
    int stallTimeoutMs;
};

// What a confined decoder does with its medium and channel; returns its
// exit status.
using ZrDecoderBody = int (*)(const ZrDecoderContext& context);

// A forked decoder: takes its descriptors, confines itself, then runs the
// body. Returns the exit status.
int runDecoderChild(pid_t server, int medium, int channel,
                    const VideoDecoderProtocol::StartRequest& request,
                    const ZrDecoderConfinement& confinement, ZrDecoderBody body);

// Decodes the medium for the engine until the engine closes the channel.
int decodeMedium(const ZrDecoderContext& context);

} // namespace Zr

#endif
