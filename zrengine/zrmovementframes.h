#ifndef ZRMOVEMENTFRAMES_H
#define ZRMOVEMENTFRAMES_H

#include "zr3dmovementdata.h"

#include <QMap>
#include <QtGlobal>

namespace Zr {

// The frames of one motion text file with the time index over them.
struct ZrMovementFrames
{
    qint64 maxTime = 0;
    QMap<qint64, Zr3DMovementData> frames;
    // Per timeline slot: [0] the greatest frame time not above it, [1] the smallest not below.
    QMap<qint64, qint64> frameIndices[2];
};

} // namespace Zr

#endif
