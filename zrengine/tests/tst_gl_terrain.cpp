/*
 * Builds height-mapped terrains on a real OpenGL context and checks how many frames their
 * initialisation takes, the heights they report, how failures are logged, what unloading gives
 * back and what is drawn. Most tests own a terrain, lend its raw pointer to the shared
 * TerrainQueue, let the global thread pool finish its work and run frames by hand until the
 * terrain is initialised. They take it out of the queue again before it is destroyed. Leaks are
 * found by comparing the live texture and vertex array names, or the heap in use, with a figure
 * taken earlier. The drawing test goes through the window's own rendering instead.
 */
#include "sanitizers.h"
#include "testutilgl.h"
#include "testutilterrain.h"
#include "zr3dterrain.h"
#include "zrobjfactory.h"

#include "recordinglogger.h"

#include <QOpenGLFunctions>
#include <QOpenGLFunctions_3_3_Core>
#include <QThreadPool>
#include <QTest>

#include <memory>

#if defined(ZR_ADDRESS_SANITIZER)
// GCC installs no header for the sanitizer's allocator statistics.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

using namespace Zr;

using Terrain = std::unique_ptr<Zr3DTerrain>;

// 17 by 9 pixels over 160 by 80 units: query cells of 10 by 10.
constexpr int kMapWidth = 17;
// 17 by 9 pixels are the corners of 16 by 8 cells, hence 160 / 16 = 10 and 80 / 8 = 10 units a
// side.
constexpr int kMapHeight = 9;
// Heights of black and white pixels for the 150 that createTerrain() passes. The expected values
// fit 150 * (g / 256)^3 - 75 for grey g: 0 gives -75, 128 gives 150 * 0.125 - 75 = -56.25 and 255
// gives 73.249.
constexpr float kLow = -75.0f;
constexpr float kHigh = 73.249045f;

// The caller owns the result. The global factory is used without a null check, which
// initTestCase() makes once for the whole run.
Terrain createTerrain(const QString& heightMap, const QString& texture, float xSize = 800.0f,
                      float zSize = 800.0f, const QString& name = QString())
{
    return Terrain(ZrObjFactory::globalInstance()->create3DTerrain(heightMap, texture, xSize,
                                                                   zSize, 150.0f, name, nullptr));
}

// Also offers `initialize` to the items that are initialised already.
class TerrainQueue : public FrameQueue
{
public:
    using Zr::ZrRenderQueue::initializeItems;
};

// The terrain tests share one window, one queue and one texture file. Each row builds its own
// terrain, so rows depend on each other only through what is left in the queue or in the driver.
class TestGLTerrain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void initialisedAfterEveryPieceAndTheTexture_data();
    void initialisedAfterEveryPieceAndTheTexture();
    void heightOfTerrain_data();
    void heightOfTerrain();
    void failuresLoggedOnceAndHoldNothing_data();
    void failuresLoggedOnceAndHoldNothing();
    void oversizedHeightMapRefused_data();
    void oversizedHeightMapRefused();
    void heightMapServesAsTexture();
    void unloadingGivesMemoryBack();
    void tearDownGivesEverythingBack();
    void drawsTheGround();

private:
    // Returns the number of initialisation calls made, counting the one in add(), or 0 when the
    // queue refuses the terrain. It gives up at 100, so callers have to check isInitialized() as
    // well.
    int _initializeFully(Zr3DTerrain* terrain);
    QImage _frameOnceInitialized(Zr3DTerrain* terrain);

    // Declared before the window, so it is still there while the window is destroyed.
    RecordingLogger m_logger;
    std::unique_ptr<ZrOpenGLWindow> m_window;
    QOpenGLFunctions_3_3_Core* m_gl = nullptr;
    // Holds raw pointers and lives as long as the test object, so a test has to remove its terrain
    // before letting go of it.
    TerrainQueue m_queue;
    // Path of the small image written in initTestCase(), used wherever a test needs a texture that
    // loads.
    QString m_texture;
};

void TestGLTerrain::initTestCase()
{
    m_window = createTestWindow(&m_logger);
    QVERIFY2(m_window, qPrintable(m_logger.problems().join('\n')));
    m_gl = glCore(*m_window);
    QVERIFY(m_gl);
    QVERIFY(ZrObjFactory::globalInstance());
    QImage texture(8, 8, QImage::Format_RGB32);
    texture.fill(Qt::darkGreen);
    m_texture = savedImage(QStringLiteral("texture.png"), texture);
    QVERIFY(!m_texture.isEmpty());
}

