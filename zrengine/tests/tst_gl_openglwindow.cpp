/*
 * Takes a ZrOpenGLWindow through its life in a real context: initialisation, frames, GL errors,
 * render items, resizing, a failed start and deletion from within a frame. Each test gets a new
 * window and an emptied logger, so message counts and frame counts belong to that test alone.
 * Tests reach into a frame by connecting to the window's render signals or by adding queue items,
 * and they resume the suspended loop only when they want frames. Pixels are read back during the
 * render signal.
 */
#include "testutilgl.h"
#include "zropenglwindow.h"

#include "recordinglogger.h"

#include <QOpenGLContext>
#include <QOpenGLDebugLogger>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

using namespace Zr;

using ErrorMaker = std::function<void(ZrRenderCollection*)>;

// A triangle that notes the context current when its hooks run.
class ContextNotingItem : public TriangleItem
{
public:
    using TriangleItem::TriangleItem;

    // Both stay null until their hook has run, so a hook that is never called also fails the
    // comparison with the window's context.
    QOpenGLContext* initializedIn = nullptr;
    QOpenGLContext* tornDownIn = nullptr;

protected:
    void initialize(ZrRenderCollection* rc) override
    {
        initializedIn = QOpenGLContext::currentContext();
        TriangleItem::initialize(rc);
    }
    void tearDown(ZrRenderCollection* rc) override
    {
        tornDownIn = QOpenGLContext::currentContext();
        TriangleItem::tearDown(rc);
    }
};

// Runs an action once, from its render.
class ActingItem : public ZrRenderQueueItem
{
public:
    explicit ActingItem(std::function<void()> onRender)
        : ZrRenderQueueItem(QStringLiteral("TestActing"))
        , m_onRender(std::move(onRender))
    {
    }

protected:
    // The item has no GL resources to build, so it only reports itself as initialised.
    void initialize(ZrRenderCollection*) override { m_initialized = true; }
    // Taken out first: the action may delete the item.
    void render(ZrRenderCollection*) override
    {
        // The exchange moves the callable into a temporary that lives to the end of the statement,
        // so the call doesn't depend on the member any more. The member is left empty, and a
        // second render does nothing.
        if (m_onRender)
            std::exchange(m_onRender, {})();
    }

private:
    std::function<void()> m_onRender;
};

class TestGLOpenGLWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void initialisationFacts();
    void suspendedWindowDrawsNoFrame();
    void framesAndTitle();
    void titleNumbersInShortestForm();
    void glErrorsLoggedOncePerFrame_data();
    void glErrorsLoggedOncePerFrame();
    void itemsAddedAndDrawnInNameOrder();
    void colouredTriangle();
    void resizeReachesProjection();
    void classesCreatedBeforeShowing();
    void brokenShaderFailsInitialisation();
    void hooksRunInTheWindowsContext_data();
    void hooksRunInTheWindowsContext();
    void deletedFromItsOwnFrame_data();
    void deletedFromItsOwnFrame();

private:
    void _runFrames(int count);
    QImage _grabInRender();

    // Declared before the window, so it is destroyed after it: the window holds a pointer to the
    // logger and may log until its end.
    RecordingLogger m_logger;
    std::unique_ptr<ZrOpenGLWindow> m_window;
};

void TestGLOpenGLWindow::init()
{
    // Emptied before the window is created, not after, because initialisationFacts() reads the
    // messages logged while the window starts.
    m_logger.clear();
    m_window = createTestWindow(&m_logger);
    QVERIFY2(m_window, qPrintable(m_logger.problems().join('\n')));
}

void TestGLOpenGLWindow::cleanup()
{
    // The pointer is already null after deletedFromItsOwnFrame(), which gives the window away; the
    // reset then does nothing.
    m_window.reset();
}

