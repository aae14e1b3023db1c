/*
 * Turns one tile image into a height grid and the flat arrays of a triangle mesh. run does the
 * work on the calling thread: the pixels become heights, then one pass over the grid writes
 * positions, normals, texture coordinates and indices. Only m_finished is guarded by the mutex;
 * the result accessors take no lock, so they are to be read after isFinished has returned true.
 */
#include "zrrunnableforterraingen.h"

#include <QImage>
#include <QMutexLocker>
#include <QVector3D>

#include <algorithm>

namespace Zr {

namespace {

constexpr int kTileStride = 256;
constexpr float kChannelProductRange = 16777216.0f;

} // namespace

ZrRunnableForTerrainGen::ZrRunnableForTerrainGen(const int& col, const int& row, const int& cols,
                                                 const int& rows, QImage* pieceImage,
                                                 const float& pieceXSize,
                                                 const float& pieceZSize, const float& maxHeight)
    : m_col(col), m_row(row), m_cols(cols), m_rows(rows), m_pieceImage(pieceImage),
      m_pieceXSize(pieceXSize), m_pieceZSize(pieceZSize), m_maxHeight(maxHeight)
{
    QMutexLocker locker(&m_locker);
    m_finished = false;
}

// A piece taken back from the pool before it ran still holds its tile image.
ZrRunnableForTerrainGen::~ZrRunnableForTerrainGen()
{
    delete m_pieceImage;
}

void ZrRunnableForTerrainGen::run()
{
    m_error.clear();
    generateTerrainPiece();
    // Locked only after the work, so isFinished never blocks for the length of a generation, and a
    // reader that sees true also sees the finished arrays. A failed piece counts as finished too,
    // with its reason in m_error.
    QMutexLocker locker(&m_locker);
    m_finished = true;
}

bool ZrRunnableForTerrainGen::isFinished()
{
    QMutexLocker locker(&m_locker);
    return m_finished;
}

bool ZrRunnableForTerrainGen::generateTerrainPiece()
{
    m_error.clear();
    // Also met on a second run, because a successful one deletes the image; the earlier arrays
    // then stay as they were.
    if (!m_pieceImage) {
        m_error = QStringLiteral("Error on generate terrain piece! %1")
                      .arg(QStringLiteral("The piece has no image!"));
        return false;
    }
    heightsFromImage(m_pieceImage, m_maxHeight, m_heights);
    const int w = m_pieceImage->width();
    const int h = m_pieceImage->height();
    delete m_pieceImage;
    m_pieceImage = nullptr;

    // A tile that is not the last of its row or column carries one overlap pixel.
    float stepX = m_pieceXSize / float(w);
    float stepZ = m_pieceZSize / float(h);
    // With a piece size of 512, a 257-pixel tile steps 512 / 256 = 2, the same as a last tile of
    // 256 pixels. Column 0 then ends at x = 512, exactly where column 1 starts, so no gap opens.
    if (m_cols > 1 && m_col < m_cols - 1)
        stepX = m_pieceXSize / float(w - 1);
    if (m_rows > 1 && m_row < m_rows - 1)
        stepZ = m_pieceZSize / float(h - 1);
    const float originX = float(m_col * kTileStride) * stepX;
    const float originZ = float(m_row * kTileStride) * stepZ;
    // Texture coordinates run across the whole terrain: with two columns, the shared edge gets 256
    // / 512 = 0.5 from both tiles.
    const float spanU = float(m_cols * kTileStride);
    const float spanV = float(m_rows * kTileStride);

    const qsizetype n = qsizetype(w) * h;
    m_vertices.fill(0.0f, 3 * n);
    m_normals.fill(0.0f, 3 * n);
    m_textureCoords.fill(0.0f, 2 * n);
    // Room for six indices a vertex, though only (w - 1) * (h - 1) quads are written. The zeros
    // left at the end form triangles without area.
    m_indices.fill(0u, 6 * n);
    float* vertices = m_vertices.data();
    float* normals = m_normals.data();
    float* textureCoords = m_textureCoords.data();
    quint32* indices = m_indices.data();
    qsizetype c = 0;
    for (int z = 0; z < h; ++z) {
        for (int x = 0; x < w; ++x) {
            const qsizetype k = qsizetype(z) * w + x;
            vertices[3 * k] = float(x) * stepX + originX;
            vertices[3 * k + 1] = heightAt(x, z, m_heights);
            vertices[3 * k + 2] = float(z) * stepZ + originZ;
            normalAt(x, z, m_heights, normals + 3 * k);
            textureCoords[2 * k] = float(x + m_col * kTileStride) / spanU;
            textureCoords[2 * k + 1] = float(z + m_row * kTileStride) / spanV;
            if (x >= 1 && z >= 1) {
                const quint32 t = quint32((z - 1) * w + (x - 1));
                const quint32 b = quint32(z * w + (x - 1));
                // In a grid 3 wide, x = 1 and z = 1 give t = 0 and b = 3, hence triangles 0, 3, 1
                // and 1, 3, 4. Both wind the same way.
                const quint32 quad[6] = {t, b, t + 1, t + 1, b, b + 1};
                std::copy(quad, quad + 6, indices + c);
                c += 6;
            }
        }
    }
    return true;
}

void ZrRunnableForTerrainGen::heightsFromImage(const QImage* image, const float& maxHeight,
                                               QList<QList<float>>& heights)
{
    heights.clear();
    // Scan lines are read as 32-bit pixels: any other layout is converted first.
    const QImage pixels = image->depth() == 32 ? *image
                                               : image->convertToFormat(QImage::Format_RGB32);
    const float scale = maxHeight / kChannelProductRange;
    const float offset = maxHeight / 2.0f;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(pixels.constScanLine(y));
        QList<float> row;
        row.reserve(pixels.width());
        for (int x = 0; x < pixels.width(); ++x) {
            const quint32 p = line[x];
            // The largest product, 255 * 255 * 255 = 16581375, fits the integer and is exact as a
            // float. With maxHeight 100, grey 128 gives 12.5 - 50 = -37.5, and a zero in any
            // channel gives the lowest height, -50.
            const qint32 product = qint32((p >> 16) & 255) * qint32((p >> 8) & 255)
                                   * qint32(p & 255);
            row.append(float(product) * scale - offset);
        }
        heights.append(row);
    }
}

float ZrRunnableForTerrainGen::heightAt(const int& x, const int& z,
                                        const QList<QList<float>>& heights)
{
    // The z test comes first: on an empty grid it returns before first() is reached.
    if (z < 0 || z >= heights.size() || x < 0 || x >= heights.first().size())
        return 0.0f;
    return heights.at(z).at(x);
}

void ZrRunnableForTerrainGen::normalAt(const int& x, const int& z,
                                       const QList<QList<float>>& heights, float* normal)
{
    // The slope comes from the neighbours on both sides: 3 on the left and 1 on the right give (2,
    // 2, 0), leaning to the lower side. The fixed 2 keeps the length above zero for normalize.
    QVector3D vector(heightAt(x - 1, z, heights) - heightAt(x + 1, z, heights), 2.0f,
                     heightAt(x, z - 1, heights) - heightAt(x, z + 1, heights));
    vector.normalize();
    normal[0] = vector.x();
    normal[1] = vector.y();
    normal[2] = vector.z();
}

} // namespace Zr
