#ifndef ZRMETAQUEUEITEM_H
#define ZRMETAQUEUEITEM_H

#include "zrcore_global.h"

#include <QString>

namespace Zr {

// A queue's record of one item, and its line in a cache file:
// uuid, time, id, type and data joined by the separator.
struct ZRCORE_EXPORT ZrMetaQueueItem
{
    ZrMetaQueueItem() = default;
    // A fresh record: a new unique key, enqueued now.
    ZrMetaQueueItem(const QString& data, const QString& id, const QString& type);

    static QString separator() { return QStringLiteral("|ZrQ|"); }
    // Whether the text can stand in a cache file line and be read back.
    static bool fitsCacheLine(const QString& text);

    QString toCacheLine() const;
    // False when the line does not hold five fields; the record is then unchanged.
    bool fromCacheLine(const QString& line);

    QString data;
    QString id;
    QString type;
    QString uuid;
    quint64 time = 0;
    bool taken = false;
};

} // namespace Zr

#endif