void TestGLOpenGLWindow::_runFrames(int count)
{
    // The count is a minimum: further frames may be drawn before the loop is suspended again.
    // Tests that need the exact number read frameCount instead of relying on the argument.
    QSignalSpy frames(m_window.get(), &ZrOpenGLWindow::evntAfterRender);
    m_window->setSuspendRender(false);
    m_window->requestUpdate();
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= count, kGenerousWaitMs);
    m_window->setSuspendRender(true);
}

// Read back inside the frame, before the swap leaves the back buffer undefined.
QImage TestGLOpenGLWindow::_grabInRender()
{
    QImage image;
    QMetaObject::Connection grab = connect(
            m_window.get(), &ZrOpenGLWindow::evntRender, this, [&](ZrRenderCollection* rc) {
                // The projection works in logical pixels but the framebuffer has device pixels, so
                // the ratio must be applied or only part of the frame would be read.
                const QSize size = m_window->size() * m_window->devicePixelRatio();
                QImage frame(size, QImage::Format_RGBA8888);
                rc->functions->glReadPixels(0, 0, size.width(), size.height(), GL_RGBA,
                                            GL_UNSIGNED_BYTE, frame.bits());
                image = frame.mirrored(false, true);
            });
    _runFrames(1);
    // The slot writes to a local of this function, so it must not stay connected for later frames.
    // If more than one frame was drawn, the image is that of the last.
    disconnect(grab);
    return image;
}

void TestGLOpenGLWindow::initialisationFacts()
{
    ZrRenderCollection& rc = m_window->RC();
    QVERIFY(rc.isInitialized());
    QCOMPARE(rc.version, GLVersion3_1);
    // Pins the enumerator's number as well as its name, so that a new value inserted before it is
    // noticed.
    QCOMPARE(int(rc.version), 11);
    // The expected warning names the vendor string of Mesa; on another driver this check would
    // fail.
    QVERIFY(m_logger.contains(QStringLiteral("Vendor: 'Mesa/X.org' is unknown!"), QtWarningMsg));
    QCOMPARE(rc.vendor, GLVendorUnknown);
    QCOMPARE(rc.totalGPUMemory(), 0);
    QCOMPARE(rc.availableGPUMemory(), 0);
    QCOMPARE(rc.maxUnifromVectors(), 0);
    QVERIFY(rc.maxElementsVertices > 0);
    QVERIFY(rc.maxElementsIndices > 0);
    QVERIFY(rc.debugLogger);
    // The logger exists without logging being started, so it doesn't emit messages as signals:
    // they stay in GL's log until somebody fetches them.
    QVERIFY(!rc.debugLogger->isLogging());
    QVERIFY(rc.context->format().testOption(QSurfaceFormat::DebugContext));
    QVERIFY(rc.context != QOpenGLContext::globalShareContext());
    // The sun, and only once.
    QCOMPARE(rc.lights().lights().size(), 1);
    QCOMPARE(rc.lights().lights().first()->name(), QStringLiteral("Sun"));
    QCOMPARE(rc.lights().lights().first()->position(), QVector3D(800, 1000, 800));
    // The list of problems can't be required to be empty, because the vendor warning checked above
    // is expected. Only failures worded with "Couldn't" are ruled out.
    QVERIFY(m_logger.problems().filter(QStringLiteral("Couldn't")).isEmpty());
}

void TestGLOpenGLWindow::suspendedWindowDrawsNoFrame()
{
    QSignalSpy frames(m_window.get(), &ZrOpenGLWindow::evntAfterRender);
    m_window->requestUpdate();
    // Nothing signals that a frame was not drawn, so a fixed wait gives an unwanted one the time
    // to appear.
    QTest::qWait(200);
    QCOMPARE(frames.count(), 0);
    QCOMPARE(m_window->RC().frameCount, quint64(0));
    QVERIFY(m_window->title().isEmpty());
}

