/*
 * Checks the piece of terrain that ZrRunnableForTerrainGen builds from one tile of a height map:
 * heights, vertices, normals, texture coordinates and indices. Several cases paint a small map,
 * cut a tile out of it with tileOf, run the piece to its end through generated, and compare its
 * flat arrays with values worked out by hand. A tile borrows the map's pixels, so the map has to
 * stay alive while a piece may read them. Heights and normals are also checked through static
 * functions that need no piece, and one case hands its pieces to the global thread pool.
 */
#include "zrrunnableforterraingen.h"

#include <QImage>
#include <QThreadPool>
#include <QVector3D>
#include <QTest>

#include <memory>

namespace {

using namespace Zr;

QImage filled(int width, int height, QRgb color)
{
    // Four bytes a pixel, which tileOf counts on when it steps x * 4 bytes into a line.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// A tile that shares the height map's pixels, as the terrain cuts them.
QImage* tileOf(const QImage& map, int x, int y, int width, int height)
{
    // The stride is the map's, not the tile's: in a map 300 pixels wide each line starts 1200
    // bytes after the last, however narrow the tile. The image neither copies nor frees these
    // pixels.
    return new QImage(map.constScanLine(y) + x * 4, width, height, map.bytesPerLine(),
                      QImage::Format_RGB32);
}

std::unique_ptr<ZrRunnableForTerrainGen> generated(int col, int row, int cols, int rows,
                                                   QImage* tile, float xSize, float zSize,
                                                   float maxHeight)
{
    auto piece = std::make_unique<ZrRunnableForTerrainGen>(col, row, cols, rows, tile, xSize,
                                                           zSize, maxHeight);
    // Called directly, not through a pool, so the arrays are complete when the piece is returned.
    piece->run();
    return piece;
}

// Vertices lie row by row, three floats each, so k is z times the tile's width plus x. The width
// includes an overlap pixel: 257, not 256, for a full tile with a neighbour to its right.
QVector3D vertexAt(const ZrRunnableForTerrainGen& piece, quint32 k)
{
    const QList<float>& v = piece.vertices();
    return QVector3D(v.at(3 * k), v.at(3 * k + 1), v.at(3 * k + 2));
}

class TestTerrainGen : public QObject
{
    Q_OBJECT

private slots:
    void heights_data();
    void heights();
    void threeByTwoTileArrays();
    void trianglesFaceUp();
    void overlapSpacing();
    void seamOfA300WideMap();
    void textureCoordsOfSecondTile();
    void onePixelWideTileHasNoQuad();
    void normalsAtTheBorder();
    void finishedOnThePool();
    void pieceWithoutImageFails();
};

// The expected height is red * green * blue / 256^3 * 150 - 75, so the range is centred on 0. For
// grey 128 the product is an eighth of the divisor: 150 / 8 - 75 = -56.25.
void TestTerrainGen::heights_data()
{
    QTest::addColumn<QRgb>("pixel");
    QTest::addColumn<float>("expected");

    // The white height lies a little below +75: the divisor is 256 cubed.
    QTest::newRow("black") << qRgb(0, 0, 0) << -75.0f;
    QTest::newRow("white") << qRgb(255, 255, 255) << 73.249045f;
    QTest::newRow("grey 128") << qRgb(128, 128, 128) << -56.25f;
    // A single channel at 0 makes the whole product 0, however bright the others are.
    QTest::newRow("one channel 0") << qRgb(255, 255, 0) << -75.0f;
    QTest::newRow("alpha ignored") << qRgba(128, 128, 128, 0) << -56.25f;
    QTest::newRow("channels multiply") << qRgb(2, 4, 8) << -74.999428f;
}

void TestTerrainGen::heights()
{
    QFETCH(QRgb, pixel);
    QFETCH(float, expected);

    QImage image(2, 1, QImage::Format_ARGB32);
    image.fill(pixel);
    // Starts with a row of the wrong length, to show that old contents are replaced and not added
    // to.
    QList<QList<float>> heights{{1.0f}};
    ZrRunnableForTerrainGen::heightsFromImage(&image, 150.0f, heights);
    QCOMPARE(heights.size(), 1);
    QCOMPARE(heights.first().size(), 2);
    QCOMPARE(heights.first().at(0), expected);
    QCOMPARE(heights.first().at(1), expected);
}

void TestTerrainGen::threeByTwoTileArrays()
{
    const QImage map = filled(3, 2, qRgb(0, 0, 0));
    // A maximum height of 0 puts each vertex at y = 0, and 3 units over 3 pixels, like 2 over 2,
    // give a spacing of 1.
    const auto piece = generated(0, 0, 1, 1, tileOf(map, 0, 0, 3, 2), 3.0f, 2.0f, 0.0f);
    QVERIFY(piece->error().isEmpty());
    QCOMPARE(piece->vertices(), (QList<float>{0, 0, 0, 1, 0, 0, 2, 0, 0,  //
                                              0, 0, 1, 1, 0, 1, 2, 0, 1}));
    QCOMPARE(piece->normals(), (QList<float>{0, 1, 0, 0, 1, 0, 0, 1, 0,  //
                                             0, 1, 0, 0, 1, 0, 0, 1, 0}));
    const float u = 1.0f / 256.0f;
    QCOMPARE(piece->textureCoords(), (QList<float>{0, 0, u, 0, 2 * u, 0, 0, u, u, u, 2 * u, u}));
    // Each quad is split into two triangles: corners 0, 1, 3 and 4 give 0, 3, 1 and 1, 3, 4.
    QList<quint32> indices{0, 3, 1, 1, 3, 4, 1, 4, 2, 2, 4, 5};
    // The array has six indices for each vertex, 6 * 6 = 36, but two quads fill only 12. The rest
    // stay 0.
    indices.resize(36);
    QCOMPARE(piece->indices(), indices);
    QCOMPARE(piece->heights(), (QList<QList<float>>{{0, 0, 0}, {0, 0, 0}}));
}

void TestTerrainGen::trianglesFaceUp()
{
    QImage map(5, 4, QImage::Format_RGB32);
    for (int y = 0; y < map.height(); ++y) {
        for (int x = 0; x < map.width(); ++x)
            map.setPixel(x, y, qRgb(40 * x + 30, 200 - 30 * y, 90));
    }
    const auto piece = generated(0, 0, 1, 1, tileOf(map, 0, 0, 5, 4), 5.0f, 4.0f, 2.0f);
    const QList<quint32>& indices = piece->indices();
    // Two triangles for each of the 4 * 3 quads between 5 * 4 vertices. They use 72 of the 120
    // indices; the loop at the end checks the other 48.
    const int triangles = 2 * 4 * 3;
    for (int i = 0; i < triangles; ++i) {
        const QVector3D a = vertexAt(*piece, indices.at(3 * i));
        const QVector3D b = vertexAt(*piece, indices.at(3 * i + 1));
        const QVector3D c = vertexAt(*piece, indices.at(3 * i + 2));
        // Counter-clockwise from above: the face normal points up.
        const QVector3D flat(a.x(), 0, a.z());
        // With y left out only the winding counts, not the slope. Edges (0, 0, 1) and (1, 0, 0),
        // in this order, give (0, 1, 0); swapped, they would give (0, -1, 0).
        const QVector3D up = QVector3D::crossProduct(QVector3D(b.x(), 0, b.z()) - flat,
                                                     QVector3D(c.x(), 0, c.z()) - flat);
        QVERIFY2(up.y() > 0.0f, qPrintable(QStringLiteral("triangle %1").arg(i)));
    }
    for (qsizetype i = 3 * triangles; i < indices.size(); ++i)
        QCOMPARE(indices.at(i), 0u);
}

void TestTerrainGen::overlapSpacing()
{
    const QImage map = filled(257, 257, qRgb(0, 0, 0));
    const auto piece = generated(0, 0, 2, 2, tileOf(map, 0, 0, 257, 257), 512.0f, 256.0f, 1.0f);
    // 257 * 257 = 66049 vertices, and six indices for each make 396294.
    QCOMPARE(piece->vertices().size(), 3 * 66049);
    QCOMPARE(piece->indices().size(), 396294);
    // Spacing is the piece size over 256, not 257.
    QCOMPARE(vertexAt(*piece, 256).x(), 512.0f);
    QCOMPARE(vertexAt(*piece, 256 * 257).z(), 256.0f);
}

void TestTerrainGen::seamOfA300WideMap()
{
    QImage map(300, 3, QImage::Format_RGB32);
    for (int y = 0; y < map.height(); ++y) {
        for (int x = 0; x < map.width(); ++x)
            map.setPixel(x, y, qRgb(x % 256, 255 - y, 200));
    }
    // One scene unit per pixel: pieces of 256 and 44 units.
    const auto left = generated(0, 0, 2, 1, tileOf(map, 0, 0, 257, 3), 256.0f, 3.0f, 10.0f);
    // Starts at pixel 256, which is also the last column of the left tile, so both pieces take the
    // seam's heights from the same pixels. A gap would show if either one placed or scaled that
    // column differently.
    const auto right = generated(1, 0, 2, 1, tileOf(map, 256, 0, 44, 3), 44.0f, 3.0f, 10.0f);
    for (quint32 z = 0; z < 3; ++z) {
        const QVector3D leftEdge = vertexAt(*left, z * 257 + 256);
        const QVector3D rightEdge = vertexAt(*right, z * 44);
        QCOMPARE(rightEdge, leftEdge);
        QCOMPARE(leftEdge.x(), 256.0f);
    }
    // Pixel 43 of this tile is pixel 256 + 43 = 299 of the map.
    QCOMPARE(vertexAt(*right, 43).x(), 299.0f);
}

void TestTerrainGen::textureCoordsOfSecondTile()
{
    const QImage map = filled(4, 4, qRgb(9, 9, 9));
    // Column 1 of 2 starts halfway across the texture, at 1 / 2, while row 0 of 1 starts at 0.
    const auto piece = generated(1, 0, 2, 1, tileOf(map, 0, 0, 4, 4), 4.0f, 4.0f, 1.0f);
    QCOMPARE(piece->textureCoords().at(0), 0.5f);
    QCOMPARE(piece->textureCoords().at(1), 0.0f);
}

void TestTerrainGen::onePixelWideTileHasNoQuad()
{
    const QImage map = filled(1, 5, qRgb(9, 9, 9));
    const auto piece = generated(0, 0, 1, 1, tileOf(map, 0, 0, 1, 5), 1.0f, 5.0f, 1.0f);
    // A quad needs a neighbour to the right, so none of the 5 * 6 indices is filled in.
    QCOMPARE(piece->indices(), QList<quint32>(30, 0u));
}

void TestTerrainGen::normalsAtTheBorder()
{
    // Outside neighbours count as height 0: a raised flat tile tilts at its border.
    const QList<QList<float>> raised{{4, 4, 4}, {4, 4, 4}, {4, 4, 4}};
    // Filled with 9s, so a component that normalAt failed to write would show.
    float normal[3] = {9, 9, 9};
    ZrRunnableForTerrainGen::normalAt(1, 1, raised, normal);
    QCOMPARE(QVector3D(normal[0], normal[1], normal[2]), QVector3D(0, 1, 0));
    // The left neighbour is outside and counts as 0, the right one is 4: x is 0 - 4, y is the
    // fixed 2, and z is 4 - 4 before normalizing.
    ZrRunnableForTerrainGen::normalAt(0, 1, raised, normal);
    QCOMPARE(QVector3D(normal[0], normal[1], normal[2]), QVector3D(-4, 2, 0).normalized());
    ZrRunnableForTerrainGen::normalAt(2, 2, raised, normal);
    QCOMPARE(QVector3D(normal[0], normal[1], normal[2]), QVector3D(4, 2, 4).normalized());
    QCOMPARE(ZrRunnableForTerrainGen::heightAt(3, 0, raised), 0.0f);
    QCOMPARE(ZrRunnableForTerrainGen::heightAt(0, -1, raised), 0.0f);
    QCOMPARE(ZrRunnableForTerrainGen::heightAt(2, 2, raised), 4.0f);
}

void TestTerrainGen::finishedOnThePool()
{
    const QImage map = filled(64, 64, qRgb(100, 100, 100));
    QList<ZrRunnableForTerrainGen*> pieces;
    for (int i = 0; i < 4; ++i) {
        pieces.append(new ZrRunnableForTerrainGen(i, 0, 4, 1, tileOf(map, 0, 0, 64, 64), 64.0f,
                                                  64.0f, 1.0f));
        QVERIFY(!pieces.last()->isFinished());
        // Must come before start: the pool would otherwise delete each piece after its run, and
        // the checks below would read freed memory.
        pieces.last()->setAutoDelete(false);
        QThreadPool::globalInstance()->start(pieces.last());
    }
    QThreadPool::globalInstance()->waitForDone();
    for (ZrRunnableForTerrainGen* piece : std::as_const(pieces)) {
        QVERIFY(piece->isFinished());
        QVERIFY(piece->error().isEmpty());
        QCOMPARE(piece->heights().size(), 64);
    }
    qDeleteAll(pieces);
}

void TestTerrainGen::pieceWithoutImageFails()
{
    // Even a failed run counts as finished, so a caller has to look at error() as well as
    // isFinished().
    const auto piece = generated(0, 0, 1, 1, nullptr, 1.0f, 1.0f, 1.0f);
    QVERIFY(piece->isFinished());
    QCOMPARE(piece->error(),
             QStringLiteral("Error on generate terrain piece! The piece has no image!"));
}

#include "tst_terraingen.moc"

} // namespace

QTEST_GUILESS_MAIN(TestTerrainGen)
