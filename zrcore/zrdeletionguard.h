#ifndef ZRDELETIONGUARD_H
#define ZRDELETIONGUARD_H

#include "zrcore_global.h"

#include <QObject>
#include <QPointer>

class QEvent;

namespace Zr {

// Held on the stack of a call that runs its caller's events: a
// deleteLater() of the object asked for from those events is held back and
// asked for again as the guard goes, so the object outlives the outermost
// such call. Only an object of the calling thread gets events here; one of
// another thread is left alone.
class ZRCORE_EXPORT ZrDeletionGuard : public QObject
{
    Q_OBJECT

public:
    explicit ZrDeletionGuard(QObject* object);
    ~ZrDeletionGuard() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QObject> m_object;
    bool m_deletionAsked = false;
};

} // namespace Zr

#endif
