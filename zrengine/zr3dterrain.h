#ifndef ZR3DTERRAIN_H
#define ZR3DTERRAIN_H

#include "zrengine_global.h"
#include "zrrenderqueueitem.h"

#include <QObject>
#include <QString>

namespace Zr {

class ZrObjFactory;

// A landscape from a height-map image with a texture laid over it. Only the
// object factory makes one.
class ZRENGINE_EXPORT Zr3DTerrain : public ZrRenderQueueItem
{
    Q_OBJECT
    friend class ZrObjFactory;

public:
    ~Zr3DTerrain() override;

    Q_INVOKABLE static const QString className() { return QStringLiteral("Zr3DTerrain"); }
    Q_INVOKABLE const QString& textureFilePath() const { return m_textureFilePath; }
    Q_INVOKABLE const QString& heightMapFilePath() const { return m_heightMapFilePath; }
    Q_INVOKABLE const float& xSize() const { return m_xSize; }
    Q_INVOKABLE const float& zSize() const { return m_zSize; }
    Q_INVOKABLE const float& maxHeight() const { return m_maxHeight; }

protected:
    void setHeightMapFilePath(const QString& path) { m_heightMapFilePath = path; }
    void setTextureFilePath(const QString& path) { m_textureFilePath = path; }
    void setXSize(const float& size) { m_xSize = size; }
    void setZSize(const float& size) { m_zSize = size; }
    void setMaxHeight(const float& height) { m_maxHeight = height; }

private:
    explicit Zr3DTerrain(const QString& name = QString(), QObject* parent = nullptr);

    QString m_heightMapFilePath;
    QString m_textureFilePath;
    float m_xSize = 800.0f;
    float m_zSize = 800.0f;
    float m_maxHeight = 150.0f;
};

} // namespace Zr

#endif
