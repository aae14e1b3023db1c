#ifndef ZRTEXTURESTORAGE_H
#define ZRTEXTURESTORAGE_H

#include "zrengine_global.h"
#include "zrobject.h"
#include "zrtexture.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QOpenGLTexture>
#include <QString>

namespace Zr {

// The process-wide factory of textures. It keeps no record: the caller holds
// each texture until it hands it back. Creation needs an OpenGL context
// current, and refuses with that reason without one.
class ZRENGINE_EXPORT ZrTextureStorage : public QObject, public ZrObject
{
    Q_OBJECT

public:
    static const QString className() { return QStringLiteral("ZrTextureStorage"); }
    static ZrTextureStorage* globalInstance();

    ZrTexture* createTexture(const QImage& image, QOpenGLTexture::MipMapGeneration genMipMaps,
                             const QString& name = QString(), QObject* parent = nullptr);
    ZrTexture* createTexture(const QList<QImage*>& frames, const bool mirror,
                             QOpenGLTexture::MipMapGeneration genMipMaps,
                             const QString& name = QString(), QObject* parent = nullptr);
    ZrTexture* createCubeMapTexture(const QList<QImage*>& faces, const bool mirror,
                                    const QString& name = QString(), QObject* parent = nullptr);
    ZrTexture* createCubeMapTexture(const QList<QList<QImage*>>& frames, const bool mirror,
                                    const QString& name = QString(), QObject* parent = nullptr);
    // Deletes the texture when its last reference goes and clears the pointer.
    void releaseTexture(ZrTexture*& texture);

private:
    explicit ZrTextureStorage(const QString& name = QString(), QObject* parent = nullptr);

    template <typename Build>
    ZrTexture* _create(const QString& allocationError, const QString& name, QObject* parent,
                       Build build);

    static ZrTextureStorage* glb_pInstance;
};

} // namespace Zr

#endif
