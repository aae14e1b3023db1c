#include "zrutils.h"

#include "zrerror.h"
#include "zrforklocks.h"
#include "zrloggeriface.h"
#include "zrloggedlocker.h"
#include "zrloggerslot.h"
#include "zrmadeonce.h"
#include "zrobject.h"
#include "zrprocessrunner.h"
#include "zrsavefileset.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QStringConverter>
#include <QTextStream>

#include <sys/stat.h>

#include <limits>
#include <new>
#include <optional>
#include <vector>

namespace Zr {

namespace {

std::optional<QStringConverter::Encoding> encodingFor(const QString& codecName)
{
    if (codecName.isEmpty())
        return QStringConverter::Utf8;
    return QStringConverter::encodingForName(codecName.toLocal8Bit().constData());
}

const char readCodecFailure[] =
        "Couldn't read file: '%1' because codec name: '%2' not supported!";
const char writeCodecFailure[] =
        "Couldn't write file: '%1' because codec name: '%2' not supported!";

// One row of the match table at a time: row i says which pattern prefixes
// match the first i characters of the text.
bool matchesPattern(const QString& text, const QString& pattern)
{
    const qsizetype m = pattern.size();
    std::vector<char> previous(size_t(m + 1), 0);
    std::vector<char> current(size_t(m + 1), 0);
    previous[0] = 1;
    for (qsizetype j = 1; j <= m; ++j)
        previous[j] = pattern[j - 1] == QLatin1Char('*') && previous[j - 1];
    for (const QChar c : text) {
        current[0] = 0;
        for (qsizetype j = 1; j <= m; ++j) {
            const QChar p = pattern[j - 1];
            if (p == QLatin1Char('*'))
                current[j] = current[j - 1] || previous[j];
            else if (p == QLatin1Char('?') || p == c)
                current[j] = previous[j - 1];
            else
                current[j] = 0;
        }
        previous.swap(current);
    }
    return previous[size_t(m)];
}

// No error for a regular file, or for none at all: the open that follows
// says that one is missing.
ZrError notRegularFile(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists() || info.isFile())
        return ZrError();
    return ZrError(QStringLiteral("Couldn't open file: '%1'! It is not a regular file.").arg(fileName));
}

// The bytes that the reads of an open file must give. A file that holds no
// blocks promises none: the kernel's own files (sysfs) tell a nominal size.
qint64 promisedSize(const QFile& file)
{
    struct stat info = {};
    return ::fstat(file.handle(), &info) == 0 && info.st_blocks > 0 ? qint64(info.st_size) : 0;
}

// Reads up to the end of the file: a file that grew since its size was
// asked is read whole, the size is only where the buffer starts. Reads that
// end before the size it promised were cut short, by a file cut while it
// is read or a file system that fails: an error, as a read that fails
// after others returned bytes is, which Qt reports only on the next read.
bool readToEnd(QFile& file, qint64 expectedSize, qint64 promised, QByteArray& data, ZrError& error)
{
    qsizetype capacity = qsizetype(qMax<qint64>(expectedSize, 0)) + 1;
    qsizetype got = 0;
    try {
        data.resize(capacity);
        for (;;) {
            if (got == data.size()) {
                capacity = 2 * got;
                data.resize(capacity);
            }
            const qint64 read = file.read(data.data() + got, data.size() - got);
            if (read < 0) {
                error = ZrError(QStringLiteral("Couldn't read file: '%1'! %2").arg(file.fileName(), file.errorString()));
                return false;
            }
            if (read == 0)
                break;
            got += qsizetype(read);
        }
        if (got < promised) {
            error = ZrError(QStringLiteral("Couldn't read file: '%1'! Its reads ended after %2 of its %3 "
                                           "bytes.")
                                    .arg(file.fileName(), QString::number(got), QString::number(promised)));
            return false;
        }
        data.resize(got);
    } catch (const std::bad_alloc&) {
        error = ZrError(QStringLiteral("Couldn't allocate %1 bytes to read file: '%2'!")
                                .arg(QString::number(capacity), file.fileName()),
                        ZrError::Kind::Shortage);
        return false;
    }
    return true;
}

// A pipe would block the open and a device never end: only a regular file
// is read.
bool readWholeFile(const QString& fileName, QByteArray& data, ZrError& error)
{
    data.clear();
    error = notRegularFile(fileName);
    if (error.isError())
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        error = ZrError(QStringLiteral("Couldn't open file: '%1'! %2").arg(fileName, file.errorString()));
        return false;
    }
    return readToEnd(file, file.size(), promisedSize(file), data, error);
}

