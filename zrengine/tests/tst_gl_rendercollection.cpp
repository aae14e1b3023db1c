/*
 * Checks ZrRenderCollection by reading state back from GL itself: viewport, culling mode, fog
 * uniforms and the pixels of framebuffer objects. One window serves the whole run, so state left
 * by one test is met by the next; tests therefore set what they depend on, and some put it back at
 * the end. Drawing is tested with triangles going through a render queue and with a bounding box
 * drawn directly. The last test gives the window a surface without OpenGL and expects
 * initialisation to fail with no pointers left set.
 */
#include "testutilgl.h"
#include "zr3dboundingbox.h"
#include "zrrenderqueue.h"

#include "recordinglogger.h"

#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_3_3_Core>
#include <QTest>

namespace {

using namespace Zr;

// Opens the frame walk that the window runs.
class CollectionQueue : public ZrRenderQueue
{
public:
    using ZrRenderQueue::renderItems;
};

// Four corners at +half depth come first, then the four at -half, each set running top left, top
// right, bottom right, bottom left. For half = 0.5 the first is (-0.5, 0.5, 0.5).
QList<QVector3D> cubeCorners(float half)
{
    return {QVector3D(-half, half, half),  QVector3D(half, half, half),
            QVector3D(half, -half, half),  QVector3D(-half, -half, half),
            QVector3D(-half, half, -half), QVector3D(half, half, -half),
            QVector3D(half, -half, -half), QVector3D(-half, -half, -half)};
}

class TestGLRenderCollection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void viewport_data();
    void viewport();
    void culling();
    void fogParameters();
    void triangleIntoFramebuffer();
    void boundingBoxOutline();
    void rasterSurfaceFails();

private:
    RecordingLogger m_logger;
    std::unique_ptr<ZrOpenGLWindow> m_window;
    // Belongs to the window's context, so it must not be used once the window has been reset.
    QOpenGLFunctions_3_3_Core* m_gl = nullptr;
};

void TestGLRenderCollection::initTestCase()
{
    m_window = createTestWindow(&m_logger);
    QVERIFY2(m_window, qPrintable(m_logger.problems().join('\n')));
    m_gl = glCore(*m_window);
    QVERIFY(m_gl);
}

void TestGLRenderCollection::cleanupTestCase()
{
    m_window.reset();
}

void TestGLRenderCollection::viewport_data()
{
    QTest::addColumn<QSize>("display");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QSize>("expected");

    QTest::newRow("1024x768 at 1.5") << QSize(1024, 768) << 1.5 << QSize(1536, 1152);
    // 801 * 1.25 is 1001.25 and 601 * 1.25 is 751.25, which rounding would also turn into 1001 and
    // 751. The last row tells the two apart: 3 * 0.5 is 1.5, cut to 1 where rounding gives 2.
    QTest::newRow("801x601 at 1.25, cut") << QSize(801, 601) << 1.25 << QSize(1001, 751);
    QTest::newRow("64x64 at 1") << QSize(64, 64) << 1.0 << QSize(64, 64);
    QTest::newRow("3x3 at 0.5, cut") << QSize(3, 3) << 0.5 << QSize(1, 1);
}

void TestGLRenderCollection::viewport()
{
    QFETCH(QSize, display);
    QFETCH(double, ratio);
    QFETCH(QSize, expected);

    ZrRenderCollection& rc = m_window->RC();
    rc.projection().setDisplaySize(display.width(), display.height());
    rc.setViewport(ratio);
    // Filled with -1, which no viewport can have as a size, so a query that writes nothing is not
    // mistaken for a result.
    GLint box[4] = {-1, -1, -1, -1};
    m_gl->glGetIntegerv(GL_VIEWPORT, box);
    QCOMPARE(QRect(box[0], box[1], box[2], box[3]), QRect(QPoint(0, 0), expected));
}

void TestGLRenderCollection::culling()
{
    ZrRenderCollection& rc = m_window->RC();
    // GL's default is GL_BACK, so the opposite is set first: enableCulling() has to choose the
    // face itself to pass.
    m_gl->glCullFace(GL_FRONT);
    rc.enableCulling();
    GLint mode = 0;
    m_gl->glGetIntegerv(GL_CULL_FACE_MODE, &mode);
    QCOMPARE(mode, GLint(GL_BACK));
    QVERIFY(m_gl->glIsEnabled(GL_CULL_FACE));
    rc.disableCulling();
    QVERIFY(!m_gl->glIsEnabled(GL_CULL_FACE));
    rc.enableCulling();
}

