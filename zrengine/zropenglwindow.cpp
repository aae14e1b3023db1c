/*
 * A window that draws a render queue frame by frame through its own render collection and context,
 * in place of the painting of QOpenGLWindow. The configuration sets the surface format and size
 * first; initializeGL() then prepares the collection, the shaders and the GL state. Until that
 * succeeds, render items are refused and frames are skipped. Each finished frame requests the
 * next, so drawing keeps itself going while the window is exposed and not suspended. Signals
 * before, during and after a frame let other code draw, and any of them may delete the window,
 * hence the guards.
 */
#include "zropenglwindow.h"

#include "zrconfigiface.h"
#include "zrfileloader.h"
#include "zrglextensions.h"
#include "zrtimeline.h"

#include <QExposeEvent>
#include <QLocale>
#include <QMetaObject>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLDebugLogger>
#include <QOpenGLFunctions>
#include <QOpenGLPaintDevice>
#include <QPainter>
#include <QPointer>
#include <QStringList>

#include <charconv>

namespace Zr {

namespace {

constexpr GLbitfield kClearMask = 0x4500;

// The shortest text that reads back as the same float; Qt's shortest form works
// on doubles and would show a float's widening digits.
QString shortestText(float value)
{
    // to_chars() writes no terminating zero, so the length comes from result.ptr. 0.1f reads
    // '0.1', where the same value widened to a double would read 0.10000000149011612. The shortest
    // form of a float fits the 32 characters with room to spare.
    char buffer[32];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

QString glErrorName(GLenum code)
{
    switch (code) {
    case 1280:
        return QStringLiteral("INVALID_ENUM");
    case 1281:
        return QStringLiteral("INVALID_VALUE");
    case 1282:
        return QStringLiteral("INVALID_OPERATION");
    case 1285:
        return QStringLiteral("OUT_OF_MEMORY");
    case 1286:
        return QStringLiteral("INVALID_FRAMEBUFFER_OPERATION");
    // A code outside the list is logged without its number.
    default:
        return QStringLiteral("UNKNOWN");
    }
}

// Two integers written as a list; a range or any other count is not a pair.
bool readIntPair(ZrConfigIface* config, const QString& key, const QString& defValue, int& first,
                 int& second)
{
    bool isRange = false;
    const QList<QVariant> values = config->getValueRange(key, isRange, QMetaType::Int, defValue);
    // On failure first and second are left untouched, so the caller's presets stand. The text
    // '3,1' passes with 3 and 1, while '3' or '3,1,0' does not.
    if (isRange || values.size() != 2)
        return false;
    first = values.at(0).toInt();
    second = values.at(1).toInt();
    return true;
}

} // namespace

ZrOpenGLWindow::ZrOpenGLWindow(QOpenGLWindow::UpdateBehavior updateBehavior,
                               QSurface::SurfaceType surfaceType, const QString& name,
                               QWindow* parent)
    : QOpenGLWindow(updateBehavior, parent)
    , ZrObject(name)
{
    setSurfaceType(surfaceType);
}

ZrOpenGLWindow::~ZrOpenGLWindow()
{
    _release();
}

bool ZrOpenGLWindow::readFromConfig(ZrConfigIface* config)
{
    if (!config) {
        _setLastError(QStringLiteral("Config pointer is NULL!"), ZR_SOURCE_POS);
        return false;
    }
    // Starts from the window's present format, so whatever is not set below is kept.
    QSurfaceFormat surfaceFormat = format();
    surfaceFormat.setRenderableType(ZrGLExtensions::renderableTypeFromName(
            config->getStrValue(QStringLiteral("GL.Format.RenderableType"),
                                QStringLiteral("OpenGL"))));
    surfaceFormat.setProfile(ZrGLExtensions::openGLContextProfileFromName(
            config->getStrValue(QStringLiteral("GL.Format.Profile"),
                                QStringLiteral("CoreProfile"))));
    int major = 0;
    int minor = 0;
    if (readIntPair(config, QStringLiteral("GL.Format.Version"), QStringLiteral("3,1"),
                                major, minor))
        surfaceFormat.setVersion(major, minor);
    // For samples and buffer sizes, -1 is the value QSurfaceFormat itself uses for unset, which
    // leaves the choice to the platform.
    surfaceFormat.setSamples(config->getIntValue(QStringLiteral("GL.Format.Samples"), -1));
    surfaceFormat.setStencilBufferSize(
            config->getIntValue(QStringLiteral("GL.Format.StencilBufferSize"), -1));
    surfaceFormat.setStereo(config->getBoolValue(QStringLiteral("GL.Format.Stereo"), false));
    surfaceFormat.setSwapBehavior(ZrGLExtensions::swapBehaviorFromName(
            config->getStrValue(QStringLiteral("GL.Format.SwapBehavior"),
                                QStringLiteral("DefaultSwapBehavior"))));
    surfaceFormat.setSwapInterval(config->getIntValue(QStringLiteral("GL.Format.SwapInterval"), 1));
    surfaceFormat.setDepthBufferSize(config->getIntValue(QStringLiteral("GL.DepthBufferSize"), -1));
    surfaceFormat.setRedBufferSize(config->getIntValue(QStringLiteral("GL.RedBufferSize"), -1));
    surfaceFormat.setGreenBufferSize(config->getIntValue(QStringLiteral("GL.GreenBufferSize"), -1));
    surfaceFormat.setBlueBufferSize(config->getIntValue(QStringLiteral("GL.BlueBufferSize"), -1));
    // Drivers may report little or nothing to the debug logger, which _checkGLError() reads,
    // unless the context is a debug one.
    surfaceFormat.setOption(QSurfaceFormat::DebugContext);
    // Qt applies a format only when the platform window is created, so this method has to run
    // before the window is first shown.
    setFormat(surfaceFormat);

    int width = 800;
    int height = 600;
    if (!readIntPair(config, QStringLiteral("GL.Window.Size"),
                                 QStringLiteral("800,600"), width, height)) {
        width = 800;
        height = 600;
    }
    resize(width, height);
    _logFormat();
    return true;
}

bool ZrOpenGLWindow::createMainClasses()
{
    return _createClasses();
}

// Three results: 1 when the queue took the item, 0 when it refused it, -1 when the window is not
// initialized or its context cannot be made current. Compare with 1, since -1 also counts as true.
int ZrOpenGLWindow::addRenderItem(ZrRenderQueueItem* item)
{
    if (!m_initialized) {
        _setLastError(QStringLiteral("Windows is not initialized yet!"), ZR_SOURCE_POS);
        return -1;
    }
    if (!_makeCurrent())
        return -1;
    return m_renderQueue.add(item, &m_renderCollection) ? 1 : 0;
}

void ZrOpenGLWindow::removeRenderItem(ZrRenderQueueItem* item)
{
    if (!m_initialized) {
        _setLastError(QStringLiteral("Windows is not initialized yet!"), ZR_SOURCE_POS);
        return;
    }
    if (!_makeCurrent())
        return;
    m_renderQueue.remove(item, &m_renderCollection);
}

// An item's hooks make GL objects: they belong in this window's context,
// whichever context the caller left current.
bool ZrOpenGLWindow::_makeCurrent()
{
    // A context that is still null counts as a failure, like one that refuses to become current.
    if (m_renderCollection.context && m_renderCollection.context->makeCurrent(this))
        return true;
    _setLastError(QStringLiteral("Couldn't make the OpenGL context of window: '%1' current!")
                          .arg(name()),
                  ZR_SOURCE_POS);
    return false;
}

void ZrOpenGLWindow::setSuspendRender(bool suspend)
{
    QMutexLocker locker(&m_suspendLock);
    // Only one earlier state is remembered, so calls do not nest. Starting from false, two calls
    // with true leave the previous state true as well, and resetSuspendRender() then keeps the
    // window suspended.
    m_previousSuspendState = m_renderSuspended;
    m_renderSuspended = suspend;
}

void ZrOpenGLWindow::resetSuspendRender()
{
    QMutexLocker locker(&m_suspendLock);
    m_renderSuspended = m_previousSuspendState;
}

bool ZrOpenGLWindow::suspendRenderState()
{
    QMutexLocker locker(&m_suspendLock);
    return m_renderSuspended;
}

void ZrOpenGLWindow::initializeGL()
{
    if (m_initialized) {
        _writeLog(QStringLiteral("OpenGL window is already initialized!"), QtWarningMsg,
                  ZR_SOURCE_POS);
        return;
    }
    // After an error m_initialized stays false: paintGL() draws nothing, and a later call tries
    // the setup again.
    if (const ZrError error = _initializeRendering(); error.isError())
        _setLastError(error.message(), ZR_SOURCE_POS);
}

ZrError ZrOpenGLWindow::_initializeRendering()
{
    if (!_createClasses())
        return ZrError(QStringLiteral("Couldn't create main classes!"));
    if (!m_renderCollection._initialize(this))
        return ZrError(m_renderCollection.lastErrorStr());
    _writeLog(QStringLiteral("Render collection is initialized"), QtDebugMsg, ZR_SOURCE_POS);
    // Has to follow the collection's own initialization. The functions pointer below is likewise
    // read only after that step.
    if (!m_renderCollection.shaders().renewShaders())
        return ZrError(QStringLiteral("Couldn't renew shaders programs!"));
    _writeLog(QStringLiteral("Shader programs are renewed"), QtDebugMsg, ZR_SOURCE_POS);
    QOpenGLFunctions* functions = m_renderCollection.functions;
    functions->glClearDepthf(1.0f);
    functions->glEnable(GL_DEPTH_TEST);
    // Lets fragments pass whose depth equals the stored one. At the far plane that is 1.0, the
    // cleared value, which GL_LESS would reject.
    functions->glDepthFunc(GL_LEQUAL);
    m_renderCollection.enableCulling();
    _writeLog(QStringLiteral("Window is initialized"), QtDebugMsg, ZR_SOURCE_POS);
    // The method is looked up by its text name, so it must stay known to Qt's meta-object system,
    // and a rename would fail at run time, not when compiling. It merely schedules an update, so
    // the frame comes after m_initialized is set.
    QMetaObject::invokeMethod(this, "_renderLater");
    m_initialized = true;
    return ZrError();
}

void ZrOpenGLWindow::resizeGL(int width, int height)
{
    // The projection is connected directly, so it has the new size before this method returns.
    if (m_initialized)
        emit evntResizeGL(width, height);
}

void ZrOpenGLWindow::paintGL()
{
    // A frame skipped here requests no next one. Drawing then rests until another update request
    // or expose event arrives.
    if (!isExposed() || suspendRenderState() || !m_initialized)
        return;
    ZrRenderCollection& rc = m_renderCollection;
    if (!rc.context->makeCurrent(this))
        return;
    rc.paintDevice->setSize(size());
    rc.updateFrame();
    // The items' hooks and the slots on the frame's signals may delete the
    // window.
    const QPointer<ZrOpenGLWindow> alive(this);
    drawScene();
    if (!alive)
        return;
    // Reads the errors while the context is still needed for the swap, so they belong to the frame
    // just drawn.
    _checkGLError();
    rc.context->swapBuffers(this);
    // Changing the title emits a Qt signal whose slots may delete the window too, so alive is
    // tested again afterwards.
    setTitle(_frameTitle());
    if (alive)
        emit evntAfterRender(&rc);
    if (alive)
        _renderLater();
}

void ZrOpenGLWindow::drawScene()
{
    ZrRenderCollection& rc = m_renderCollection;
    rc.setViewport(devicePixelRatio());
    // Set again for each frame, as hooks, slots or a QPainter may have changed the state during
    // the last one.
    rc.functions->glEnable(GL_DEPTH_TEST);
    rc.functions->glClear(kClearMask);
    rc.enableCulling();
    // The shaders are bound from here to releaseShaders() at the end; the matrices, fog and lights
    // are loaded, and the slots and items run, between the two.
    rc.bindShaders();
    rc.loadViewMatrices();
    rc.updateFrustum();
    rc.loadFogParameters();
    rc.loadLightsParamteres();
    const QPointer<ZrOpenGLWindow> alive(this);
    // Slots draw before the queued items here and after them on evntRender. The guard is tested
    // after each step, because rc is a part of the window and goes with it.
    emit evntBeforeRender(&rc);
    if (alive)
        m_renderQueue.renderItems(&rc);
    if (alive)
        emit evntRender(&rc);
    if (alive)
        rc.releaseShaders();
}

bool ZrOpenGLWindow::event(QEvent* e)
{
    // The request made by _renderLater() comes back as this event, which closes the drawing loop.
    // Other events, such as resize and expose, still reach their handlers through
    // QWindow::event().
    if (e->type() == QEvent::UpdateRequest) {
        paintGL();
        return true;
    }
    // Past the painting of the OpenGL window base: frames are drawn here alone.
    return QWindow::event(e);
}

void ZrOpenGLWindow::exposeEvent(QExposeEvent*)
{
    // Paints at once instead of waiting for an update request. The event also comes when the
    // window gets hidden, and then there is nothing to draw.
    if (isExposed())
        paintGL();
}

void ZrOpenGLWindow::tearDownGL()
{
    _releaseClasses();
    _clear();
}

void ZrOpenGLWindow::drawFrameStates()
{
    const ZrRenderCollection& rc = m_renderCollection;
    QPainter* painter = rc.painter;
    // No painter means no overlay, and that is not treated as an error.
    if (!painter)
        return;
    painter->setOpacity(0.5);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(QRect(0, 0, 2000, 2000), QBrush(Qt::black, Qt::SolidPattern));
    // The half opacity is for the dark background alone; the text is drawn at full strength.
    painter->setOpacity(1.0);
    QPen pen = painter->pen();
    pen.setStyle(Qt::DotLine);
    pen.setColor(QColor(255, 255, 255, 255));
    painter->setPen(pen);
    QFont font = painter->font();
    font.setPixelSize(16);
    painter->setFont(font);
    // The cast cuts the fraction off, so 59.9 shows as 59. The three texts start 15 pixels apart
    // at 5, 20 and 35; their boxes overlap, but each text sits at the top of its own.
    painter->drawText(QRect(5, 5, 100, 40), 0,
                      QStringLiteral("%1 FPS").arg(static_cast<qint64>(rc.fps)));
    painter->drawText(QRect(5, 20, 100, 40), 0,
                      QStringLiteral("%1 ms").arg(QString::number(
                              rc.frameTimeMs, 'g', QLocale::FloatingPointShortest)));
    painter->drawText(QRect(5, 35, 100, 40), 0, QStringLiteral("Frame: %1").arg(rc.frameCount));
}

void ZrOpenGLWindow::_renderLater()
{
    // Returns at once and the frame is drawn from the event loop, so paintGL() can end with this
    // call without recursion. Qt merges requests made before the event is delivered.
    requestUpdate();
}

bool ZrOpenGLWindow::_createClasses()
{
    // createMainClasses() may have done the work before initializeGL() comes here. The repeat
    // counts as success, and the connection and the light are not added twice.
    if (m_classesCreated) {
        _writeLog(QStringLiteral("Classes already created!"), QtWarningMsg, ZR_SOURCE_POS);
        return true;
    }
    if (const ZrError error = _connectClasses(); error.isError()) {
        _setLastError(error.message(), ZR_SOURCE_POS);
        return false;
    }
    m_classesCreated = true;
    return true;
}

ZrError ZrOpenGLWindow::_connectClasses()
{
    m_renderCollection.setLogger(logger());
    if (!connect(this, &ZrOpenGLWindow::evntResizeGL, &m_renderCollection.projection(),
                 &Zr3DProjection::_onResizeDisplay, Qt::DirectConnection))
        return ZrError(QStringLiteral("Couldn't connect the projection to the window size!"));
    _writeLog(QStringLiteral("Render collection is created"), QtDebugMsg, ZR_SOURCE_POS);
    // Gives the scene a first light before any caller adds one. If it cannot be added, the whole
    // setup fails.
    if (!m_renderCollection.lights().addLight(QVector3D(800.0f, 1000.0f, 800.0f),
                                              QVector3D(0.7f, 0.7f, 0.7f),
                                              QStringLiteral("Sun")))
        return ZrError(QStringLiteral("Couldn't add the sun light!"));
    return ZrError();
}

QString ZrOpenGLWindow::_checkGLError()
{
    QStringList names;
    QOpenGLFunctions* functions = m_renderCollection.functions;
    // glGetError() hands out one recorded error per call and clears it, so it is asked until none
    // is left. Pending 1280 and 1282 become 'INVALID_ENUM,INVALID_OPERATION' in one log line, in
    // the order GL returns them.
    for (GLenum code = functions->glGetError(); code != GL_NO_ERROR;
         code = functions->glGetError())
        names.append(glErrorName(code));
    QString errors = names.join(QLatin1Char(','));
    if (!errors.isEmpty())
        _writeLog(QStringLiteral("There are OpenGL errors: '%1'!").arg(errors), QtCriticalMsg,
                  ZR_SOURCE_POS);
    if (QOpenGLDebugLogger* debugLogger = m_renderCollection.debugLogger) {
        // Reading the messages also empties the logger, so the next frame does not log them again.
        // They are logged but are not part of the returned text.
        const QList<QOpenGLDebugMessage> messages = debugLogger->loggedMessages();
        for (const QOpenGLDebugMessage& message : messages)
            _writeLog(QStringLiteral("GL_KHR_debug: '%1'").arg(message.message()), QtCriticalMsg,
                      ZR_SOURCE_POS);
    }
    return errors;
}

QString ZrOpenGLWindow::_frameTitle()
{
    ZrRenderCollection& rc = m_renderCollection;
    Zr3DCamera& camera = rc.camera();
    const QVector3D& target = camera.targetPosition();
    const ZrTimeline* timeline = ZrTimeline::globalInstance();
    ZrFileLoader* loader = ZrFileLoader::globalInstance();
    // All values go into one arg() call: the places are filled in a single pass and '%10' is read
    // as place ten. The order of the values must follow the numbers in the text.
    return QStringLiteral("FPS: %1 - (X:%2 Y:%3 Z:%4) - (%5 %6 %7) - (%8 %9 %10) Loading: %11 "
                          "Loaded: %12 Error: %13 Timeline: %14 - %15")
            .arg(QString::number(static_cast<qint64>(rc.fps)),
                 shortestText(camera.positionX()),
                 shortestText(camera.positionY()),
                 shortestText(camera.positionZ()),
                 shortestText(camera.rotationX()),
                 shortestText(camera.rotationY()),
                 shortestText(camera.rotationZ()), shortestText(target.x()),
                 shortestText(target.y()), shortestText(target.z()),
                 QString::number(loader->loadingCount()), QString::number(loader->loadedCount()),
                 QString::number(loader->errorCount()), QString::number(timeline->exactTime()),
                 QString::number(timeline->time()));
}

void ZrOpenGLWindow::_logFormat()
{
    const QSurfaceFormat f = format();
    const QList<QString> lines = {
            QStringLiteral("Format renderable type: '%1'")
                    .arg(ZrGLExtensions::renderableTypeToName(f.renderableType())),
            QStringLiteral("Format renderable version: %1.%2")
                    .arg(f.majorVersion())
                    .arg(f.minorVersion()),
            QStringLiteral("Format OpenGL context profile: '%1'")
                    .arg(ZrGLExtensions::openGLContextProfileToName(f.profile())),
            QStringLiteral("Format sample for multisampling: %1").arg(f.samples()),
            QStringLiteral("Format stencil buffer size: %1").arg(f.stencilBufferSize()),
            QStringLiteral("Format stereo buffering: %1").arg(f.stereo() ? 1 : 0),
            QStringLiteral("Format swap behavior: '%1'")
                    .arg(ZrGLExtensions::swapBehaviorToName(f.swapBehavior())),
            QStringLiteral("Format swap interval: '%1'").arg(f.swapInterval()),
            QStringLiteral("Format depth buffer size: '%1'").arg(f.depthBufferSize()),
            QStringLiteral("Format red buffer size: '%1'").arg(f.redBufferSize()),
            QStringLiteral("Format green buffer size: '%1'").arg(f.greenBufferSize()),
            QStringLiteral("Format blue buffer size: '%1'").arg(f.blueBufferSize()),
            QStringLiteral("Window size: %1x%2").arg(width()).arg(height()),
    };
    for (const QString& line : lines)
        _writeLog(line, QtDebugMsg, ZR_SOURCE_POS);
}

void ZrOpenGLWindow::_clear()
{
    m_initialized = false;
    QMutexLocker locker(&m_suspendLock);
    // Both states become true, so resetSuspendRender() cannot wake the window. To draw again it
    // needs setSuspendRender(false) as well as a new initialization.
    m_renderSuspended = true;
    m_previousSuspendState = true;
}

void ZrOpenGLWindow::_releaseClasses()
{
    // Undoes the connection from _connectClasses(). Without this a second setup would connect the
    // projection again, and it would handle each resize twice.
    disconnect(this, &ZrOpenGLWindow::evntResizeGL, &m_renderCollection.projection(),
               &Zr3DProjection::_onResizeDisplay);
    m_classesCreated = false;
}

void ZrOpenGLWindow::_release()
{
    // Reached from the destructor, where the derived part is already gone: an override of
    // tearDownGL() in a derived class would not run here.
    tearDownGL();
}

} // namespace Zr
