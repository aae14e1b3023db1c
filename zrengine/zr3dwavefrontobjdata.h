#ifndef ZR3DWAVEFRONTOBJDATA_H
#define ZR3DWAVEFRONTOBJDATA_H

#include <QList>
#include <QtGlobal>

namespace Zr {

// One OBJ model, de-indexed per position: one index addresses all three arrays.
struct Zr3DWavefrontObjData
{
    QList<float> vertices;
    QList<float> textureCoords;
    QList<float> normals;
    QList<quint16> indices;
};

} // namespace Zr

#endif
