#ifndef ZRPROCESSRUNNER_H
#define ZRPROCESSRUNNER_H

#include <QString>

class QProcess;

namespace Zr {

class ZrError;

// Starts one outside program in an optional working folder, without changing
// the process's own: in command mode through the shell, always waited for;
// otherwise as a waited child or detached.
// A failure is reported in error, with its message.
class ZrProcessRunner
{
public:
    ZrProcessRunner(const QString& program, const QString& arguments,
                    const QString& workingFolder);

    const QString& program() const;
    bool run(bool commandMode, bool waitForFinish, ZrError& error) const;

    static constexpr int startTimeoutMs = 30000;
    static constexpr int finishTimeoutMs = 30000;

private:
    bool _runCommand(ZrError& error) const;
    bool _runAndWait(ZrError& error) const;
    bool _startDetached(ZrError& error) const;
    bool _processFailure(const char* pattern, const QProcess& process, ZrError& error) const;
    // The working folder, or the current one when none was given.
    QString _folder() const;

    QString m_program;
    QString m_arguments;
    QString m_workingFolder;
};

} // namespace Zr

#endif
