#ifndef ZRTERRAINTILE_H
#define ZRTERRAINTILE_H

#include "zrengine_global.h"

#include <QList>
#include <QRect>
#include <QSize>

namespace Zr {

// Where one piece of a height-map terrain lies: its place in the tile grid,
// the pixels it reads (reaching one column and one row into the next tile but
// at the far edges) and the extent in scene units that its pixels cover.
struct ZRENGINE_EXPORT ZrTerrainTile
{
    static constexpr int kStride = 256;

    int col = 0;
    int row = 0;
    int cols = 0;
    int rows = 0;
    QRect pixels;
    int extraX = 0;
    int extraY = 0;
    float pieceXSize = 0.0f;
    float pieceZSize = 0.0f;

    // Rows outside, columns inside; empty for an empty map.
    static QList<ZrTerrainTile> decompose(const QSize& heightMap, const float& xSize,
                                          const float& zSize);
};

} // namespace Zr

#endif