// The file loader reports failures from its worker threads too, which may
// still run when main returns: made on first use and never destroyed, held
// by a static pointer for the leak check.
struct Shared
{
    QMutex locker;
    QString lastError;
    ZrLoggerSlot logger;
};

Shared& sharedState()
{
    static ZrMadeOnce<Shared> made;
    return made.get([] {
        Shared* const shared = new Shared;
        ZrForkLocks::add(shared->locker);
        shared->logger.holdAcrossForks();
        return shared;
    });
}

} // namespace

QString ZrUtils::lastError()
{
    Shared& shared = sharedState();
    QMutexLocker locker(&shared.locker);
    return shared.lastError;
}

ZrLoggerIface* ZrUtils::logger()
{
    return sharedState().logger.logger();
}

// Returns once no thread logs through the logger replaced; from inside a
// call through it, at once.
void ZrUtils::setLogger(ZrLoggerIface* logger)
{
    sharedState().logger.setLogger(logger);
}

bool ZrUtils::writeLog(const QString& message, QtMsgType type, const QString& sourceFile,
                       int line, const QString& function)
{
    return _writeLog(message, type, sourceFile, line, function);
}

bool ZrUtils::checkRegularFile(const QString& fileName)
{
    const ZrError refusal = notRegularFile(fileName);
    if (!refusal.isError())
        return true;
    _setLastError(refusal.message(), ZR_SOURCE_POS);
    return false;
}

bool ZrUtils::readFile(const QString& fileName, QByteArray& data)
{
    ZrError error;
    return readFile(fileName, data, error);
}

bool ZrUtils::readFile(const QString& fileName, QByteArray& data, ZrError& error)
{
    if (readWholeFile(fileName, data, error))
        return true;
    data = QByteArray();
    _setLastError(error.message(), ZR_SOURCE_POS);
    return false;
}

bool ZrUtils::saveFile(const QString& fileName, const QByteArray& data)
{
    ZrSaveFileSet files;
    files.add(fileName, data);
    return saveFiles(files);
}

bool ZrUtils::saveFiles(ZrSaveFileSet& files)
{
    if (files.commit())
        return true;
    _setLastError(files.errorString(), ZR_SOURCE_POS);
    return false;
}

bool ZrUtils::readTxtFile(const QString& fileName, QString& text, const QString& codecName)
{
    text.clear();
    return _readText(fileName, codecName, text);
}

bool ZrUtils::readTxtFile(const QString& fileName, QStringList& lines, const QString& codecName)
{
    lines.clear();
    QString text;
    if (!_readText(fileName, codecName, text))
        return false;
    // The stream's lines: a line feed ends one, and the last needs none.
    for (QString line : text.split(QLatin1Char('\n'))) {
        line.remove(QLatin1Char('\r'));
        if (!line.isEmpty())
            lines.append(line);
    }
    return true;
}

// The file's bytes go through the same text-mode device and stream as the file
// itself would, so line ends and byte-order marks read as from the file.
bool ZrUtils::_readText(const QString& fileName, const QString& codecName, QString& text)
{
    QByteArray bytes;
    if (!readFile(fileName, bytes))
        return false;
    const auto encoding = encodingFor(codecName);
    if (!encoding) {
        _setLastError(QString::fromLatin1(readCodecFailure).arg(fileName, codecName),
                      ZR_SOURCE_POS);
        return false;
    }
    try {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly | QIODevice::Text);
        QTextStream stream(&buffer);
        stream.setEncoding(*encoding);
        text = stream.readAll();
    } catch (const std::bad_alloc&) {
        text = QString();
        _setLastError(QStringLiteral("Couldn't allocate the text of file: '%1'!").arg(fileName),
                      ZR_SOURCE_POS);
        return false;
    }
    return true;
}

bool ZrUtils::writeTxtFile(const QString& fileName, const QString& text, const QString& codecName)
{
    ZrSaveFileSet files;
    return addTxtFile(files, fileName, text, codecName, QString()) && saveFiles(files);
}

// The text goes through a text-mode device, as a file would take it, and is
// then saved whole with the set.
bool ZrUtils::addTxtFile(ZrSaveFileSet& files, const QString& fileName, const QString& text,
                         const QString& codecName, const QString& failure)
{
    const auto encoding = encodingFor(codecName);
    if (!encoding) {
        _setLastError(QString::fromLatin1(writeCodecFailure).arg(fileName, codecName),
                      ZR_SOURCE_POS);
        return false;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly | QIODevice::Text);
    QTextStream stream(&buffer);
    stream.setEncoding(*encoding);
    stream << text;
    stream.flush();
    files.add(fileName, bytes, failure, "Couldn't open file: '%1'! %2");
    return true;
}

