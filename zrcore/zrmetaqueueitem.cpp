#include "zrmetaqueueitem.h"

#include <QDateTime>
#include <QStringList>
#include <QUuid>

namespace Zr {

namespace {

constexpr qsizetype fieldCount = 5;

} // namespace

ZrMetaQueueItem::ZrMetaQueueItem(const QString& data, const QString& id, const QString& type)
    : data(data)
    , id(id)
    , type(type)
    , uuid(QUuid::createUuidV5(QUuid::createUuid(), data).toString())
    , time(quint64(QDateTime::currentMSecsSinceEpoch()))
{
}

bool ZrMetaQueueItem::fitsCacheLine(const QString& text)
{
    return !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))
            && !text.contains(separator());
}

QString ZrMetaQueueItem::toCacheLine() const
{
    const QString sep = separator();
    return uuid + sep + QString::number(time) + sep + id + sep + type + sep + data;
}

bool ZrMetaQueueItem::fromCacheLine(const QString& line)
{
    const QStringList fields = line.split(separator());
    if (fields.size() != fieldCount)
        return false;
    uuid = fields.at(0).trimmed();
    time = fields.at(1).trimmed().toULongLong();
    id = fields.at(2).trimmed();
    type = fields.at(3);
    data = fields.at(4);
    taken = false;
    return true;
}

} // namespace Zr
