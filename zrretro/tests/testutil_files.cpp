/*
 * Replaces a file's content and counts a short write as failure.
 */
#include "testutil_files.h"

#include <QFile>

bool writeFileBytes(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}