bool ZrUtils::writeTxtFile(const QString& fileName, const QStringList& lines,
                           const QString& codecName, const QString& separator)
{
    return writeTxtFile(fileName, lines.join(separator), codecName);
}

bool ZrUtils::isMatchWildcard(const QString& text, const QString& patterns,
                              Qt::CaseSensitivity caseSensitivity)
{
    if (patterns.isEmpty())
        return text.isEmpty();
    const bool sensitive = caseSensitivity == Qt::CaseSensitive;
    const QString subject = sensitive ? text : text.toUpper();
    const QStringList list = (sensitive ? patterns : patterns.toUpper())
                                     .split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& pattern : list) {
        if (matchesPattern(subject, pattern))
            return true;
    }
    return false;
}

QString ZrUtils::macAddrToString(const QByteArray& bytes)
{
    return macAddrToString(bytes.constData(), int(bytes.size()));
}

QString ZrUtils::macAddrToString(const char* data, const int& length)
{
    if (length != 6 || !data) {
        _setLastError(QStringLiteral("Invalid MAC Address length: %1!").arg(length), ZR_SOURCE_POS);
        return QString();
    }
    QStringList parts;
    for (int i = 0; i < length; ++i)
        parts.append(QStringLiteral("%1").arg(uchar(data[i]), 2, 16, QLatin1Char('0')));
    return parts.join(QLatin1Char(':')).toUpper();
}

int ZrUtils::randInt(const int& low, const int& high)
{
    const qint64 lower = qMin(low, high);
    const qint64 upper = qMax(low, high);
    return int(QRandomGenerator::global()->bounded(lower, upper + 1));
}

double ZrUtils::scaleTo(const double& value, const double& fromMin, const double& fromMax,
                        const double& toMin, const double& toMax)
{
    return (value - fromMin) * ((toMax - toMin) / (fromMax - fromMin)) + toMin;
}

qint64 ZrUtils::scaleTo(const qint64& value, const qint64& fromMin, const qint64& fromMax,
                        const qint64& toMin, const qint64& toMax)
{
    // An empty source range has no mapping; the target's start is the only sane answer.
    if (fromMax == fromMin)
        return toMin;
    const double result = (double(value) - double(fromMin))
                    * ((double(toMax) - double(toMin)) / (double(fromMax) - double(fromMin)))
            + double(toMin);
    constexpr double limit = 9223372036854775807.0;
    if (result >= limit)
        return std::numeric_limits<qint64>::max();
    if (result <= -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(result);
}

bool ZrUtils::run(QString program, QString arguments, QString workingFolder,
                  const bool& commandMode, const bool& showConsole, const bool& waitForFinish)
{
    const ZrProcessRunner runner(program, arguments, workingFolder);
    if (showConsole && !commandMode && waitForFinish) {
        _writeLog(QStringLiteral("A console window of its own is not available on this platform; "
                                 "'%1' runs without one.")
                          .arg(runner.program()),
                  QtInfoMsg, ZR_SOURCE_POS);
    }
    ZrError error;
    if (runner.run(commandMode, waitForFinish, error))
        return true;
    _setLastError(error.message(), ZR_SOURCE_POS);
    return false;
}

void ZrUtils::_setLastError(const QString& message, const QString& sourceFile, int line,
                            const QString& function)
{
    {
        Shared& shared = sharedState();
        QMutexLocker locker(&shared.locker);
        shared.lastError = message;
    }
    _writeLog(message, QtCriticalMsg, sourceFile, line, function);
}

// As an object's: a line of a call that the logger made while it wrote one
// is not given to it.
bool ZrUtils::_writeLog(const QString& message, QtMsgType type, const QString& sourceFile,
                        int line, const QString& function)
{
    if (sharedState().logger.inUseOnThisThread())
        return false;
    if (ZrLoggedLocker::keep(nullptr, message, type, sourceFile, line, function, &ZrUtils::_writeLog))
        return true;
    const ZrLoggerSlot::Use use(sharedState().logger);
    if (use.logger())
        return use.logger()->writeLog(message, type, sourceFile, line, function);
    QMessageLogger().debug() << message;
    return true;
}

} // namespace Zr
