/*
 * Builds OpenGL textures from images, one per frame, and binds the one to draw together with its
 * material values. The builders turn each image, or each set of six cube faces, into a frame that
 * joins m_frames only once it is usable; if one fails, the frames before it are dropped. bind
 * remembers the frame it bound so that release can undo it. Creation, upload and binding all need
 * a current OpenGL context.
 */
#include "zrtexture.h"

#include "zrrendercollection.h"

#include <QOpenGLPixelTransferOptions>

#include <array>
#include <new>

namespace Zr {

namespace {

constexpr int kCubeFaces = 6;

// Faces are read by face 0's size, so every face must be that size and square.
QString cubeFacesError(const QList<QImage*>& faces, int index)
{
    // Checked first because faces.first() below needs a list that isn't empty.
    if (faces.size() != kCubeFaces)
        return QStringLiteral("CubeMap texture must be contains 6 bitmap! BitMaps[%1] count: %2")
                .arg(index)
                .arg(faces.size());
    const QSize size = faces.first()->size();
    // Starts at face 0 although the others are compared with it, since face 0 itself may be empty
    // or not square. A null image has an empty size and fails here.
    for (int face = 0; face < kCubeFaces; ++face) {
        const QSize faceSize = faces.at(face)->size();
        if (faceSize.isEmpty() || faceSize.width() != faceSize.height() || faceSize != size)
            return QStringLiteral("CubeMap faces must be square and of one size! BitMaps[%1] "
                                  "face: %2 size: %3x%4, face 0 size: %5x%6")
                    .arg(index)
                    .arg(face)
                    .arg(faceSize.width())
                    .arg(faceSize.height())
                    .arg(size.width())
                    .arg(size.height());
    }
    return QString();
}

} // namespace

ZrTexture::ZrTexture(const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
{
}

ZrTexture::~ZrTexture() = default;

void ZrTexture::bind(ZrRenderCollection* rc)
{
    if (QOpenGLTexture* frame = _frameToDraw()) {
        frame->bind();
        // Kept so that release acts on this frame even if the frame to draw has changed by then.
        m_boundFrame = frame;
    }
    ZrShaderProgram& shaders = rc->shaders();
    shaders.loadTextureType(m_textureType);
    shaders.loadEnableSpecularLight(m_enableSpecularLights);
    shaders.loadShineDamper(m_shineDamper);
    shaders.loadReflectivity(m_reflectivity);
    shaders.loadUseFakeLighting(m_useFakeLighting);
    if (m_transparency)
        rc->disableCulling();
}

void ZrTexture::release(ZrRenderCollection* rc)
{
    if (!m_boundFrame)
        return;
    // Doesn't ask m_transparency, which its setter may have changed since bind turned culling off.
    rc->enableCulling();
    m_boundFrame->release();
    m_boundFrame = nullptr;
}

QOpenGLTexture* ZrTexture::texture()
{
    return _frameToDraw();
}

void ZrTexture::setData(const int& frame, const QImage& image,
                        QOpenGLTexture::MipMapGeneration genMipMaps)
{
    if (frame < 0 || frame >= frameCount())
        return;
    QOpenGLTexture* target = m_frames[frame].get();
    // The upload reads the frame's size from the image: a smaller one would be
    // read past its end.
    if (image.width() != target->width() || image.height() != target->height()) {
        _setLastError(QStringLiteral("Image size: %1x%2 differs from texture frame size: %3x%4!")
                              .arg(image.width())
                              .arg(image.height())
                              .arg(target->width())
                              .arg(target->height()),
                      ZR_SOURCE_POS);
        return;
    }
    // Matches the RGBA and UInt8 layout named in the upload. At four bytes a pixel the rows have
    // no padding, so the pixels can be read as one block.
    const QImage pixels = image.convertToFormat(QImage::Format_RGBA8888);
    QOpenGLPixelTransferOptions options;
    options.setAlignment(1);
    target->setData(0, QOpenGLTexture::RGBA, QOpenGLTexture::UInt8, pixels.constBits(), &options);
    // The smaller levels are derived from level 0, so they must be made after the upload;
    // otherwise they keep their old pixels.
    if (genMipMaps == QOpenGLTexture::GenerateMipMaps)
        target->generateMipMaps();
}

bool ZrTexture::_build(const QImage& image, QOpenGLTexture::MipMapGeneration genMipMaps,
                       QString& error)
{
    if (!_append2D(image, genMipMaps)) {
        error = QStringLiteral("Couldn't allocate openGL texture instance!");
        return false;
    }
    return true;
}

bool ZrTexture::_build(const QList<QImage*>& images, bool mirror,
                       QOpenGLTexture::MipMapGeneration genMipMaps, QString& error)
{
    for (int i = 0; i < images.size(); ++i) {
        const QImage& image = *images.at(i);
        if (!_append2D(mirror ? image.mirrored(false, true) : image, genMipMaps)) {
            m_frames.clear();
            error = QStringLiteral("Couldn't allocate openGL texture instance! Idx: %1").arg(i);
            return false;
        }
    }
    // An empty list gets here too and succeeds, leaving a texture without frames.
    _setAnimationState();
    return true;
}

bool ZrTexture::_buildCubeMaps(const QList<QList<QImage*>>& frames, bool mirror, QString& error)
{
    for (int i = 0; i < frames.size(); ++i) {
        if (!_appendCubeMap(frames.at(i), i, mirror, error)) {
            m_frames.clear();
            return false;
        }
    }
    // Set only after all frames are built, so a failed build leaves the type as it was.
    m_textureType = ShaderTextureCubeMap;
    _setAnimationState();
    return true;
}

bool ZrTexture::_appendCubeMap(const QList<QImage*>& faces, int index, bool mirror,
                               QString& error)
{
    error = cubeFacesError(faces, index);
    if (!error.isEmpty())
        return false;
    std::unique_ptr<QOpenGLTexture> frame(new (std::nothrow)
                                                  QOpenGLTexture(QOpenGLTexture::TargetCubeMap));
    if (!frame || !frame->create()) {
        error = QStringLiteral("Couldn't allocate openGL texture instance! Idx: %1").arg(index);
        return false;
    }
    // Holds the converted images until the upload, which reads their bits through raw pointers.
    std::array<QImage, kCubeFaces> pixels;
    for (int face = 0; face < kCubeFaces; ++face) {
        const QImage converted = faces.at(face)->convertToFormat(QImage::Format_RGBA8888);
        pixels[face] = mirror ? converted.mirrored(false, true) : converted;
    }
    frame->bind();
    // Size, format and level count are fixed once storage is allocated, so they have to come
    // first. The faces were checked to share one size, so face 0 gives it for all six.
    frame->setSize(pixels[0].width(), pixels[0].height());
    frame->setFormat(QOpenGLTexture::RGBA8_UNorm);
    frame->setMipLevels(1);
    frame->allocateStorage(QOpenGLTexture::RGBA, QOpenGLTexture::UInt8);
    // The six targets are consecutive values in the order +X, -X, +Y, -Y, +Z, -Z, so faces.at(3)
    // becomes the -Y side.
    for (int face = 0; face < kCubeFaces; ++face) {
        const auto target =
                static_cast<QOpenGLTexture::CubeMapFace>(QOpenGLTexture::CubeMapPositiveX + face);
        frame->setData(0, 0, target, QOpenGLTexture::RGBA, QOpenGLTexture::UInt8,
                       pixels[face].constBits());
    }
    // Keeps filtering at a face's edge from wrapping round to its opposite side. As there is a
    // single level, the minifying filter is one that needs no mipmaps.
    frame->setWrapMode(QOpenGLTexture::ClampToEdge);
    frame->setMinMagFilters(QOpenGLTexture::Linear, QOpenGLTexture::Linear);
    frame->release();
    m_frames.push_back(std::move(frame));
    return true;
}

bool ZrTexture::_append2D(const QImage& image, QOpenGLTexture::MipMapGeneration genMipMaps)
{
    std::unique_ptr<QOpenGLTexture> frame(new (std::nothrow) QOpenGLTexture(image, genMipMaps));
    // A null image or a missing context leave the wrapper without a texture.
    if (!frame || !frame->isCreated())
        return false;
    frame->setMinificationFilter(QOpenGLTexture::LinearMipMapLinear);
    frame->setMagnificationFilter(QOpenGLTexture::Linear);
    m_frames.push_back(std::move(frame));
    return true;
}

void ZrTexture::_setAnimationState()
{
    // One frame is a still image; two or more are animated and loop unless setLoopAnimation turns
    // that off later.
    m_animated = m_frames.size() >= 2;
    m_loopAnimation = m_animated;
}

QOpenGLTexture* ZrTexture::_frameToDraw() const
{
    // A still texture uses frame 0 whatever m_currentFrame says. With no frames, index 0 is
    // already out of range, which gives null.
    const int index = m_animated ? m_currentFrame : 0;
    if (index < 0 || index >= frameCount())
        return nullptr;
    return m_frames[index].get();
}

} // namespace Zr
