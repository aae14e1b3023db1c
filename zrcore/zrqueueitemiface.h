#ifndef ZRQUEUEITEMIFACE_H
#define ZRQUEUEITEMIFACE_H

#include <QString>

// Anything a queue can carry: the queue keeps only the item's text form.
class ZrQueueItemIface
{
public:
    virtual ~ZrQueueItemIface() {}
    // Empty when the item cannot be serialised.
    virtual QString serialize() const = 0;
};

#endif
