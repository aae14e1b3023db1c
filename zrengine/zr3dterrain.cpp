/*
 * Builds a terrain over repeated calls of `initialize` and then draws it. The first call cuts the
 * height map into tiles and queues a pool job for each; a call uploads at most one finished tile,
 * and once the counts of pieces and vertex arrays agree, a later call makes the texture and sets
 * `m_initialized`. The jobs read the pixels of `m_heightMap` from other threads, so it may go only
 * when none of them is left. `heightOfTerrain` works on `m_heightArray`, which each tile's heights
 * are copied into before the tile is deleted.
 */
#include "zr3dterrain.h"

#include "zr3dutils.h"
#include "zrloadedfiledata.h"
#include "zrrendercollection.h"
#include "zrrunnableforterraingen.h"
#include "zrterraintile.h"
#include "zrtexturestorage.h"
#include "zrvaostorage.h"

#include <QOpenGLFunctions>
#include <QThread>
#include <QThreadPool>
#include <QVector2D>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Zr {

namespace {

// The tiles hold about 60 bytes a pixel: a 2049 by 2049 map, the largest
// common size, takes some 250 MB; larger maps are refused before any is made.
constexpr qint64 kMaxHeightMapPixels = qint64(2049) * 2049;

// The tiles' arrays run to hundreds of megabytes, made on pool threads and
// freed on this one: the allocator keeps such pages until told to hand them
// back to the system.
void returnFreedMemory()
{
#if defined(__GLIBC__)
    // Built against another C library than glibc, the function does nothing.
    malloc_trim(0);
#endif
}

} // namespace

Zr3DTerrain::Zr3DTerrain(const QString& name, QObject* parent)
    : ZrRenderQueueItem(name, parent)
{
}

Zr3DTerrain::~Zr3DTerrain()
{
    // Must come before the members are destroyed: a job still running reads pixels that
    // `m_heightMap` holds. The trim follows, as only then is there something to hand back.
    releaseTerrainPieces();
    returnFreedMemory();
}

void Zr3DTerrain::initialize(ZrRenderCollection* rc)
{
    // An empty string means no failure, not completion: it also stands for one tile uploaded and
    // for no tile finished yet. Only `m_initialized` tells that the terrain is complete.
    const QString error = _initializeStep(rc);
    if (error.isEmpty())
        return;
    _setLastError(QStringLiteral("Error on initilaize: %1(%2)! %3").arg(className(), name(), error),
                  ZR_SOURCE_POS);
    // Emptying the piece list makes the next call start again from the height map. The pieces and
    // the vertex arrays go together because progress is measured by comparing their counts.
    releaseTerrainPieces();
    releaseVAOs();
    ZrTextureStorage::globalInstance()->releaseTexture(m_texture);
}

QString Zr3DTerrain::_initializeStep(ZrRenderCollection* rc)
{
    // Uploaded pieces leave null entries behind, so the list is empty only before the first step
    // or after a release, and the map is not cut again on each call.
    if (m_terrainPieces.isEmpty() && !decomposeHeightMap())
        return QStringLiteral("Error on decompose height map!");
    // With 4 tiles, at least five calls are needed: four that upload one tile each and one for the
    // texture. Calls that find no finished tile come on top.
    if (m_pieceVAOs.size() != m_terrainPieces.size()) {
        if (!createVAOforNextPiece(rc))
            return QStringLiteral("Error on generate terrain piece!");
        return QString();
    }
    ZrError error;
    const QList<QImage*> frames = loadedTextureFrames(m_textureFilePath, error);
    if (frames.isEmpty())
        return error.message();
    // Called again once initialised (the queue's initializeItems), it replaces the texture.
    ZrTextureStorage::globalInstance()->releaseTexture(m_texture);
    m_texture = ZrTextureStorage::globalInstance()->createTexture(frames, false,
                                                                  QOpenGLTexture::GenerateMipMaps);
    if (!m_texture)
        return QStringLiteral("Couldn't create texture from image!");
    // Set last, so that `heightOfTerrain` answers 0 as long as some tiles' heights are still
    // missing.
    m_initialized = true;
    return QString();
}

bool Zr3DTerrain::decomposeHeightMap()
{
    const QString error = _decompose();
    if (error.isEmpty())
        return true;
    _setLastError(QStringLiteral("Error on decompose heightmap: %1(%2)! %3")
                          .arg(className(), name(), error),
                  ZR_SOURCE_POS);
    return false;
}

