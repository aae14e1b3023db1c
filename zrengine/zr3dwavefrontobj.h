#ifndef ZR3DWAVEFRONTOBJ_H
#define ZR3DWAVEFRONTOBJ_H

#include "zr3dwavefrontobjreader.h"
#include "zrengine_global.h"
#include "zrrenderqueueitem.h"

#include <QObject>
#include <QString>

namespace Zr {

class ZrObjFactory;

// A textured Wavefront OBJ model in the render queue; its file is read by the
// inherited loader callback. Only the object factory makes one.
class ZRENGINE_EXPORT Zr3DWavefrontObj : public ZrRenderQueueItem,
                                         protected Zr3DWavefrontObjReader
{
    Q_OBJECT
    friend class ZrObjFactory;

public:
    ~Zr3DWavefrontObj() override;

public slots:
    static const QString className() { return QStringLiteral("Zr3DWavefrontObj"); }
    const QString& textureFilePath() const { return m_textureFilePath; }
    const QString& objFilePath() const { return m_objFilePath; }

protected:
    void setFilesPath(const QString& textureFile, const QString& objFile);

private:
    explicit Zr3DWavefrontObj(const QString& name = QString(), QObject* parent = nullptr);

    QString m_textureFilePath;
    QString m_objFilePath;
};

} // namespace Zr

#endif
