#ifndef ZRTEXTURE_H
#define ZRTEXTURE_H

#include "zr3dshadertexturetypes.h"
#include "zrengine_global.h"
#include "zrobject.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QOpenGLTexture>
#include <QString>

#include <memory>
#include <vector>

namespace Zr {

class ZrRenderCollection;
class ZrTextureStorage;

// One texture of the engine: one OpenGL texture per frame, all two-dimensional
// or all cube maps, with the material values loaded into the shaders while it
// is bound. Nothing advances the current frame, so only the first frame of a
// video is ever drawn. It binds to the active unit, which the engine leaves at
// 0. Only the storage makes and deletes it.
class ZRENGINE_EXPORT ZrTexture : public QObject, public ZrObject
{
    Q_OBJECT
    friend class ZrTextureStorage;

public:
    void bind(ZrRenderCollection* rc);
    void release(ZrRenderCollection* rc);
    // Null for a texture without frames.
    QOpenGLTexture* texture();
    void setData(const int& frame, const QImage& image,
                 QOpenGLTexture::MipMapGeneration genMipMaps);

public slots:
    static const QString className() { return QStringLiteral("ZrTexture"); }

    bool isAnimated() const { return m_animated; }
    bool loopAnimation() const { return m_loopAnimation; }
    void setLoopAnimation(bool loopAnimation) { m_loopAnimation = loopAnimation; }
    int currentFrame() const { return m_currentFrame; }
    int frameCount() const { return static_cast<int>(m_frames.size()); }
    Zr3DShaderTextureTypes textureType() const { return m_textureType; }
    bool enableSpecularLights() const { return m_enableSpecularLights; }
    void setEnableSpecularLights(const bool& enableSpecularLights)
    {
        m_enableSpecularLights = enableSpecularLights;
    }
    float shineDamper() const { return m_shineDamper; }
    void setShineDamper(const float& shineDamper) { m_shineDamper = shineDamper; }
    float reflectivity() const { return m_reflectivity; }
    void setReflectivity(const float& reflectivity) { m_reflectivity = reflectivity; }
    bool isTransparancy() const { return m_transparency; }
    void setTransparancy(const bool& transparancy) { m_transparency = transparancy; }
    bool useFakeLighting() const { return m_useFakeLighting; }
    void setUseFakeLighting(const bool& useFakeLighting) { m_useFakeLighting = useFakeLighting; }

private:
    explicit ZrTexture(const QString& name = QString(), QObject* parent = nullptr);
    ~ZrTexture() override;

    // Each builder leaves the texture without frames and says why when it fails.
    bool _build(const QImage& image, QOpenGLTexture::MipMapGeneration genMipMaps,
                QString& error);
    bool _build(const QList<QImage*>& images, bool mirror,
                QOpenGLTexture::MipMapGeneration genMipMaps, QString& error);
    bool _buildCubeMaps(const QList<QList<QImage*>>& frames, bool mirror, QString& error);
    bool _appendCubeMap(const QList<QImage*>& faces, int index, bool mirror, QString& error);
    bool _append2D(const QImage& image, QOpenGLTexture::MipMapGeneration genMipMaps);
    void _setAnimationState();
    QOpenGLTexture* _frameToDraw() const;

    std::vector<std::unique_ptr<QOpenGLTexture>> m_frames;
    int m_referenceCount = 1;
    QOpenGLTexture* m_boundFrame = nullptr;
    bool m_animated = false;
    bool m_loopAnimation = false;
    int m_currentFrame = 0;
    Zr3DShaderTextureTypes m_textureType = ShaderTexture2D;
    bool m_enableSpecularLights = true;
    float m_shineDamper = 1.0f;
    float m_reflectivity = 1.5f;
    bool m_transparency = false;
    bool m_useFakeLighting = false;
};

} // namespace Zr

#endif
