#ifndef ZR3DTERRAIN_H
#define ZR3DTERRAIN_H

#include "zrengine_global.h"
#include "zrrenderqueueitem.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

namespace Zr {

class ZrObjFactory;
class ZrRunnableForTerrainGen;
class ZrTexture;
class ZrVAOObject;

// A landscape from a height-map image with a texture laid over it. The map is
// cut into tiles whose vertex data are made on the global thread pool; one
// finished tile is uploaded per frame until all are there. Every tile is drawn
// every frame, with the outline of its bounding box. Only the object factory
// makes one.
class ZRENGINE_EXPORT Zr3DTerrain : public ZrRenderQueueItem
{
    Q_OBJECT
    friend class ZrObjFactory;

public:
    // Reclaims the pieces still on the pool; GL objects are tearDown's to give back.
    ~Zr3DTerrain() override;

    Q_INVOKABLE static const QString className() { return QStringLiteral("Zr3DTerrain"); }
    Q_INVOKABLE const QString& textureFilePath() const { return m_textureFilePath; }
    Q_INVOKABLE const QString& heightMapFilePath() const { return m_heightMapFilePath; }
    Q_INVOKABLE const float& xSize() const { return m_xSize; }
    Q_INVOKABLE const float& zSize() const { return m_zSize; }
    Q_INVOKABLE const float& maxHeight() const { return m_maxHeight; }
    // The ground under a point of the x-z plane; 0 outside and before initialisation.
    Q_INVOKABLE float heightOfTerrain(const float& worldX, const float& worldZ);

protected:
    void setHeightMapFilePath(const QString& path) { m_heightMapFilePath = path; }
    void setTextureFilePath(const QString& path) { m_textureFilePath = path; }
    void setXSize(const float& size) { m_xSize = size; }
    void setZSize(const float& size) { m_zSize = size; }
    void setMaxHeight(const float& height) { m_maxHeight = height; }

    bool decomposeHeightMap();
    bool createVAOforNextPiece(ZrRenderCollection* rc);
    void uniteHeightArray(ZrRunnableForTerrainGen* piece);
    void releaseTerrainPiece(const int& index);
    void releaseTerrainPieces();
    void releaseVAOs();

    void initialize(ZrRenderCollection* rc) override;
    void tearDown(ZrRenderCollection* rc) override;
    void render(ZrRenderCollection* rc) override;

private:
    explicit Zr3DTerrain(const QString& name = QString(), QObject* parent = nullptr);

    // Each returns the reason of a failure, empty on success.
    QString _initializeStep(ZrRenderCollection* rc);
    QString _decompose();
    QString _uploadNextPiece(ZrRenderCollection* rc, ZrVAOObject*& vao);
    // In tile order; -1 when none is.
    int _firstFinishedPiece();
    void _drawPiece(ZrRenderCollection* rc, ZrVAOObject* vao);
    // Only for a piece that the pool has started or run.
    static void _waitUntilFinished(ZrRunnableForTerrainGen* piece);

    QString m_heightMapFilePath;
    QString m_textureFilePath;
    float m_xSize = 800.0f;
    float m_zSize = 800.0f;
    float m_maxHeight = 150.0f;
    int m_heightMapWidth = 0;
    int m_heightMapHeight = 0;
    ZrTexture* m_texture = nullptr;
    QList<ZrRunnableForTerrainGen*> m_terrainPieces;
    QList<ZrVAOObject*> m_pieceVAOs;
    QList<QList<float>> m_heightArray;
    // Shares the loader's converted map: the pixels the tiles read stay valid
    // and unchanged while this reference is held, whatever happens to the
    // loader's image.
    QImage m_heightMap;
};

} // namespace Zr

#endif
