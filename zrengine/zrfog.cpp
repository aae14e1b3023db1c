/*
 * Builds the fog, giving the parent to QObject and the name to ZrObject.
 */
#include "zrfog.h"

namespace Zr {

ZrFog::ZrFog(const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
{
}

} // namespace Zr