void TestGLOpenGLWindow::framesAndTitle()
{
    QSignalSpy before(m_window.get(), &ZrOpenGLWindow::evntBeforeRender);
    QSignalSpy render(m_window.get(), &ZrOpenGLWindow::evntRender);
    QSignalSpy after(m_window.get(), &ZrOpenGLWindow::evntAfterRender);
    _runFrames(5);
    // Let a frame already requested come and find the loop suspended.
    QTest::qWait(50);
    // Read only after the loop has settled. All three signals must have come exactly once for each
    // counted frame, however many frames beyond the five were drawn.
    const quint64 frames = m_window->RC().frameCount;
    QCOMPARE(quint64(after.count()), frames);
    QCOMPARE(before.count(), after.count());
    QCOMPARE(render.count(), after.count());
    // The signal must carry the address of the window's own collection, not that of another one.
    QCOMPARE(render.first().first().value<ZrRenderCollection*>(), &m_window->RC());
    static const QRegularExpression title(
            QStringLiteral("^FPS: \\d+ - \\(X:0 Y:0 Z:0\\) - \\(0 0 0\\) - \\(0 0 1\\) Loading: 0 "
                           "Loaded: 0 Error: 0 Timeline: (\\d+) - (\\d+)$"));
    const QRegularExpressionMatch match = title.match(m_window->title());
    QVERIFY2(match.hasMatch(), qPrintable(m_window->title()));
    // The bound is 2^62 - 2, so the first timeline number must be at least 2^62 - 1. A failed
    // conversion gives 0 and fails too.
    QVERIFY(match.captured(1).toLongLong() > 4611686018427387903LL - 1);
    QVERIFY(m_logger.messages(QtCriticalMsg).isEmpty());
}

void TestGLOpenGLWindow::titleNumbersInShortestForm()
{
    Zr3DCamera& camera = m_window->RC().camera();
    // 0.1f widened to double is about 0.10000000149, and 33.3f about 33.29999924. The title must
    // show neither tail, print 0 without decimals and switch to an exponent for 1e-7.
    camera.setPosition(0.1f, -2.5f, 1e-7f);
    camera.setRotation(33.3f, 0.0f, 359.5f);
    _runFrames(1);
    QVERIFY2(m_window->title().contains(
                     QStringLiteral(" - (X:0.1 Y:-2.5 Z:1e-07) - (33.3 0 359.5) - (")),
             qPrintable(m_window->title()));
}

void TestGLOpenGLWindow::glErrorsLoggedOncePerFrame_data()
{
    QTest::addColumn<ErrorMaker>("makeErrors");
    QTest::addColumn<QString>("expectedLine");
    QTest::addColumn<QStringList>("expectedDebugLines");

    // Mesa keeps one error flag: the first error of a frame is the one read.
    QTest::newRow("enum, then value")
            << ErrorMaker([](ZrRenderCollection* rc) {
                   // The first call raises INVALID_ENUM and the second INVALID_VALUE. The flag
                   // gives up only the first, while the debug log holds both, so the row expects
                   // one summary line and two debug lines.
                   rc->functions->glEnable(0x1234);
                   rc->functions->glLineWidth(-1.0f);
               })
            << QStringLiteral("There are OpenGL errors: 'INVALID_ENUM'!")
            << QStringList{QStringLiteral("GL_KHR_debug: 'GL_INVALID_ENUM in glEnable(0x1234)'"),
                           QStringLiteral("GL_KHR_debug: 'GL_INVALID_VALUE in glLineWidth'")};
    // The empty list of debug lines doesn't mean that none is expected: the test still wants at
    // least one, whatever its wording.
    QTest::newRow("operation") << ErrorMaker([](ZrRenderCollection* rc) {
        rc->functions->glDrawArrays(GL_TRIANGLES, 0, 3);
    }) << QStringLiteral("There are OpenGL errors: 'INVALID_OPERATION'!")
                               << QStringList();
    // A stack overflow (1283) has no name of its own.
    QTest::newRow("stack overflow") << ErrorMaker([](ZrRenderCollection* rc) {
        // The default group takes one place on the stack. With a limit of 64, 63 pushes succeed
        // and the 64th overflows; the 63 pops then bring the stack back to where it was.
        GLint depth = 0;
        rc->functions->glGetIntegerv(GL_MAX_DEBUG_GROUP_STACK_DEPTH, &depth);
        for (GLint i = 0; i < depth; ++i)
            rc->extraFunctions->glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 1, -1, "test");
        for (GLint i = 1; i < depth; ++i)
            rc->extraFunctions->glPopDebugGroup();
    }) << QStringLiteral("There are OpenGL errors: 'UNKNOWN'!")
                                    << QStringList();
}

