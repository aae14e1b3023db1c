/*
 * Uploads mesh data to OpenGL, one buffer for each kind of data, and gives access to those buffers
 * afterwards. The setters all end in _fill(), which replaces the slot's buffer, notes its element
 * count and leaves both the buffer and the vertex array unbound. A failed upload leaves the slot
 * empty: binding or releasing it then does nothing, and its id reads 0. Uploads need the OpenGL
 * context of the vertex array current.
 */
#include "zrvaoobject.h"

#include "zrerror.h"

#include <new>

namespace Zr {

namespace {

// Failure messages per slot: allocate, create, bind.
struct SlotMessages
{
    const char* allocate;
    const char* create;
    const char* bind;
};

// Indexed by Slot, so the rows must keep the enum's order: vertices, indices, texture coordinates,
// normals.
const std::array<SlotMessages, 4> kMessages = {{
        {"Couldn't allocate OpenGL buffer instace for vertices!",
         "Couldn't create OpenGL buffer for vertices!", "Couldn't bind OpenGL buffer for vertices!"},
        {"Couldn't allocate OpenGL buffer instace for indices!",
         "Couldn't create OpenGL buffer for indices!", "Couldn't bind OpenGL buffer for indices!"},
        {"Couldn't allocate OpenGL buffer instace for texture coords!",
         "Couldn't create OpenGL buffer for texture coords!",
         "Couldn't bind OpenGL buffer for texture coords!"},
        {"Couldn't allocate OpenGL buffer instace for normals!",
         "Couldn't create OpenGL buffer for normals!", "Couldn't bind OpenGL buffer for normals!"},
}};

// A new buffer of the type, created and bound.
ZrError createBoundBuffer(std::unique_ptr<QOpenGLBuffer>& buffer, QOpenGLBuffer::Type type,
                          const SlotMessages& messages)
{
    // On failure a half-made buffer may stay in the pointer, and _fill() clears it. On success the
    // buffer is left bound, ready for the upload.
    buffer.reset(new (std::nothrow) QOpenGLBuffer(type));
    if (!buffer)
        return ZrError(QString::fromLatin1(messages.allocate));
    if (!buffer->create())
        return ZrError(QString::fromLatin1(messages.create));
    if (!buffer->bind())
        return ZrError(QString::fromLatin1(messages.bind));
    return ZrError();
}

} // namespace

ZrVAOObject::ZrVAOObject(ZrRenderCollection* rc, const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
    , m_rc(rc)
{
    m_vao.reset(new (std::nothrow) QOpenGLVertexArrayObject(parent));
    if (!m_vao)
        qFatal("Couldn't allocate vertex array object instance for '%s'!",
               qPrintable(objectName()));
    // Creation needs a current OpenGL context. qFatal() ends the process, so the id taken below
    // belongs to a created array.
    if (!m_vao->create())
        qFatal("Couldn't create vertex array object for '%s'!", qPrintable(objectName()));
    m_id = m_vao->objectId();
}

ZrVAOObject::~ZrVAOObject()
{
    m_id = kNoId;
    for (BufferSlot& slot : m_slots)
        slot.buffer.reset();
    m_vao.reset();
}

bool ZrVAOObject::setVertices(const QList<float>& vertices)
{
    // The box follows the list even when the upload fails.
    m_boundingBox.setInitData(vertices);
    return _fill(Vertices, QOpenGLBuffer::VertexBuffer, vertices.constData(), vertices.size(),
                 sizeof(float));
}

bool ZrVAOObject::setNormals(const QList<float>& normals)
{
    return _fill(Normals, QOpenGLBuffer::VertexBuffer, normals.constData(), normals.size(),
                 sizeof(float));
}

bool ZrVAOObject::setTextureCoords(const QList<float>& coords)
{
    return _fill(TextureCoords, QOpenGLBuffer::VertexBuffer, coords.constData(), coords.size(),
                 sizeof(float));
}

bool ZrVAOObject::setIndices(const QList<quint16>& indices)
{
    return _fill(Indices, QOpenGLBuffer::IndexBuffer, indices.constData(), indices.size(),
                 sizeof(quint16));
}

bool ZrVAOObject::setIndices(const QList<quint32>& indices)
{
    return _fill(Indices, QOpenGLBuffer::IndexBuffer, indices.constData(), indices.size(),
                 sizeof(quint32));
}

void ZrVAOObject::bind()
{
    m_vao->bind();
}

void ZrVAOObject::release()
{
    m_vao->release();
}

bool ZrVAOObject::_fill(Slot slot, QOpenGLBuffer::Type type, const void* data, qsizetype count,
                        int elementSize)
{
    BufferSlot& target = m_slots[slot];
    // The old buffer goes before the new one is tried, so a failure leaves an empty slot with
    // count 0, not the previous data.
    target.buffer.reset();
    target.count = 0;
    // An index buffer's binding belongs to the vertex array bound at the time; binding this one
    // first keeps the upload from changing another's.
    m_vao->bind();
    if (const ZrError error = createBoundBuffer(target.buffer, type, kMessages[slot]);
        error.isError()) {
        target.buffer.reset();
        m_vao->release();
        _setLastError(error.message(), ZR_SOURCE_POS);
        return false;
    }
    // The pattern takes effect in allocate(), so it has to be set first.
    target.buffer->setUsagePattern(QOpenGLBuffer::StaticDraw);
    // Counts list elements, not vertices or bytes: four corners of three floats give 12 here and
    // 48 bytes in allocate().
    target.count = static_cast<unsigned int>(count);
    target.buffer->allocate(data, static_cast<int>(count * elementSize));
    // For indices this also clears the vertex array's element binding, as the array is still
    // bound. An indexed draw therefore needs the index buffer bound again after bind().
    target.buffer->release();
    m_vao->release();
    return true;
}

void ZrVAOObject::_bind(Slot slot)
{
    // With an empty slot, whatever buffer was bound before stays bound.
    if (m_slots[slot].buffer)
        m_slots[slot].buffer->bind();
}

void ZrVAOObject::_release(Slot slot)
{
    if (m_slots[slot].buffer)
        m_slots[slot].buffer->release();
}

unsigned int ZrVAOObject::_bufferId(Slot slot) const
{
    // 0 is OpenGL's name for no buffer.
    return m_slots[slot].buffer ? m_slots[slot].buffer->bufferId() : 0;
}

} // namespace Zr
