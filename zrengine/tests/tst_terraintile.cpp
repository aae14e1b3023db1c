/*
 * Checks how ZrTerrainTile::decompose cuts a height map into a grid of tiles at most 256 pixels
 * apart and shares the scene's extent among them. Each data row gives a map size, the grid
 * expected and, tile by tile, the pixels read, the overlap and the extent in the scene. The test
 * walks the returned list in step with these lists, so the order of the tiles is part of what is
 * checked.
 */
#include "zrterraintile.h"

#include <QTest>

namespace {

using namespace Zr;

class TestTerrainTile : public QObject
{
    Q_OBJECT

private slots:
    void decompose_data();
    void decompose();
    void emptyMapHasNoTiles();
};

void TestTerrainTile::decompose_data()
{
    // The scene is 800 by 800 units in each row, whatever the map's shape.
    QTest::addColumn<QSize>("map");
    QTest::addColumn<QSize>("grid");
    // Per tile in row-major order: the pixels it reads, its overlap, its extent.
    QTest::addColumn<QList<QRect>>("pixels");
    // The extra pixel is read only where a tile follows to the right or below, so that neighbours
    // share an edge. It adds nothing to the extent: the first tile of the 257 map reads 257 pixels
    // but covers 256 * 3.11284 = 796.887 units.
    QTest::addColumn<QList<QPoint>>("extras");
    QTest::addColumn<QList<QSizeF>>("pieceSizes");

    QTest::newRow("256 square") << QSize(256, 256) << QSize(1, 1)
                                << QList<QRect>{{0, 0, 256, 256}} << QList<QPoint>{{0, 0}}
                                << QList<QSizeF>{{800.0, 800.0}};
    // 800 / 257 = 3.11284 per pixel.
    QTest::newRow("257 square")
            << QSize(257, 257) << QSize(2, 2)
            << QList<QRect>{{0, 0, 257, 257}, {256, 0, 1, 257}, {0, 256, 257, 1}, {256, 256, 1, 1}}
            << QList<QPoint>{{1, 1}, {0, 1}, {1, 0}, {0, 0}}
            << QList<QSizeF>{{796.88716, 796.88716}, {3.11284, 796.88716},
                             {796.88716, 3.11284}, {3.11284, 3.11284}};
    // 800 / 300 = 2.66667 per pixel.
    QTest::newRow("300 square") << QSize(300, 300) << QSize(2, 2)
                                << QList<QRect>{{0, 0, 257, 257},
                                                {256, 0, 44, 257},
                                                {0, 256, 257, 44},
                                                {256, 256, 44, 44}}
                                << QList<QPoint>{{1, 1}, {0, 1}, {1, 0}, {0, 0}}
                                << QList<QSizeF>{{682.66667, 682.66667}, {117.33333, 682.66667},
                                                 {682.66667, 117.33333}, {117.33333, 117.33333}};
    // An exact multiple of 256 gets no third tile, and the last column reads 256 pixels, since
    // nothing follows it.
    QTest::newRow("512 square") << QSize(512, 512) << QSize(2, 2)
                                << QList<QRect>{{0, 0, 257, 257},
                                                {256, 0, 256, 257},
                                                {0, 256, 257, 256},
                                                {256, 256, 256, 256}}
                                << QList<QPoint>{{1, 1}, {0, 1}, {1, 0}, {0, 0}}
                                << QList<QSizeF>{{400.0, 400.0}, {400.0, 400.0}, {400.0, 400.0},
                                                 {400.0, 400.0}};
    // Each axis is scaled by itself: 8 units per pixel across, 16 down.
    QTest::newRow("100 by 50") << QSize(100, 50) << QSize(1, 1)
                               << QList<QRect>{{0, 0, 100, 50}} << QList<QPoint>{{0, 0}}
                               << QList<QSizeF>{{800.0, 800.0}};
}

void TestTerrainTile::decompose()
{
    QFETCH(QSize, map);
    QFETCH(QSize, grid);
    QFETCH(QList<QRect>, pixels);
    QFETCH(QList<QPoint>, extras);
    QFETCH(QList<QSizeF>, pieceSizes);

    const QList<ZrTerrainTile> tiles = ZrTerrainTile::decompose(map, 800.0f, 800.0f);
    QCOMPARE(tiles.size(), pixels.size());
    for (int i = 0; i < tiles.size(); ++i) {
        const ZrTerrainTile& tile = tiles.at(i);
        // Row by row: in a grid 2 wide, tile 3 is column 1, row 1.
        QCOMPARE(tile.col, i % grid.width());
        QCOMPARE(tile.row, i / grid.width());
        QCOMPARE(QSize(tile.cols, tile.rows), grid);
        QCOMPARE(tile.pixels, pixels.at(i));
        // QRect's right() and bottom() name the last pixel inside, hence the + 1: for 44 pixels
        // from 256 on, right() is 299 and the map must be at least 300 wide.
        QVERIFY(map.height() >= tile.pixels.bottom() + 1 && map.width() >= tile.pixels.right() + 1);
        QCOMPARE(QPoint(tile.extraX, tile.extraY), extras.at(i));
        // The expected sizes are rounded to five decimals, so an exact comparison would fail.
        QVERIFY2(qAbs(tile.pieceXSize - pieceSizes.at(i).width()) < 1e-3,
                 qPrintable(QString::number(tile.pieceXSize)));
        QVERIFY2(qAbs(tile.pieceZSize - pieceSizes.at(i).height()) < 1e-3,
                 qPrintable(QString::number(tile.pieceZSize)));
    }
}

void TestTerrainTile::emptyMapHasNoTiles()
{
    QVERIFY(ZrTerrainTile::decompose(QSize(0, 0), 800.0f, 800.0f).isEmpty());
    // One side of 0 is enough to give an empty list.
    QVERIFY(ZrTerrainTile::decompose(QSize(256, 0), 800.0f, 800.0f).isEmpty());
}

#include "tst_terraintile.moc"

} // namespace

QTEST_GUILESS_MAIN(TestTerrainTile)