void TestGLOpenGLWindow::glErrorsLoggedOncePerFrame()
{
    QFETCH(ErrorMaker, makeErrors);
    QFETCH(QString, expectedLine);
    QFETCH(QStringList, expectedDebugLines);

    // Errors are made in the first frame only. As at least three frames are drawn, a count of one
    // shows that the error is neither reported again nor left over for the next frame.
    bool raised = false;
    connect(m_window.get(), &ZrOpenGLWindow::evntRender, this, [&](ZrRenderCollection* rc) {
        if (!raised)
            makeErrors(rc);
        raised = true;
    });
    _runFrames(3);
    QCOMPARE(m_logger.count(expectedLine), 1);
    QVERIFY(m_logger.contains(expectedLine, QtCriticalMsg));
    const QStringList debugLines =
            m_logger.messages(QtCriticalMsg).filter(QRegularExpression("^GL_KHR_debug: '.+'$"));
    QVERIFY(!debugLines.isEmpty());
    for (const QString& line : expectedDebugLines)
        QVERIFY2(debugLines.contains(line), qPrintable(debugLines.join('\n')));
    // Debug lines plus the one summary line must account for all critical messages, so any other
    // critical message fails the test.
    QCOMPARE(m_logger.messages(QtCriticalMsg).size(), debugLines.size() + 1);
}

void TestGLOpenGLWindow::itemsAddedAndDrawnInNameOrder()
{
    // Added in reverse order of name, so that the sorted keys below can't come from the order of
    // adding.
    TriangleItem zeta(QStringLiteral("TestZeta"));
    TriangleItem alpha(QStringLiteral("TestAlpha"));
    // The result is 1 for an item added and 0 for one that is already in the queue;
    // brokenShaderFailsInitialisation() gets -1 from a window that never started.
    QCOMPARE(m_window->addRenderItem(&zeta), 1);
    // The item is initialised on being added, before any frame is drawn.
    QVERIFY(zeta.isInitialized());
    QCOMPARE(m_window->addRenderItem(&alpha), 1);
    QCOMPARE(m_window->addRenderItem(&alpha), 0);
    QCOMPARE(m_window->renderQueue().items().keys(),
             (QStringList{QStringLiteral("TestAlpha"), QStringLiteral("TestZeta")}));
    _runFrames(2);
    QVERIFY(m_logger.problems().filter(QStringLiteral("OpenGL errors")).isEmpty());
    m_window->removeRenderItem(&alpha);
    m_window->removeRenderItem(&zeta);
    QVERIFY(m_window->renderQueue().items().isEmpty());
}

