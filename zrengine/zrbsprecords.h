/*
 * Declares the records as plain public data that the readers fill without range checks, so
 * indices, counts and offsets are whatever the file held. A ZrBSP_FACE mirrors the file, while the
 * polygon, mesh and patch classes are built from one and keep only the fields their kind uses. The
 * header and the patch face own the objects in their pointer lists and cannot be copied. The
 * recordSize constants set how many bytes a reader takes, so they have to match the fields it
 * reads.
 */
#ifndef ZRBSPRECORDS_H
#define ZRBSPRECORDS_H

#include "zrengine_global.h"

#include <QByteArray>
#include <QDataStream>
#include <QList>
#include <QString>
#include <QVector3D>

// The records of a Quake III BSP level (version 46), little-endian with 32-bit
// floats. Each reader takes one record at the stream's position and returns an
// empty text or the message of the first field that is cut short.

class ZRENGINE_EXPORT ZrBSP_DIRECTORY_ENTRY
{
public:
    virtual ~ZrBSP_DIRECTORY_ENTRY() = default;
    QString readFromStream(QDataStream& stream);

    // Stored as read; a negative or too large value is not refused here.
    qint32 offset = 0;
    qint32 length = 0;
};

class ZRENGINE_EXPORT ZrBSP_HEADER
{
public:
    // Each entry takes 8 bytes, so with magic and version a full header read consumes 8 + 17 * 8 =
    // 144 bytes.
    static constexpr int directoryEntries = 17;

    ZrBSP_HEADER() = default;
    // A copy would hold the same entry pointers, and both destructors would delete them.
    ZrBSP_HEADER(const ZrBSP_HEADER&) = delete;
    ZrBSP_HEADER& operator=(const ZrBSP_HEADER&) = delete;
    virtual ~ZrBSP_HEADER();
    QString readFromStream(QDataStream& stream);

    QString magic;
    qint32 version = 0;
    // Owned.
    QList<ZrBSP_DIRECTORY_ENTRY*> directory;
};

class ZRENGINE_EXPORT ZrBSP_TEXTURE
{
public:
    // 64 name bytes and two 4-byte integers.
    static constexpr int recordSize = 72;

    virtual ~ZrBSP_TEXTURE() = default;
    QString readFromStream(QDataStream& stream);

    QString name;
    qint32 flags = 0;
    qint32 contents = 0;
};

class ZRENGINE_EXPORT ZrBSP_VERTEX
{
public:
    // Two vectors of 12 bytes, four floats and four colour bytes: 24 + 16 + 4.
    static constexpr int recordSize = 44;

    virtual ~ZrBSP_VERTEX() = default;
    QString readFromStream(QDataStream& stream);

    QVector3D position;
    float decalS = 0.0f;
    float decalT = 0.0f;
    float lightmapS = 0.0f;
    float lightmapT = 0.0f;
    QVector3D normal;
    // Four values from 0 to 255 after a successful read into a fresh vertex.
    QList<quint8> color;
};

class ZRENGINE_EXPORT ZrBSP_FACE
{
public:
    // Eight integers (32), two pairs (16), four vectors (48) and the patch size (8).
    static constexpr int recordSize = 104;

    virtual ~ZrBSP_FACE() = default;
    QString readFromStream(QDataStream& stream);

    qint32 textureIndex = 0;
    qint32 effectIndex = 0;
    // Kept as the raw file value; the constructors that take a face ignore it.
    qint32 type = 0;
    qint32 firstVertexIndex = 0;
    qint32 numberOfVertices = 0;
    qint32 firstMeshIndex = 0;
    qint32 numberOfMeshIndices = 0;
    qint32 lightmapIndex = 0;
    qint32 lightmapStart[2] = {0, 0};
    qint32 lightmapSize[2] = {0, 0};
    QVector3D lightmapOrigin;
    QVector3D sTangent;
    QVector3D tTangent;
    QVector3D normal;
    // Width, then height, of the control point grid; only ZrBSP_PATCH_FACE takes it over.
    qint32 patchSize[2] = {0, 0};
};

class ZRENGINE_EXPORT ZrBSP_POLYGON_FACE
{
public:
    explicit ZrBSP_POLYGON_FACE(const ZrBSP_FACE& face);
    virtual ~ZrBSP_POLYGON_FACE() = default;

    qint32 firstVertexIndex = 0;
    qint32 numberOfVertices = 0;
    qint32 textureIndex = 0;
    qint32 lightmapIndex = 0;
    qint32 firstMeshIndex = 0;
    qint32 numberOfMeshIndices = 0;
};

class ZRENGINE_EXPORT ZrBSP_MESH_FACE
{
public:
    explicit ZrBSP_MESH_FACE(const ZrBSP_FACE& face);
    virtual ~ZrBSP_MESH_FACE() = default;

    qint32 firstVertexIndex = 0;
    qint32 numberOfVertices = 0;
    qint32 textureIndex = 0;
    qint32 lightmapIndex = 0;
    qint32 firstMeshIndex = 0;
    qint32 numberOfMeshIndices = 0;
};

class ZRENGINE_EXPORT ZrBSP_BIQUADRATIC_PATCH
{
public:
    virtual ~ZrBSP_BIQUADRATIC_PATCH() = default;

    // Held by value, so deleting a patch frees its points too.
    ZrBSP_VERTEX controlPoints[9];
};

class ZRENGINE_EXPORT ZrBSP_PATCH_FACE
{
public:
    explicit ZrBSP_PATCH_FACE(const ZrBSP_FACE& face);
    // Copying is ruled out for the same reason as in the header: the destructor deletes the
    // patches.
    ZrBSP_PATCH_FACE(const ZrBSP_PATCH_FACE&) = delete;
    ZrBSP_PATCH_FACE& operator=(const ZrBSP_PATCH_FACE&) = delete;
    virtual ~ZrBSP_PATCH_FACE();

    qint32 textureIndex = 0;
    qint32 lightmapIndex = 0;
    qint32 patchWidth = 0;
    qint32 patchHeight = 0;
    // Worked out from width and height in the constructor; it does not follow the length of the
    // list below.
    qint32 patchCount = 0;
    // Owned.
    QList<ZrBSP_BIQUADRATIC_PATCH*> patches;
};

class ZRENGINE_EXPORT ZrBSP_LIGHTMAP
{
public:
    static constexpr int recordSize = 49152;

    virtual ~ZrBSP_LIGHTMAP() = default;
    QString readFromStream(QDataStream& stream);

    // Holds recordSize bytes after a successful read.
    QByteArray data;
};

// What the level reader hands to the file loader: the image paths of the level.
struct ZRENGINE_EXPORT ZrBSP_LOADED_DATA
{
    QString missingTextureFilePath;
    // One entry per texture record, empty when no image file was found.
    QList<QString> textureFiles;
    QList<QString> missingTextures;
};

#endif
