#ifndef ZR3DWAVEFRONTOBJ_H
#define ZR3DWAVEFRONTOBJ_H

#include "zr3dwavefrontobjreader.h"
#include "zrengine_global.h"
#include "zrrenderqueueitem.h"

#include <QList>
#include <QObject>
#include <QString>

namespace Zr {

class ZrObjFactory;
class ZrRenderCollection;
class ZrTexture;
class ZrVAOObject;

// A textured Wavefront OBJ model in the render queue; its file is read by the
// inherited loader callback. One texture for the whole model, one vertex array
// per model record. Only the object factory makes one.
class ZRENGINE_EXPORT Zr3DWavefrontObj : public ZrRenderQueueItem,
                                         protected Zr3DWavefrontObjReader
{
    Q_OBJECT
    friend class ZrObjFactory;

public:
    // Texture and vertex arrays still held belong to a context that may be
    // gone: give them back through tearDown before deleting the item.
    ~Zr3DWavefrontObj() override;

    ZrTexture* texture() const { return m_texture; }
    const QList<ZrVAOObject*>& vaos() const { return m_vaos; }

public slots:
    static const QString className() { return QStringLiteral("Zr3DWavefrontObj"); }
    const QString& textureFilePath() const { return m_textureFilePath; }
    const QString& objFilePath() const { return m_objFilePath; }

protected:
    void setFilesPath(const QString& textureFile, const QString& objFile);

    void initialize(ZrRenderCollection* rc) override;
    void render(ZrRenderCollection* rc) override;
    void tearDown(ZrRenderCollection* rc) override;

private:
    explicit Zr3DWavefrontObj(const QString& name = QString(), QObject* parent = nullptr);

    // Returns the failure text, empty on success.
    QString _createResources(ZrRenderCollection* rc);
    QString _appendVAO(ZrRenderCollection* rc, const Zr3DWavefrontObjData& record);
    void _releaseResources();

    QString m_textureFilePath;
    QString m_objFilePath;
    ZrTexture* m_texture = nullptr;
    QList<ZrVAOObject*> m_vaos;
};

} // namespace Zr

#endif
