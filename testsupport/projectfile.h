#ifndef PROJECTFILE_H
#define PROJECTFILE_H

#include <QByteArray>

// A project file with its save time blanked, for comparing two saves.
QByteArray withoutTimeStamp(const QByteArray& xml);

#endif
