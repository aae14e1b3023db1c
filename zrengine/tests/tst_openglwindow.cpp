/*
 * Checks the window as it is before it has an OpenGL context: the surface format and size it takes
 * from a configuration, what it logs, how its suspension is undone and which calls it refuses. The
 * configuration rows write an ini file, load it through ZrConfig and compare the whole format with
 * a base format, altered only where the row's lines should count. A recording logger set on the
 * window lets the tests demand exact messages, or none. The window is never shown or initialised
 * here.
 */
#include "testutilgl.h"
#include "zrconfig.h"
#include "zropenglwindow.h"

#include "recordinglogger.h"

#include <QTest>

namespace {

using namespace Zr;

// Opens the overlay, which the frame loop never draws.
class OverlayWindow : public ZrOpenGLWindow
{
public:
    using ZrOpenGLWindow::drawFrameStates;
};

// What the window does before any context exists: configuration, suspension,
// refusals. Runs without a display.
class TestOpenGLWindow : public QObject
{
    Q_OBJECT

private slots:
    void configuration_data();
    void configuration();
    void configurationLog();
    void nullConfiguration();
    void suspension_data();
    void suspension();
    void itemsRefusedBeforeInitialisation();
    void classesCreatedOnce();
    void frameStatesWithoutPainter();
};

// Each row gives the ini lines without their section header, then the format and size that should
// come of them.
void TestOpenGLWindow::configuration_data()
{
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QSurfaceFormat>("expected");
    QTest::addColumn<QSize>("size");

    // The format an empty configuration gives. A size of -1 is Qt's way of leaving the choice to
    // the platform.
    QSurfaceFormat base;
    base.setRenderableType(QSurfaceFormat::OpenGL);
    base.setProfile(QSurfaceFormat::CoreProfile);
    base.setVersion(3, 1);
    base.setSamples(-1);
    base.setStencilBufferSize(-1);
    base.setStereo(false);
    base.setSwapBehavior(QSurfaceFormat::DefaultSwapBehavior);
    base.setSwapInterval(1);
    base.setDepthBufferSize(-1);
    base.setRedBufferSize(-1);
    base.setGreenBufferSize(-1);
    base.setBlueBufferSize(-1);
    // No row has a key for this option, so it is expected in every format.
    base.setOption(QSurfaceFormat::DebugContext);
    const QSize defaultSize(800, 600);
    // For rows whose version key is there but cannot be used. The window then keeps the version of
    // a fresh QSurfaceFormat and does not go back to 3.1, which stands for a missing key only.
    const QSurfaceFormat untouchedVersion = [&] {
        QSurfaceFormat f = base;
        f.setVersion(QSurfaceFormat().majorVersion(), QSurfaceFormat().minorVersion());
        return f;
    }();

    QTest::newRow("empty") << QList<QByteArray>{} << base << defaultSize;
    QTest::newRow("size 1024,768") << QList<QByteArray>{"GL.Window.Size=\"1024,768\""} << base
                                   << QSize(1024, 768);
    // A size needs exactly two numbers; one or three leave the default of 800x600.
    QTest::newRow("size one number") << QList<QByteArray>{"GL.Window.Size=640"} << base
                                     << defaultSize;
    QTest::newRow("size three numbers") << QList<QByteArray>{"GL.Window.Size=\"1,2,3\""} << base
                                        << defaultSize;
    QTest::newRow("size not numbers") << QList<QByteArray>{"GL.Window.Size=\"wide,high\""} << base
                                      << defaultSize;
    // A hyphen does not separate two numbers, so this is not read as 300x400.
    QTest::newRow("size as a range") << QList<QByteArray>{"GL.Window.Size=300-400"} << base
                                     << defaultSize;
    // One bad number rejects the whole size: the valid height of 400 is dropped along with the
    // width.
    QTest::newRow("size negative") << QList<QByteArray>{"GL.Window.Size=\"-300,400\""} << base
                                   << defaultSize;
    QSurfaceFormat v45 = base;
    v45.setVersion(4, 5);
    QTest::newRow("version 4,5") << QList<QByteArray>{"GL.Format.Version=\"4,5\""} << v45
                                 << defaultSize;
    // Unlike a missing key, which gives 3.1, this one leaves the version untouched.
    QTest::newRow("version one number") << QList<QByteArray>{"GL.Format.Version=4"}
                                        << untouchedVersion << defaultSize;
    QTest::newRow("version as a range") << QList<QByteArray>{"GL.Format.Version=4-5"}
                                        << untouchedVersion << defaultSize;
    // Names are matched without regard to case.
    QSurfaceFormat compatibility = base;
    compatibility.setProfile(QSurfaceFormat::CompatibilityProfile);
    QTest::newRow("profile in lower case")
            << QList<QByteArray>{"GL.Format.Profile=compatibilityprofile"} << compatibility
            << defaultSize;
    // The unknown profile and swap behaviour end at the values of the base format. The unknown
    // renderable type does not: it becomes DefaultRenderableType rather than OpenGL.
    QTest::newRow("unknown names fall back")
            << QList<QByteArray>{"GL.Format.Profile=Sideways", "GL.Format.SwapBehavior=Never",
                                 "GL.Format.RenderableType=Vulkan"}
            << [&] {
                   QSurfaceFormat f = base;
                   f.setRenderableType(QSurfaceFormat::DefaultRenderableType);
                   return f;
               }()
            << defaultSize;
    // These count as missing keys, giving an interval of 1 and -1 for both sizes. "1.5" is not cut
    // down to 1 sample.
    QTest::newRow("malformed numbers")
            << QList<QByteArray>{"GL.Format.SwapInterval=fast", "GL.DepthBufferSize=deep",
                                 "GL.Format.Samples=1.5"}
            << base << defaultSize;
    // Each value set here differs from the base, and the size from the default, so a key that is
    // ignored shows up.
    QSurfaceFormat everything = base;
    everything.setRenderableType(QSurfaceFormat::OpenGLES);
    everything.setVersion(3, 2);
    everything.setSamples(4);
    everything.setStencilBufferSize(8);
    everything.setStereo(true);
    everything.setSwapBehavior(QSurfaceFormat::TripleBuffer);
    everything.setSwapInterval(0);
    everything.setDepthBufferSize(24);
    everything.setRedBufferSize(5);
    everything.setGreenBufferSize(6);
    everything.setBlueBufferSize(5);
    QTest::newRow("every key") << QList<QByteArray>{"GL.Format.RenderableType=OpenGLES",
                                                    "GL.Format.Version=\"3,2\"",
                                                    "GL.Format.Samples=4",
                                                    "GL.Format.StencilBufferSize=8",
                                                    "GL.Format.Stereo=true",
                                                    "GL.Format.SwapBehavior=triplebuffer",
                                                    "GL.Format.SwapInterval=0",
                                                    "GL.DepthBufferSize=24",
                                                    "GL.RedBufferSize=5",
                                                    "GL.GreenBufferSize=6",
                                                    "GL.BlueBufferSize=5",
                                                    "GL.Window.Size=\"320,200\""}
                               << everything << QSize(320, 200);
}

void TestOpenGLWindow::configuration()
{
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QSurfaceFormat, expected);
    QFETCH(QSize, size);