QString Zr3DTerrain::_decompose()
{
    QString clash;
    const QImage* loaded = loadedImage(m_heightMapFilePath, true, clash);
    if (!loaded)
        return clash.isEmpty()
                ? QStringLiteral("Height map file: '%1' is not loaded!").arg(m_heightMapFilePath)
                : clash;
    // Widened before multiplying, since 65536 by 65536 would not fit in 32 bits. A map of 2049 by
    // 2049 pixels, 4198401 in all, still passes.
    if (qint64(loaded->width()) * loaded->height() > kMaxHeightMapPixels)
        return QStringLiteral("Height map file: '%1' of %2x%3 pixels is larger than the %4 "
                              "pixels a terrain takes!")
                .arg(m_heightMapFilePath, QString::number(loaded->width()),
                     QString::number(loaded->height()),
                     QString::number(kMaxHeightMapPixels));
    // A copy of the loader's image: pieces of other terrains may be reading it.
    m_heightMap = loaded->format() == QImage::Format_RGB32
            ? *loaded
            : loaded->convertToFormat(QImage::Format_RGB32, Qt::AutoColor);
    // A conversion that finds no memory gives a null image, which has no pixels for the tile
    // pointers below to start from.
    if (m_heightMap.isNull())
        return QStringLiteral("Couldn't convert height map file: '%1'!").arg(m_heightMapFilePath);
    m_heightMapWidth = m_heightMap.width();
    m_heightMapHeight = m_heightMap.height();
    // `constBits` keeps the pixels shared with the loader's image; `bits` would detach and copy
    // the whole map.
    const uchar* bits = m_heightMap.constBits();
    const qsizetype bytesPerLine = m_heightMap.bytesPerLine();
    const int bytesPerPixel = m_heightMap.depth() / 8;
    const QList<ZrTerrainTile> tiles =
            ZrTerrainTile::decompose(m_heightMap.size(), m_xSize, m_zSize);
    for (const ZrTerrainTile& tile : tiles) {
        // Address of the tile's first pixel within the whole map. In a map 100 pixels wide with 4
        // bytes each, a line takes 400 bytes, so a tile at x 10, y 2 starts at 2 * 400 + 10 * 4 =
        // 840.
        const uchar* first = bits + tile.pixels.y() * bytesPerLine
                             + tile.pixels.x() * bytesPerPixel;
        // A view, not a copy: this constructor neither copies nor owns the pixels, and it steps by
        // the line length of the whole map to get from one tile row to the next.
        std::unique_ptr<QImage> tileImage(
                new (std::nothrow) QImage(first, tile.pixels.width(), tile.pixels.height(),
                                          bytesPerLine, m_heightMap.format()));
        if (!tileImage)
            return QStringLiteral("Couldn't allocate current image instance! Height map file: "
                                  "'%1'.")
                    .arg(m_heightMapFilePath);
        auto* piece = new (std::nothrow)
                ZrRunnableForTerrainGen(tile.col, tile.row, tile.cols, tile.rows, tileImage.get(),
                                        tile.pieceXSize, tile.pieceZSize, m_maxHeight);
        // Pieces started in earlier rounds stay in `m_terrainPieces`; the failure branch of
        // `initialize` waits for them and deletes them.
        if (!piece)
            return QStringLiteral("Couldn't create runnable for generate terrain!");
        // From here on the piece answers for the view. Let go only once the piece exists, so that
        // the early return above still frees it.
        tileImage.release();
        // Has to precede `start`: the pool would otherwise delete the piece after its run, while
        // the list still points to it and its arrays are yet to be uploaded.
        piece->setAutoDelete(false);
        m_terrainPieces.append(piece);
        QThreadPool::globalInstance()->start(piece, 0);
    }
    return QString();
}

bool Zr3DTerrain::createVAOforNextPiece(ZrRenderCollection* rc)
{
    ZrVAOObject* vao = nullptr;
    const QString error = _uploadNextPiece(rc, vao);
    if (error.isEmpty())
        return true;
    _setLastError(QStringLiteral("Error on create VAO for next piece: %1(%2)! %3")
                          .arg(className(), name(), error),
                  ZR_SOURCE_POS);
    // A vertex array that was made but not completely filled is not in `m_pieceVAOs`, so
    // `releaseVAOs` would not find it.
    ZrVAOStorage::globalInstance()->releaseVAO(vao);
    return false;
}