void TestGLRenderCollection::fogParameters()
{
    ZrRenderCollection& rc = m_window->RC();
    ZrFog& fog = rc.fog();
    fog.setEnabled(false);
    // All the values are exact in binary floating point, so they can be compared for equality
    // after the trip through the shader program.
    fog.setDensity(0.5f);
    fog.setGradient(1.5f);
    fog.setLowerLimit(-4.0f);
    fog.setUpperLimit(9.0f);
    fog.setSkyColour(QVector3D(0.25f, 0.5f, 0.75f));
    // Uniforms are loaded into the program in use, so the shaders must be bound before the fog
    // parameters are sent.
    rc.bindShaders();
    rc.loadFogParameters();
    QOpenGLShaderProgram& program = rc.shaders().program();
    // The count must match the uniform's size, 1 for a float and 3 for the sky colour, because GL
    // writes that many values into the list.
    const auto uniform = [&](const char* name, int count) {
        QList<float> values(count);
        m_gl->glGetUniformfv(program.programId(), program.uniformLocation(name), values.data());
        return values;
    };
    GLint enabled = -1;
    m_gl->glGetUniformiv(program.programId(), program.uniformLocation("uniEnableFog"), &enabled);
    QCOMPARE(enabled, 0);
    QCOMPARE(uniform("uniFogDensity", 1), QList<float>{0.5f});
    QCOMPARE(uniform("uniFogGradient", 1), QList<float>{1.5f});
    QCOMPARE(uniform("uniFogLowerLimit", 1), QList<float>{-4.0f});
    QCOMPARE(uniform("uniFogUpperLimit", 1), QList<float>{9.0f});
    QCOMPARE(uniform("uniSkyColour", 3), (QList<float>{0.25f, 0.5f, 0.75f}));
    fog.setEnabled(true);
}

void TestGLRenderCollection::triangleIntoFramebuffer()
{
    ZrRenderCollection& rc = m_window->RC();
    QOpenGLFramebufferObject fbo(64, 64, QOpenGLFramebufferObject::Depth);
    QVERIFY(fbo.bind());
    // setViewport() multiplies the projection's display size by the ratio, so the size comes
    // first. The viewport rows leave a different one behind.
    rc.projection().setDisplaySize(64, 64);
    rc.setViewport(1.0);
    m_gl->glClearColor(0, 0, 0, 1);
    m_gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    rc.enableCulling();
    rc.fog().setEnabled(false);
    rc.bindShaders();
    rc.loadViewMatrices();
    rc.loadFogParameters();
    rc.loadLightsParamteres();

    CollectionQueue queue;
    TriangleItem triangle(QStringLiteral("TestFboTriangle"));
    // Turned away from the camera: culled.
    TriangleItem behind(QStringLiteral("TestFboBehind"), -2.0f);
    QVERIFY(queue.add(&triangle, &rc));
    QVERIFY(queue.add(&behind, &rc));
    queue.renderItems(&rc);
    rc.releaseShaders();
    // Asked before the image is read back, so that an error found here comes from the drawing or
    // its setup.
    QCOMPARE(m_gl->glGetError(), GLenum(GL_NO_ERROR));
    const QImage image = fbo.toImage();
    fbo.release();
    // Both items are locals of this test and leave the queue before the pixel checks, any of which
    // may return early.
    queue.remove(&triangle, &rc);
    queue.remove(&behind, &rc);

    QCOMPARE(image.pixelColor(2, 2), QColor(Qt::black));
    QCOMPARE(image.pixelColor(61, 2), QColor(Qt::black));
    // Near the middle all three corner colours mix, so each channel must be clearly present. The
    // point (16, 48) further down lies by the red corner, where red must be more than twice the
    // blue.
    const QColor centre = image.pixelColor(32, 36);
    QVERIFY2(centre.red() > 40 && centre.green() > 40 && centre.blue() > 40,
             qPrintable(centre.name()));
    const QColor nearRed = image.pixelColor(16, 48);
    QVERIFY2(nearRed.red() > 2 * nearRed.blue(), qPrintable(nearRed.name()));
}

