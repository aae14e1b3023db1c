#ifndef ZR3DBSP_H
#define ZR3DBSP_H

#include "zr3dbspreader.h"
#include "zrengine_global.h"
#include "zrrenderqueueitem.h"

#include <QList>
#include <QObject>
#include <QString>

namespace Zr {

class ZrObjFactory;
class ZrRenderCollection;
class ZrTexture;

// A Quake III level in the render queue; its file is read by the inherited
// loader callback. It makes one texture per texture record of the level and
// draws nothing. Only the object factory makes one.
class ZRENGINE_EXPORT Zr3DBsp : public ZrRenderQueueItem, protected Zr3DBspReader
{
    Q_OBJECT
    friend class ZrObjFactory;

public:
    // Textures still held belong to a context that may be gone: give them back
    // through tearDown before deleting the item.
    ~Zr3DBsp() override;

    const QList<ZrTexture*>& textures() const { return m_textures; }

public slots:
    static const QString className() { return QStringLiteral("Zr3DBsp"); }
    QString bspFilePath() const { return m_bspFilePath; }

    // Waits for the level and its images; on failure holds no texture.
    void initialize(Zr::ZrRenderCollection* rc) override;
    void render(Zr::ZrRenderCollection* rc) override;

protected:
    void setBspFilePath(const QString& path) { m_bspFilePath = path; }
    void tearDown(ZrRenderCollection* rc) override;

private:
    Zr3DBsp(const QString& name, QObject* parent);

    // Returns the failure text, empty on success.
    QString _createTextures();
    void _releaseTextures();

    QString m_bspFilePath;
    QList<ZrTexture*> m_textures;
};

} // namespace Zr

#endif
