#include "testutil_queue.h"

#include <QDir>
#include <QFile>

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

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
