#include "projectfile.h"

#include <QRegularExpression>
#include <QString>

QByteArray withoutTimeStamp(const QByteArray& xml)
{
    static const QRegularExpression stamp(QStringLiteral("<TS>[^<]*</TS>"));
    return QString::fromUtf8(xml).replace(stamp, QStringLiteral("<TS/>")).toUtf8();
}