void TestGLRenderCollection::boundingBoxOutline()
{
    ZrRenderCollection& rc = m_window->RC();
    QOpenGLFramebufferObject fbo(64, 64);
    QVERIFY(fbo.bind());
    m_gl->glViewport(0, 0, 64, 64);
    m_gl->glClearColor(0, 0, 0, 1);
    m_gl->glClear(GL_COLOR_BUFFER_BIT);
    // Culling, face, polygon mode and program are all set to the opposite of what draw() must
    // leave behind, so none of the checks below can pass on leftover state.
    m_gl->glDisable(GL_CULL_FACE);
    m_gl->glCullFace(GL_FRONT);
    m_gl->glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    m_gl->glUseProgram(0);

    Zr3DBoundingBox box;
    box.updatedData() = cubeCorners(0.5f);
    box.draw(&rc);

    QCOMPARE(m_gl->glGetError(), GLenum(GL_NO_ERROR));
    QVERIFY(m_gl->glIsEnabled(GL_CULL_FACE));
    // Two elements, because a query for the polygon mode may return one value for each side.
    GLint value[2] = {0, 0};
    m_gl->glGetIntegerv(GL_CULL_FACE_MODE, value);
    QCOMPARE(value[0], GLint(GL_BACK));
    m_gl->glGetIntegerv(GL_POLYGON_MODE, value);
    QCOMPARE(value[0], GLint(GL_FILL));
    m_gl->glGetIntegerv(GL_CURRENT_PROGRAM, value);
    QCOMPARE(GLuint(value[0]), rc.shaders().program().programId());
    const QImage image = fbo.toImage();
    fbo.release();
    // The square from -0.5 to 0.5 covers pixels 16 to 48: edges lit, inside dark.
    QCOMPARE(image.pixelColor(32, 32), QColor(Qt::black));
    QCOMPARE(image.pixelColor(4, 4), QColor(Qt::black));
    int lit = 0;
    // On 64 pixels, -0.5 maps to (-0.5 + 1) * 32 = 16 and 0.5 to 48. A column counts once if
    // either its top or its bottom edge pixel is bright; of the 37 columns looked at about 32 lie
    // on the square, and 30 are enough.
    for (int x = 14; x <= 50; ++x)
        lit += image.pixelColor(x, 16).lightness() > 200 || image.pixelColor(x, 47).lightness() > 200;
    QVERIFY2(lit >= 30, qPrintable(QString::number(lit)));
    QVERIFY(box.lastErrorStr().isEmpty());
}

// A raster surface takes no context: the collection must not borrow the one
// that the base window left current.
void TestGLRenderCollection::rasterSurfaceFails()
{
    RecordingLogger logger;
    ZrOpenGLWindow window(QOpenGLWindow::NoPartialUpdate, QSurface::RasterSurface);
    window.setLogger(&logger);
    window.setFormat(m_window->format());
    window.RC().shaders().setVertexShader(testShaderSource(QStringLiteral("core.vert")));
    window.RC().shaders().setFragmentShader(testShaderSource(QStringLiteral("core.frag")));
    window.resize(16, 16);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, kGenerousWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(!window.lastErrorStr().isEmpty(), kGenerousWaitMs);
    QCOMPARE(window.lastErrorStr(), QStringLiteral("Couldn't make openGL context current!"));
    // The window passes on the collection's own error text, so both must read the same.
    QCOMPARE(window.RC().lastErrorStr(), window.lastErrorStr());
    QVERIFY(!window.isInitialized());
    QVERIFY(!window.RC().isInitialized());
    // A failed start must leave these pointers null, so that nobody takes the collection for
    // usable.
    QVERIFY(!window.RC().context);
    QVERIFY(!window.RC().functions);
    QVERIFY(!window.RC().paintDevice);
    TriangleItem item;
    QCOMPARE(window.addRenderItem(&item), -1);
}

#include "tst_gl_rendercollection.moc"

} // namespace

QTEST_MAIN(TestGLRenderCollection)
