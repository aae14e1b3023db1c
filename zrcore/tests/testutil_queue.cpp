/*
 * Helpers for queue tests: an item that serializes to its own text, a time formatter and two
 * folder listings.
 */
#include "testutil_queue.h"

#include <QDateTime>
#include <QDir>

TextItem::TextItem(const QString& text)
    : m_text(text)
{
}

QString TextItem::serialize() const
{
    return m_text;
}

QStringList cacheFileNames(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.cache")}, QDir::Files, QDir::Name);
}

QString stamp(quint64 time)
{
    // Local time in 17 digits, the last three being milliseconds.
    return QDateTime::fromMSecsSinceEpoch(qint64(time)).toString(QStringLiteral("yyyyMMddhhmmsszzz"));
}

QStringList leftInFolder(const QString& folder)
{
    QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                              QDir::Name);
    // Does nothing when there is no lock file.
    left.removeOne(QStringLiteral("zrqueue.lock"));
    return left;
}
