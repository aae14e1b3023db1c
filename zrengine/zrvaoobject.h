/*
 * Keeps the GPU side of a mesh as a table of buffer slots with thin named accessors over it. A
 * caller fills slots through the setters, then binds the vertex array and the buffers it needs and
 * takes the counts for its draw call. The buffers and the array are owned here through unique
 * pointers, so the raw pointers handed out are only borrowed.
 */
#ifndef ZRVAOOBJECT_H
#define ZRVAOOBJECT_H

#include "zr3dboundingbox.h"
#include "zrengine_global.h"
#include "zrobject.h"

#include <QList>
#include <QObject>
#include <QOpenGLBuffer>
#include <QOpenGLVertexArrayObject>
#include <QString>

#include <array>
#include <memory>

namespace Zr {

class ZrRenderCollection;
class ZrVAOStorage;

// One vertex array object with its position, index, texture-coordinate and
// normal buffers and the bounding box of its positions. The setters only upload;
// the render items point the shader attributes at the buffers themselves.
// Only the storage makes and deletes it.
class ZRENGINE_EXPORT ZrVAOObject : public QObject, public ZrObject
{
    Q_OBJECT
    friend class ZrVAOStorage;

public:
    static const QString className() { return QStringLiteral("ZrVAOObject"); }

    // The setters return false, with the last error set, when the buffer can't be made. An empty
    // list still succeeds and leaves a buffer of no bytes with count 0.
    bool setVertices(const QList<float>& vertices);
    bool setNormals(const QList<float>& normals);
    bool setTextureCoords(const QList<float>& coords);
    bool setIndices(const QList<quint16>& indices);
    // Both index widths fill the same slot and the width is not recorded, so the drawing code must
    // know which one was set last.
    bool setIndices(const QList<quint32>& indices);

    void bind();
    void release();
    void bindVBOVertices() { _bind(Vertices); }
    void bindVBONormals() { _bind(Normals); }
    void bindVBOTextureCoords() { _bind(TextureCoords); }
    void bindVBOIndices() { _bind(Indices); }
    void releaseVBOVertices() { _release(Vertices); }
    void releaseVBONormals() { _release(Normals); }
    void releaseVBOTextureCoords() { _release(TextureCoords); }
    void releaseVBOIndices() { _release(Indices); }

    // Null while the slot is empty. Each setter call deletes its slot's old buffer, so a pointer
    // kept across one dangles.
    QOpenGLBuffer* VBOVertices() { return m_slots[Vertices].buffer.get(); }
    QOpenGLBuffer* VBONormals() { return m_slots[Normals].buffer.get(); }
    QOpenGLBuffer* VBOTextureCoords() { return m_slots[TextureCoords].buffer.get(); }
    QOpenGLBuffer* VBOIndices() { return m_slots[Indices].buffer.get(); }
    unsigned int VBOVerticesId() const { return _bufferId(Vertices); }
    unsigned int VBONormalsId() const { return _bufferId(Normals); }
    unsigned int VBOTextureCoordsId() const { return _bufferId(TextureCoords); }
    unsigned int VBOIndicesId() const { return _bufferId(Indices); }
    // Floats, not vertices; the index count is in indices. The reference shows later fills too.
    const unsigned int& VBOVertexCount() const { return m_slots[Vertices].count; }
    const unsigned int& VBONormalCount() const { return m_slots[Normals].count; }
    const unsigned int& VBOTextureCoordCount() const { return m_slots[TextureCoords].count; }
    const unsigned int& VBOIndexCount() const { return m_slots[Indices].count; }

    QOpenGLVertexArrayObject* VAO() { return m_vao.get(); }
    unsigned int VAOid() const { return m_vao->objectId(); }
    // Cached at construction; the storage records and removes the object under this value.
    const unsigned int& id() const { return m_id; }
    Zr3DBoundingBox& boundingBox() { return m_boundingBox; }

private:
    // The values index both m_slots and the table of failure messages. SlotCount sizes m_slots, so
    // it stays last.
    enum Slot { Vertices = 0, Indices, TextureCoords, Normals, SlotCount };

    struct BufferSlot
    {
        std::unique_ptr<QOpenGLBuffer> buffer;
        unsigned int count = 0;
    };

    // Stands for no vertex array; createVAO() does not record an object with this id.
    static constexpr unsigned int kNoId = 0xFFFFFFFFu;

    ZrVAOObject(ZrRenderCollection* rc, const QString& name, QObject* parent);
    ~ZrVAOObject() override;

    bool _fill(Slot slot, QOpenGLBuffer::Type type, const void* data, qsizetype count,
               int elementSize);
    void _bind(Slot slot);
    void _release(Slot slot);
    unsigned int _bufferId(Slot slot) const;

    ZrRenderCollection* m_rc;
    unsigned int m_id = kNoId;
    std::unique_ptr<QOpenGLVertexArrayObject> m_vao;
    Zr3DBoundingBox m_boundingBox;
    std::array<BufferSlot, SlotCount> m_slots;
};

} // namespace Zr

#endif
