#ifndef ZRMETAQUEUEITEM_H
#define ZRMETAQUEUEITEM_H

#include "zrcore_global.h"

#include <QString>
#include <QUuid>

namespace Zr {

// A queue's record of one item, and its line in a cache file:
// uuid, time, id, type and data joined by the separator.
struct ZRCORE_EXPORT ZrMetaQueueItem
{
    ZrMetaQueueItem() = default;
    // A fresh record: a new unique key, enqueued now.
    ZrMetaQueueItem(const QString& data, const QString& id, const QString& type);

    // A fresh unique key, random: the text of a record's uuid.
    static QUuid newKey();

    // What can be wrong with a cache file line.
    enum class LineFault { None, FieldCount, NoUuid, TimeNotNumber, TooLong };
    // Why a record's cache file line would not read back as the record.
    enum class LineRefusal { None, BreakOrSeparator, SeparatorAfterField };

    static QString separator() { return QStringLiteral("|ZrQ|"); }
    // Far beyond any job's description, and a bound on what one line of a
    // damaged file can make the queue hold.
    static constexpr qsizetype maxCacheLineBytes = 1024 * 1024;
    // Gives the record the form its cache file line reads back as: the id
    // without the white space around it, a surrogate cut from its pair the
    // replacement character. None when the line then reads back as the
    // record, whatever the separators next to its fields; else why not.
    LineRefusal takeCacheLineForm();

    // The uuid's text, made from key where it was left out.
    void makeUuidText()
    {
        if (uuid.isEmpty() && !key.isNull())
            uuid = key.toString();
    }

    // A line without five fields, a uuid and a numeric time leaves the record unchanged.
    LineFault fromCacheLine(const QString& line);

    QString data;
    QString id;
    QString type;
    QString uuid;
    quint64 time = 0;
    bool taken = false;
    // The cache file the record was read from and that still holds it; 0
    // when it is only in memory.
    quint32 cacheFile = 0;
    // A queue keeps the records it wrote until they are served: their uuid
    // is held as this number alone until then, its text not made yet.
    QUuid key;
};

} // namespace Zr

// Moved as bytes when a list of records grows or its front is served.
Q_DECLARE_TYPEINFO(Zr::ZrMetaQueueItem, Q_RELOCATABLE_TYPE);

#endif
