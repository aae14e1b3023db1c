#ifndef ZRRENDERCOLLECTION_H
#define ZRRENDERCOLLECTION_H

#include "zr3dcamera.h"
#include "zr3dfrustum.h"
#include "zr3dlightstorage.h"
#include "zr3dprojection.h"
#include "zrengine_global.h"
#include "zrerror.h"
#include "zrfog.h"
#include "zrglextensions.h"
#include "zrobject.h"
#include "zrshaderprogram.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <qopengl.h>

#include <memory>

class QOpenGLContext;
class QOpenGLDebugLogger;
class QOpenGLExtraFunctions;
class QOpenGLFunctions;
class QOpenGLPaintDevice;
class QPainter;
class QSurface;
class QSurfaceFormat;

namespace Zr {

class ZrOpenGLWindow;

// The rendering state of one OpenGL window: its own context with the function
// tables and debug logger, facts about the GPU, frame statistics and the scene
// (shaders, projection, camera, frustum, fog, lights) loaded into the shaders
// every frame. Only the window makes, initialises and destroys it; items read
// `functions` directly.
class ZRENGINE_EXPORT ZrRenderCollection : public QObject, public ZrObject
{
    Q_OBJECT
    friend class ZrOpenGLWindow;

public:
    static constexpr int kMaxRenderedLights = 16;

    QOpenGLContext* context = nullptr;
    // Never started: the window reads what the driver stored after each frame.
    QOpenGLDebugLogger* debugLogger = nullptr;
    std::unique_ptr<QOpenGLPaintDevice> paintDevice;
    // No painter is ever made, so the frame-state overlay draws nothing.
    QPainter* painter = nullptr;
    quint64 frameCount = 0;
    quint64 framesInSecond = 0;
    double frameTimeMs = 0.0;
    qint64 frameTimeNs = 0;
    double fps = 0.0;
    QOpenGLFunctions* functions = nullptr;
    QOpenGLExtraFunctions* extraFunctions = nullptr;
    ZrGLVendor vendor = GLVendorUnknown;
    ZrGLVersions version = GLVersionUnknown;
    int maxElementsVertices = 0;
    int maxElementsIndices = 0;

public slots:
    static const QString className() { return QStringLiteral("ZrRenderCollection"); }

    bool isInitialized() const { return m_initialized; }
    GLint totalGPUMemory();
    GLint availableGPUMemory();
    GLint maxUnifromVectors();

    ZrShaderProgram& shaders() { return m_shaders; }
    Zr3DProjection& projection() { return m_projection; }
    Zr3DCamera& camera() { return m_camera; }
    Zr3DFrustum& frustum() { return m_frustum; }
    ZrFog& fog() { return m_fog; }
    Zr3DLightStorage& lights() { return m_lights; }

    void enableCulling();
    void disableCulling();
    void bindShaders();
    void releaseShaders();
    void setViewport(const double& devicePixelRatio);
    void loadProjectionMatrix();
    void loadCameraMatrix();
    void loadViewMatrices();
    void updateFrustum();
    void loadFogParameters();
    void loadLightsParamteres();

protected:
    virtual void updateFrame();

private:
    explicit ZrRenderCollection(const QString& name = QString(), QObject* parent = nullptr);
    ~ZrRenderCollection() override;

    bool _initialize(QSurface* surface);
    ZrError _openContext(QSurface* surface);
    void _createDebugLogger();
    void _readDriverFacts(const QSurfaceFormat& requested);
    void _release();
    void _clear();
    // NVIDIA answers in kilobytes; others are not asked.
    GLint _nvidiaBytes(GLenum query);

    ZrShaderProgram m_shaders;
    Zr3DProjection m_projection;
    Zr3DCamera m_camera;
    Zr3DFrustum m_frustum;
    ZrFog m_fog;
    Zr3DLightStorage m_lights;
    QElapsedTimer m_frameTimer;
    QElapsedTimer m_fpsTimer;
    bool m_initialized = false;
};

} // namespace Zr

#endif
