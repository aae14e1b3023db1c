/*
 * Supplies fixed error texts for the frame source interface, whose decoding is left to subclasses.
 */
#include "zrvideoframesource.h"

namespace Zr {

// Defined out of line, which keeps the vtable in this one object file.
ZrVideoFrameSource::~ZrVideoFrameSource() = default;

QString ZrVideoFrameSource::notAVideoError()
{
    return QStringLiteral("Media format is not a video or not seekable!");
}

QString ZrVideoFrameSource::noFrameError()
{
    return QStringLiteral("No video frame was decoded!");
}

} // namespace Zr
