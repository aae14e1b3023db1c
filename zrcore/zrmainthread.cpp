/*
 * Moves objects to the application's thread, where their events then run.
 */
#include "zrmainthread.h"

#include <QCoreApplication>
#include <QThread>

namespace Zr {

void ZrMainThread::adopt(QObject* object)
{
    const QCoreApplication* application = QCoreApplication::instance();
    // Qt moves only a parentless object, and only from its current thread.
    if (application && object->thread() != application->thread())
        object->moveToThread(application->thread());
}

} // namespace Zr
