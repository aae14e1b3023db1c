/*
 * Reads BSP records from a stream into plain objects, one record per call, at the position where
 * the stream stands. Texture, vertex and face records are fetched whole into a RecordBytes buffer,
 * and a FieldCursor then takes their fields in file order, so a short stream shows up as the first
 * field that no longer fits. The header and the directory entries go through buffers of four
 * bytes, and a lightmap goes straight into its byte array. The face constructors then copy from a
 * raw face what a polygon, mesh or patch face needs. No reader seeks, so the caller has to place
 * the stream first.
 */
#include "zrbsprecords.h"

#include <QIODevice>
#include <QtEndian>

#include <cstring>

namespace {

// Fields of one record read from the bytes the stream still had; a field is
// taken only when all of its bytes are there.
class FieldCursor
{
public:
    FieldCursor(const char* bytes, int size) : m_bytes(bytes), m_size(size) {}

    // Decodes from little-endian whatever the host or the byte order set on the stream, since the
    // bytes were fetched raw. On false, neither the value nor the position changes.
    bool int32(qint32& value)
    {
        if (!has(4))
            return false;
        value = qFromLittleEndian<qint32>(m_bytes + m_position);
        m_position += 4;
        return true;
    }

    // The precision setting of the stream has no effect here either: a float is always four bytes.
    bool float32(float& value)
    {
        if (!has(4))
            return false;
        value = qFromLittleEndian<float>(m_bytes + m_position);
        m_position += 4;
        return true;
    }

    bool int32Pair(qint32* values)
    {
        // Both halves are checked at once. With 4 to 7 bytes left the first int32 would still
        // succeed and leave the pair half changed.
        if (!has(8))
            return false;
        int32(values[0]);
        int32(values[1]);
        return true;
    }

    bool vector(QVector3D& value)
    {
        // Asks for all three floats up front, so the results of the calls below need no check and
        // a cut vector leaves the value as it was.
        if (!has(12))
            return false;
        float x = 0.0f, y = 0.0f, z = 0.0f;
        float32(x);
        float32(y);
        float32(z);
        value = QVector3D(x, y, z);
        return true;
    }

    // Gives a pointer into the buffer, not a copy, or null when fewer bytes are left. It is valid
    // only as long as the RecordBytes behind the cursor.
    const char* take(int size)
    {
        if (!has(size))
            return nullptr;
        const char* bytes = m_bytes + m_position;
        m_position += size;
        return bytes;
    }

private:
    // The position never passes the size, so the difference is never negative; adding the size
    // asked for to the position instead could overflow.
    bool has(int size) const { return m_size - m_position >= size; }

    // Borrowed from the RecordBytes, which must outlive the cursor.
    const char* m_bytes;
    int m_size;
    int m_position = 0;
};

// Fetches up to Size bytes and remembers how many came. A failed read returns -1, which becomes 0,
// so the first field fails as it does at the end of the stream. The bytes past the read count stay
// uninitialised, and the cursor is bounded by that count to keep them out of reach.
template<int Size>
struct RecordBytes
{
    explicit RecordBytes(QDataStream& stream) : read(qMax(0, stream.readRawData(bytes, Size))) {}
    FieldCursor cursor() const { return FieldCursor(bytes, read); }

    char bytes[Size];
    int read;
};

} // namespace

// Offset and length are fetched separately, so a failure on the offset leaves the length unread
// and unchanged.
QString ZrBSP_DIRECTORY_ENTRY::readFromStream(QDataStream& stream)
{
    RecordBytes<4> offsetBytes(stream);
    if (!offsetBytes.cursor().int32(offset))
        return QStringLiteral("Couldn't read BSP directory entry offset!");
    RecordBytes<4> lengthBytes(stream);
    if (!lengthBytes.cursor().int32(length))
        return QStringLiteral("Couldn't read BSP directory entry length!");
    return QString();
}

ZrBSP_HEADER::~ZrBSP_HEADER()
{
    qDeleteAll(directory);
}