void TestGLTerrain::cleanupTestCase()
{
    m_window.reset();
}

// Runs before every test row. The log is cleared because tests count messages or expect none, and
// a record from an earlier row would upset both.
void TestGLTerrain::init()
{
    m_window->RC().bindShaders();
    m_logger.clear();
}

int TestGLTerrain::_initializeFully(Zr3DTerrain* terrain)
{
    ZrRenderCollection* rc = &m_window->RC();
    // Adding the terrain already makes the first initialisation call, so counting starts at 1.
    if (!m_queue.add(terrain, rc))
        return 0;
    int calls = 1;
    while (!terrain->isInitialized() && calls < 100) {
        // With the pool idle, the next frame finds its pieces finished, and the loop does not use
        // up its 100 calls on frames that had nothing to upload.
        QThreadPool::globalInstance()->waitForDone();
        m_queue.frame(rc);
        ++calls;
    }
    return calls;
}

void TestGLTerrain::initialisedAfterEveryPieceAndTheTexture_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("tiles");

    // Up to 256 pixels a side fit into one tile. With 257 a second tile is needed in both
    // directions, 2 * 2 = 4, and 512 still fills no more than those four.
    QTest::newRow("256 square") << QSize(256, 256) << 1;
    QTest::newRow("257 square") << QSize(257, 257) << 4;
    QTest::newRow("300 square") << QSize(300, 300) << 4;
    QTest::newRow("512 square") << QSize(512, 512) << 4;
    QTest::newRow("100 by 50") << QSize(100, 50) << 1;
}

// The first call decomposes; with no piece finished by then, each later call
// uploads one piece and the one after the last upload makes the texture.
void TestGLTerrain::initialisedAfterEveryPieceAndTheTexture()
{
    QFETCH(QSize, size);
    QFETCH(int, tiles);

    // The grey changes with x and y, so the map is not flat.
    const QImage map = greyMap(size.width(), size.height(),
                               [](int x, int y) { return (x * 7 + y * 3) % 256; });
    const QString mapPath = savedImage(QStringLiteral("count_%1.png").arg(QTest::currentDataTag()),
                                       map);
    // An RGB32 map needs no conversion, which could itself wait for the pool.
    QCOMPARE(QImage(mapPath).format(), QImage::Format_RGB32);
    Terrain terrain = createTerrain(mapPath, m_texture);
    QVERIFY(terrain);
    terrain->setLogger(&m_logger);
    ZrRenderCollection* rc = &m_window->RC();
    {
        // The gate's scope covers the first call alone and closes before waitForDone(). The exact
        // count below rests on no piece being finished during that call.
        PoolGate gate;
        QVERIFY(m_queue.add(terrain.get(), rc));
        QVERIFY(!terrain->isInitialized());
    }
    QThreadPool::globalInstance()->waitForDone();
    // For 4 tiles these are calls 2 to 5, one upload each, and the frame after the loop is call 6,
    // which makes the texture. For 1 tile the loop runs once and call 3 completes the terrain.
    for (int call = 2; call <= tiles + 1; ++call) {
        m_queue.frame(rc);
        QVERIFY2(!terrain->isInitialized(), qPrintable(QString::number(call)));
        // Until the terrain is complete a height query answers 0, even when some tiles are already
        // uploaded.
        QCOMPARE(terrain->heightOfTerrain(1.0f, 1.0f), 0.0f);
    }
    m_queue.frame(rc);
    QVERIFY2(terrain->isInitialized(), qPrintable(terrain->lastErrorStr()));
    QVERIFY(m_logger.problems().isEmpty());
    m_queue.remove(terrain.get(), rc);
}

