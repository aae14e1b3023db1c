#include "zr3dterrain.h"

namespace Zr {

Zr3DTerrain::Zr3DTerrain(const QString& name, QObject* parent)
    : ZrRenderQueueItem(name, parent)
{
}

Zr3DTerrain::~Zr3DTerrain() = default;

} // namespace Zr
