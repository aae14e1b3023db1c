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
// another thread is left alone. A delete, or the deletion of a parent, is
// not held back: the call learns of it from objectDestroyed(), as QDialog::exec()
// does, touches nothing of the object any more and returns.
class ZRCORE_EXPORT ZrDeletionGuard : public QObject
{
    Q_OBJECT

public:
    explicit ZrDeletionGuard(QObject* object);
    ~ZrDeletionGuard() override;

    bool objectDestroyed() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QObject> m_object;
    bool m_filtering = false;
    bool m_deletionAsked = false;
};

} // namespace Zr

#endif