void TestGLTerrain::heightOfTerrain_data()
{
    QTest::addColumn<bool>("step");
    QTest::addColumn<QVector3D>("position");
    QTest::addColumn<QVector3D>("rotation");
    QTest::addColumn<float>("scale");
    // World x and z; the point's y member holds z.
    QTest::addColumn<QPointF>("world");
    QTest::addColumn<float>("expected");

    const QVector3D none;
    QTest::newRow("grey inside") << false << none << none << 1.0f << QPointF(33.3, 47.7)
                                 << -56.25f;
    QTest::newRow("grey at the origin") << false << none << none << 1.0f << QPointF(0, 0)
                                        << -56.25f;
    // Close to the far corner, in the last cell in both directions.
    QTest::newRow("grey in the last cell") << false << none << none << 1.0f
                                           << QPointF(159.9, 79.9) << -56.25f;
    // The far borders do not belong to the terrain: x = 160 would be cell 16, while the cells run
    // from 0 to 15.
    QTest::newRow("grey on the right border") << false << none << none << 1.0f
                                              << QPointF(160, 40) << 0.0f;
    QTest::newRow("grey on the far border") << false << none << none << 1.0f << QPointF(40, 80)
                                            << 0.0f;
    // -0.1 / 10 = -0.01 would be cut to cell 0 by a plain cast to int, so this row catches a range
    // check made after the cast.
    QTest::newRow("grey left of it") << false << none << none << 1.0f << QPointF(-0.1, 40)
                                     << 0.0f;
    QTest::newRow("grey in front of it") << false << none << none << 1.0f << QPointF(40, -0.1)
                                         << 0.0f;
    // 1e30 does not fit into an int, so the range has to be settled before a cell index is formed.
    QTest::newRow("grey far away") << false << none << none << 1.0f << QPointF(1e30, -1e30)
                                   << 0.0f;
    // Columns 0 to 8 black, 9 to 16 white: the step lies in the cell from x 80 to 90.
    QTest::newRow("step low side") << true << none << none << 1.0f << QPointF(40, 40) << kLow;
    QTest::newRow("step high side") << true << none << none << 1.0f << QPointF(120, 40)
                                    << kHigh;
    // x 85 lies midway between column 8 at 80 and column 9 at 90, so the height is the mean, (-75
    // + 73.249) / 2 = -0.875.
    QTest::newRow("step half way") << true << none << none << 1.0f << QPointF(85, 10)
                                   << (kLow + kHigh) / 2.0f;
    // (82.5 - 80) / 10 = 0.25, a quarter of the way up from the low side, about -37.94.
    QTest::newRow("step quarter way") << true << none << none << 1.0f << QPointF(82.5, 10)
                                      << 0.75f * kLow + 0.25f * kHigh;
    // Within its cell the point is at 0.8 in x and 0.7 in z. The sum is above 1, so it lies beyond
    // the diagonal x + z = 1, unlike the rows above. The ground rises along x alone, which leaves
    // -75 + 0.8 * 148.249 = 43.6.
    QTest::newRow("step second triangle") << true << none << none << 1.0f << QPointF(88, 17)
                                          << kLow + 0.8f * (kHigh - kLow);
    const QVector3D moved(100.0f, 7.0f, -30.0f);
    // 185 - 100 = 85 and -20 + 30 = 10 lead back to the half way point. The expected height is the
    // same as there, so the 7 units of the y position are not added to the answer.
    QTest::newRow("step moved") << true << moved << none << 1.0f << QPointF(185, -20)
                                << (kLow + kHigh) / 2.0f;
    // Seen from the moved terrain this is 85 - 100 = -15 in x, outside it.
    QTest::newRow("step moved, old point") << true << moved << none << 1.0f << QPointF(85, 10)
                                           << 0.0f;
    // Rotation and scale do not enter the query: the unmoved half way point keeps its height.
    QTest::newRow("step turned and scaled") << true << none << QVector3D(0.0f, 90.0f, 30.0f)
                                            << 2.0f << QPointF(85, 10)
                                            << (kLow + kHigh) / 2.0f;
}

void TestGLTerrain::heightOfTerrain()
{
    QFETCH(bool, step);
    QFETCH(QVector3D, position);
    QFETCH(QVector3D, rotation);
    QFETCH(float, scale);
    QFETCH(QPointF, world);
    QFETCH(float, expected);

    // The step lies between columns 8 and 9, so the cells on either side of that one are flat.
    const QImage map = step ? greyMap(kMapWidth, kMapHeight,
                                      [](int x, int) { return x <= 8 ? 0 : 255; })
                            : greyMap(kMapWidth, kMapHeight, [](int, int) { return 128; });
    const QString mapPath = savedImage(step ? QStringLiteral("step.png")
                                            : QStringLiteral("grey.png"),
                                       map);
    Terrain terrain = createTerrain(mapPath, m_texture, 160.0f, 80.0f);
    QVERIFY(terrain);
    QVERIFY(_initializeFully(terrain.get()) >= 2);
    QVERIFY2(terrain->isInitialized(), qPrintable(terrain->lastErrorStr()));
    // Set after the initialisation, so the query has to use the current position and not one
    // stored with the heights.
    terrain->setPosition(position);
    terrain->setRotation(rotation);
    terrain->setScale(scale, scale, scale);
    const float height = terrain->heightOfTerrain(float(world.x()), float(world.y()));
    // A fixed tolerance, because many rows expect 0, where a relative comparison would be of
    // little use.
    QVERIFY2(qAbs(height - expected) < 1e-3f, qPrintable(QString::number(height)));
    // Taking the terrain out of the queue unloads it, and it then answers 0 like one that was
    // never initialised.
    m_queue.remove(terrain.get(), &m_window->RC());
    QCOMPARE(terrain->heightOfTerrain(float(world.x()), float(world.y())), 0.0f);
}

