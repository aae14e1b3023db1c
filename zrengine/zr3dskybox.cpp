#include "zr3dskybox.h"

namespace Zr {

Zr3DSkybox::Zr3DSkybox(const QString& name, QObject* parent)
    : ZrRenderQueueItem(name, parent)
{
}

Zr3DSkybox::~Zr3DSkybox() = default;

} // namespace Zr