QString Zr3DTerrain::_uploadNextPiece(ZrRenderCollection* rc, ZrVAOObject*& vao)
{
    const int index = _firstFinishedPiece();
    // Nothing finished is no error; the next call looks again, and the calling thread never waits
    // for the pool here.
    if (index < 0)
        return QString();
    ZrRunnableForTerrainGen* piece = m_terrainPieces.at(index);
    // Error and arrays are read only after `isFinished` was seen true, as the pool thread may
    // still be writing them before that.
    if (!piece->error().isEmpty())
        return QStringLiteral("Error on generate terrain piece: %1(%2)! %3")
                .arg(className(), name(), piece->error());
    vao = ZrVAOStorage::globalInstance()->createVAO(rc);
    if (!vao)
        return QStringLiteral("Couldn't create VAO object!");
    if (!vao->setVertices(piece->vertices()))
        return QStringLiteral("Couldn't set vertices!");
    if (!vao->setIndices(piece->indices()))
        return QStringLiteral("Couldn't set indices!");
    if (!vao->setTextureCoords(piece->textureCoords()))
        return QStringLiteral("Couldn't set texture coords!");
    if (!vao->setNormals(piece->normals()))
        return QStringLiteral("Couldn't set normals!");
    // The heights must be taken first: `releaseTerrainPiece` deletes the piece, and `piece`
    // dangles afterwards.
    uniteHeightArray(piece);
    releaseTerrainPiece(index);
    // Vertex arrays are listed in the order of upload, which depends on which tiles finish first.
    // An index here is therefore no index into `m_terrainPieces`; only the two sizes can be
    // compared.
    m_pieceVAOs.append(vao);
    // Ownership has passed to the list; null tells the caller that nothing is left over.
    vao = nullptr;
    // Trimmed once after the last tile instead of after each one.
    if (m_pieceVAOs.size() == m_terrainPieces.size())
        returnFreedMemory();
    return QString();
}

int Zr3DTerrain::_firstFinishedPiece()
{
    for (int index = 0; index < m_terrainPieces.size(); ++index) {
        // A null entry is a tile already uploaded.
        if (m_terrainPieces.at(index) && m_terrainPieces.at(index)->isFinished())
            return index;
    }
    return -1;
}

void Zr3DTerrain::uniteHeightArray(ZrRunnableForTerrainGen* piece)
{
    // The first piece to arrive lays out the whole grid with zeros, so pieces may come in any
    // order; later ones find all the rows present.
    while (m_heightArray.size() < m_heightMapHeight)
        m_heightArray.append(QList<float>(m_heightMapWidth, 0.0f));
    // The tile at row 1, column 2 starts at grid row `kStride` and grid column 2 * `kStride`.
    const int r0 = piece->row() * ZrTerrainTile::kStride;
    const int c0 = piece->col() * ZrTerrainTile::kStride;
    const QList<QList<float>>& heights = piece->heights();
    for (qsizetype i = 0; i < heights.size(); ++i) {
        const QList<float>& source = heights.at(i);
        // `std::copy` does not check its target, so each row is measured against the grid before
        // it is copied.
        if (r0 + i >= m_heightArray.size()
            || c0 + source.size() > m_heightArray.at(r0 + i).size()) {
            _setLastError(QStringLiteral("Error on unite height array: %1(%2)! %3")
                                  .arg(className(), name(),
                                       QStringLiteral("The piece reaches outside the height "
                                                      "map!")),
                          ZR_SOURCE_POS);
            return;
        }
        std::copy(source.cbegin(), source.cend(), m_heightArray[r0 + i].begin() + c0);
    }
}

void Zr3DTerrain::releaseTerrainPiece(const int& index)
{
    if (index < 0 || index >= m_terrainPieces.size() || !m_terrainPieces.at(index))
        return;
    ZrRunnableForTerrainGen*& piece = m_terrainPieces[index];
    // A piece taken back from the queue will never run and can be deleted at once. Otherwise it
    // has started, and deleting it before it finishes would pull its data from under the pool
    // thread.
    if (!QThreadPool::globalInstance()->tryTake(piece))
        _waitUntilFinished(piece);
    delete piece;
    // The entry stays as null instead of being removed: the size of the list is the tile count
    // that `m_pieceVAOs` has to reach.
    piece = nullptr;
}

void Zr3DTerrain::releaseTerrainPieces()
{
    // Everything still queued goes first, so that the pool starts none of it
    // while the running ones are waited for.
    QThreadPool* pool = QThreadPool::globalInstance();
    for (ZrRunnableForTerrainGen*& piece : m_terrainPieces) {
        if (piece && pool->tryTake(piece)) {
            delete piece;
            piece = nullptr;
        }
    }
    for (ZrRunnableForTerrainGen* piece : std::as_const(m_terrainPieces)) {
        if (piece) {
            _waitUntilFinished(piece);
            delete piece;
        }
    }
    m_terrainPieces.clear();
    // Dropped only now that no job is left to read its pixels.
    m_heightMap = QImage();
}

