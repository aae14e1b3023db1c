/*
 * Builds the GPU side of an OBJ model from files that are already loaded, and draws it.
 * setFilesPath only stores two paths; initialize reads them, makes one texture and then a vertex
 * array for each model record, and either keeps the whole set or releases it and records an error.
 * render relies on that set, so it needs a successful initialize first. tearDown drops the set but
 * keeps the paths, so a later initialize can build it again.
 */
#include "zr3dwavefrontobj.h"

#include "zr3dutils.h"
#include "zrloadedfiledata.h"
#include "zrrendercollection.h"
#include "zrtexturestorage.h"
#include "zrvaostorage.h"

#include <QImage>
#include <QOpenGLFunctions>
#include <QVector3D>

namespace Zr {

namespace {

// Per position, the normalised sum of the face normals of its triangles: the
// draw reads three normal floats per position.
QList<float> positionNormals(const QList<quint16>& indices, const QList<float>& vertices)
{
    // Integer division leaves out an incomplete position at the end: 10 floats make 3 positions.
    const qsizetype positions = vertices.size() / 3;
    const auto position = [&vertices](quint16 index) {
        const qsizetype at = qsizetype(index) * 3;
        return QVector3D(vertices[at], vertices[at + 1], vertices[at + 2]);
    };
    QList<QVector3D> sums(positions);
    // Indices that no longer fill a triangle are ignored: with 7 indices the triangles start at 0
    // and 3, and index 6 is not used.
    for (qsizetype i = 0; i + 2 < indices.size(); i += 3) {
        const quint16 corners[3] = {indices[i], indices[i + 1], indices[i + 2]};
        // The reader never names a position it did not read; stay safe anyway.
        if (corners[0] >= positions || corners[1] >= positions || corners[2] >= positions)
            continue;
        const QVector3D normal = Zr3DUtils::calculateSurfaceNormal(
            position(corners[0]), position(corners[1]), position(corners[2]));
        // Corners shared between triangles collect a normal from each. Face normals (0, 0, 1) and
        // (0, 1, 0) add up to (0, 1, 1), which is normalised below to about (0, 0.707, 0.707).
        for (quint16 corner : corners)
            sums[corner] += normal;
    }
    QList<float> normals;
    normals.reserve(positions * 3);
    for (const QVector3D& sum : std::as_const(sums)) {
        // A position in no triangle has a zero sum, and normalized() returns a zero vector for it.
        // Its three floats are still written, so later normals stay aligned with their positions.
        const QVector3D normal = sum.normalized();
        normals << normal.x() << normal.y() << normal.z();
    }
    return normals;
}

} // namespace

Zr3DWavefrontObj::Zr3DWavefrontObj(const QString& name, QObject* parent)
    : ZrRenderQueueItem(name, parent)
{
}

Zr3DWavefrontObj::~Zr3DWavefrontObj() = default;

void Zr3DWavefrontObj::setFilesPath(const QString& textureFile, const QString& objFile)
{
    m_textureFilePath = textureFile;
    m_objFilePath = objFile;
}

void Zr3DWavefrontObj::initialize(ZrRenderCollection* rc)
{
    // Without this, a repeated initialize would append a second set of vertex arrays to m_vaos and
    // overwrite the only pointer to the old texture.
    _releaseResources();
    const QString error = _createResources(rc);
    // A failed attempt holds nothing, also when the item was initialised before.
    m_initialized = error.isEmpty();
    if (m_initialized)
        return;
    // The attempt may have failed halfway, with the texture and some of the vertex arrays already
    // made.
    _releaseResources();
    _setLastError(QStringLiteral("Error on initilaize '%1'! %2").arg(name(), error),
                  ZR_SOURCE_POS);
}

QString Zr3DWavefrontObj::_createResources(ZrRenderCollection* rc)
{
    ZrError error;
    const QList<QImage*> frames = loadedTextureFrames(m_textureFilePath, error);
    if (frames.isEmpty())
        return error.message();
    m_texture = ZrTextureStorage::globalInstance()->createTexture(frames, true,
                                                                  QOpenGLTexture::GenerateMipMaps);
    if (!m_texture)
        return QStringLiteral("Couldn't create texture from image!");
    // The loader hands its list over as a void pointer, so the type named here must stay the one
    // that Zr3DWavefrontObjReader allocates.
    const auto* records = loadedFileData<QList<Zr3DWavefrontObjData>>(
        m_objFilePath, QStringLiteral("Zr3DWavefrontObj"), true);
    if (!records)
        return QStringLiteral("Obj data file: '%1' is not loaded!").arg(m_objFilePath);
    for (const Zr3DWavefrontObjData& record : *records) {
        QString error = _appendVAO(rc, record);
        if (!error.isEmpty())
            return error;
    }
    return QString();
}

QString Zr3DWavefrontObj::_appendVAO(ZrRenderCollection* rc, const Zr3DWavefrontObjData& record)
{
    ZrVAOStorage* storage = ZrVAOStorage::globalInstance();
    ZrVAOObject* vao = storage->createVAO(rc);
    if (!vao)
        return QStringLiteral("Couldn't create VAO object!");
    QString error;
    if (!vao->setVertices(record.vertices))
        error = QStringLiteral("Couldn't set vertices!");
    else if (!vao->setIndices(record.indices))
        error = QStringLiteral("Couldn't set indices!");
    else if (!vao->setTextureCoords(record.textureCoords))
        error = QStringLiteral("Couldn't set texture coords!");
    // The loader's record stays as read: the normals are worked out on every attempt.
    else if (!vao->setNormals(record.normals.isEmpty()
                                  ? positionNormals(record.indices, record.vertices)
                                  : record.normals))
        error = QStringLiteral("Couldn't set normals!");
    if (!error.isEmpty()) {
        // The array is not in m_vaos yet, so _releaseResources would not find it.
        storage->releaseVAO(vao);
        return error;
    }
    m_vaos.append(vao);
    return QString();
}

void Zr3DWavefrontObj::render(ZrRenderCollection* rc)
{
    m_texture->bind(rc);
    // GL_UNSIGNED_SHORT has to match the quint16 indices of the records.
    for (ZrVAOObject* vao : std::as_const(m_vaos))
        drawTexturedElements(rc, vao, GL_TRIANGLES, GL_UNSIGNED_SHORT);
    m_texture->release(rc);
}

// Without texture and vertex arrays the item is made again before it is drawn.
void Zr3DWavefrontObj::tearDown(ZrRenderCollection*)
{
    _releaseResources();
    m_initialized = false;
}

void Zr3DWavefrontObj::_releaseResources()
{
    ZrVAOStorage* vaoStorage = ZrVAOStorage::globalInstance();
    for (ZrVAOObject*& vao : m_vaos)
        vaoStorage->releaseVAO(vao);
    m_vaos.clear();
    // The first initialize gets here with an empty list and a texture pointer that is still null.
    ZrTextureStorage::globalInstance()->releaseTexture(m_texture);
}

} // namespace Zr
