#ifndef ZRRENDERQUEUEITEM_H
#define ZRRENDERQUEUEITEM_H

#include "zr3dobject.h"
#include "zrengine_global.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <qopengl.h>

#include <functional>

namespace Zr {

class ZrRenderCollection;
class ZrRenderQueue;
class ZrTexture;
class ZrVAOObject;

// Base of everything a window draws: a 3D object whose hooks the render queue
// calls with the window's render collection. A subclass sets `m_initialized`
// once its GL resources are ready; until then it is offered `initialize` again
// every frame, or a second after an attempt that recorded a failure.
class ZRENGINE_EXPORT ZrRenderQueueItem : public Zr3DObject
{
    Q_OBJECT
    friend class ZrRenderQueue;

public:
    explicit ZrRenderQueueItem(const QString& name = QString(), QObject* parent = nullptr);
    // Hands a vertex array still held back to its storage.
    ~ZrRenderQueueItem() override;

public slots:
    static const QString className() { return QStringLiteral("ZrRenderQueueItem"); }
    const bool& isInitialized() const { return m_initialized; }

protected:
    virtual void initialize(ZrRenderCollection* rc);
    virtual void tearDown(ZrRenderCollection* rc);
    virtual void render(ZrRenderCollection* rc);
    virtual void painterRender(ZrRenderCollection* rc);

    // A failure repeated by the same item is logged once, until the item is
    // initialised again.
    void _setLastError(const QString& message, const QString& sourceFile, int line,
                       const QString& function) override;
    bool _writeLog(const QString& message, QtMsgType type, const QString& sourceFile, int line,
                   const QString& function) override;

    qint64 deltaTimeMSec() const { return m_frameTimer.elapsed(); }
    void resetTimer() { m_frameTimer.restart(); }
    void drawAxes() {}
    // Draws the vertex array's indexed elements with its texture coordinates,
    // normals and positions fed to the collection's shaders.
    static void drawTexturedElements(ZrRenderCollection* rc, ZrVAOObject* vao, GLenum mode,
                                     GLenum indexType);
    // For an item made of one texture and one vertex array: every attempt
    // starts from `tearDown`, then `create` returns an empty text or why it
    // failed, which is recorded under `itemClass`, the item's name and the
    // caller's source position before the item is torn down again.
    void initializeAfresh(ZrRenderCollection* rc, const QString& itemClass,
                          const std::function<QString()>& create, const QString& sourceFile,
                          int line, const QString& function);
    // Its `tearDown`: both go back to their storages and the item must be made again.
    void releaseTextureAndVAO(ZrTexture*& texture, ZrVAOObject*& vao);

    bool m_initialized = false;
    QElapsedTimer m_frameTimer;
    // Made by the vertex-array storage and owned by the item.
    ZrVAOObject* m_pVAO = nullptr;

private:
    // The queue's way in: an item whose initialisation failed is offered it
    // again only after a pause, not on every frame.
    bool _initializeDue() const;
    void _attemptInitialize(ZrRenderCollection* rc);

    QElapsedTimer m_failedInitialize;
    bool m_failedDuringAttempt = false;
    bool m_quietLog = false;
    QSet<QString> m_loggedFailures;
};

} // namespace Zr

#endif
