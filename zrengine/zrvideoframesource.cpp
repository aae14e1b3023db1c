#include "zrvideoframesource.h"

namespace Zr {

ZrVideoFrameSource::~ZrVideoFrameSource() = default;

} // namespace Zr
