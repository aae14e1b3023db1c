/*
 * Reduces a flat list of vertex coordinates to the eight corners of its axis-aligned box, and
 * draws a box as twelve white lines. setInitData fills m_corners while draw reads m_updated, so
 * nothing here carries one set over to the other. The first draw builds the program, vertex array
 * and buffer; later draws only rewrite the buffer. Both halves depend on the order of the Corner
 * values, because kEdges names the corners by number.
 */
#include "zr3dboundingbox.h"

#include "zrrendercollection.h"

#include <QOpenGLBuffer>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <qopengl.h>

#include <array>
#include <limits>
#include <new>

namespace Zr {

namespace {

constexpr int kCornerAttribute = 0;

// Corner pairs of the twelve edges: front face, back face, the four between.
constexpr std::array<int, 24> kEdges = {{
        0, 1, 1, 2, 2, 3, 3, 0,
        4, 5, 5, 6, 6, 7, 7, 4,
        0, 4, 1, 5, 2, 6, 3, 7,
}};

// The corners are device coordinates already; the lines are white.
const char* const kOutlineVertex = "#version 140\n"
                                   "in vec3 inCorner;\n"
                                   "void main() { gl_Position = vec4(inCorner, 1.0); }\n";
const char* const kOutlineFragment = "#version 140\n"
                                     "out vec4 outColour;\n"
                                     "void main() { outColour = vec4(1.0); }\n";

} // namespace

Zr3DBoundingBox::Zr3DBoundingBox(const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
    , m_corners(CornerCount)
    , m_updated(CornerCount)
{
}

// The header only declares the OpenGL classes, so the unique_ptr members have to be destroyed
// here, where the full types are known.
Zr3DBoundingBox::~Zr3DBoundingBox() = default;

void Zr3DBoundingBox::setInitData(const QList<float>& vertices)
{
    constexpr float kMax = std::numeric_limits<float>::max();
    QVector3D low(kMax, kMax, kMax);
    QVector3D high(-kMax, -kMax, -kMax);
    // Floats left over after the last whole triple are ignored: 10 floats give 3 vertices.
    const qsizetype count = vertices.size() / 3;
    for (qsizetype i = 0; i < count; ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            const float value = vertices.at(3 * i + axis);
            low[axis] = qMin(low[axis], value);
            high[axis] = qMax(high[axis], value);
        }
    }
    // Corners 0 to 3 lie at the high z and 4 to 7 at the low z, both going round the same way, so
    // corners i and i + 4 differ in z alone, as kEdges needs. Vertices (1, 5, 2) and (3, 0, -4)
    // give CornerFTL (1, 5, 2) and CornerBBR (3, 0, -4).
    m_corners[CornerFTL] = QVector3D(low.x(), high.y(), high.z());
    m_corners[CornerFTR] = QVector3D(high.x(), high.y(), high.z());
    m_corners[CornerFBR] = QVector3D(high.x(), low.y(), high.z());
    m_corners[CornerFBL] = QVector3D(low.x(), low.y(), high.z());
    m_corners[CornerBTL] = QVector3D(low.x(), high.y(), low.z());
    m_corners[CornerBTR] = QVector3D(high.x(), high.y(), low.z());
    m_corners[CornerBBR] = QVector3D(high.x(), low.y(), low.z());
    m_corners[CornerBBL] = QVector3D(low.x(), low.y(), low.z());
}

void Zr3DBoundingBox::draw(ZrRenderCollection* rc)
{
    rc->releaseShaders();
    glDisable(GL_CULL_FACE);
    if (_prepareOutline()) {
        std::array<QVector3D, kEdges.size()> lines;
        for (std::size_t i = 0; i < kEdges.size(); ++i)
            lines[i] = m_updated.at(kEdges[i]);
        m_outlineArray->bind();
        m_outlineBuffer->bind();
        m_outlineBuffer->write(0, lines.data(), static_cast<int>(sizeof(lines)));
        m_outlineProgram->bind();
        glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(lines.size()));
        m_outlineProgram->release();
        m_outlineBuffer->release();
        m_outlineArray->release();
    }
    // Runs also when the outline could not be built, so the caller finds the same state either
    // way.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    rc->bindShaders();
}

bool Zr3DBoundingBox::_prepareOutline()
{
    // _buildOutline sets its three members together, so a program here means that the array and
    // buffer exist too. After a failure it is still null and the next draw tries again.
    if (m_outlineProgram)
        return true;
    if (const ZrError error = _buildOutline(); error.isError()) {
        _setLastError(error.message(), ZR_SOURCE_POS);
        return false;
    }
    return true;
}

ZrError Zr3DBoundingBox::_buildOutline()
{
    auto program = std::make_unique<QOpenGLShaderProgram>();
    // A location bound by name takes effect at the next link, so this must come before link().
    program->bindAttributeLocation("inCorner", kCornerAttribute);
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, kOutlineVertex)
        || !program->addShaderFromSourceCode(QOpenGLShader::Fragment, kOutlineFragment)
        || !program->link())
        return ZrError(
            QStringLiteral("Couldn't build the bounding box program! %1").arg(program->log()));
    auto array = std::make_unique<QOpenGLVertexArrayObject>();
    if (!array->create())
        return ZrError(QStringLiteral("Couldn't create the bounding box vertex array!"));
    auto buffer = std::make_unique<QOpenGLBuffer>(QOpenGLBuffer::VertexBuffer);
    if (!buffer->create())
        return ZrError(QStringLiteral("Couldn't create the bounding box buffer!"));
    // The vertex array must be bound while the attribute is set up, since it records the setup and
    // the buffer behind it; draw then only binds it.
    array->bind();
    buffer->bind();
    buffer->setUsagePattern(QOpenGLBuffer::DynamicDraw);
    // Room for 24 corners of 12 bytes, 288 in all, without data yet; draw overwrites exactly this
    // range.
    buffer->allocate(static_cast<int>(kEdges.size() * sizeof(QVector3D)));
    program->enableAttributeArray(kCornerAttribute);
    program->setAttributeBuffer(kCornerAttribute, GL_FLOAT, 0, 3);
    array->release();
    buffer->release();
    m_outlineProgram = std::move(program);
    m_outlineArray = std::move(array);
    m_outlineBuffer = std::move(buffer);
    return ZrError();
}

} // namespace Zr
