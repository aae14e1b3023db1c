#ifndef ZROPENGLWINDOW_H
#define ZROPENGLWINDOW_H

#include "zrengine_global.h"
#include "zrerror.h"
#include "zrobject.h"
#include "zrrendercollection.h"
#include "zrrenderqueue.h"

#include <QMutex>
#include <QOpenGLWindow>
#include <QString>
#include <QSurface>

class QEvent;
class QExposeEvent;
class ZrConfigIface;

namespace Zr {

// The engine's OpenGL window: one render collection and one render queue, drawn
// frame after frame on the GUI thread, each frame requesting the next. It starts
// suspended, and a frame skipped while suspended, hidden or not yet initialised
// requests none: after setSuspendRender(false) on a shown window nothing is
// drawn until requestUpdate() or the next expose event.
class ZRENGINE_EXPORT ZrOpenGLWindow : public QOpenGLWindow, public ZrObject
{
    Q_OBJECT

public:
    explicit ZrOpenGLWindow(
            QOpenGLWindow::UpdateBehavior updateBehavior = QOpenGLWindow::NoPartialUpdate,
            QSurface::SurfaceType surfaceType = QSurface::OpenGLSurface,
            const QString& name = QString(), QWindow* parent = nullptr);
    ~ZrOpenGLWindow() override;

    // Surface format and size from the "GL." keys; call it before showing.
    bool readFromConfig(ZrConfigIface* config);
    bool createMainClasses();
    bool isInitialized() const { return m_initialized; }

    int addRenderItem(ZrRenderQueueItem* item);
    void removeRenderItem(ZrRenderQueueItem* item);

    void setSuspendRender(bool suspend);
    void resetSuspendRender();
    bool suspendRenderState();

signals:
    void evntBeforeRender(Zr::ZrRenderCollection* rc);
    void evntRender(Zr::ZrRenderCollection* rc);
    void evntAfterRender(Zr::ZrRenderCollection* rc);
    void evntResizeGL(int width, int height);

public slots:
    static const QString className() { return QStringLiteral("ZrOpenGLWindow"); }
    const bool& showFrameStates() const { return m_showFrameStates; }
    void setShowFrameStates(const bool& isShow) { m_showFrameStates = isShow; }
    Zr::ZrRenderCollection& RC() { return m_renderCollection; }
    Zr::ZrRenderQueue& renderQueue() { return m_renderQueue; }

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;
    bool event(QEvent* e) override;
    void exposeEvent(QExposeEvent* e) override;

    virtual void tearDownGL();
    virtual void drawFrameStates();
    // The drawing part of a frame, with the context current: from the viewport
    // to the release of the shaders, without statistics, error check or swap.
    // An item's hook or a slot may have deleted the window when it returns.
    void drawScene();

private slots:
    void _renderLater();

private:
    bool _createClasses();
    ZrError _connectClasses();
    ZrError _initializeRendering();
    bool _makeCurrent();
    QString _checkGLError();
    QString _frameTitle();
    void _logFormat();
    void _clear();
    void _releaseClasses();
    void _release();

    bool m_classesCreated = false;
    bool m_initialized = false;
    bool m_renderSuspended = true;
    bool m_previousSuspendState = true;
    QMutex m_suspendLock;
    bool m_showFrameStates = false;
    ZrRenderCollection m_renderCollection;
    ZrRenderQueue m_renderQueue;
};

} // namespace Zr

#endif
