#ifndef TESTUTIL_QUEUE_H
#define TESTUTIL_QUEUE_H

#include "zrqueueitemiface.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// A queue item that is its own text.
class TextItem : public ZrQueueItemIface
{
public:
    explicit TextItem(const QString& text);
    QString serialize() const override;

private:
    QString m_text;
};

// A time, in ms since the epoch, as cache file names give it.
QString stamp(quint64 time);

// Names of the "*.cache" files in a folder, in name order.
QStringList cacheFileNames(const QString& folder);

// Every entry of a folder, hidden ones too, but the queue's lock file,
// which stays from one queue to the next.
QStringList leftInFolder(const QString& folder);

#endif
