/*
 * Cuts a height map into a grid of tiles that share their border pixels, so neighbouring pieces
 * meet, and splits the terrain's scene size among them.
 */
#include "zrterraintile.h"

namespace Zr {

namespace {

// Rounds up without adding to pixels first, so a size near the int limit can't overflow.
int tileCount(int pixels)
{
    return pixels / ZrTerrainTile::kStride + (pixels % ZrTerrainTile::kStride != 0 ? 1 : 0);
}

} // namespace

QList<ZrTerrainTile> ZrTerrainTile::decompose(const QSize& heightMap, const float& xSize,
                                              const float& zSize)
{
    QList<ZrTerrainTile> tiles;
    if (heightMap.isEmpty())
        return tiles;
    const int remW = heightMap.width() % kStride;
    const int remH = heightMap.height() % kStride;
    const int cols = tileCount(heightMap.width());
    const int rows = tileCount(heightMap.height());
    tiles.reserve(cols * rows);
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < cols; ++col) {
            ZrTerrainTile tile;
            tile.col = col;
            tile.row = row;
            tile.cols = cols;
            tile.rows = rows;
            tile.extraX = col == cols - 1 ? 0 : 1;
            tile.extraY = row == rows - 1 ? 0 : 1;
            // For a map width of 600, remW is 88 and cols is 3: the widths are 257, 257 and 88,
            // starting at 0, 256 and 512. For 512, remW is 0 and the last tile takes the full 256.
            const int width = remW != 0 && col == cols - 1 ? remW : kStride + tile.extraX;
            const int height = remH != 0 && row == rows - 1 ? remH : kStride + tile.extraY;
            tile.pixels = QRect(col * kStride, row * kStride, width, height);
            // The shared column is left out, so the pieces add up to xSize: 256, 256 and 88 parts
            // of 600.
            tile.pieceXSize = xSize / float(heightMap.width()) * float(width - tile.extraX);
            tile.pieceZSize = zSize / float(heightMap.height()) * float(height - tile.extraY);
            tiles.append(tile);
        }
    }
    return tiles;
}

} // namespace Zr
