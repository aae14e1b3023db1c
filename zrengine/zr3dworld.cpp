/*
 * Passes name and parent straight on to the Zr3DObject constructor.
 */
#include "zr3dworld.h"

namespace Zr {

Zr3DWorld::Zr3DWorld(const QString& name, QObject* parent)
    : Zr3DObject(name, parent)
{
}

} // namespace Zr
