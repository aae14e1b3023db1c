/*
 * Draws a cube around the camera with a cube map made from six image files. _createResources
 * fetches the loaded frames of the faces, regroups them by frame, and creates the texture and the
 * vertex array; render needs both. The cube follows the camera's turns but not its moves, and is
 * drawn without depth test, so it belongs before the objects that should cover it.
 */
#include "zr3dskybox.h"

#include "zrloadedfiledata.h"
#include "zrrendercollection.h"
#include "zrtexturestorage.h"
#include "zrvaostorage.h"

#include <QMatrix4x4>
#include <QOpenGLFunctions>
#include <QVector4D>

namespace Zr {

namespace {

// 6 faces * 2 triangles * 3 vertices; glb_vertices must hold three floats for each, 108 in all.
constexpr int kSkyVertexCount = 36;

} // namespace

// Two triangles per face, faces z = -1, x = -1, x = 1, z = 1, y = 1, y = -1.
const QList<float> Zr3DSkybox::glb_vertices = {
    -1.0f, 1.0f,  -1.0f, -1.0f, -1.0f, -1.0f, 1.0f,  -1.0f, -1.0f,
    1.0f,  -1.0f, -1.0f, 1.0f,  1.0f,  -1.0f, -1.0f, 1.0f,  -1.0f,

    -1.0f, -1.0f, 1.0f,  -1.0f, -1.0f, -1.0f, -1.0f, 1.0f,  -1.0f,
    -1.0f, 1.0f,  -1.0f, -1.0f, 1.0f,  1.0f,  -1.0f, -1.0f, 1.0f,

    1.0f,  -1.0f, -1.0f, 1.0f,  -1.0f, 1.0f,  1.0f,  1.0f,  1.0f,
    1.0f,  1.0f,  1.0f,  1.0f,  1.0f,  -1.0f, 1.0f,  -1.0f, -1.0f,

    -1.0f, -1.0f, 1.0f,  -1.0f, 1.0f,  1.0f,  1.0f,  1.0f,  1.0f,
    1.0f,  1.0f,  1.0f,  1.0f,  -1.0f, 1.0f,  -1.0f, -1.0f, 1.0f,

    -1.0f, 1.0f,  -1.0f, 1.0f,  1.0f,  -1.0f, 1.0f,  1.0f,  1.0f,
    1.0f,  1.0f,  1.0f,  -1.0f, 1.0f,  1.0f,  -1.0f, 1.0f,  -1.0f,

    -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, 1.0f,  1.0f,  -1.0f, -1.0f,
    1.0f,  -1.0f, -1.0f, -1.0f, -1.0f, 1.0f,  1.0f,  -1.0f, 1.0f};

Zr3DSkybox::Zr3DSkybox(const QString& name, QObject* parent)
    : ZrRenderQueueItem(name, parent)
{
}

Zr3DSkybox::~Zr3DSkybox() = default;

void Zr3DSkybox::initialize(ZrRenderCollection* rc)
{
    initializeAfresh(
            rc, className(), [this, rc]() { return _createResources(rc); }, ZR_SOURCE_POS);
}

QList<QList<QImage*>> Zr3DSkybox::_loadedFaces(ZrError& error) const
{
    // This order must match the enum in _createResources, which indexes the result by position.
    const QList<std::pair<QString, const QString*>> faces = {
        {QStringLiteral("Right"), &m_rightTextureFilePath},
        {QStringLiteral("Left"), &m_leftTextureFilePath},
        {QStringLiteral("Top"), &m_topTextureFilePath},
        {QStringLiteral("Bottom"), &m_bottomTextureFilePath},
        {QStringLiteral("Front"), &m_frontTextureFilePath},
        {QStringLiteral("Back"), &m_backTextureFilePath}};
    QList<QList<QImage*>> loaded;
    for (const auto& [word, path] : faces) {
        QString clash;
        const QList<QImage*> frames = loadedImageFrames(*path, true, clash);
        if (frames.isEmpty()) {
            // A text in clash takes precedence over the general message.
            error = ZrError(clash.isEmpty()
                    ? QStringLiteral("%1 texture image file: '%2' is not loaded!").arg(word, *path)
                    : clash);
            // An empty list marks the failure; a successful result has six entries.
            return {};
        }
        loaded.append(frames);
    }
    return loaded;
}

QString Zr3DSkybox::_createResources(ZrRenderCollection* rc)
{
    ZrError error;
    const QList<QList<QImage*>> faces = _loadedFaces(error);
    if (faces.isEmpty())
        return error.message();
    const qsizetype frameCount = faces.first().size();
    // Each cube needs six images of the same frame, so one face with fewer or more frames stops
    // the whole sky.
    for (const QList<QImage*>& face : faces) {
        if (face.size() != frameCount)
            return QStringLiteral("Images frame count are different!");
    }
    enum { Right, Left, Top, Bottom, Front, Back };
    // Turned round from face first to frame first: six faces of two frames become two lists of six
    // images.
    QList<QList<QImage*>> cubeFrames;
    for (qsizetype i = 0; i < frameCount; ++i) {
        // Back before front: the storage fills +X, -X, +Y, -Y, +Z, -Z.
        cubeFrames.append({faces[Right].at(i), faces[Left].at(i), faces[Top].at(i),
                           faces[Bottom].at(i), faces[Back].at(i), faces[Front].at(i)});
    }
    m_pTexture = ZrTextureStorage::globalInstance()->createCubeMapTexture(cubeFrames, false);
    if (!m_pTexture)
        return QStringLiteral("Couldn't create cubemap texture from images!");
    m_pTexture->setUseFakeLighting(true);
    m_pTexture->setEnableSpecularLights(false);
    m_pSkyVAO = ZrVAOStorage::globalInstance()->createVAO(rc);
    if (!m_pSkyVAO)
        return QStringLiteral("Couldn't create VAO object!");
    if (!m_pSkyVAO->setVertices(glb_vertices))
        return QStringLiteral("Couldn't set vertices!");
    return QString();
}

// Without texture and vertex array the item is made again before it is drawn.
void Zr3DSkybox::tearDown(ZrRenderCollection* /*rc*/)
{
    releaseTextureAndVAO(m_pTexture, m_pSkyVAO);
}

void Zr3DSkybox::render(ZrRenderCollection* rc)
{
    ZrShaderProgram& shaders = rc->shaders();
    QMatrix4x4 rotationOnly = rc->camera().toMatrix();
    // Column 3 holds the translation; with it cleared, the cube stays centred on the viewer
    // wherever the camera stands.
    rotationOnly.setColumn(3, QVector4D(0.0f, 0.0f, 0.0f, 1.0f));
    shaders.loadCameraMatrix(rotationOnly);
    m_pTexture->bind(rc);
    m_pSkyVAO->bind();
    m_pSkyVAO->bindVBOVertices();
    shaders.program().enableAttributeArray(shaders.attrVerticesPosition());
    // Tightly packed positions: three floats of 4 bytes make the stride of 12.
    shaders.program().setAttributeBuffer(shaders.attrVerticesPosition(), GL_FLOAT, 0, 3, 12);
    QOpenGLFunctions* gl = rc->functions;
    // With the depth test off nothing is written to the depth buffer either, so objects drawn
    // later cover the sky, however small the cube is. The test has to be back on for them.
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDrawArrays(GL_TRIANGLES, 0, kSkyVertexCount);
    gl->glEnable(GL_DEPTH_TEST);
    m_pSkyVAO->releaseVBOVertices();
    m_pSkyVAO->release();
    m_pTexture->release(rc);
    // Puts the full camera matrix back; what is drawn next would otherwise miss the camera's
    // translation.
    rc->loadCameraMatrix();
}

} // namespace Zr