void Zr3DTerrain::_waitUntilFinished(ZrRunnableForTerrainGen* piece)
{
    // A started piece always ends, within the time one tile takes.
    while (!piece->isFinished())
        QThread::usleep(100);
}

void Zr3DTerrain::releaseVAOs()
{
    for (ZrVAOObject*& vao : m_pieceVAOs)
        ZrVAOStorage::globalInstance()->releaseVAO(vao);
    m_pieceVAOs.clear();
}

// Left in a queue, a torn-down terrain is built afresh from its height map.
void Zr3DTerrain::tearDown(ZrRenderCollection*)
{
    m_initialized = false;
    // `uniteHeightArray` adds missing rows but does not resize those present, so a rebuild from a
    // map of another size needs an empty array.
    m_heightArray.clear();
    releaseTerrainPieces();
    ZrTextureStorage::globalInstance()->releaseTexture(m_texture);
    releaseVAOs();
    returnFreedMemory();
}

void Zr3DTerrain::render(ZrRenderCollection* rc)
{
    // All tiles share one texture, bound once around the loop. It is used without a test, so
    // drawing needs a completed initialisation.
    m_texture->bind(rc);
    for (ZrVAOObject* vao : std::as_const(m_pieceVAOs))
        _drawPiece(rc, vao);
    m_texture->release(rc);
}

void Zr3DTerrain::_drawPiece(ZrRenderCollection* rc, ZrVAOObject* vao)
{
    Zr3DBoundingBox& box = vao->boundingBox();
    rc->frustum().isBoundingBoxInside(toMatrix(), box.data(), box.updatedData());
    box.draw(rc);
    drawTexturedElements(rc, vao, GL_TRIANGLES, GL_UNSIGNED_INT);
}

float Zr3DTerrain::heightOfTerrain(const float& worldX, const float& worldZ)
{
    if (!m_initialized || m_heightArray.isEmpty())
        return 0.0f;
    // Only the position is taken off; a rotation or scale of the item does not enter the result.
    const float terrainX = worldX - positionX();
    const float terrainZ = worldZ - positionZ();
    const qsizetype rowLength = m_heightArray.first().size();
    const qsizetype rowCount = m_heightArray.size();
    // n samples bound n - 1 cells: 201 columns over a size of 800 give cells 4 wide. A point at 10
    // then lies in cell 2 with a fraction of 0.5.
    const float cellX = m_xSize / float(rowLength - 1);
    const float cellZ = m_zSize / float(rowCount - 1);
    // Compared as floats, so that far or undefined points never reach an int.
    const float gridXf = std::floor(terrainX / cellX);
    const float gridZf = std::floor(terrainZ / cellZ);
    // Written as a negation so that a NaN, which fails each comparison, also ends here. The upper
    // limits are exclusive because the next column and row are read too: with 201 columns the last
    // cell is 199, and a point exactly on the far edge gets 0.
    if (!(gridXf >= 0.0f && gridXf < float(rowLength - 1) && gridZf >= 0.0f
          && gridZf < float(rowCount - 1)))
        return 0.0f;
    const int gridX = int(gridXf);
    const int gridZ = int(gridZf);
    const float xCoord = std::fmod(terrainX, cellX) / cellX;
    const float zCoord = std::fmod(terrainZ, cellZ) / cellZ;
    // Takes column before row, while the array is stored by rows.
    const auto h = [this](int i, int j) { return m_heightArray.at(j).at(i); };
    const QVector2D at(xCoord, zCoord);
    // The diagonal from (1, 0) to (0, 1) splits the cell into two triangles. With heights 10 at
    // (0, 0), 20 at (1, 0) and 30 at (0, 1), the point (0.5, 0.25) has the weights 0.25, 0.5 and
    // 0.25, which gives 20.
    if (xCoord <= 1.0f - zCoord)
        return Zr3DUtils::barryCentric(QVector3D(0.0f, h(gridX, gridZ), 0.0f),
                                       QVector3D(1.0f, h(gridX + 1, gridZ), 0.0f),
                                       QVector3D(0.0f, h(gridX, gridZ + 1), 1.0f), at);
    return Zr3DUtils::barryCentric(QVector3D(1.0f, h(gridX + 1, gridZ), 0.0f),
                                   QVector3D(1.0f, h(gridX + 1, gridZ + 1), 1.0f),
                                   QVector3D(0.0f, h(gridX, gridZ + 1), 1.0f), at);
}

} // namespace Zr
