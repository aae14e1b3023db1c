#ifndef TESTUTIL_FILES_H
#define TESTUTIL_FILES_H

#include <QByteArray>
#include <QString>

// Writes the bytes as the whole file; false when it cannot be written.
bool writeFileBytes(const QString& path, const QByteArray& content);

#endif
