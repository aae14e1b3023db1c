#ifndef ZRVAOSTORAGE_H
#define ZRVAOSTORAGE_H

#include "zrengine_global.h"
#include "zrobject.h"
#include "zrvaoobject.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

namespace Zr {

class ZrRenderCollection;

// The process-wide factory of vertex arrays, which records them by their
// OpenGL name until they are handed back.
class ZRENGINE_EXPORT ZrVAOStorage : public QObject, public ZrObject
{
    Q_OBJECT

public:
    ~ZrVAOStorage() override;

    static const QString className() { return QStringLiteral("ZrVAOStorage"); }
    static ZrVAOStorage* globalInstance();

    // Needs the collection's context current.
    ZrVAOObject* createVAO(ZrRenderCollection* rc);
    // Deletes the object and clears the caller's pointer.
    void releaseVAO(ZrVAOObject*& vao);

private:
    explicit ZrVAOStorage(const QString& name = QString(), QObject* parent = nullptr);
    // Any object still recorded, no longer recorded; null when none is.
    ZrVAOObject* _takeAny();

    QMutex m_locker;
    QHash<quint32, ZrVAOObject*> m_objects;

    static ZrVAOStorage* glb_pInstance;
};

} // namespace Zr

#endif
