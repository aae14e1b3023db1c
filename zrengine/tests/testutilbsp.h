#ifndef TESTUTILBSP_H
#define TESTUTILBSP_H

#include "zr3dbsp.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Reaches the protected BSP readers; never instantiated.
class BspReader : public Zr::Zr3DBsp
{
public:
    using Zr::Zr3DBsp::buildBSPWireframe;
    using Zr::Zr3DBsp::getTextureAbsoluteFilePath;
    using Zr::Zr3DBsp::loaderForZr3DBsp;
};

// The records of one read, released with it.
struct BspLevel
{
    BspLevel() = default;
    BspLevel(const BspLevel&) = delete;
    BspLevel& operator=(const BspLevel&) = delete;
    ~BspLevel();

    bool read(const QByteArray& content, const QString& root = QStringLiteral("/nowhere"));

    ZrBSP_HEADER header;
    QList<ZrBSP_TEXTURE*> textures;
    QList<ZrBSP_VERTEX*> vertices;
    QList<ZrBSP_POLYGON_FACE*> polygons;
    QList<ZrBSP_PATCH_FACE*> patches;
    QList<ZrBSP_MESH_FACE*> meshes;
    QList<ZrBSP_LIGHTMAP*> lightmaps;
    QList<QString> textureFiles;
    QList<QString> missingTextures;
    QString error;
};

// The level archive of Debian's openarena-081-maps.
QString openArenaMapsPak();

// Little-endian record bytes written by hand, independent of the reader.
QByteArray bspTextureRecord(const QByteArray& name, qint32 flags = 0, qint32 contents = 0);
// Ten floats counting up from base, then the colour 1, 128, 254, 255.
QByteArray bspVertexRecord(float base);
// Integer fields 100 + their number (the type excepted), floats 0.5 times theirs.
QByteArray bspFaceRecord(qint32 type, qint32 patchWidth = 0, qint32 patchHeight = 0);
void setBspLump(QByteArray& level, int index, qint32 offset, qint32 length);
// A version 46 level: the four read lumps follow the header in lump order.
QByteArray bspLevelBytes(const QByteArray& textures, const QByteArray& vertices,
                         const QByteArray& faces, const QByteArray& lightmaps);
// Two textures, two vertices, a polygon and a mesh face, one lightmap.
QByteArray smallBspLevel();

#endif
