#ifndef ZRDECODERPROGRAM_H
#define ZRDECODERPROGRAM_H

#include "zrdecoderchild.h"

namespace Zr {

// The decoder program's main: readies libav once and serves the engine
// until its connection closes, each decoder running the body. Returns the
// program's exit status.
int runDecoderProgram(ZrDecoderBody body);

} // namespace Zr

#endif
