#ifndef ZR3DSKYBOX_H
#define ZR3DSKYBOX_H

#include "zrengine_global.h"
#include "zrerror.h"
#include "zrrenderqueueitem.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

namespace Zr {

class ZrObjFactory;
class ZrTexture;
class ZrVAOObject;

// A sky around the camera from six face images on a cube-map texture, drawn
// without the depth test so that it stays behind everything drawn after it: its
// name must sort before the other items' of the render queue. Its cube-map
// sampler needs a unit of its own beside a two-dimensional one. Only the object
// factory makes one.
class ZRENGINE_EXPORT Zr3DSkybox : public ZrRenderQueueItem
{
    Q_OBJECT
    friend class ZrObjFactory;

public:
    // Leaves the texture and vertex array to `tearDown`, which the render queue calls.
    ~Zr3DSkybox() override;

public slots:
    static const QString className() { return QStringLiteral("Zr3DSkybox"); }
    const QString& rightTextureFilePath() const { return m_rightTextureFilePath; }
    const QString& leftTextureFilePath() const { return m_leftTextureFilePath; }
    const QString& topTextureFilePath() const { return m_topTextureFilePath; }
    const QString& bottomTextureFilePath() const { return m_bottomTextureFilePath; }
    const QString& frontTextureFilePath() const { return m_frontTextureFilePath; }
    const QString& backTextureFilePath() const { return m_backTextureFilePath; }

    void initialize(Zr::ZrRenderCollection* rc) override;
    void tearDown(Zr::ZrRenderCollection* rc) override;
    void render(Zr::ZrRenderCollection* rc) override;

protected:
    void setRightTextureFilePath(const QString& path) { m_rightTextureFilePath = path; }
    void setLeftTextureFilePath(const QString& path) { m_leftTextureFilePath = path; }
    void setTopTextureFilePath(const QString& path) { m_topTextureFilePath = path; }
    void setBottomTextureFilePath(const QString& path) { m_bottomTextureFilePath = path; }
    void setFrontTextureFilePath(const QString& path) { m_frontTextureFilePath = path; }
    void setBackTextureFilePath(const QString& path) { m_backTextureFilePath = path; }

private:
    explicit Zr3DSkybox(const QString& name = QString(), QObject* parent = nullptr);

    // Empty on success, else why the resources could not be made.
    QString _createResources(ZrRenderCollection* rc);
    // The frames of each face, right, left, top, bottom, front, back; empty
    // with the error set when a face has none.
    QList<QList<QImage*>> _loadedFaces(ZrError& error) const;

    QString m_rightTextureFilePath;
    QString m_leftTextureFilePath;
    QString m_topTextureFilePath;
    QString m_bottomTextureFilePath;
    QString m_frontTextureFilePath;
    QString m_backTextureFilePath;
    ZrTexture* m_pTexture = nullptr;
    ZrVAOObject* m_pSkyVAO = nullptr;

    static const QList<float> glb_vertices;
};

} // namespace Zr

#endif
