#ifndef ZRLOGGER_H
#define ZRLOGGER_H

#include "zrcore_global.h"
#include "zrloggeriface.h"
#include "zruniquefd.h"

#include <QList>
#include <QMutex>
#include <QString>

class ZrConfigIface;

namespace Zr {

// The rotating log file: numbered files named after the base file, each
// line handed to the system whole as it comes, a new number once the open
// file reaches the size limit. The folder is reached as ZrGuardedPath
// allows, and only a regular file of this user is written, never one
// reached through a link. A line that cannot be written (a full disk, a
// size limit) goes to standard output with the system's reason, as one
// whose file cannot be opened does, and writeLog returns false.
class ZRCORE_EXPORT ZrLogger : public ZrLoggerIface
{
public:
    ZrLogger();
    ~ZrLogger() override;

    ZrLogger(const ZrLogger&) = delete;
    ZrLogger& operator=(const ZrLogger&) = delete;

    static const QString className() { return QStringLiteral("ZrLogger"); }
    static ZrLogger* globalInstance();

    bool writeLog(const QString& message, QtMsgType type, const QString& file, int line,
                  const QString& function) override;
    bool writeLog(QtMsgType type, const QMessageLogContext& context,
                  const QString& message) override;

    bool readFromConfig(const QString& prefix, ZrConfigIface* config);

    QString filePath() const;
    QString fileName() const;
    QString file() const;
    // The numbered file that lines go to; the base file before the first line.
    QString currentFile() const;
    QString dateFormat() const;
    qint64 maxFileSize() const;
    QString lineEndSepa() const;
    bool isConsoleOutput() const;
    QList<int> acceptedLogLevelList() const;

    void setFilePath(const QString& folder);
    void setFileName(const QString& name);
    void setFile(const QString& path);
    void setDateFormat(const QString& format);
    void setLineEndSepa(const QString& separator);
    void setMaxFileSize(qint64 size);
    void setConsoleOutput(bool on);
    void addAcceptedLogLevel(int level);
    void removeAcceptedLogLevel(int level);

private:
    // The helpers below run with the mutex held.
    QString _file() const;
    bool _initialize(bool next);
    bool _uninitialize();
    bool _writeLine(const QString& line);
    qint64 _fileSize() const;

    QString m_folder;
    QString m_fileName;
    QString m_dateFormat;
    qint64 m_maxFileSize;
    QString m_lineEnd;
    bool m_consoleOutput = true;
    QList<int> m_acceptedLevels;
    // The open numbered file, written in append mode; none while closed.
    ZrUniqueFd m_file;
    QString m_currentFile;
    mutable QMutex m_mutex;

    static ZrLogger* glb_pInstance;
};

} // namespace Zr

#endif
