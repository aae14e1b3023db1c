/*
 * Edits project XML as text with regular expressions instead of parsing it.
 */
#include "projectfile.h"

#include <QRegularExpression>
#include <QString>

QByteArray withoutTimeStamp(const QByteArray& xml)
{
    // Blanks every match: "<TS>12</TS>" becomes "<TS/>".
    static const QRegularExpression stamp(QStringLiteral("<TS>[^<]*</TS>"));
    return QString::fromUtf8(xml).replace(stamp, QStringLiteral("<TS/>")).toUtf8();
}

QByteArray withElementText(const QByteArray& xml, const QString& tag, const QString& text)
{
    QString document = QString::fromUtf8(xml);
    // Matches only an element without attributes or child elements.
    const QRegularExpression element(
        QStringLiteral("<%1>[^<]*</%1>").arg(QRegularExpression::escape(tag)));
    const QRegularExpressionMatch found = element.match(document);
    // The two-argument arg() fills both places in one pass, so a "%1" inside the text stays as it
    // is.
    if (found.hasMatch())
        document.replace(found.capturedStart(), found.capturedLength(),
                         QStringLiteral("<%1>%2</%1>").arg(tag, text.toHtmlEscaped()));
    return document.toUtf8();
}
