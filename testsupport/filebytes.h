#ifndef FILEBYTES_H
#define FILEBYTES_H

#include <QByteArray>
#include <QString>

// The whole content of a file; empty when it cannot be read.
QByteArray fileBytes(const QString& path);

// Writes a fixture file whole, making its folders and replacing what was
// there; false when it cannot.
bool writeFileBytes(const QString& path, const QByteArray& bytes);

#endif
