#ifndef ZR3DBSPREADER_H
#define ZR3DBSPREADER_H

#include "zrbsprecords.h"
#include "zrengine_global.h"

#include <QByteArray>
#include <QDataStream>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

namespace Zr {

// The BSP level file loader callback and its steps, for the level item to
// inherit: checks a level in memory and queues the images of its textures.
class ZRENGINE_EXPORT Zr3DBspReader
{
protected:
    // The type "Zr3DBsp": data becomes a new ZrBSP_LOADED_DATA. The parameter
    // "ROOTFOLDER" (a QString) must name the folder that the level's texture
    // names start from, its "textures/" below it; without it the load fails
    // with "ROOTFOLDER parameter is not defined!". Texture images are queued
    // as "QImage".
    static void loaderForZr3DBsp(const QString& filePath, const QByteArray& content,
                                 const QMap<QString, QVariant>& params, void*& data,
                                 QString& error);
    // Frees the record the loader callback made.
    static void releaserForZr3DBsp(void*& data);
    static bool buildBSPWireframe(const QByteArray& content, ZrBSP_HEADER& header,
                                  QList<ZrBSP_TEXTURE*>& textures,
                                  QList<ZrBSP_VERTEX*>& vertices,
                                  QList<ZrBSP_POLYGON_FACE*>& polygonFaces,
                                  QList<ZrBSP_PATCH_FACE*>& patchFaces,
                                  QList<ZrBSP_MESH_FACE*>& meshFaces,
                                  QList<ZrBSP_LIGHTMAP*>& lightmaps, const QString& rootFolder,
                                  QList<QString>& textureFiles, QList<QString>& missingTextures,
                                  QString& error);
    static bool buildBSPTexturesList(QDataStream& stream, ZrBSP_HEADER& header,
                                     QList<ZrBSP_TEXTURE*>& textures, const QString& rootFolder,
                                     QList<QString>& textureFiles,
                                     QList<QString>& missingTextures, QString& error);
    static bool buildBSPVerticesList(QDataStream& stream, ZrBSP_HEADER& header,
                                     QList<ZrBSP_VERTEX*>& vertices, QString& error);
    static bool buildBSPFacesList(QDataStream& stream, ZrBSP_HEADER& header,
                                  QList<ZrBSP_POLYGON_FACE*>& polygonFaces,
                                  QList<ZrBSP_PATCH_FACE*>& patchFaces,
                                  QList<ZrBSP_MESH_FACE*>& meshFaces, QString& error);
    static bool buildBSPLightmapsList(QDataStream& stream, ZrBSP_HEADER& header,
                                      QList<ZrBSP_LIGHTMAP*>& lightmaps, QString& error);
    static QString getTextureAbsoluteFilePath(const QString& rootFolder,
                                              const QString& textureName, QString& extension);
};

} // namespace Zr

#endif
