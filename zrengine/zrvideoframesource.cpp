#include "zrvideoframesource.h"

namespace Zr {

ZrVideoFrameSource::~ZrVideoFrameSource() = default;

QString ZrVideoFrameSource::notAVideoError()
{
    return QStringLiteral("Media format is not a video or not seekable!");
}

} // namespace Zr
