/*
 * Makes textures and ends them by reference count. The create methods differ in the builder they
 * hand to _create, which makes an empty texture, lets the builder fill it and returns it, or
 * returns null with the reason set as this storage's last error. releaseTexture is the
 * counterpart: it gives up one reference and deletes the texture with the last one.
 */
#include "zrtexturestorage.h"

#include "zrmadeonce.h"
#include "zrmainthread.h"

#include <QOpenGLContext>

#include <new>

namespace Zr {

ZrTextureStorage* ZrTextureStorage::glb_pInstance = nullptr;

ZrTextureStorage::ZrTextureStorage(const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
{
}

// Made exactly once, whatever threads ask first, and kept on the
// application's thread.
ZrTextureStorage* ZrTextureStorage::globalInstance()
{
    static ZrMadeOnce<ZrTextureStorage> made;
    return &made.get([] {
        glb_pInstance =
                new (std::nothrow) ZrTextureStorage(QStringLiteral("ZrTextureStorageGlobal"));
        // qFatal ends the program, so null never reaches adopt or the caller.
        if (!glb_pInstance)
            qFatal("Couldn't allocate global texture storage instance!");
        ZrMainThread::adopt(glb_pInstance);
        return glb_pInstance;
    });
}

ZrTexture* ZrTextureStorage::createTexture(const QImage& image,
                                           QOpenGLTexture::MipMapGeneration genMipMaps,
                                           const QString& name, QObject* parent)
{
    // The builder captures the arguments by reference, which holds because _create runs it before
    // returning.
    return _create(QStringLiteral("Couldn't allocate texture instance!"), name, parent,
                   [&](ZrTexture& texture, QString& error) {
                       return texture._build(image, genMipMaps, error);
                   });
}

ZrTexture* ZrTextureStorage::createTexture(const QList<QImage*>& frames, const bool mirror,
                                           QOpenGLTexture::MipMapGeneration genMipMaps,
                                           const QString& name, QObject* parent)
{
    return _create(QStringLiteral("Couldn't allocate textures instances!"), name, parent,
                   [&](ZrTexture& texture, QString& error) {
                       return texture._build(frames, mirror, genMipMaps, error);
                   });
}

ZrTexture* ZrTextureStorage::createCubeMapTexture(const QList<QImage*>& faces, const bool mirror,
                                                  const QString& name, QObject* parent)
{
    // One set of faces becomes a list of one frame, so the result isn't animated and errors name
    // index 0.
    return createCubeMapTexture(QList<QList<QImage*>>{faces}, mirror, name, parent);
}

ZrTexture* ZrTextureStorage::createCubeMapTexture(const QList<QList<QImage*>>& frames,
                                                  const bool mirror, const QString& name,
                                                  QObject* parent)
{
    return _create(QStringLiteral("Couldn't allocate textures instances!"), name, parent,
                   [&](ZrTexture& texture, QString& error) {
                       return texture._buildCubeMaps(frames, mirror, error);
                   });
}

void ZrTextureStorage::releaseTexture(ZrTexture*& texture)
{
    if (!texture)
        return;
    // A new texture counts 1, so a single release deletes it and nulls the caller's pointer. From
    // 2 the count drops to 1, and both the texture and the pointer stay as they are.
    if (--texture->m_referenceCount < 1) {
        // Frees the OpenGL frames too, which needs their context to be current.
        delete texture;
        texture = nullptr;
    }
}

ZrTexture* ZrTextureStorage::_create(const QString& allocationError, const QString& name,
                                     QObject* parent, const Builder& build)
{
    // Without a context every OpenGL call fails, and the wrapper's own
    // failure would read as a shortage of memory.
    if (!QOpenGLContext::currentContext()) {
        _setLastError(QStringLiteral("Couldn't create texture: no OpenGL context is current!"),
                      ZR_SOURCE_POS);
        return nullptr;
    }
    ZrTexture* texture = new (std::nothrow) ZrTexture(name, parent);
    if (!texture) {
        _setLastError(allocationError, ZR_SOURCE_POS);
        return nullptr;
    }
    QString error;
    if (!build(*texture, error)) {
        // Deleting the texture also takes it off its parent. The reason is in error, outside the
        // texture, so it can still be reported afterwards.
        delete texture;
        _setLastError(error, ZR_SOURCE_POS);
        return nullptr;
    }
    return texture;
}

} // namespace Zr
