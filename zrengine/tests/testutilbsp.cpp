/*
 * Builds small BSP levels in memory and owns the records that a reader makes from them. The record
 * functions each yield one fixed-size block, and bspLevelBytes joins such blocks behind a 144-byte
 * header, entering with setBspLump where each lump landed. A test can later call setBspLump again,
 * or cut the bytes, to get a damaged level.
 */
#include "testutilbsp.h"

#include <QPair>
#include <QtEndian>

#include <cstring>

BspLevel::~BspLevel()
{
    // The lists hold raw pointers and free nothing themselves; copying is disabled, so no second
    // BspLevel can delete the same records.
    qDeleteAll(textures);
    qDeleteAll(vertices);
    qDeleteAll(polygons);
    qDeleteAll(patches);
    qDeleteAll(meshes);
    qDeleteAll(lightmaps);
}

bool BspLevel::read(const QByteArray& content, const QString& root)
{
    return BspReader::buildBSPWireframe(content, header, textures, vertices, polygons, patches,
                                        meshes, lightmaps, root, textureFiles, missingTextures,
                                        error);
}

QString openArenaMapsPak()
{
    return QStringLiteral("/usr/share/games/openarena/baseoa/pak1-maps.pk3");
}

namespace {

void appendInt(QByteArray& bytes, qint32 value)
{
    char raw[4];
    qToLittleEndian(value, raw);
    bytes.append(raw, 4);
}

void appendFloat(QByteArray& bytes, float value)
{
    quint32 raw = 0;
    std::memcpy(&raw, &value, 4);
    appendInt(bytes, qint32(raw));
}

} // namespace

QByteArray bspTextureRecord(const QByteArray& name, qint32 flags, qint32 contents)
{
    // The last argument also cuts longer names, so a record is 64 + 4 + 4 = 72 bytes. A name of 64
    // characters leaves no terminating zero.
    QByteArray bytes = name.leftJustified(64, '\0', true);
    appendInt(bytes, flags);
    appendInt(bytes, contents);
    return bytes;
}

QByteArray bspVertexRecord(float base)
{
    QByteArray bytes;
    for (int i = 0; i < 10; ++i)
        appendFloat(bytes, base + float(i));
    bytes.append("\x01\x80\xfe\xff", 4);
    return bytes;
}

QByteArray bspFaceRecord(qint32 type, qint32 patchWidth, qint32 patchHeight)
{
    QByteArray bytes;
    for (qint32 field = 0; field < 12; ++field)
        appendInt(bytes, field == 2 ? type : 100 + field);
    for (int i = 0; i < 12; ++i)
        appendFloat(bytes, 0.5f * float(i));
    appendInt(bytes, patchWidth);
    appendInt(bytes, patchHeight);
    return bytes;
}

void setBspLump(QByteArray& level, int index, qint32 offset, qint32 length)
{
    // Magic and version take 8 bytes, then each lump has 8: lump 10 keeps its offset at byte 88
    // and its length at 92. The level must already reach that far, as the index is not checked.
    qToLittleEndian(offset, level.data() + 8 + 8 * index);
    qToLittleEndian(length, level.data() + 12 + 8 * index);
}

QByteArray bspLevelBytes(const QByteArray& textures, const QByteArray& vertices,
                         const QByteArray& faces, const QByteArray& lightmaps)
{
    QByteArray level("IBSP");
    appendInt(level, 46);
    level.append(17 * 8, '\0');
    const QList<QPair<int, QByteArray>> lumps{{1, textures}, {10, vertices}, {13, faces},
                                              {14, lightmaps}};
    for (const auto& [index, bytes] : lumps) {
        // The size before appending is the lump's offset, so the entry must be written first.
        setBspLump(level, index, qint32(level.size()), qint32(bytes.size()));
        level += bytes;
    }
    return level;
}

QByteArray smallBspLevel()
{
    return bspLevelBytes(bspTextureRecord("textures/base/wall") + bspTextureRecord("sky"),
                         bspVertexRecord(1.0f) + bspVertexRecord(20.0f),
                         bspFaceRecord(1) + bspFaceRecord(3), QByteArray(49152, '\x7f'));
}
