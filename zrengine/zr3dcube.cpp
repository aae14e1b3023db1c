#include "zr3dcube.h"

namespace Zr {

Zr3DCube::Zr3DCube(const QString& name, QObject* parent)
    : ZrRenderQueueItem(name, parent)
{
}

Zr3DCube::~Zr3DCube() = default;

} // namespace Zr