void TestGLTerrain::failuresLoggedOnceAndHoldNothing_data()
{
    QTest::addColumn<QString>("heightMap");
    QTest::addColumn<QString>("texture");
    QTest::addColumn<QString>("reason");

    // 300 by 20 pixels give two tiles side by side. The rows with a bad texture therefore have
    // tiles to give back when they fail.
    const QString map = savedImage(QStringLiteral("failing_map.png"),
                                   greyMap(300, 20, [](int x, int) { return x % 256; }));
    // Absolute, because the expected message quotes the path exactly as it was given.
    const QString absent = QDir::current().absoluteFilePath(QStringLiteral("absent.png"));
    const QString broken = undecodableFile(QStringLiteral("broken.png"));
    const QString noMap = QStringLiteral("Error on decompose height map!");
    const QString noTexture = QStringLiteral("Texture image file: '%1' is not loaded!");

    QTest::newRow("missing height map") << absent << m_texture << noMap;
    QTest::newRow("undecodable height map") << broken << m_texture << noMap;
    QTest::newRow("missing texture") << map << absent << noTexture.arg(absent);
    QTest::newRow("undecodable texture") << map << broken << noTexture.arg(broken);
}

void TestGLTerrain::failuresLoggedOnceAndHoldNothing()
{
    QFETCH(QString, heightMap);
    QFETCH(QString, texture);
    QFETCH(QString, reason);

    // The names alive beforehand. Comparing whole sets instead of sizes also notices an object
    // that was swapped for another.
    const std::set<unsigned int> textures = liveTextures(m_gl);
    const std::set<unsigned int> arrays = liveVertexArrays(m_gl);
    Terrain terrain = createTerrain(heightMap, texture, 800.0f, 800.0f,
                                    QStringLiteral("failing"));
    QVERIFY(terrain);
    terrain->setLogger(&m_logger);
    // The complete text expected in the log; it is matched word for word and includes the name
    // given to the terrain above.
    const QString record =
            QStringLiteral("Error on initilaize: Zr3DTerrain(failing)! %1").arg(reason);
    ZrRenderCollection* rc = &m_window->RC();
    QVERIFY(m_queue.add(terrain.get(), rc));
    // Two tiles: a failing texture shows after three calls at the latest once
    // the pieces are done.
    int failures = 0;
    // Call 1 was made by add(), so the loop starts by checking its outcome and runs a frame from
    // the second round on.
    for (int call = 1; call <= 12; ++call) {
        if (call > 1)
            m_queue.frame(rc);
        QVERIFY(!terrain->isInitialized());
        // A higher count means that an attempt failed in this very call. What it had created has
        // to be gone right then, not just when the terrain is removed.
        if (m_logger.count(record) > failures) {
            ++failures;
            QCOMPARE(terrain->lastErrorStr(), record);
            QCOMPARE(liveTextures(m_gl), textures);
            QCOMPARE(liveVertexArrays(m_gl), arrays);
        }
        // Lets the pieces finish, so that the following frame can take the next step.
        QThreadPool::globalInstance()->waitForDone();
    }
    // Failed attempts are retried after a pause, not on every frame.
    QCOMPARE(m_logger.count(record), 1);
    m_queue.remove(terrain.get(), rc);
    terrain.reset();
    QCOMPARE(liveTextures(m_gl), textures);
    QCOMPARE(liveVertexArrays(m_gl), arrays);
}