    // The section header has to come first, as the keys below belong to it. The fetched list is a
    // copy, so the row's data stays as it was.
    lines.prepend("[General]");
    ZrConfig config;
    QVERIFY(config.load(writeIniFile(QStringLiteral("window.ini"), lines)));
    // Declared before the window and so destroyed after it, which keeps the window's logger
    // pointer valid throughout.
    RecordingLogger logger;
    ZrOpenGLWindow window;
    window.setLogger(&logger);
    QVERIFY(window.readFromConfig(&config));
    QCOMPARE(window.format(), expected);
    QCOMPARE(window.size(), size);
    // This holds for rows with malformed values too: falling back to a default is silent.
    QVERIFY(logger.problems().isEmpty());
}

void TestOpenGLWindow::configurationLog()
{
    ZrConfig config;
    QVERIFY(config.load(writeIniFile(QStringLiteral("window.ini"),
                                     {"[General]", "GL.Format.Stereo=true",
                                      "GL.Window.Size=\"1024,768\""})));
    RecordingLogger logger;
    ZrOpenGLWindow window;
    window.setLogger(&logger);
    QVERIFY(window.readFromConfig(&config));
    // Settings the file leaves out are logged as well, with their defaults, in a fixed order that
    // ends with the window size. The stereo flag prints as a number.
    QCOMPARE(logger.messages(QtDebugMsg),
             (QStringList{"Format renderable type: 'OpenGL'",
                          "Format renderable version: 3.1",
                          "Format OpenGL context profile: 'CoreProfile'",
                          "Format sample for multisampling: -1",
                          "Format stencil buffer size: -1",
                          "Format stereo buffering: 1",
                          "Format swap behavior: 'DefaultSwapBehavior'",
                          "Format swap interval: '1'",
                          "Format depth buffer size: '-1'",
                          "Format red buffer size: '-1'",
                          "Format green buffer size: '-1'",
                          "Format blue buffer size: '-1'",
                          "Window size: 1024x768"}));
}

