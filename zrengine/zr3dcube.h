#ifndef ZR3DCUBE_H
#define ZR3DCUBE_H

#include "zrengine_global.h"
#include "zrrenderqueueitem.h"

#include <QObject>
#include <QString>

namespace Zr {

class ZrObjFactory;

// A textured cube of edge 2 around its origin. Only the object factory makes one.
class ZRENGINE_EXPORT Zr3DCube : public ZrRenderQueueItem
{
    Q_OBJECT
    friend class ZrObjFactory;

public:
    ~Zr3DCube() override;

public slots:
    static const QString className() { return QStringLiteral("Zr3DCube"); }
    const QString& textureFilePath() const { return m_textureFilePath; }

protected:
    void setTextureFilePath(const QString& path) { m_textureFilePath = path; }

private:
    explicit Zr3DCube(const QString& name = QString(), QObject* parent = nullptr);

    QString m_textureFilePath;
};

} // namespace Zr

#endif
