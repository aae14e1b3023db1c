#ifndef ZR3DCUBE_H
#define ZR3DCUBE_H

#include "zrengine_global.h"
#include "zrrenderqueueitem.h"

#include <QList>
#include <QObject>
#include <QString>

namespace Zr {

class ZrObjFactory;
class ZrTexture;
class ZrVAOObject;

// A textured cube of edge 2 around its origin, drawn as one triangle strip over
// eight corners that its faces share: each face shows a stretched part of the
// texture, not one cell of a three by two grid. Only the object factory makes one.
class ZRENGINE_EXPORT Zr3DCube : public ZrRenderQueueItem
{
    Q_OBJECT
    friend class ZrObjFactory;

public:
    // Leaves the texture and vertex array to `tearDown`, which the render queue calls.
    ~Zr3DCube() override;

public slots:
    static const QString className() { return QStringLiteral("Zr3DCube"); }
    const QString& textureFilePath() const { return m_textureFilePath; }

protected:
    void setTextureFilePath(const QString& path) { m_textureFilePath = path; }

    void initialize(ZrRenderCollection* rc) override;
    void tearDown(ZrRenderCollection* rc) override;
    void render(ZrRenderCollection* rc) override;

private:
    explicit Zr3DCube(const QString& name = QString(), QObject* parent = nullptr);

    // Empty on success, else why the resources could not be made.
    QString _createResources(ZrRenderCollection* rc);

    QString m_textureFilePath;
    ZrTexture* m_pTexture = nullptr;
    ZrVAOObject* m_pCubeVAO = nullptr;

    static const QList<float> glb_vertices;
    static const QList<quint16> glb_indices;
    static const QList<float> glb_textureCoords;
};

} // namespace Zr

#endif
