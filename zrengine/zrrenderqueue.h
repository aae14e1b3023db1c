#ifndef ZRRENDERQUEUE_H
#define ZRRENDERQUEUE_H

#include "zrengine_global.h"
#include "zrobject.h"
#include "zrrenderqueueitem.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>

namespace Zr {

class ZrOpenGLWindow;
class ZrRenderCollection;

// The items one window draws, keyed by their names at the time they were added
// and walked in name order. It does not own them; one that is deleted while
// queued is dropped without a tear-down. Every operation
// holds the one lock across its hook calls, so a hook must not add or remove
// items of the queue that calls it.
class ZRENGINE_EXPORT ZrRenderQueue : public QObject, public ZrObject
{
    Q_OBJECT
    friend class ZrOpenGLWindow;

public:
    explicit ZrRenderQueue(const QString& name = QString(), QObject* parent = nullptr);
    ~ZrRenderQueue() override;

public slots:
    static const QString className() { return QStringLiteral("ZrRenderQueue"); }

    virtual bool add(Zr::ZrRenderQueueItem* pItem, Zr::ZrRenderCollection* rc);
    virtual void remove(Zr::ZrRenderQueueItem* pItem, Zr::ZrRenderCollection* rc);
    QMap<QString, Zr::ZrRenderQueueItem*> items();

protected:
    virtual void initializeItems(ZrRenderCollection* rc);
    virtual void tearDownItems(ZrRenderCollection* rc);
    virtual void renderItems(ZrRenderCollection* rc);
    virtual void painterRenderItems(ZrRenderCollection* rc);

private:
    void _forget(QObject* item);

    QMutex m_lock;
    QMap<QString, ZrRenderQueueItem*> m_items;
};

} // namespace Zr

#endif
