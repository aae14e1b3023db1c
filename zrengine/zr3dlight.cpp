/*
 * Passes a light's name and parent on to the Zr3DObject base.
 */
#include "zr3dlight.h"

namespace Zr {

Zr3DLight::Zr3DLight(const QString& name, QObject* parent)
    : Zr3DObject(name, parent)
{
}

Zr3DLight::~Zr3DLight() = default;

} // namespace Zr
