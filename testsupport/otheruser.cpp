/*
 * Runs a program through setpriv with another user's identity and waits for it without a time
 * limit.
 */
#include "otheruser.h"

#include <QProcess>

bool runAsNobody(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // Changing the user and group alone would leave root's supplementary groups, so those are
    // cleared too.
    process.start(QStringLiteral("setpriv"),
                  QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                              QStringLiteral("--clear-groups"), program}
                      + arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

bool linkAsNobody(const QString& target, const QString& link)
{
    return runAsNobody(QStringLiteral("ln"), {QStringLiteral("-s"), target, link});
}
