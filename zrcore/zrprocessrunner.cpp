#include "zrprocessrunner.h"

#include "zrerror.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

namespace Zr {

namespace {

// The shell's exit code, as the shell itself reports a child it lost to a
// signal; -1 when the shell could not run at all.
int shellExitCode(const QProcess& shell)
{
    if (shell.error() == QProcess::FailedToStart)
        return -1;
    if (shell.exitStatus() == QProcess::CrashExit)
        return 128 + shell.exitCode();
    return shell.exitCode();
}

// Quotes mean nothing here: every blank separates two arguments.
QStringList splitArguments(const QString& arguments)
{
    return arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

const char startFailure[] =
        "Couldn't start program: '%1 %2' with path: '%3'! ErrState: %4, ErrStr: '%5!'";
const char runFailure[] =
        "Error on run program: '%1 %2' with path: '%3'! ErrState: %4, ErrStr: '%5!'";

} // namespace

ZrProcessRunner::ZrProcessRunner(const QString& program, const QString& arguments,
                                 const QString& workingFolder)
    : m_program(QDir::toNativeSeparators(program.trimmed()))
    , m_arguments(arguments.trimmed())
    , m_workingFolder(workingFolder.trimmed())
{
    if (!m_workingFolder.isEmpty())
        m_workingFolder = QFileInfo(m_workingFolder).absoluteFilePath();
}

QString ZrProcessRunner::_folder() const
{
    return m_workingFolder.isEmpty() ? QDir::currentPath() : m_workingFolder;
}

const QString& ZrProcessRunner::program() const
{
    return m_program;
}

bool ZrProcessRunner::run(bool commandMode, bool waitForFinish, ZrError& error) const
{
    if (commandMode)
        return _runCommand(error);
    return waitForFinish ? _runAndWait(error) : _startDetached(error);
}

// Like system(): the shell shares the console and is waited for as long as it
// runs. It starts in the folder itself; the process's own stays as it is,
// for the other threads that resolve relative paths meanwhile.
bool ZrProcessRunner::_runCommand(ZrError& error) const
{
    const QString command = QStringLiteral("%1 %2").arg(m_program, m_arguments);
    QProcess shell;
    shell.setProcessChannelMode(QProcess::ForwardedChannels);
    shell.setInputChannelMode(QProcess::ForwardedInputChannel);
    shell.setWorkingDirectory(_folder());
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    shell.waitForFinished(-1);
    const int exitCode = shellExitCode(shell);
    if (exitCode == 0)
        return true;
    error = ZrError(QStringLiteral("Error on execute command: %1 with current path: '%2'! RetValue: %3")
                            .arg(command, _folder(), QString::number(exitCode)));
    return false;
}

bool ZrProcessRunner::_runAndWait(ZrError& error) const
{
    QProcess process;
    process.setWorkingDirectory(_folder());
    process.start(m_program, splitArguments(m_arguments), QIODevice::ReadWrite);
    if (!process.waitForStarted(startTimeoutMs))
        return _processFailure(startFailure, process, error);
    if (!process.waitForFinished(finishTimeoutMs) || process.exitStatus() == QProcess::CrashExit)
        return _processFailure(runFailure, process, error);
    // A build that failed must not count as run, or its result would be used.
    if (process.exitCode() != 0) {
        error = ZrError(QStringLiteral("Error on run program: '%1 %2' with path: '%3'! ExitCode: %4")
                                .arg(m_program, m_arguments, _folder(), QString::number(process.exitCode())));
        return false;
    }
    return true;
}

bool ZrProcessRunner::_startDetached(ZrError& error) const
{
    QProcess process;
    process.setProgram(m_program);
    process.setArguments(splitArguments(m_arguments));
    process.setWorkingDirectory(_folder());
    return process.startDetached() || _processFailure(runFailure, process, error);
}

bool ZrProcessRunner::_processFailure(const char* pattern, const QProcess& process, ZrError& error) const
{
    error = ZrError(QString::fromLatin1(pattern).arg(m_program, m_arguments, _folder(),
                                                     QString::number(int(process.error())),
                                                     process.errorString()));
    return false;
}

} // namespace Zr
