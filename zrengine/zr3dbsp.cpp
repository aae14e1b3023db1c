/*
 * Turns a loaded level into a list of textures, one for each entry of its textureFiles and in the
 * same order. initialize first gives back what is held, then _createTextures fetches the level
 * data, makes sure of its images and passes them to the texture storage. An empty error text means
 * success. On failure and in tearDown the textures go back through _releaseTextures, which leaves
 * m_textures empty.
 */
#include "zr3dbsp.h"

#include "zrfileloader.h"
#include "zrloadedfiledata.h"
#include "zrtexturestorage.h"

#include <QImage>

namespace Zr {

Zr3DBsp::Zr3DBsp(const QString& name, QObject* parent)
    : ZrRenderQueueItem(name, parent)
{
}

Zr3DBsp::~Zr3DBsp() = default;

void Zr3DBsp::initialize(ZrRenderCollection*)
{
    // Every attempt starts again from the first record.
    _releaseTextures();
    const QString error = _createTextures();
    // A failed attempt holds nothing, also when the item was initialised before.
    m_initialized = error.isEmpty();
    if (m_initialized)
        return;
    _releaseTextures();
    _setLastError(QStringLiteral("Error on initilaize '%1'! %2").arg(name(), error),
                  ZR_SOURCE_POS);
}

void Zr3DBsp::render(ZrRenderCollection*)
{
}

// Without its textures the item is made again before it is drawn.
void Zr3DBsp::tearDown(ZrRenderCollection*)
{
    _releaseTextures();
    m_initialized = false;
}

QString Zr3DBsp::_createTextures()
{
    const auto* level =
        loadedFileData<ZrBSP_LOADED_DATA>(m_bspFilePath, QStringLiteral("Zr3DBsp"), true);
    if (!level)
        return QStringLiteral("BSP data file: '%1' is not loaded!").arg(m_bspFilePath);
    QString clash;
    const QImage* missingImage = loadedImage(level->missingTextureFilePath, true, clash);
    if (!missingImage) {
        return clash.isEmpty() ? QStringLiteral("Loader couldn't load missing texture image: '%1'!")
                                         .arg(level->missingTextureFilePath)
                               : clash;
    }
    if (!ZrFileLoader::globalInstance()->waitForLoading(level->textureFiles))
        return QStringLiteral("Loader couldn't load all texture image!");

    ZrTextureStorage* storage = ZrTextureStorage::globalInstance();
    for (const QString& file : level->textureFiles) {
        // An empty path marks a texture for which the reader found no image. The missing image
        // takes its place, so that positions in m_textures still match the level's texture
        // records.
        const QImage* image = file.isEmpty() ? missingImage : loadedImage(file, false, clash);
        if (!image) {
            return clash.isEmpty()
                ? QStringLiteral("Loader couldn't load texture image: '%1'!").arg(file)
                : clash;
        }
        // A QImage starts at its top row and an OpenGL texture at its bottom row, so the image is
        // flipped vertically.
        ZrTexture* texture = storage->createTexture(image->mirrored(false, true),
                                                    QOpenGLTexture::GenerateMipMaps);
        if (!texture)
            return QStringLiteral("Couldn't create texture from image: '%1'!").arg(file);
        // Appended at once, so that initialize can still release this one when a later file fails.
        m_textures.append(texture);
    }
    return QString();
}

void Zr3DBsp::_releaseTextures()
{
    ZrTextureStorage* storage = ZrTextureStorage::globalInstance();
    for (ZrTexture*& texture : m_textures)
        storage->releaseTexture(texture);
    m_textures.clear();
}

} // namespace Zr
