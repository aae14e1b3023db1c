/*
 * Chooses the places of the editor's settings file and log by trying the current folder first and
 * falling back to the per-user folders that QStandardPaths reports.
 */
#include "zrhaeditorpaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const char* const configName = "zrhaeditor.cfg";

} // namespace

QString zrHAEditorPaths::configFile()
{
    const QString besideProgram = QStringLiteral("./%1").arg(QLatin1String(configName));
    if (QFileInfo::exists(besideProgram))
        return besideProgram;
    const QString userFile = QStandardPaths::locate(QStandardPaths::AppConfigLocation,
                                                    QLatin1String(configName));
    if (!userFile.isEmpty())
        return userFile;
    // Nothing exists at this path yet, so a caller must expect opening it to fail.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
            .filePath(QLatin1String(configName));
}

QString zrHAEditorPaths::logFolder()
{
    const QString programFolder = QDir::currentPath();
    if (QFileInfo(programFolder).isWritable())
        return programFolder;
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // Also makes missing parents, and leaves an existing folder alone.
    QDir().mkpath(dataFolder);
    return dataFolder;
}