void TestOpenGLWindow::nullConfiguration()
{
    RecordingLogger logger;
    ZrOpenGLWindow window;
    window.setLogger(&logger);
    // Differs from the default size, so a null configuration that still applied defaults would be
    // noticed.
    window.resize(123, 45);
    const QSurfaceFormat before = window.format();
    QVERIFY(!window.readFromConfig(nullptr));
    // The same text is kept as the last error and logged once as critical.
    QCOMPARE(window.lastErrorStr(), QStringLiteral("Config pointer is NULL!"));
    QCOMPARE(logger.messages(QtCriticalMsg), QStringList{"Config pointer is NULL!"});
    QCOMPARE(window.format(), before);
    QCOMPARE(window.size(), QSize(123, 45));
}

void TestOpenGLWindow::suspension_data()
{
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<bool>("expected");

    // 1 suspend, 0 release, -1 undo the last change.
    QTest::newRow("new window") << QList<int>{} << true;
    // A new window starts out suspended, so releasing it is the first real change.
    QTest::newRow("released") << QList<int>{0} << false;
    // The second suspension is a change of its own: undoing it returns to the state before it,
    // which was suspended too.
    QTest::newRow("suspend twice, undo") << QList<int>{1, 1, -1} << true;
    QTest::newRow("release, undo") << QList<int>{0, -1} << true;
    QTest::newRow("release, suspend, undo") << QList<int>{0, 1, -1} << false;
    // The first undo goes back to released. The second has nothing more to restore: a full history
    // would lead back to suspended, and so would swapping two states.
    QTest::newRow("undo is one level") << QList<int>{0, 1, -1, -1} << false;
}

void TestOpenGLWindow::suspension()
{
    QFETCH(QList<int>, steps);
    QFETCH(bool, expected);

    ZrOpenGLWindow window;
    for (int step : steps) {
        if (step < 0)
            window.resetSuspendRender();
        else
            window.setSuspendRender(step == 1);
    }
    QCOMPARE(window.suspendRenderState(), expected);
}

void TestOpenGLWindow::itemsRefusedBeforeInitialisation()
{
    RecordingLogger logger;
    ZrOpenGLWindow window;
    window.setLogger(&logger);
    ZrRenderQueueItem item(QStringLiteral("TestItem"));
    // The refusal is told by the index -1, the last error and a critical message.
    QCOMPARE(window.addRenderItem(&item), -1);
    QCOMPARE(window.lastErrorStr(), QStringLiteral("Windows is not initialized yet!"));
    // Returns nothing, so the second critical message below is the only sign that removal was
    // refused as well.
    window.removeRenderItem(&item);
    QCOMPARE(logger.messages(QtCriticalMsg),
             (QStringList{"Windows is not initialized yet!", "Windows is not initialized yet!"}));
    QVERIFY(window.renderQueue().items().isEmpty());
    QVERIFY(!window.isInitialized());
}

void TestOpenGLWindow::classesCreatedOnce()
{
    RecordingLogger logger;
    ZrOpenGLWindow window;
    window.setLogger(&logger);
    QVERIFY(window.createMainClasses());
    // A repeated call still succeeds, but it only warns. The single light found below shows that
    // nothing was created twice.
    QVERIFY(window.createMainClasses());
    QCOMPARE(logger.messages(QtWarningMsg), QStringList{"Classes already created!"});
    // The logger was set before the classes were created, and the render collection has it too.
    QCOMPARE(window.RC().logger(), &logger);
    const QList<Zr3DLight*> lights = window.RC().lights().lights();
    QCOMPARE(lights.size(), 1);
    QCOMPARE(lights.first()->colour(), QVector3D(0.7f, 0.7f, 0.7f));
    QCOMPARE(lights.first()->attenuation(), QVector3D(1, 0, 0));
    QVERIFY(!window.showFrameStates());
    window.setShowFrameStates(true);
    QVERIFY(window.showFrameStates());
    QCOMPARE(ZrOpenGLWindow::className(), QStringLiteral("ZrOpenGLWindow"));
    QCOMPARE(window.surfaceType(), QSurface::OpenGLSurface);
}

void TestOpenGLWindow::frameStatesWithoutPainter()
{
    OverlayWindow window;
    // Makes sure that the case is the one meant: the collection has no painter yet.
    QVERIFY(!window.RC().painter);
    // Nothing is checked afterwards; the test passes when the call returns without using the null
    // painter.
    window.drawFrameStates();
}

#include "tst_openglwindow.moc"

} // namespace

// Creates the application object before any test runs, which a QWindow needs.
QTEST_MAIN(TestOpenGLWindow)
