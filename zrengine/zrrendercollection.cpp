/*
 * Owns an OpenGL context with its functions, paint device and debug logger, and passes the scene's
 * projection, camera, fog and lights to the shaders. _initialize opens the context on a surface,
 * reads the driver's facts and starts the timers; until then functions is null, so the culling and
 * viewport calls must come later, with the context current. updateFrame keeps the frame
 * statistics. _release deletes what was opened and ends in _clear, which restores the state from
 * before _initialize.
 */
#include "zrrendercollection.h"

#include <QOpenGLContext>
#include <QOpenGLDebugLogger>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions>
#include <QOpenGLPaintDevice>
#include <QSurface>

#include <limits>
#include <new>

namespace Zr {

namespace {

constexpr GLenum kMaxElementsVertices = 0x80E8;
constexpr GLenum kMaxElementsIndices = 0x80E9;
// The driver answers these two in kilobytes; _nvidiaBytes turns them into bytes.
constexpr GLenum kNvxTotalMemory = 0x9048;
constexpr GLenum kNvxAvailableMemory = 0x9049;
constexpr GLenum kMaxVertexUniformVectors = 0x8DFB;

} // namespace

ZrRenderCollection::ZrRenderCollection(const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
{
    _clear();
}

ZrRenderCollection::~ZrRenderCollection()
{
    _release();
}

// 0 unless the driver is NVIDIA's; also 0 before _initialize, while the vendor is still unknown.
GLint ZrRenderCollection::totalGPUMemory()
{
    return _nvidiaBytes(kNvxTotalMemory);
}

GLint ZrRenderCollection::availableGPUMemory()
{
    return _nvidiaBytes(kNvxAvailableMemory);
}

// Asked of NVIDIA drivers only, so 0 means not known rather than none.
GLint ZrRenderCollection::maxUnifromVectors()
{
    GLint vectors = 0;
    if (vendor == GLVendorNVIDIA)
        functions->glGetIntegerv(kMaxVertexUniformVectors, &vectors);
    return vectors;
}

void ZrRenderCollection::enableCulling()
{
    functions->glEnable(GL_CULL_FACE);
    functions->glCullFace(GL_BACK);
}

void ZrRenderCollection::disableCulling()
{
    functions->glDisable(GL_CULL_FACE);
}

void ZrRenderCollection::bindShaders()
{
    m_shaders.bind();
}

void ZrRenderCollection::releaseShaders()
{
    m_shaders.release();
}

void ZrRenderCollection::setViewport(const double& devicePixelRatio)
{
    // The display size is multiplied by the ratio to get device pixels: 800 x 600 at 1.5 gives a
    // viewport of 1200 x 900. The casts drop a fraction.
    functions->glViewport(0, 0, static_cast<int>(m_projection.displayWidth() * devicePixelRatio),
                          static_cast<int>(m_projection.displayHeight() * devicePixelRatio));
}

void ZrRenderCollection::loadProjectionMatrix()
{
    m_shaders.loadProjectionMatrix(m_projection.toMatrix());
}

void ZrRenderCollection::loadCameraMatrix()
{
    m_shaders.loadCameraMatrix(m_camera.toMatrix());
}

void ZrRenderCollection::loadViewMatrices()
{
    m_shaders.loadViewMatrices(m_projection.toMatrix(), m_camera.toMatrix());
}

// Takes both matrices as they are now: after a later change of the projection or camera, call it
// again.
void ZrRenderCollection::updateFrustum()
{
    m_frustum.update(m_projection.toMatrix(), m_camera.toMatrix());
}

void ZrRenderCollection::loadFogParameters()
{
    // The whole set is loaded even with fog disabled, and the sky colour comes from the fog as
    // well.
    m_shaders.loadEnableFog(m_fog.enabled());
    m_shaders.loadFogDensity(m_fog.density());
    m_shaders.loadFogGradient(m_fog.gradient());
    m_shaders.loadFogLowerLimit(m_fog.lowerLimit());
    m_shaders.loadFogUpperLimit(m_fog.upperLimit());
    m_shaders.loadSkyColour(m_fog.skyColour());
}

void ZrRenderCollection::loadLightsParamteres()
{
    const QList<Zr3DLight*> lights = m_lights.renderingLights();
    // Lights beyond the limit are left out, from the end of the list. The count loaded is the
    // capped one, so it matches the entries filled below: with a limit of 4, six lights load a
    // count of 4 and the indexes 0 to 3.
    const int count = static_cast<int>(qMin<qsizetype>(lights.size(), kMaxRenderedLights));
    m_shaders.loadLightsCount(count);
    for (int i = 0; i < count; ++i) {
        const Zr3DLight* light = lights.at(i);
        m_shaders.loadLightPosition(i, light->position());
        m_shaders.loadLightColour(i, light->colour());
        m_shaders.loadLightAttenuation(i, light->attenuation());
    }
}

// Call it once a frame. The frame time runs from the previous call to this one, so the timer is
// read before its restart. The rate is the average since the window began: 30 frames after 500 ms
// give 60. The first call at 1000 ms or later still computes the rate, then begins a new window
// with a count of 0, while fps keeps its value.
void ZrRenderCollection::updateFrame()
{
    ++frameCount;
    ++framesInSecond;
    frameTimeNs = m_frameTimer.nsecsElapsed();
    frameTimeMs = static_cast<double>(frameTimeNs) / 1000000.0;
    m_frameTimer.restart();
    const qint64 windowMs = m_fpsTimer.elapsed();
    // Within the window's first millisecond the rate is unknown: keep the last one.
    if (windowMs > 0)
        fps = static_cast<double>(framesInSecond) / (static_cast<double>(windowMs) / 1000.0);
    if (windowMs >= 1000) {
        m_fpsTimer.restart();
        framesInSecond = 0;
    }
}

bool ZrRenderCollection::_initialize(QSurface* surface)
{
    // A repeated call starts over with a new context and all counters at 0.
    if (m_initialized)
        _release();
    // _openContext returns at the first step that fails and leaves behind what it had made;
    // _release copes with such a partial state.
    if (const ZrError error = _openContext(surface); error.isError()) {
        _release();
        _setLastError(error.message(), ZR_SOURCE_POS);
        return false;
    }
    _readDriverFacts(surface->format());
    m_fpsTimer.start();
    m_frameTimer.start();
    m_initialized = true;
    return true;
}

// The order matters. The format counts only if set before create, and the logger and paint device
// are made for the context that is current at that moment. On success the context stays current,
// which _readDriverFacts relies on.
ZrError ZrRenderCollection::_openContext(QSurface* surface)
{
    context = new (std::nothrow) QOpenGLContext(this);
    if (!context)
        return ZrError(QStringLiteral("Couldn't allocate opengGL context instance!"));
    _writeLog(QStringLiteral("OpenGLContext is created"), QtDebugMsg, ZR_SOURCE_POS);
    context->setFormat(surface->format());
    if (!context->create())
        return ZrError(QStringLiteral("Couldn't create openGL context!"));
    if (!context->makeCurrent(surface))
        return ZrError(QStringLiteral("Couldn't make openGL context current!"));
    _writeLog(QStringLiteral("OpenGLContext is initialized"), QtDebugMsg, ZR_SOURCE_POS);
    _createDebugLogger();
    paintDevice.reset(new (std::nothrow) QOpenGLPaintDevice());
    if (!paintDevice)
        return ZrError(QStringLiteral("Couldn't allocate opengGL paint device instance!"));
    _writeLog(QStringLiteral("OpenGLPaintDevice is created"), QtDebugMsg, ZR_SOURCE_POS);
    // The collection's own context, not whichever happened to be current.
    functions = context->functions();
    if (!functions)
        return ZrError(QStringLiteral("Couldn't initialize openGL functions!"));
    _writeLog(QStringLiteral("OpenGL function initialized"), QtDebugMsg, ZR_SOURCE_POS);
    extraFunctions = context->extraFunctions();
    if (!extraFunctions)
        return ZrError(QStringLiteral("Couldn't initialize openGL extra functions!"));
    _writeLog(QStringLiteral("Extar openGL function initialized"), QtDebugMsg, ZR_SOURCE_POS);
    return ZrError();
}

// Debug logging is optional: each failure here logs a warning and leaves debugLogger null, and the
// opening of the context goes on.
void ZrRenderCollection::_createDebugLogger()
{
    if (!context->hasExtension(QByteArrayLiteral("GL_KHR_debug"))) {
        _writeLog(QStringLiteral("GL_KHR_debug is not supported! OpenGL debug logging is not "
                                 "possible."),
                  QtWarningMsg, ZR_SOURCE_POS);
        return;
    }
    debugLogger = new (std::nothrow) QOpenGLDebugLogger(this);
    if (!debugLogger) {
        _writeLog(QStringLiteral("Couldn't allocate openGL logger instance!"), QtWarningMsg,
                  ZR_SOURCE_POS);
        return;
    }
    if (debugLogger->initialize()) {
        _writeLog(QStringLiteral("OpenGLLogger is initialized"), QtDebugMsg, ZR_SOURCE_POS);
        return;
    }
    delete debugLogger;
    debugLogger = nullptr;
    _writeLog(QStringLiteral("Couldn't initialize OpenGLLogger!"), QtWarningMsg, ZR_SOURCE_POS);
}

void ZrRenderCollection::_readDriverFacts(const QSurfaceFormat& requested)
{
    const QString vendorText =
            QString::fromLatin1(reinterpret_cast<const char*>(functions->glGetString(GL_VENDOR)));
    // The vendor must be set before the memory and uniform queries below, which return 0 for any
    // but NVIDIA.
    vendor = ZrGLExtensions::opengGLVendorFromName(vendorText);
    if (vendor == GLVendorUnknown)
        _writeLog(QStringLiteral("Vendor: '%1' is unknown!").arg(vendorText), QtWarningMsg,
                  ZR_SOURCE_POS);
    else
        _writeLog(QStringLiteral("Vendor: '%1'").arg(ZrGLExtensions::openGLVendorToName(vendor)),
                  QtDebugMsg, ZR_SOURCE_POS);
    // The version asked for, which the driver may well exceed.
    version = ZrGLExtensions::openGLVersion(requested.majorVersion(), requested.minorVersion());
    _writeLog(QStringLiteral("Version for identity: %1").arg(static_cast<int>(version)), QtDebugMsg,
              ZR_SOURCE_POS);
    // A query the driver rejects leaves its variable untouched, so the 0 set by _clear remains.
    functions->glGetIntegerv(kMaxElementsVertices, &maxElementsVertices);
    functions->glGetIntegerv(kMaxElementsIndices, &maxElementsIndices);
    _writeLog(QStringLiteral("Optimal vertices: %1 and elements: %2")
                      .arg(maxElementsVertices)
                      .arg(maxElementsIndices),
              QtDebugMsg, ZR_SOURCE_POS);
    _writeLog(QStringLiteral("GPU Total memory: %1 bytes").arg(totalGPUMemory()), QtDebugMsg,
              ZR_SOURCE_POS);
    _writeLog(QStringLiteral("GPU available memory: %1 bytes").arg(availableGPUMemory()),
              QtDebugMsg, ZR_SOURCE_POS);
    _writeLog(QStringLiteral("GPU max vertex unifrom vectors: %1").arg(maxUnifromVectors()),
              QtDebugMsg, ZR_SOURCE_POS);
}

// The paint device and logger go before the context they were made for. Each is checked, since a
// failed _openContext may have made only some of them. Logger and context are also children of
// this object; deleting them here, from the destructor too, fixes the order instead of leaving it
// to QObject.
void ZrRenderCollection::_release()
{
    if (paintDevice) {
        paintDevice.reset();
        _writeLog(QStringLiteral("OpenGLPaintDevice is released"), QtDebugMsg, ZR_SOURCE_POS);
    }
    if (debugLogger) {
        delete debugLogger;
        _writeLog(QStringLiteral("OpengGLDebugLogger is released"), QtDebugMsg, ZR_SOURCE_POS);
    }
    if (context) {
        delete context;
        _writeLog(QStringLiteral("OpenGLContext is released"), QtDebugMsg, ZR_SOURCE_POS);
    }
    _clear();
}

// Nulls the plain pointers without deleting anything, so what they own must be gone by then, as in
// _release, or not yet made, as in the constructor. The two function tables belong to the context
// and go with it.
void ZrRenderCollection::_clear()
{
    context = nullptr;
    debugLogger = nullptr;
    paintDevice.reset();
    painter = nullptr;
    functions = nullptr;
    extraFunctions = nullptr;
    frameCount = 0;
    framesInSecond = 0;
    frameTimeMs = 0.0;
    frameTimeNs = 0;
    fps = 0.0;
    vendor = GLVendorUnknown;
    version = GLVersionUnknown;
    maxElementsVertices = 0;
    maxElementsIndices = 0;
    m_initialized = false;
}

GLint ZrRenderCollection::_nvidiaBytes(GLenum query)
{
    if (vendor != GLVendorNVIDIA)
        return 0;
    // Stays 0 when the driver does not know the query.
    GLint kilobytes = 0;
    functions->glGetIntegerv(query, &kilobytes);
    // 2 GiB and more do not fit the 32-bit result: it saturates.
    const qint64 bytes = static_cast<qint64>(kilobytes) * 1024;
    // 1048576 kilobytes give 1073741824 bytes, which fits; 8388608 kilobytes, 8 GiB, give
    // 2147483647. The product is formed in 64 bits so that it cannot overflow before the
    // comparison.
    return static_cast<GLint>(qMin<qint64>(bytes, std::numeric_limits<GLint>::max()));
}

} // namespace Zr
