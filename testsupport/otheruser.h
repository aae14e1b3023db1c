#ifndef OTHERUSER_H
#define OTHERUSER_H

#include <QString>
#include <QStringList>

// Runs a Debian program as the user nobody through setpriv, as another
// local user would run it: whether it ran and exited with 0. Needs root.
bool runAsNobody(const QString& program, const QStringList& arguments);
// Makes a link at link to target as nobody (ln -s), so that nobody owns it.
bool linkAsNobody(const QString& target, const QString& link);

#endif