void TestGLTerrain::oversizedHeightMapRefused_data()
{
    QTest::addColumn<QSize>("size");
    // 2050 * 2050 = 4202500, just above the limit of 4198401, which is 2049 * 2049.
    QTest::newRow("2050 square") << QSize(2050, 2050);
    // 8200 * 513 = 4206600. One side is short, so this row shows that the limit is on the number
    // of pixels and not on the sides.
    QTest::newRow("8200 by 513") << QSize(8200, 513);
}

void TestGLTerrain::oversizedHeightMapRefused()
{
    QFETCH(QSize, size);
    const QString map = savedImage(QStringLiteral("oversized_%1.png").arg(QTest::currentDataTag()),
                                   greyMap(size.width(), size.height(), [](int, int) { return 7; }));
    const std::set<unsigned int> arrays = liveVertexArrays(m_gl);
    Terrain terrain = createTerrain(map, m_texture, 800.0f, 800.0f, QStringLiteral("oversized"));
    QVERIFY(terrain);
    terrain->setLogger(&m_logger);
    ZrRenderCollection* rc = &m_window->RC();
    // add() returns true although the height map is refused: its result does not tell whether the
    // initialisation worked. The refusal comes in this first call, without a frame being run.
    QVERIFY(m_queue.add(terrain.get(), rc));
    QVERIFY(!terrain->isInitialized());
    const QString expected =
            QStringLiteral("Error on decompose heightmap: Zr3DTerrain(oversized)! Height map file: "
                           "'%1' of %2x%3 pixels is larger than the 4198401 pixels a terrain "
                           "takes!")
                    .arg(map, QString::number(size.width()), QString::number(size.height()));
    QVERIFY2(m_logger.contains(expected, QtCriticalMsg), qPrintable(m_logger.problems().join('\n')));
    // The map is turned down before a vertex array is left behind for it.
    QCOMPARE(liveVertexArrays(m_gl), arrays);
    m_queue.remove(terrain.get(), rc);
}

// The loader keeps one object per path, queued first as one image: the same
// file also serves as the texture.
void TestGLTerrain::heightMapServesAsTexture()
{
    const QString map = savedImage(QStringLiteral("map_and_texture.png"),
                                   greyMap(64, 64, [](int, int) { return 200; }));
    Terrain terrain = createTerrain(map, map);
    QVERIFY(terrain);
    QVERIFY(_initializeFully(terrain.get()) >= 2);
    QVERIFY2(terrain->isInitialized(), qPrintable(terrain->lastErrorStr()));
    // An initialised terrain could also answer 0 by its height. Grey 200 gives about -3.47 by the
    // rule that fits kLow and kHigh, so 0 would mean that the heights are missing.
    QVERIFY(terrain->heightOfTerrain(10.0f, 10.0f) != 0.0f);
    m_queue.remove(terrain.get(), &m_window->RC());
}

// Bytes the allocator has handed out and not had back, whichever thread made
// or freed them. Unlike the resident size, it does not move when the system
// takes pages from the process because other processes need memory.
qint64 heapInUse()
{
#if defined(ZR_ADDRESS_SANITIZER)
    // The sanitizer replaces malloc, so the C library's own statistics would miss these blocks.
    return qint64(__sanitizer_get_current_allocated_bytes());
#elif defined(__GLIBC__)
    // Its fields are size_t, while those of the older mallinfo() are ints, which overflow on large
    // heaps.
    const struct mallinfo2 info = mallinfo2();
    // The arenas' blocks and those mapped one by one.
    return qint64(info.uordblks + info.hblkhd);
#else
    // Stands for an unknown figure and makes the memory test skip itself.
    return -1;
#endif
}

