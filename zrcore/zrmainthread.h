#ifndef ZRMAINTHREAD_H
#define ZRMAINTHREAD_H

#include "zrcore_global.h"

class QObject;

namespace Zr {

// A process-wide object may be made on whatever thread asks for it first,
// often a worker that ends long before the object's users do.
class ZRCORE_EXPORT ZrMainThread
{
public:
    ZrMainThread() = delete;

    // Hands a new object, not yet seen by other threads, to the application's
    // thread; without an application it stays where it is.
    static void adopt(QObject* object);
};

} // namespace Zr

#endif
