#include "testutilgl.h"
#include "testutilterrain.h"
#include "zr3dterrain.h"
#include "zrobjfactory.h"

#include "recordinglogger.h"

#include <QOpenGLFunctions_3_3_Core>
#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>
#include <QElapsedTimer>
#include <QTest>

#include <memory>

namespace {

using namespace Zr;

using Terrain = std::unique_ptr<Zr3DTerrain>;

// 600 pixels: three by three tiles.
constexpr int kMapSize = 600;
constexpr float kSize = 600.0f;

Terrain createNamedTerrain(const QString& heightMap, const QString& texture, const QString& name)
{
    return Terrain(ZrObjFactory::globalInstance()->create3DTerrain(heightMap, texture, kSize,
                                                                   kSize, 150.0f, name, nullptr));
}

float heightOfGrey(int v)
{
    return float(v * v * v) * (150.0f / 16777216.0f) - 75.0f;
}

class TestGLTerrainStress : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void failingTerrainRetriesBesideAReaderOfTheSameMap();
    void destroyedWhilePiecesRunOrWait();
    void gatesInQuickSuccession();

private:
    RecordingLogger m_logger;
    std::unique_ptr<ZrOpenGLWindow> m_window;
    QOpenGLFunctions_3_3_Core* m_gl = nullptr;
    FrameQueue m_queue;
    QString m_texture;
    QString m_absent;
};

void TestGLTerrainStress::initTestCase()
{
    m_window = createTestWindow(&m_logger);
    QVERIFY2(m_window, qPrintable(m_logger.problems().join('\n')));
    m_gl = glCore(*m_window);
    QVERIFY(m_gl);
    QVERIFY(ZrObjFactory::globalInstance());
    QImage texture(4, 4, QImage::Format_RGB32);
    texture.fill(Qt::gray);
    m_texture = savedImage(QStringLiteral("texture.png"), texture);
    QVERIFY(!m_texture.isEmpty());
    m_absent = QDir::current().absoluteFilePath(QStringLiteral("absent.png"));
}

void TestGLTerrainStress::cleanupTestCase()
{
    QThreadPool::globalInstance()->waitForDone();
    m_window.reset();
}

void TestGLTerrainStress::init()
{
    m_window->RC().bindShaders();
    m_logger.clear();
}

// A terrain without its texture fails once all its pieces are up and starts
// over a second later, while another terrain's pieces read the same loaded
// map, of which every decomposition converts a copy. The frames never wait
// for the pool.
void TestGLTerrainStress::failingTerrainRetriesBesideAReaderOfTheSameMap()
{
    QImage grey(kMapSize, kMapSize, QImage::Format_Grayscale8);
    for (int y = 0; y < kMapSize; ++y) {
        for (int x = 0; x < kMapSize; ++x)
            grey.scanLine(y)[x] = uchar(x % 256);
    }
    const QString map = savedImage(QStringLiteral("shared.png"), grey);
    QCOMPARE(QImage(map).format(), QImage::Format_Grayscale8);
    const std::set<unsigned int> textures = liveTextures(m_gl);
    const std::set<unsigned int> arrays = liveVertexArrays(m_gl);

    Terrain failing = createNamedTerrain(map, m_absent, QStringLiteral("failing"));
    Terrain reader = createNamedTerrain(map, m_texture, QStringLiteral("reader"));
    QVERIFY(failing && reader);
    failing->setLogger(&m_logger);
    reader->setLogger(&m_logger);
    const QString record = QStringLiteral("Error on initilaize: Zr3DTerrain(failing)! Texture "
                                          "image file: '%1' is not loaded!")
                                   .arg(m_absent);
    ZrRenderCollection* rc = &m_window->RC();
    QVERIFY(m_queue.add(failing.get(), rc));
    // Only a guard against a hang: the loop ends on the states, however long
    // the pieces take.
    const QDeadlineTimer guard(std::chrono::minutes(2));
    // Time enough for two more attempts after the first failure.
    QElapsedTimer sinceFailure;
    for (int frame = 0; !sinceFailure.isValid() || sinceFailure.elapsed() < 2500
                        || !reader->isInitialized();
         ++frame) {
        QVERIFY(!guard.hasExpired());
        if (frame == 3)
            QVERIFY(m_queue.add(reader.get(), rc));
        m_queue.frame(rc);
        if (!sinceFailure.isValid() && m_logger.count(record) > 0)
            sinceFailure.start();
        QThread::msleep(1);
    }
    QVERIFY2(reader->isInitialized(), qPrintable(reader->lastErrorStr()));
    QVERIFY(!failing->isInitialized());
    QCOMPARE(m_logger.count(record), 1);
    QCOMPARE(reader->lastErrorStr(), QString());

    // Column x is grey x mod 256: half way between two columns lies their mean.
    const float cell = kSize / float(kMapSize - 1);
    for (int column : {0, 10, 254, 255, 256, 300, 511, 512, 598}) {
        const float expected =
                (heightOfGrey(column % 256) + heightOfGrey((column + 1) % 256)) / 2.0f;
        const float height = reader->heightOfTerrain((float(column) + 0.5f) * cell, 100.0f);
        QVERIFY2(qAbs(height - expected) < 1e-2f,
                 qPrintable(QStringLiteral("%1: %2").arg(column).arg(height)));
    }

    // Destroyed in the middle of another attempt, its pieces still out.
    m_queue.remove(failing.get(), rc);
    failing.reset();
    m_queue.remove(reader.get(), rc);
    reader.reset();
    QCOMPARE(liveTextures(m_gl), textures);
    QCOMPARE(liveVertexArrays(m_gl), arrays);
}

// Terrains go away a few frames into their upload, with their pieces queued,
// running or done; with the pool held, every piece is still queued.
void TestGLTerrainStress::destroyedWhilePiecesRunOrWait()
{
    const QString map = savedImage(QStringLiteral("rgb.png"),
                                   greyMap(kMapSize, kMapSize,
                                           [](int x, int y) { return (x * y) % 256; }));
    const std::set<unsigned int> textures = liveTextures(m_gl);
    const std::set<unsigned int> arrays = liveVertexArrays(m_gl);
    ZrRenderCollection* rc = &m_window->RC();
    for (int round = 0; round < 24; ++round) {
        Terrain terrain = createNamedTerrain(map, m_texture, QStringLiteral("round"));
        QVERIFY(terrain);
        terrain->setLogger(&m_logger);
        std::unique_ptr<PoolGate> gate;
        if (round % 3 == 0)
            gate = std::make_unique<PoolGate>();
        QVERIFY(m_queue.add(terrain.get(), rc));
        for (int frame = 0; frame < round % 5; ++frame)
            m_queue.frame(rc);
        m_queue.remove(terrain.get(), rc);
        terrain.reset();
    }
    QThreadPool::globalInstance()->waitForDone();
    QVERIFY2(m_logger.problems().isEmpty(), qPrintable(m_logger.problems().join('\n')));
    QCOMPARE(liveTextures(m_gl), textures);
    QCOMPARE(liveVertexArrays(m_gl), arrays);
}

// Each gate goes while its jobs may not have woken yet; the next one, often
// at the same address, must still get every thread of the pool.
void TestGLTerrainStress::gatesInQuickSuccession()
{
    for (int round = 0; round < 200; ++round)
        auto gate = std::make_unique<PoolGate>();
    QThreadPool::globalInstance()->waitForDone();
}

#include "tst_gl_terrainstress.moc"

} // namespace

QTEST_MAIN(TestGLTerrainStress)