// Unloading gives back everything the terrain took, before the item itself is
// gone: the tiles' arrays, made on pool threads and freed on this one, its
// heights and the driver's copies of the tiles.
void TestGLTerrain::unloadingGivesMemoryBack()
{
    if (heapInUse() < 0)
        QSKIP("This allocator does not tell the bytes in use");
    // 1536 / 256 = 6 tiles a side, 36 in all. With 4 bytes a pixel, the heights alone take 1536 *
    // 1536 * 4 bytes = 9 MB.
    const QImage map = greyMap(1536, 1536, [](int x, int y) { return (x * 7 + y * 3) % 256; });
    const QString mapPath = savedImage(QStringLiteral("unloading.png"), map);
    qint64 loaded = 0;
    qint64 unloaded = 0;
    // Loads and unloads one terrain, noting the heap in use after both steps. It reports failure
    // as a bool because the QVERIFY macros return without a value, which a lambda returning bool
    // cannot do.
    const auto cycle = [&]() {
        Terrain terrain = createTerrain(mapPath, m_texture);
        if (!terrain || _initializeFully(terrain.get()) < 2 || !terrain->isInitialized())
            return false;
        loaded = heapInUse();
        m_queue.remove(terrain.get(), &m_window->RC());
        // Measured while the terrain object still exists, so what its destructor frees later does
        // not count as given back.
        unloaded = heapInUse();
        return true;
    };
    // The first round also loads the map and makes what the driver keeps.
    QVERIFY(cycle());
    // Taken after a complete round, so memory that is kept once and reused does not look like a
    // leak in the second round.
    const qint64 before = heapInUse();
    QVERIFY(cycle());
    const QString figures = QStringLiteral("before %1 KB, loaded %2 KB, unloaded %3 KB")
                                    .arg(QString::number(before >> 10), QString::number(loaded >> 10),
                                         QString::number(unloaded >> 10));
    // The loaded terrain has to hold more than 64 MB. Without this lower bound the next check
    // would also pass if the figures did not see the terrain's memory at all.
    QVERIFY2(loaded - before > (64 << 20), qPrintable(figures));
    // Well below the smallest part a loaded terrain holds: its heights, 9 MB.
    QVERIFY2(unloaded - before < (2 << 20), qPrintable(figures));
}

void TestGLTerrain::tearDownGivesEverythingBack()
{
    const std::set<unsigned int> textures = liveTextures(m_gl);
    const std::set<unsigned int> arrays = liveVertexArrays(m_gl);
    const QString map = savedImage(QStringLiteral("teardown.png"),
                                   greyMap(300, 300, [](int x, int y) { return (x ^ y) % 256; }));
    Terrain terrain = createTerrain(map, m_texture);
    QVERIFY(terrain);
    // Four tiles need four uploads and a call for the texture. If a piece is finished early enough
    // for the first call, 5 calls can do, otherwise it takes 6.
    QVERIFY(_initializeFully(terrain.get()) >= 5);
    QVERIFY2(terrain->isInitialized(), qPrintable(terrain->lastErrorStr()));
    // One texture for the whole terrain and one vertex array for each of the four tiles.
    QCOMPARE(liveTextures(m_gl).size(), textures.size() + 1);
    QCOMPARE(liveVertexArrays(m_gl).size(), arrays.size() + 4);
    const float height = terrain->heightOfTerrain(10.0f, 10.0f);
    QVERIFY(height != 0.0f);

    // Removal unloads the terrain but leaves the object alive, which is what makes the second
    // initialisation below possible.
    m_queue.remove(terrain.get(), &m_window->RC());
    QVERIFY(!terrain->isInitialized());
    QCOMPARE(liveTextures(m_gl), textures);
    QCOMPARE(liveVertexArrays(m_gl), arrays);
    QCOMPARE(terrain->heightOfTerrain(10.0f, 10.0f), 0.0f);

    // Added again, it is built afresh from its height map.
    QVERIFY(_initializeFully(terrain.get()) >= 5);
    QVERIFY2(terrain->isInitialized(), qPrintable(terrain->lastErrorStr()));
    // The same height as before shows that the second build gives the same ground.
    QCOMPARE(terrain->heightOfTerrain(10.0f, 10.0f), height);

    // Initialised once more, it still holds one texture.
    ZrRenderCollection* rc = &m_window->RC();
    // Offers the initialisation to a terrain that is already complete. A second texture made on
    // top of the first would raise the count.
    m_queue.initializeItems(rc);
    QVERIFY(terrain->isInitialized());
    QCOMPARE(liveTextures(m_gl).size(), textures.size() + 1);

    // Torn down but left in the queue, the next frames build it afresh and draw it.
    m_queue.tearDownItems(rc);
    QVERIFY(!terrain->isInitialized());
    QCOMPARE(liveTextures(m_gl), textures);
    QCOMPARE(liveVertexArrays(m_gl), arrays);
    // Like _initializeFully(), but without add(), since the terrain is still in the queue.
    for (int call = 0; call < 100 && !terrain->isInitialized(); ++call) {
        QThreadPool::globalInstance()->waitForDone();
        m_queue.frame(rc);
    }
    QVERIFY2(terrain->isInitialized(), qPrintable(terrain->lastErrorStr()));
    QCOMPARE(terrain->heightOfTerrain(10.0f, 10.0f), height);
    // One more frame, because the frame that completes the initialisation need not draw the
    // terrain. The error check after it then covers drawing with the rebuilt objects.
    m_queue.frame(rc);
    QCOMPARE(m_gl->glGetError(), GLenum(GL_NO_ERROR));
    m_queue.remove(terrain.get(), rc);
    QCOMPARE(liveTextures(m_gl), textures);
    QCOMPARE(liveVertexArrays(m_gl), arrays);
}

