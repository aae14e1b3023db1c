#ifndef PROJECTFILE_H
#define PROJECTFILE_H

#include <QByteArray>
#include <QString>

// A project file with its save time blanked, for comparing two saves.
QByteArray withoutTimeStamp(const QByteArray& xml);

// A project file with the text of the first element of the name replaced,
// as a person editing it by hand leaves it; unchanged without that element.
QByteArray withElementText(const QByteArray& xml, const QString& tag, const QString& text);

#endif
