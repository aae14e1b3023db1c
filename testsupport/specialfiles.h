#ifndef SPECIALFILES_H
#define SPECIALFILES_H

#include <QList>
#include <QPair>
#include <QString>

// Paths in folder that a reader must refuse without opening: a pipe, a link to
// /dev/zero, /dev/urandom itself and a folder, each with a name for a test row.
// An empty list when the pipe or the link cannot be made.
QList<QPair<QString, QString>> makeSpecialFiles(const QString& folder, const QString& baseName);

#endif