// Flat ground below the camera, which looks along +z: its normals, which the
// test shaders draw as colours, point up.
void TestGLTerrain::drawsTheGround()
{
    const QString map = savedImage(QStringLiteral("flat.png"),
                                   greyMap(64, 64, [](int, int) { return 128; }));
    Terrain terrain = createTerrain(map, m_texture);
    QVERIFY(terrain);
    // The ground starts at the terrain's position, so 800 units moved by -400 reach from -400 to
    // 400 in x, and from 0 to 800 in z, ahead of the camera.
    terrain->setPosition(-400.0f, -20.0f, 0.0f);
    QCOMPARE(m_window->addRenderItem(terrain.get()), 1);
    const QImage frame = _frameOnceInitialized(terrain.get());
    QVERIFY2(terrain->isInitialized(), qPrintable(terrain->lastErrorStr()));
    m_window->removeRenderItem(terrain.get());

    // Near the top edge the view passes above the ground and shows the background.
    QCOMPARE(frame.pixelColor(frame.width() / 2, 1), QColor(Qt::black));
    // Seven eighths of the way down, well inside the ground. An upward normal (0, 1, 0) drawn as a
    // colour is green, so red and blue have to be close to zero, while green has a loose lower
    // bound.
    const QColor ground = frame.pixelColor(frame.width() / 2, frame.height() * 7 / 8);
    QVERIFY2(ground.green() > 40 && ground.red() < 10 && ground.blue() < 10,
             qPrintable(ground.name()));
}

// Read back inside the first frame that draws the item, before the swap.
QImage TestGLTerrain::_frameOnceInitialized(Zr3DTerrain* terrain)
{
    QImage image;
    // The frame that completes the initialisation does not draw the item yet.
    bool drawn = false;
    // Notes at the start of a frame whether the terrain was already complete, so the handler below
    // can tell a frame that draws it from the one that finishes its initialisation.
    QMetaObject::Connection before = connect(
            m_window.get(), &ZrOpenGLWindow::evntBeforeRender, this,
            [&](ZrRenderCollection*) { drawn = terrain->isInitialized(); });
    QMetaObject::Connection grab = connect(
            m_window.get(), &ZrOpenGLWindow::evntRender, this, [&](ZrRenderCollection* rc) {
                // Keeps the first suitable frame; later ones arriving before the wait ends are
                // ignored.
                if (!image.isNull() || !drawn)
                    return;
                // glReadPixels counts device pixels: a window of 400 by 300 at a ratio of 2 is
                // read as 800 by 600.
                const QSize size = m_window->size() * m_window->devicePixelRatio();
                // Four bytes a pixel in the order red, green, blue, alpha, which matches GL_RGBA
                // with GL_UNSIGNED_BYTE and leaves no padding between rows.
                QImage frame(size, QImage::Format_RGBA8888);
                rc->functions->glReadPixels(0, 0, size.width(), size.height(), GL_RGBA,
                                            GL_UNSIGNED_BYTE, frame.bits());
                // OpenGL delivers the bottom row first and QImage starts at the top, so the
                // picture is flipped vertically.
                image = frame.mirrored(false, true);
            });
    m_window->setSuspendRender(false);
    m_window->requestUpdate();
    // On a timeout the image stays null and the caller fails on it.
    static_cast<void>(QTest::qWaitFor([&]() { return !image.isNull(); }, kGenerousWaitMs));
    // Stops the window's own rendering again, since the other tests run their frames by hand.
    m_window->setSuspendRender(true);
    // Both lambdas refer to local variables of this method, so they have to be disconnected before
    // it returns.
    disconnect(before);
    disconnect(grab);
    // The tests call OpenGL directly, outside the window's rendering, and need its context to be
    // current for that.
    m_window->RC().context->makeCurrent(m_window.get());
    return image;
}

#include "tst_gl_terrain.moc"

} // namespace

// Stands outside the unnamed namespace because it defines main().
QTEST_MAIN(TestGLTerrain)
