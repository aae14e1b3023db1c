/*
 * Loads text paths of X, Y and Z values into the motion storage, draws the resulting movement in a
 * real OpenGL window and checks which pixels light up. One window serves the whole run, so the
 * data rows share its context and whatever vertex arrays stay in it. Each row is drawn twice, and
 * the number of vertex arrays is compared with the number from before the first draw: an array
 * built again for every frame would show as a growing count. The render loop is let go only while
 * a picture is being taken.
 */
#include "testutilgl.h"
#include "zr3dmotionstorage.h"

#include "filebytes.h"
#include "recordinglogger.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_3_3_Core>
#include <QSignalSpy>
#include <QTest>

namespace {

using namespace Zr;

// Any lit pixel within two of the point: the rasteriser may put a line on
// either side of a pixel boundary.
bool litNear(const QImage& image, const QPoint& point)
{
    // Pixels outside the image are skipped, so a point at the border is judged by fewer than the
    // 25 pixels of the full square. The dark points use the same test negated: one lit pixel in
    // the square is enough to fail them.
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const QPoint p = point + QPoint(dx, dy);
            if (image.rect().contains(p) && qGray(image.pixel(p)) > 128)
                return true;
        }
    }
    return false;
}

class TestGLMotionPath : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void drawBuildsItsVertexArrayOnce_data();
    void drawBuildsItsVertexArrayOnce();

private:
    QImage _frameDrawing(Zr3DMovement* path);
    int _liveVertexArrays();

    RecordingLogger m_logger;
    std::unique_ptr<ZrOpenGLWindow> m_window;
};

void TestGLMotionPath::initTestCase()
{
    m_window = createTestWindow(&m_logger);
    QVERIFY2(m_window, qPrintable(m_logger.problems().join('\n')));
}

void TestGLMotionPath::cleanupTestCase()
{
    m_window.reset();
}

// Draws the path in white inside one frame and reads the frame back before the swap.
QImage TestGLMotionPath::_frameDrawing(Zr3DMovement* path)
{
    // The render slot fills this local by reference while the wait below runs the event loop, so
    // the connection has to be cut before the function returns.
    QImage image;
    QMetaObject::Connection draw = connect(
        m_window.get(), &ZrOpenGLWindow::evntRender, this, [&](ZrRenderCollection* rc) {
            rc->shaders().loadObjectMatrix(QMatrix4x4());
            rc->shaders().loadUseFakeLighting(true);
            path->draw(rc);
            // glReadPixels counts device pixels, whereas the window's size is in logical ones. GL
            // delivers the bottom row first, hence the vertical mirroring further down.
            const QSize size = m_window->size() * m_window->devicePixelRatio();
            QImage frame(size, QImage::Format_RGBA8888);
            rc->functions->glReadPixels(0, 0, size.width(), size.height(), GL_RGBA,
                                        GL_UNSIGNED_BYTE, frame.bits());
            image = frame.mirrored(false, true);
        });
    // The spy must exist before the loop is resumed, or a quick frame could pass uncounted.
    QSignalSpy frames(m_window.get(), &ZrOpenGLWindow::evntAfterRender);
    m_window->setSuspendRender(false);
    m_window->requestUpdate();
    const bool drawn = QTest::qWaitFor([&]() { return frames.count() >= 1; }, kGenerousWaitMs);
    m_window->setSuspendRender(true);
    disconnect(draw);
    // After a timeout the caller gets a null image, which it checks before looking at pixels.
    return drawn ? image : QImage();
}

// Names that have been bound as vertex arrays in the window's context.
int TestGLMotionPath::_liveVertexArrays()
{
    // Vertex arrays are not shared between contexts, so the window's own context must be current
    // for the answers to mean anything.
    m_window->RC().context->makeCurrent(m_window.get());
    QOpenGLFunctions_3_3_Core* gl = glCore(*m_window);
    int count = 0;
    // Name 0 is never a vertex array. Names from 1000 up are not looked at, so the count relies on
    // the driver handing out small numbers.
    for (GLuint name = 1; name < 1000; ++name)
        count += gl->glIsVertexArray(name) ? 1 : 0;
    return count;
}

void TestGLMotionPath::drawBuildsItsVertexArrayOnce_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<QPoint>>("lit");
    QTest::addColumn<QList<QPoint>>("dark");

    // Position mode: the file's Y is the depth. The camera looks along +z, so
    // +x is on the viewer's left.
    QTest::newRow("two frames, one segment")
        << QByteArray("X:-5;Y:2\nX:5;Y:2\n")
        << QList<QPoint>{{5, 32}, {32, 32}, {58, 32}} << QList<QPoint>{{32, 5}, {32, 58}};
    QTest::newRow("three frames, a bend")
        << QByteArray("X:-5;Y:2\nX:0;Y:2\nX:0;Y:2;Z:5\n")
        << QList<QPoint>{{58, 32}, {32, 5}} << QList<QPoint>{{5, 32}, {32, 58}};
    // Beyond the reach of 16-bit indices: 65,536 frames on the left, then a
    // last stretch to the right that wrapped indices would draw on the left.
    QByteArray longPath;
    // Even frames sit at X:4 and odd ones at X:5. Frame 65,536 is X:0 and frame 65,537 is X:-5;
    // cut to 16 bits they would become frames 0 and 1, and the points at 32 and 58 would stay
    // dark.
    for (int frame = 0; frame < 65536; ++frame)
        longPath += frame % 2 ? "X:5;Y:2\n" : "X:4;Y:2\n";
    longPath += "X:0;Y:2\nX:-5;Y:2\n";
    QTest::newRow("65,538 frames")
        << longPath << QList<QPoint>{{5, 32}, {32, 32}, {58, 32}}
        << QList<QPoint>{{32, 5}, {32, 58}};
}

void TestGLMotionPath::drawBuildsItsVertexArrayOnce()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<QPoint>, lit);
    QFETCH(QList<QPoint>, dark);

    // The movement is looked up by the file name without its extension. The storage is global and
    // outlives a row, so the row's tag in the name keeps the paths apart.
    const QString file = QStringLiteral("path %1.txt").arg(QTest::currentDataTag());
    QVERIFY(writeFileBytes(file, text));
    Zr3DMotionStorage* storage = Zr3DMotionStorage::globalInstance();
    QVERIFY(storage->addMovementFromTXT(file, true));
    Zr3DMovement* path = storage->movement(QStringLiteral("path ") + QTest::currentDataTag());
    QVERIFY(path);

    // Counted afresh for each row, since arrays of earlier rows may still be there. It has to come
    // before the first draw, which is expected to add exactly one.
    const int before = _liveVertexArrays();
    for (int frame = 0; frame < 2; ++frame) {
        const QImage image = _frameDrawing(path);
        QVERIFY(!image.isNull());
        QCOMPARE(_liveVertexArrays(), before + 1);
        for (const QPoint& point : lit)
            QVERIFY2(litNear(image, point), qPrintable(QStringLiteral("frame %1 dark at %2, %3")
                                                           .arg(frame)
                                                           .arg(point.x())
                                                           .arg(point.y())));
        for (const QPoint& point : dark)
            QVERIFY2(!litNear(image, point), qPrintable(QStringLiteral("frame %1 lit at %2, %3")
                                                            .arg(frame)
                                                            .arg(point.x())
                                                            .arg(point.y())));
    }
    QVERIFY(path->lastErrorStr().isEmpty());
}

#include "tst_gl_motionpath.moc"

} // namespace

QTEST_MAIN(TestGLMotionPath)
