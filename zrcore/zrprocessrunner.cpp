#include "zrprocessrunner.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <cstdlib>

#ifdef Q_OS_UNIX
#include <sys/wait.h>
#endif

namespace Zr {

namespace {
namespace ZR_FILE_ID {

// Makes a folder current for its lifetime and then returns to the old one.
class CurrentFolderSwitch
{
public:
    explicit CurrentFolderSwitch(const QString& folder)
        : m_previous(QDir::currentPath())
        , m_active(!folder.isEmpty())
    {
        if (m_active)
            QDir::setCurrent(folder);
    }

    ~CurrentFolderSwitch()
    {
        if (m_active)
            QDir::setCurrent(m_previous);
    }

    CurrentFolderSwitch(const CurrentFolderSwitch&) = delete;
    CurrentFolderSwitch& operator=(const CurrentFolderSwitch&) = delete;

private:
    const QString m_previous;
    const bool m_active;
};

// system() gives a wait status; callers want the shell's exit code.
int shellExitCode(int status)
{
#ifdef Q_OS_UNIX
    if (status == -1)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
#endif
    return status;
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

} // namespace ZR_FILE_ID
} // namespace

ZrProcessRunner::ZrProcessRunner(const QString& program, const QString& arguments,
                                 const QString& workingFolder)
    : m_program(QDir::toNativeSeparators(program.trimmed()))
    , m_arguments(arguments.trimmed())
    , m_workingFolder(workingFolder.trimmed())
{
    if (!m_workingFolder.isEmpty()) {
        m_workingFolder = QDir::toNativeSeparators(QFileInfo(m_workingFolder).absoluteFilePath()
                                                   + QLatin1Char('/'));
    }
}

const QString& ZrProcessRunner::program() const
{
    return m_program;
}

QString ZrProcessRunner::run(bool commandMode, bool waitForFinish) const
{
    const ZR_FILE_ID::CurrentFolderSwitch folderSwitch(m_workingFolder);
    if (commandMode)
        return _runCommand();
    return waitForFinish ? _runAndWait() : _startDetached();
}

QString ZrProcessRunner::_runCommand() const
{
    const QString command = QStringLiteral("%1 %2").arg(m_program, m_arguments);
    const int exitCode = ZR_FILE_ID::shellExitCode(std::system(command.toLocal8Bit().constData()));
    if (exitCode == 0)
        return QString();
    return QStringLiteral("Error on execute command: %1 with current path: '%2'! RetValue: %3")
            .arg(command, QDir::currentPath(), QString::number(exitCode));
}

QString ZrProcessRunner::_runAndWait() const
{
    QProcess process;
    process.start(m_program, ZR_FILE_ID::splitArguments(m_arguments), QIODevice::ReadWrite);
    if (!process.waitForStarted(startTimeoutMs))
        return _processFailure(ZR_FILE_ID::startFailure, process);
    if (!process.waitForFinished(finishTimeoutMs) || process.exitStatus() == QProcess::CrashExit)
        return _processFailure(ZR_FILE_ID::runFailure, process);
    // A build that failed must not count as run, or its result would be used.
    if (process.exitCode() != 0) {
        return QStringLiteral("Error on run program: '%1 %2' with path: '%3'! ExitCode: %4")
                .arg(m_program, m_arguments, QDir::currentPath(),
                     QString::number(process.exitCode()));
    }
    return QString();
}

QString ZrProcessRunner::_startDetached() const
{
    QProcess process;
    process.setProgram(m_program);
    process.setArguments(ZR_FILE_ID::splitArguments(m_arguments));
    process.setWorkingDirectory(m_workingFolder.isEmpty() ? QDir::currentPath() : m_workingFolder);
    if (process.startDetached())
        return QString();
    return _processFailure(ZR_FILE_ID::runFailure, process);
}

QString ZrProcessRunner::_processFailure(const char* pattern, const QProcess& process) const
{
    return QString::fromLatin1(pattern).arg(m_program, m_arguments, QDir::currentPath(),
                                            QString::number(int(process.error())),
                                            process.errorString());
}

} // namespace Zr
