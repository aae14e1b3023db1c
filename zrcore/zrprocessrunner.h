#ifndef ZRPROCESSRUNNER_H
#define ZRPROCESSRUNNER_H

#include <QString>

class QProcess;

namespace Zr {

// Starts one outside program in an optional working folder, without changing
// the process's own: in command mode through the shell, always waited for;
// otherwise as a waited child or detached.
// A failure comes back as its message; success gives an empty text.
class ZrProcessRunner
{
public:
    ZrProcessRunner(const QString& program, const QString& arguments,
                    const QString& workingFolder);

    const QString& program() const;
    QString run(bool commandMode, bool waitForFinish) const;

    static constexpr int startTimeoutMs = 30000;
    static constexpr int finishTimeoutMs = 30000;

private:
    QString _runCommand() const;
    QString _runAndWait() const;
    QString _startDetached() const;
    QString _processFailure(const char* pattern, const QProcess& process) const;
    // The working folder, or the current one when none was given.
    QString _folder() const;

    QString m_program;
    QString m_arguments;
    QString m_workingFolder;
};

} // namespace Zr

#endif
