#include "zr3dbsp.h"

namespace Zr {

Zr3DBsp::Zr3DBsp(const QString& name, QObject* parent)
    : ZrRenderQueueItem(name, parent)
{
}

Zr3DBsp::~Zr3DBsp() = default;

} // namespace Zr
