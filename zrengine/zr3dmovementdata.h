#ifndef ZR3DMOVEMENTDATA_H
#define ZR3DMOVEMENTDATA_H

#include <QVector3D>

namespace Zr {

// One frame of a motion path, and the state of a path at a given time.
struct Zr3DMovementData
{
    QVector3D position;
    // Degrees: x pitch, y heading, z roll.
    QVector3D rotation;
};

} // namespace Zr

#endif
