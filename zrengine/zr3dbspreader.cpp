/*
 * Checks a BSP level held in memory and works out which image files its textures need.
 * loaderForZr3DBsp prepares the result and calls buildBSPWireframe, which reads the header and
 * then the texture, vertex, face and lightmap lumps through readLump. The lumps share one stream,
 * and readLump seeks to each by the header's directory. The records live only as long as the call;
 * what outlasts it is the paths in ZrBSP_LOADED_DATA and the images queued on the file loader.
 * Errors travel up as text, with the callers putting their own context in front.
 */
#include "zr3dbspreader.h"

#include "zrfileloader.h"
#include "zrfilestorage.h"
#include "zrfilestorages.h"

#include <QBuffer>
#include <QFileInfo>

#include <new>

namespace Zr {

namespace {

// Where a lump lies and the messages of its builder.
struct LumpSpec
{
    // Position in the header's directory, counted from 0.
    int index;
    int recordSize;
    const char* seekMessage;
    const char* allocationMessage;
    // Its %1 takes the text that the record's own readFromStream returns.
    const char* readMessage;
};

const LumpSpec kTextures = {1, ZrBSP_TEXTURE::recordSize,
                            "Couldn't seek offset of textures in BSP content!",
                            "Couldn't allocate BSP texture instance!",
                            "Error on read BSP texture! %1"};
const LumpSpec kVertices = {10, ZrBSP_VERTEX::recordSize,
                            "Couldn't seek offset of vertices in BSP content!",
                            "Couldn't allocate BSP vertex instance!",
                            "Error on read BSP vertex! %1"};
// The allocation message here covers the general ZrBSP_FACE that is read first; the typed copies
// bring their own texts through appendFace.
const LumpSpec kFaces = {13, ZrBSP_FACE::recordSize,
                         "Couldn't seek offset of faces in BSP content!",
                         "Couldn't allocate BSP face instance!",
                         "Error on read BSP face! %1"};
const LumpSpec kLightmaps = {14, ZrBSP_LIGHTMAP::recordSize,
                             "Couldn't seek offset of lightmaps in BSP content!",
                             "Couldn't allocate BSP lightmap instance!",
                             "Error on read BSP lightmap! %1"};

// Reads every record of one lump and hands each to take(), which owns it from
// then on. A record that fails to read is dropped.
template<typename Record, typename Take>
bool readLump(QDataStream& stream, const ZrBSP_HEADER& header, const LumpSpec& spec, Take take,
              QString& error)
{
    // A directory too short for this lump counts as a lump without records, not as an error: index
    // 14 needs at least 15 entries.
    if (header.directory.size() < spec.index + 1)
        return true;
    const ZrBSP_DIRECTORY_ENTRY* entry = header.directory.at(spec.index);
    QIODevice* device = stream.device();
    const qint64 offset = entry->offset;
    // An offset equal to the size passes here; the length check below then accepts only a length
    // of 0.
    if (offset < 0 || offset > device->size() || !device->seek(offset)) {
        error = QLatin1String(spec.seekMessage);
        return false;
    }
    // Checked before any record is made: a damaged length must not cost memory.
    if (entry->length < 0 || entry->length > device->size() - offset) {
        error = QStringLiteral("BSP lump %1 length: %2 at offset: %3 does not fit in %4 bytes!")
                    .arg(QString::number(spec.index), QString::number(entry->length),
                         QString::number(offset), QString::number(device->size()));
        return false;
    }
    // Counts whole records only, and a remainder is never read: with records of 10 bytes, a length
    // of 25 gives 2 records and leaves 5 bytes.
    const qint32 count = entry->length / spec.recordSize;
    for (qint32 i = 0; i < count; ++i) {
        Record* record = nullptr;
        try {
            record = new Record;
        } catch (const std::bad_alloc&) {
            error = QLatin1String(spec.allocationMessage);
            return false;
        }
        const QString readError = record->readFromStream(stream);
        if (!readError.isEmpty()) {
            // Not yet handed to take(), so it is still owned here. Records taken before it stay in
            // the caller's lists, also when the read fails.
            delete record;
            error = QString::fromLatin1(spec.readMessage).arg(readError);
            return false;
        }
        // take() owns the record even when it returns false, so it must not be deleted here.
        if (!take(record, error))
            return false;
    }
    return true;
}

// Face must be constructible from a ZrBSP_FACE. The list receives a new object, so the face passed
// in still belongs to the caller.
template<typename Face>
bool appendFace(const ZrBSP_FACE& face, QList<Face*>& faces, const char* allocationMessage,
                QString& error)
{
    try {
        faces.append(new Face(face));
    } catch (const std::bad_alloc&) {
        error = QLatin1String(allocationMessage);
        return false;
    }
    return true;
}

// The root folder may be given with or without its closing separator.
QString joinedPath(const QString& folder, const QString& name)
{
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

// The image is asked for later by its path, so the text queued here must be the same as the one
// stored in the loaded data.
void queueImage(const QString& path)
{
    ZrFileLoader::globalInstance()->load(path, QStringLiteral("QImage"),
                                         QMap<QString, QVariant>());
}

// Owns the records of one read until the callback returns.
struct LevelRecords
{
    LevelRecords() = default;
    LevelRecords(const LevelRecords&) = delete;
    LevelRecords& operator=(const LevelRecords&) = delete;
    ~LevelRecords()
    {
        // The lists hold plain pointers and free nothing themselves. This also runs when a throw
        // leaves the loader's try block halfway through a level.
        qDeleteAll(textures);
        qDeleteAll(vertices);
        qDeleteAll(polygonFaces);
        qDeleteAll(patchFaces);
        qDeleteAll(meshFaces);
        qDeleteAll(lightmaps);
    }

    ZrBSP_HEADER header;
    QList<ZrBSP_TEXTURE*> textures;
    QList<ZrBSP_VERTEX*> vertices;
    QList<ZrBSP_POLYGON_FACE*> polygonFaces;
    QList<ZrBSP_PATCH_FACE*> patchFaces;
    QList<ZrBSP_MESH_FACE*> meshFaces;
    QList<ZrBSP_LIGHTMAP*> lightmaps;
};

} // namespace

void Zr3DBspReader::loaderForZr3DBsp(const QString& filePath, const QByteArray& content,
                                     const QMap<QString, QVariant>& params, void*& data,
                                     QString& error)
{
    error.clear();
    data = nullptr;
    try {
        // A parameter that is absent yields an empty string, so a missing folder and an empty one
        // are refused alike.
        const QString rootFolder = params.value(QStringLiteral("ROOTFOLDER")).toString();
        if (rootFolder.isEmpty())
            throw QStringLiteral("ROOTFOLDER parameter is not defined!");
        std::unique_ptr<ZrBSP_LOADED_DATA> loaded;
        try {
            loaded = std::make_unique<ZrBSP_LOADED_DATA>();
        } catch (const std::bad_alloc&) {
            throw QStringLiteral("Couldn't allocate loaded data instance!");
        }
        loaded->missingTextureFilePath =
            joinedPath(rootFolder, QStringLiteral("textures/missing_texture.png"));
        // Queued before the level is read, so it is requested even if the level then proves
        // unreadable. Zr3DBsp needs this image on every initialisation, not just when a texture
        // has no file.
        queueImage(loaded->missingTextureFilePath);

        LevelRecords records;
        QString buildError;
        if (!buildBSPWireframe(content, records.header, records.textures, records.vertices,
                               records.polygonFaces, records.patchFaces, records.meshFaces,
                               records.lightmaps, rootFolder, loaded->textureFiles,
                               loaded->missingTextures, buildError))
            throw QStringLiteral("Couldn't load BSP data! %1").arg(buildError);
        // The result is handed over only when complete. Until this line the unique_ptr frees it on
        // a throw, and data stays null.
        data = loaded.release();
    } catch (const QString& message) {
        // The strings thrown above are the early exits of this function; here they gain the file
        // path and become the error text, so they never reach the file loader as exceptions.
        error = QStringLiteral("Error on load BSP file: %1! %2").arg(filePath, message);
    } catch (const std::bad_alloc&) {
        error = QStringLiteral("Error on load BSP file: %1! %2")
                    .arg(filePath, QStringLiteral("Couldn't allocate loaded data instance!"));
    }
}

bool Zr3DBspReader::buildBSPWireframe(
    const QByteArray& content, ZrBSP_HEADER& header, QList<ZrBSP_TEXTURE*>& textures,
    QList<ZrBSP_VERTEX*>& vertices, QList<ZrBSP_POLYGON_FACE*>& polygonFaces,
    QList<ZrBSP_PATCH_FACE*>& patchFaces, QList<ZrBSP_MESH_FACE*>& meshFaces,
    QList<ZrBSP_LIGHTMAP*>& lightmaps, const QString& rootFolder, QList<QString>& textureFiles,
    QList<QString>& missingTextures, QString& error)
{
    error.clear();
    if (content.size() < 4) {
        error = QStringLiteral("BSP content size is invalid for read header!");
        return false;
    }
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    QDataStream stream(&buffer);
    stream.setByteOrder(QDataStream::LittleEndian);
    // QDataStream reads a float as an 8-byte double unless told otherwise. With single precision
    // each takes 4 bytes; without this line, fields read as floats would throw off everything
    // after them in a record.
    stream.setFloatingPointPrecision(QDataStream::SinglePrecision);

    const QString headerError = header.readFromStream(stream);
    if (!headerError.isEmpty()) {
        error = QStringLiteral("Error on read BSP header: %1").arg(headerError);
        return false;
    }
    QString lumpError;
    // Textures come first, so their images are already queued when a later lump fails, and that is
    // not undone.
    if (!buildBSPTexturesList(stream, header, textures, rootFolder, textureFiles,
                              missingTextures, lumpError)) {
        error = QStringLiteral("Error on build BSP textures list! %1").arg(lumpError);
        return false;
    }
    if (!buildBSPVerticesList(stream, header, vertices, lumpError)) {
        error = QStringLiteral("Error on build BSP vertices list! %1").arg(lumpError);
        return false;
    }
    if (!buildBSPFacesList(stream, header, polygonFaces, patchFaces, meshFaces, lumpError)) {
        error = QStringLiteral("Error on build BSP faces list! %1").arg(lumpError);
        return false;
    }
    if (!buildBSPLightmapsList(stream, header, lightmaps, lumpError)) {
        error = QStringLiteral("Error on build BSP lightmaps list! %1").arg(lumpError);
        return false;
    }
    return true;
}

bool Zr3DBspReader::buildBSPTexturesList(QDataStream& stream, ZrBSP_HEADER& header,
                                         QList<ZrBSP_TEXTURE*>& textures,
                                         const QString& rootFolder,
                                         QList<QString>& textureFiles,
                                         QList<QString>& missingTextures, QString& error)
{
    error.clear();
    textureFiles.clear();
    missingTextures.clear();
    const auto take = [&](ZrBSP_TEXTURE* texture, QString&) {
        textures.append(texture);
        QString extension;
        const QString path = getTextureAbsoluteFilePath(rootFolder, texture->name, extension);
        // Appended even when empty, which keeps textureFiles in step with textures. For textures
        // a, b and c with no file for b, textureFiles holds the path of a, an empty string and the
        // path of c, and missingTextures holds b.
        textureFiles.append(path);
        if (path.isEmpty())
            missingTextures.append(texture->name);
        else
            queueImage(path);
        return true;
    };
    return readLump<ZrBSP_TEXTURE>(stream, header, kTextures, take, error);
}

bool Zr3DBspReader::buildBSPVerticesList(QDataStream& stream, ZrBSP_HEADER& header,
                                         QList<ZrBSP_VERTEX*>& vertices, QString& error)
{
    error.clear();
    const auto take = [&](ZrBSP_VERTEX* vertex, QString&) {
        vertices.append(vertex);
        return true;
    };
    return readLump<ZrBSP_VERTEX>(stream, header, kVertices, take, error);
}

bool Zr3DBspReader::buildBSPFacesList(QDataStream& stream, ZrBSP_HEADER& header,
                                      QList<ZrBSP_POLYGON_FACE*>& polygonFaces,
                                      QList<ZrBSP_PATCH_FACE*>& patchFaces,
                                      QList<ZrBSP_MESH_FACE*>& meshFaces, QString& error)
{
    error.clear();
    const auto take = [&](ZrBSP_FACE* face, QString& takeError) {
        // Frees the general record on every way out, since the typed lists receive copies of it.
        const std::unique_ptr<ZrBSP_FACE> temporary(face);
        switch (face->type) {
        case 1:
            return appendFace(
                    *face, polygonFaces, "Couldn't allocate BSP polygon face instance!", takeError);
        case 2:
            return appendFace(*face, patchFaces,
                                          "Couldn't allocate BSP patch face instance!", takeError);
        case 3:
            return appendFace(*face, meshFaces,
                                          "Couldn't allocate BSP mesh face instance!", takeError);
        // Faces of other types are dropped and do not fail the level.
        default:
            return true;
        }
    };
    return readLump<ZrBSP_FACE>(stream, header, kFaces, take, error);
}

bool Zr3DBspReader::buildBSPLightmapsList(QDataStream& stream, ZrBSP_HEADER& header,
                                          QList<ZrBSP_LIGHTMAP*>& lightmaps, QString& error)
{
    error.clear();
    const auto take = [&](ZrBSP_LIGHTMAP* lightmap, QString&) {
        lightmaps.append(lightmap);
        return true;
    };
    return readLump<ZrBSP_LIGHTMAP>(stream, header, kLightmaps, take,
                                                error);
}

QString Zr3DBspReader::getTextureAbsoluteFilePath(const QString& rootFolder,
                                                  const QString& textureName,
                                                  QString& extension)
{
    // The order sets the priority: both places are tried for one extension before the next, so a
    // jpg on disk wins over a tga in the storages. Folder "base" and name "textures/wall" try
    // base/textures/wall.jpg first, then base/textures/wall.tga.
    const QStringList extensions = QStringLiteral("jpg;tga").split(u';', Qt::SkipEmptyParts);
    for (const QString& candidate : extensions) {
        // One multi-argument call: a folder name holding "%2" stays as it is.
        QString key = ZrFileStorage::normalizeFilePath(
            QStringLiteral("%1/%2.%3").arg(rootFolder, textureName, candidate));
        if (ZrFileStorages::globalInstace()->find(key, Qt::CaseInsensitive)) {
            // Written in upper case, such as "JPG", and only on a match; when nothing is found the
            // caller's value stays as it was.
            extension = candidate.toUpper();
            return key;
        }
        const QFileInfo onDisk(key);
        if (onDisk.isFile()) {
            extension = onDisk.suffix().toUpper();
            return key;
        }
    }
    return QString();
}

void Zr3DBspReader::releaserForZr3DBsp(void*& data)
{
    // The cast must name the type that loaderForZr3DBsp allocated, because a void pointer carries
    // no destructor to run. A null pointer is accepted, and clearing data makes a second call
    // harmless.
    delete static_cast<ZrBSP_LOADED_DATA*>(data);
    data = nullptr;
}

} // namespace Zr