// Checks magic and version before the directory, so a file of another kind is refused after at
// most 8 bytes. On a failure inside the directory the entries read so far stay in the list, and
// the destructor frees them.
QString ZrBSP_HEADER::readFromStream(QDataStream& stream)
{
    RecordBytes<4> magicBytes(stream);
    if (magicBytes.read < 4)
        return QStringLiteral("Couldn't read BSP magic bytes!");
    magic = QString::fromLatin1(magicBytes.bytes, 4);
    if (magic != QLatin1String("IBSP"))
        return QStringLiteral("Invalid BSP magic bytes: '%1'!").arg(magic);
    RecordBytes<4> versionBytes(stream);
    if (!versionBytes.cursor().int32(version))
        return QStringLiteral("Couldn't read BSP version!");
    // The message shows the version as eight hex digits: 47 gives 0x0000002f. The cast to unsigned
    // makes a negative version print as its bit pattern.
    if (version != 46)
        return QStringLiteral("Unsupported BSP version: 0x%1")
            .arg(quint32(version), 8, 16, QLatin1Char('0'));
    for (int i = 0; i < directoryEntries; ++i) {
        auto* entry = new ZrBSP_DIRECTORY_ENTRY;
        const QString entryError = entry->readFromStream(stream);
        if (!entryError.isEmpty()) {
            // The entry is not in the list yet, so nothing else would free it.
            delete entry;
            // The arg overload with several texts fills all places in one pass, so a percent sign
            // inside the entry's error is not taken for a place. The index counts from 0.
            return QStringLiteral("Couldn't read directory entry(%1/%2): %3!")
                .arg(QString::number(i), QString::number(directoryEntries), entryError);
        }
        directory.append(entry);
    }
    return QString();
}

QString ZrBSP_TEXTURE::readFromStream(QDataStream& stream)
{
    RecordBytes<recordSize> record(stream);
    FieldCursor cursor = record.cursor();
    const char* nameBytes = cursor.take(64);
    if (!nameBytes)
        return QStringLiteral("Couldn't read BSP texture!");
    // A name that fills all 64 bytes has no terminating zero, so the length search is bounded; a
    // shorter name ends at its first zero.
    name = QString::fromLatin1(nameBytes, qstrnlen(nameBytes, 64));
    if (!cursor.int32(flags))
        return QStringLiteral("Couldn't read BSP texture flags!");
    if (!cursor.int32(contents))
        return QStringLiteral("Couldn't read BSP texture contents!");
    return QString();
}

// Fields read before a cut keep their new values. With 30 bytes left, position and the four floats
// (28 bytes) are set, and the normal is reported as missing.
QString ZrBSP_VERTEX::readFromStream(QDataStream& stream)
{
    RecordBytes<recordSize> record(stream);
    FieldCursor cursor = record.cursor();
    if (!cursor.vector(position))
        return QStringLiteral("Couldn't read BSP vertex position!");
    if (!cursor.float32(decalS))
        return QStringLiteral("Couldn't read BSP vertex decalS!");
    if (!cursor.float32(decalT))
        return QStringLiteral("Couldn't read BSP vertex decalT!");
    if (!cursor.float32(lightmapS))
        return QStringLiteral("Couldn't read BSP vertex lightmapS!");
    if (!cursor.float32(lightmapT))
        return QStringLiteral("Couldn't read BSP vertex lightmapT!");
    if (!cursor.vector(normal))
        return QStringLiteral("Couldn't read BSP vertex normal!");
    const char* colorBytes = cursor.take(4);
    if (!colorBytes)
        return QStringLiteral("Couldn't read BSP vertex color!");
    // Char may be signed, so the cast brings a byte such as 0xFF back to 255 instead of -1. The
    // values are appended, so the list must be empty before the read to end with four.
    for (int i = 0; i < 4; ++i)
        color.append(quint8(colorBytes[i]));
    return QString();
}

