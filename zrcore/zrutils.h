#ifndef ZRUTILS_H
#define ZRUTILS_H

#include "zrcore_global.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class ZrLoggerIface;

namespace Zr {

class ZrError;
class ZrSaveFileSet;

// Static chores shared by the whole system: whole files, text files, wildcard
// matching, small conversions and starting outside programs. A failure is
// reported by the result and kept as the one process-wide last error.
class ZRCORE_EXPORT ZrUtils
{
public:
    ZrUtils() = delete;

    static const QString className() { return QStringLiteral("ZrUtils"); }

    static QString lastError();
    static ZrLoggerIface* logger();
    static void setLogger(ZrLoggerIface* logger);
    static bool writeLog(const QString& message, QtMsgType type, const QString& sourceFile,
                         int line, const QString& function);

    // False, with the failure recorded, when the name exists but is no regular file:
    // a folder, a device, a pipe or a link to one. A missing file passes, for the
    // open that follows to report.
    static bool checkRegularFile(const QString& fileName);
    // The whole file, to its end. A failed open or read is an error with the
    // system's reason, also given back in error: the last error is shared by
    // every thread. So are reads that end before the size the file had when
    // opened, unless it holds no blocks (sysfs); one that grows is read to
    // its new end.
    static bool readFile(const QString& fileName, QByteArray& data);
    static bool readFile(const QString& fileName, QByteArray& data, ZrError& error);
    // The writers replace a file whole or not at all, and refuse what
    // checkRegularFile refuses.
    static bool saveFile(const QString& fileName, const QByteArray& data);
    static bool readTxtFile(const QString& fileName, QString& text, const QString& codecName);
    static bool readTxtFile(const QString& fileName, QStringList& lines,
                            const QString& codecName);
    static bool writeTxtFile(const QString& fileName, const QString& text,
                             const QString& codecName);
    static bool writeTxtFile(const QString& fileName, const QStringList& lines,
                             const QString& codecName, const QString& separator);
    // A text file for a set that a command writes together (saveFiles);
    // false, with the failure recorded, when the encoding is not supported.
    static bool addTxtFile(ZrSaveFileSet& files, const QString& fileName, const QString& text,
                           const QString& codecName, const QString& failure);
    // Commits the set; its failure is recorded.
    static bool saveFiles(ZrSaveFileSet& files);

    static bool isMatchWildcard(const QString& text, const QString& patterns,
                                Qt::CaseSensitivity caseSensitivity);
    static QString macAddrToString(const QByteArray& bytes);
    static QString macAddrToString(const char* data, const int& length);
    static int randInt(const int& low, const int& high);
    static double scaleTo(const double& value, const double& fromMin, const double& fromMax,
                          const double& toMin, const double& toMax);
    static qint64 scaleTo(const qint64& value, const qint64& fromMin, const qint64& fromMax,
                          const qint64& toMin, const qint64& toMax);

    static bool run(QString program, QString arguments, QString workingFolder,
                    const bool& commandMode, const bool& showConsole, const bool& waitForFinish);

private:
    static void _setLastError(const QString& message, const QString& sourceFile, int line,
                              const QString& function);
    static bool _writeLog(const QString& message, QtMsgType type, const QString& sourceFile,
                          int line, const QString& function);
    static bool _readText(const QString& fileName, const QString& codecName, QString& text);
};

} // namespace Zr

#endif
