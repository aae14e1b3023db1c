/*
 * Builds the cube's texture and vertex array and draws it with them. initialize hands
 * _createResources to the base class as a callback, whose returned string is empty on success and
 * otherwise tells what failed. render uses the texture without a null test, so it relies on that
 * step having succeeded; tearDown gives both objects back.
 */
#include "zr3dcube.h"

#include "zr3dutils.h"
#include "zrloadedfiledata.h"
#include "zrrendercollection.h"
#include "zrtexturestorage.h"
#include "zrvaostorage.h"

#include <QImage>
#include <QOpenGLFunctions>

namespace Zr {

const QList<float> Zr3DCube::glb_vertices = {
    -1.0f, 1.0f,  1.0f,  1.0f, 1.0f,  1.0f,  1.0f, -1.0f, 1.0f,  -1.0f, -1.0f, 1.0f,
    -1.0f, 1.0f,  -1.0f, 1.0f, 1.0f,  -1.0f, 1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};

// The 25 entries make 23 strip triangles; 6, 1, 6 and 3, 7, 3 have no area. The order only fits
// GL_TRIANGLE_STRIP.
const QList<quint16> Zr3DCube::glb_indices = {2, 1, 0, 3, 2, 6, 1, 6, 5, 4, 6, 7, 4,
                                              0, 1, 5, 4, 7, 0, 3, 7, 3, 2, 7, 6};

// Pairs match corners by index: corner 2 at (1, -1, 1) takes (0.33, 0.5).
const QList<float> Zr3DCube::glb_textureCoords = {
    0.0f,  0.0f, 0.33f, 0.0f, 0.33f, 0.5f, 0.0f,  0.5f, 0.33f, 0.0f, 0.66f,
    0.0f,  0.66f, 0.5f, 0.33f, 0.5f, 1.0f,  0.0f,  0.66f, 0.0f, 0.66f, 0.5f,
    1.0f,  0.5f, 0.0f,  0.5f, 0.33f, 0.5f, 0.33f, 1.0f,  0.0f,  1.0f};

Zr3DCube::Zr3DCube(const QString& name, QObject* parent)
    : ZrRenderQueueItem(name, parent)
{
}

Zr3DCube::~Zr3DCube() = default;

void Zr3DCube::initialize(ZrRenderCollection* rc)
{
    initializeAfresh(
            rc, className(), [this, rc]() { return _createResources(rc); }, ZR_SOURCE_POS);
}

QString Zr3DCube::_createResources(ZrRenderCollection* rc)
{
    ZrError error;
    const QList<QImage*> frames = loadedTextureFrames(m_textureFilePath, error);
    if (frames.isEmpty())
        return error.message();
    // A failure from here on returns with the members made so far still set; nothing is released
    // in this method.
    m_pTexture = ZrTextureStorage::globalInstance()->createTexture(
            frames, true, QOpenGLTexture::GenerateMipMaps);
    if (!m_pTexture)
        return QStringLiteral("Couldn't create texture from image!");
    m_pCubeVAO = ZrVAOStorage::globalInstance()->createVAO(rc);
    if (!m_pCubeVAO)
        return QStringLiteral("Couldn't create VAO object!");
    if (!m_pCubeVAO->setVertices(glb_vertices))
        return QStringLiteral("Couldn't set vertices!");
    if (!m_pCubeVAO->setIndices(glb_indices))
        return QStringLiteral("Couldn't set indices!");
    if (!m_pCubeVAO->setTextureCoords(glb_textureCoords))
        return QStringLiteral("Couldn't set texture coords!");
    // The normals come from the same two lists, so they follow a changed corner or strip order.
    if (!m_pCubeVAO->setNormals(Zr3DUtils::calculateSurfaceNormal(glb_indices, glb_vertices)))
        return QStringLiteral("Couldn't set normals!");
    return QString();
}

// Without texture and vertex array the item is made again before it is drawn.
void Zr3DCube::tearDown(ZrRenderCollection* /*rc*/)
{
    releaseTextureAndVAO(m_pTexture, m_pCubeVAO);
}

void Zr3DCube::render(ZrRenderCollection* rc)
{
    m_pTexture->bind(rc);
    drawTexturedElements(rc, m_pCubeVAO, GL_TRIANGLE_STRIP, GL_UNSIGNED_SHORT);
    m_pTexture->release(rc);
}

} // namespace Zr