void TestGLOpenGLWindow::colouredTriangle()
{
    TriangleItem triangle(QStringLiteral("TestTriangle"));
    QCOMPARE(m_window->addRenderItem(&triangle), 1);
    const QImage frame = _grabInRender();
    // Removed before the first check: a failing check returns at once, and the queue would be left
    // with a pointer to a dead local.
    m_window->removeRenderItem(&triangle);
    // Saved ahead of the checks, so a failing run leaves the picture behind as well.
    frame.save(QStringLiteral("triangle.png"));

    const int w = frame.width();
    const int h = frame.height();
    QCOMPARE(frame.pixelColor(1, 1), QColor(Qt::black));
    QCOMPARE(frame.pixelColor(w - 2, 1), QColor(Qt::black));
    // Each point lies near one corner of the triangle, where that corner's colour outweighs the
    // other two. In a frame of 64 by 64 they are (16, 48), (48, 48) and (32, 16). Only the order
    // of the channels is compared, as the colours are blended across the surface.
    const QColor bottomLeft = frame.pixelColor(w / 4, h * 3 / 4);
    const QColor bottomRight = frame.pixelColor(w * 3 / 4, h * 3 / 4);
    const QColor top = frame.pixelColor(w / 2, h / 4);
    QVERIFY2(bottomLeft.red() > bottomLeft.green() && bottomLeft.red() > bottomLeft.blue(),
             qPrintable(bottomLeft.name()));
    QVERIFY2(bottomRight.green() > bottomRight.red() && bottomRight.green() > bottomRight.blue(),
             qPrintable(bottomRight.name()));
    QVERIFY2(top.blue() > top.red() && top.blue() > top.green(), qPrintable(top.name()));
}

void TestGLOpenGLWindow::resizeReachesProjection()
{
    QSignalSpy resized(m_window.get(), &ZrOpenGLWindow::evntResizeGL);
    m_window->resize(80, 48);
    QTRY_VERIFY_WITH_TIMEOUT(!resized.isEmpty(), kGenerousWaitMs);
    // The last resize is the one compared, since the window system may deliver more than one.
    QCOMPARE(resized.last(), (QList<QVariant>{80, 48}));
    QCOMPARE(m_window->RC().projection().displayWidth(), 80);
    QCOMPARE(m_window->RC().projection().displayHeight(), 48);
}

void TestGLOpenGLWindow::classesCreatedBeforeShowing()
{
    RecordingLogger logger;
    ZrOpenGLWindow window;
    window.setLogger(&logger);
    // Called by hand before the window is shown. Initialisation then finds the classes in place,
    // which the single message below records, and the sun must not be added a second time.
    QVERIFY(window.createMainClasses());
    // The format and the shader sources have to be set before show(), because the context and the
    // programs are made from them when the window initialises.
    window.setFormat(m_window->format());
    window.RC().shaders().setVertexShader(testShaderSource(QStringLiteral("core.vert")));
    window.RC().shaders().setFragmentShader(testShaderSource(QStringLiteral("core.frag")));
    window.resize(32, 32);
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(window.isInitialized(), kGenerousWaitMs);
    QCOMPARE(logger.count(QStringLiteral("Classes already created!")), 1);
    QCOMPARE(window.RC().lights().lights().size(), 1);
}