// The order of the calls is the layout of the record and must not change, even where the members
// are declared in another order. With 100 bytes left everything up to the normal (96 bytes) is
// set, then patchSize fails because only 4 of its 8 bytes remain.
QString ZrBSP_FACE::readFromStream(QDataStream& stream)
{
    RecordBytes<recordSize> record(stream);
    FieldCursor cursor = record.cursor();
    if (!cursor.int32(textureIndex))
        return QStringLiteral("Couldn't read BSP face texture index!");
    if (!cursor.int32(effectIndex))
        return QStringLiteral("Couldn't read BSP face effect!");
    if (!cursor.int32(type))
        return QStringLiteral("Couldn't read BSP face type!");
    if (!cursor.int32(firstVertexIndex))
        return QStringLiteral("Couldn't read BSP face first vertex index!");
    if (!cursor.int32(numberOfVertices))
        return QStringLiteral("Couldn't read BSP face number of vertices!");
    if (!cursor.int32(firstMeshIndex))
        return QStringLiteral("Couldn't read BSP face first mesh index!");
    if (!cursor.int32(numberOfMeshIndices))
        return QStringLiteral("Couldn't read BSP face number of mesh indices!");
    if (!cursor.int32(lightmapIndex))
        return QStringLiteral("Couldn't read BSP face lightmap index!");
    if (!cursor.int32Pair(lightmapStart))
        return QStringLiteral("Couldn't read BSP face lightmap start!");
    if (!cursor.int32Pair(lightmapSize))
        return QStringLiteral("Couldn't read BSP face lightmap size!");
    if (!cursor.vector(lightmapOrigin))
        return QStringLiteral("Couldn't read BSP face lightmap origin!");
    if (!cursor.vector(sTangent))
        return QStringLiteral("Couldn't read BSP face sTangent!");
    if (!cursor.vector(tTangent))
        return QStringLiteral("Couldn't read BSP face tTangent!");
    if (!cursor.vector(normal))
        return QStringLiteral("Couldn't read BSP face normal!");
    if (!cursor.int32Pair(patchSize))
        return QStringLiteral("Couldn't read BSP face patch size!");
    return QString();
}

// Copies the indices unchecked and does not look at the face type; the caller picks the class to
// build and has to range-check the values before using them.
ZrBSP_POLYGON_FACE::ZrBSP_POLYGON_FACE(const ZrBSP_FACE& face)
    : firstVertexIndex(face.firstVertexIndex), numberOfVertices(face.numberOfVertices),
      textureIndex(face.textureIndex), lightmapIndex(face.lightmapIndex),
      firstMeshIndex(face.firstMeshIndex), numberOfMeshIndices(face.numberOfMeshIndices)
{
}

ZrBSP_MESH_FACE::ZrBSP_MESH_FACE(const ZrBSP_FACE& face)
    : firstVertexIndex(face.firstVertexIndex), numberOfVertices(face.numberOfVertices),
      textureIndex(face.textureIndex), lightmapIndex(face.lightmapIndex),
      firstMeshIndex(face.firstMeshIndex), numberOfMeshIndices(face.numberOfMeshIndices)
{
}

// Neighbouring patches share a row or column of control points, so each patch after the first adds
// two to a side. A grid of 5 by 3 gives (5-1)/2 = 2 times (3-1)/2 = 1, so 2 patches; a side of 0,
// 1 or 2 gives none. Only the count is worked out here, and the patch list stays empty.
ZrBSP_PATCH_FACE::ZrBSP_PATCH_FACE(const ZrBSP_FACE& face)
    : textureIndex(face.textureIndex), lightmapIndex(face.lightmapIndex),
      patchWidth(face.patchSize[0]), patchHeight(face.patchSize[1]),
      // Any pair of file values must give a count without overflow.
      patchCount(qint32(((qint64(face.patchSize[0]) - 1) / 2)
                        * ((qint64(face.patchSize[1]) - 1) / 2)))
{
}

ZrBSP_PATCH_FACE::~ZrBSP_PATCH_FACE()
{
    qDeleteAll(patches);
}

QString ZrBSP_LIGHTMAP::readFromStream(QDataStream& stream)
{
    // The size is checked before anything is allocated.
    QIODevice* device = stream.device();
    // A stream without a device fails in the same way as a short one. In both cases the data and
    // the stream position are left alone.
    if (!device || device->bytesAvailable() < recordSize)
        return QStringLiteral("Couldn't read BSP lightmap data!");
    data.resize(recordSize);
    // The read can still come up short after the check, so its count decides. The array then keeps
    // its full size, and only the returned text tells that its content is incomplete.
    if (stream.readRawData(data.data(), recordSize) != recordSize)
        return QStringLiteral("Couldn't read BSP lightmap data!");
    return QString();
}
