#ifndef ZR3DWAVEFRONTOBJREADER_H
#define ZR3DWAVEFRONTOBJREADER_H

#include "zr3dwavefrontobjdata.h"
#include "zrengine_global.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVector2D>
#include <QVector3D>

namespace Zr {

// The OBJ file loader callback and its steps, for the model item to inherit.
class ZRENGINE_EXPORT Zr3DWavefrontObjReader
{
public:
    // Indices are 16-bit.
    static constexpr qsizetype maxPositions = 65536;

protected:
    // The type "Zr3DWavefrontObj": data becomes a new
    // QList<Zr3DWavefrontObjData> that holds the file's model. It takes no
    // parameters.
    static void loaderForZr3DWavefrontObj(const QString& filePath, const QByteArray& content,
                                          const QMap<QString, QVariant>& params, void*& data,
                                          QString& error);
    // Frees the model list the loader callback made.
    static void releaserForZr3DWavefrontObj(void*& data);
    static QList<int> normalizeVertexData(const QString& vertexRef);
    static void processVertex(const QList<int>& vertexData, QList<quint16>& indices,
                              QList<QVector2D>& textureCoords, QList<QVector3D>& normals,
                              QList<float>& textureArray, QList<float>& normalArray);
};

} // namespace Zr

#endif