void TestGLOpenGLWindow::brokenShaderFailsInitialisation()
{
    RecordingLogger logger;
    ZrOpenGLWindow window;
    window.setLogger(&logger);
    window.setFormat(m_window->format());
    window.RC().shaders().setVertexShader(testShaderSource(QStringLiteral("core.vert")));
    window.RC().shaders().setFragmentShader(testShaderSource(QStringLiteral("broken.frag")));
    QSignalSpy resized(&window, &ZrOpenGLWindow::evntResizeGL);
    QSignalSpy frames(&window, &ZrOpenGLWindow::evntAfterRender);
    window.resize(32, 32);
    // The loop is running on purpose: with it suspended, the lack of frames at the end would prove
    // nothing about the failed start.
    window.setSuspendRender(false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, kGenerousWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(!window.lastErrorStr().isEmpty(), kGenerousWaitMs);
    // Must be read before addRenderItem(), which replaces the error text with its own.
    QCOMPARE(window.lastErrorStr(), QStringLiteral("Couldn't renew shaders programs!"));
    QVERIFY(!window.isInitialized());
    TriangleItem item;
    QCOMPARE(window.addRenderItem(&item), -1);
    QCOMPARE(window.lastErrorStr(), QStringLiteral("Windows is not initialized yet!"));
    QVERIFY(!item.isInitialized());
    // A failed window has to swallow this resize as it did the first one. The resize spy has been
    // listening since before show(), so the check covers both.
    window.resize(40, 40);
    QTest::qWait(100);
    QVERIFY(resized.isEmpty());
    QVERIFY(frames.isEmpty());
}

void TestGLOpenGLWindow::hooksRunInTheWindowsContext_data()
{
    QTest::addColumn<bool>("otherCurrent");
    QTest::newRow("another window's context current") << true;
    QTest::newRow("no context current") << false;
}

void TestGLOpenGLWindow::hooksRunInTheWindowsContext()
{
    QFETCH(bool, otherCurrent);
    RecordingLogger otherLog;
    std::unique_ptr<ZrOpenGLWindow> other = createTestWindow(&otherLog);
    QVERIFY2(other, qPrintable(otherLog.problems().join('\n')));
    QOpenGLContext* mine = m_window->RC().context;
    // A precondition of the test: if both windows shared one context, the hooks couldn't be seen
    // running in the wrong one.
    QVERIFY(mine != other->RC().context);
    const auto leaveCurrent = [&] {
        if (otherCurrent)
            other->RC().context->makeCurrent(other.get());
        else
            mine->doneCurrent();
    };

    ContextNotingItem item(QStringLiteral("TestContext"));
    leaveCurrent();
    QCOMPARE(m_window->addRenderItem(&item), 1);
    QCOMPARE(item.initializedIn, mine);
    QVERIFY(item.isInitialized());
    // Needed a second time, because adding the item may have left the window's own context
    // current, and tearDown() would then find it there without the window doing anything.
    leaveCurrent();
    m_window->removeRenderItem(&item);
    QCOMPARE(item.tornDownIn, mine);
}

void TestGLOpenGLWindow::deletedFromItsOwnFrame_data()
{
    QTest::addColumn<QString>("by");
    QTest::newRow("an item's render") << QStringLiteral("render");
    QTest::newRow("a slot before the items") << QStringLiteral("evntBeforeRender");
    QTest::newRow("a slot after the items") << QStringLiteral("evntRender");
    QTest::newRow("a slot on the title") << QStringLiteral("windowTitleChanged");
    QTest::newRow("a slot after the frame") << QStringLiteral("evntAfterRender");
}

// The frame goes no further, and no next frame is asked for.
void TestGLOpenGLWindow::deletedFromItsOwnFrame()
{
    QFETCH(QString, by);
    // Ownership passes to the close action below. If the member kept the pointer, cleanup() would
    // delete the window a second time.
    ZrOpenGLWindow* window = m_window.release();
    // Turns null when the window is destroyed, which is how the test learns of the deletion
    // without touching the raw pointer.
    const QPointer<ZrOpenGLWindow> alive(window);
    const auto close = [window] { delete window; };
    // Built for every row but added to the queue only in the "render" row. It lives on the stack
    // and so outlives the window, which is deleted during the wait at the end.
    ActingItem item(close);
    if (by == QLatin1String("render"))
        QCOMPARE(window->addRenderItem(&item), 1);
    else if (by == QLatin1String("evntBeforeRender"))
        connect(window, &ZrOpenGLWindow::evntBeforeRender, this, close);
    else if (by == QLatin1String("evntRender"))
        connect(window, &ZrOpenGLWindow::evntRender, this, close);
    else if (by == QLatin1String("windowTitleChanged"))
        connect(window, &QWindow::windowTitleChanged, this, close);
    else
        connect(window, &ZrOpenGLWindow::evntAfterRender, this, close);
    window->setSuspendRender(false);
    window->requestUpdate();
    QTRY_VERIFY_WITH_TIMEOUT(!alive, kGenerousWaitMs);
}

#include "tst_gl_openglwindow.moc"

} // namespace

QTEST_MAIN(TestGLOpenGLWindow)
