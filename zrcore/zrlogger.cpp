#include "zrlogger.h"

#include "zrcachefolder.h"
#include "zrconfigiface.h"
#include "zrforklocks.h"
#include "zrguardedpath.h"
#include "zrmadeonce.h"
#include "zrprocessend.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zr {

namespace {

QString levelWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral("DEBUG   ");
    case QtWarningMsg: return QStringLiteral("WARNING ");
    case QtCriticalMsg: return QStringLiteral("CRITICAL");
    case QtFatalMsg: return QStringLiteral("FATAL   ");
    case QtInfoMsg: return QStringLiteral("INFO    ");
    }
    return QStringLiteral("UNKNOWN ");
}

void printLine(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Qt's date formatting uses objects of Qt's own that are destroyed as the
// process ends, while threads that still run may log. Once the end has
// waited for the work under way, before any object of static storage goes,
// the stamp being formatted is waited for, and later ones come from the C
// library, in the default format. Formatted under the lock, which a fork
// takes: the lock of Qt's that the current time takes is then held by none
// of the forked child's parent's threads. Made as the library loads, so that
// the end knows it whenever the first stamp comes. Never destroyed.
class TimeStamps
{
public:
    QString now(const QString& format)
    {
        const std::lock_guard<std::mutex> locker(m_locker);
        if (m_closed)
            return _fromCLibrary();
        return QDateTime::currentDateTime().toString(format);
    }

    static TimeStamps& instance()
    {
        static ZrMadeOnce<TimeStamps> made;
        return made.get([] { return new TimeStamps; });
    }

private:
    TimeStamps()
    {
        ZrForkLocks::add(m_locker);
        ZrProcessEnd::addClosing(this, [this] { _close(); });
    }

    void _close()
    {
        const std::lock_guard<std::mutex> locker(m_locker);
        m_closed = true;
    }

    static QString _fromCLibrary()
    {
        const auto now = std::chrono::system_clock::now();
        const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                          now.time_since_epoch())
                                          .count()
                % 1000;
        std::tm local{};
        localtime_r(&seconds, &local);
        char text[96];
        std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d.%03d", local.tm_mday,
                      local.tm_mon + 1, local.tm_year % 100, local.tm_hour, local.tm_min,
                      local.tm_sec, int(milliseconds));
        return QString::fromLatin1(text);
    }

    std::mutex m_locker;
    bool m_closed = false;
};

[[maybe_unused]] const TimeStamps& stampsMadeAsTheLibraryLoads = TimeStamps::instance();

bool isDecimal(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// The names in the folder that end in "." + suffix, whatever they are: a
// link or another user's file at a number is passed over, never written.
// False when the folder cannot be listed whole: a number missed would be
// taken again.
bool namesWithSuffix(int folderFd, const QString& suffix, QStringList& names, ZrError& error)
{
    QList<QByteArray> entries;
    if (!ZrCacheFolder::namesIn(folderFd, entries, error))
        return false;
    const QString ending = QLatin1Char('.') + suffix;
    for (const QByteArray& entry : std::as_const(entries)) {
        const QString name = QFile::decodeName(entry);
        if (!name.startsWith(QLatin1Char('.')) && name.endsWith(ending, Qt::CaseInsensitive))
            names.append(name);
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return true;
}

// Cuts off the part of a line that a full disk or a size limit let through,
// so that the file holds whole lines only. In append mode the part ends
// where the file does, unless another process has added to it since.
bool cutOff(int fd, qsizetype part)
{
    struct stat status;
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    return end >= part && ::fstat(fd, &status) == 0 && status.st_size == end
        && ::ftruncate(fd, end - part) == 0;
}

// The bytes whole at the end of the file, or none of them; written at once,
// as the line comes.
bool appendWhole(int fd, const QByteArray& bytes, ZrError& reason)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            reason = written < 0 ? ZrError::fromErrno(errno) : ZrError(QStringLiteral("Nothing more could be written."));
            if (done > 0 && !cutOff(fd, done))
                reason = reason.within(QStringLiteral("%1 A part of the line stays in the file."));
            return false;
        }
        done += written;
    }
    return true;
}

bool isOwnRegularFile(const struct stat& status)
{
    return S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
}

// The log file at name, never through a link and only when it is a regular
// file of this user; none otherwise.
ZrUniqueFd openLogFile(int folderFd, const QString& name, ZrError& error)
{
    ZrUniqueFd fd(::openat(folderFd, QFile::encodeName(name).constData(),
                           O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd.isValid()) {
        error = ZrError::fromErrno(errno);
        return fd;
    }
    struct stat status;
    if (::fstat(fd.get(), &status) == 0 && isOwnRegularFile(status))
        return fd;
    error = ZrError::fromErrno(EPERM);
    return ZrUniqueFd();
}

} // namespace

ZrLogger* ZrLogger::glb_pInstance = nullptr;

ZrLogger::ZrLogger()
    : m_folder(QStringLiteral("."))
    , m_fileName(QStringLiteral("zroutput.log"))
    , m_dateFormat(QStringLiteral("dd/MM/yy hh:mm:ss.zzz"))
    , m_maxFileSize(0xA00000)
    , m_lineEnd(QStringLiteral("\r\n"))
    , m_acceptedLevels{QtInfoMsg, QtWarningMsg, QtCriticalMsg, QtFatalMsg}
{
}

ZrLogger::~ZrLogger()
{
    _uninitialize();
}

// Loader workers may ask first, several at once: it is made exactly once.
// It is never destroyed, since objects log until the end, and the pointer
// to it keeps the logger reachable for the leak check.
ZrLogger* ZrLogger::globalInstance()
{
    static ZrMadeOnce<ZrLogger> made;
    return &made.get([] {
        glb_pInstance = new (std::nothrow) ZrLogger();
        if (!glb_pInstance)
            qFatal("Couldn't allocate global logger instance!");
        ZrForkLocks::add(glb_pInstance->m_mutex);
        return glb_pInstance;
    });
}

bool ZrLogger::writeLog(const QString& message, QtMsgType type, const QString& file, int line,
                        const QString& function)
{
    QString dateFormat;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_acceptedLevels.contains(int(type)))
            return true;
        if (m_consoleOutput)
            printLine(message);
        dateFormat = m_dateFormat;
    }
    const QString text = QStringLiteral("%1 %2 - %3 - in '%4' file, line: %5, function: '%6'")
            .arg(TimeStamps::instance().now(dateFormat), levelWord(type),
                 message.leftJustified(500, QLatin1Char(' ')), file,
                 QStringLiteral("%1").arg(line, 5, 10, QLatin1Char('0')), function);
    return _writeLine(text);
}

bool ZrLogger::writeLog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    Q_UNUSED(context)
    return writeLog(message, type, QString(), 0, QString());
}

bool ZrLogger::readFromConfig(const QString& prefix, ZrConfigIface* config)
{
    if (!config) {
        qCritical("Config handler must be defined!");
        return false;
    }
    const QString path = config->getStrValue(QStringLiteral("%1.LogFilePath").arg(prefix), QString());
    if (!path.isEmpty())
        setFile(path);
    const QString format = config->getStrValue(QStringLiteral("%1.LogDateFormat").arg(prefix), QString());
    if (!format.isEmpty())
        setDateFormat(format);
    const qint64 size = config->getLongLongValue(QStringLiteral("%1.LogMaxFileSize").arg(prefix), -1);
    if (size > 0)
        setMaxFileSize(size);
    const QString lineEnd = config->getStrValue(QStringLiteral("%1.LogLineEndSeparator").arg(prefix), QString());
    if (!lineEnd.isEmpty()) {
        const QString upper = lineEnd.toUpper();
        if (upper == QLatin1String("CRLF"))
            setLineEndSepa(QStringLiteral("\r\n"));
        else if (upper == QLatin1String("CR"))
            setLineEndSepa(QStringLiteral("\r"));
        else if (upper == QLatin1String("LF"))
            setLineEndSepa(QStringLiteral("\n"));
        else
            setLineEndSepa(lineEnd);
    }
    setConsoleOutput(config->getBoolValue(QStringLiteral("%1.LogConsoleOutput").arg(prefix),
                                          isConsoleOutput()));
    const QStringList levels = config->getStrListValue(
            QStringLiteral("%1.LogAcceptedLevels").arg(prefix), QStringList());
    if (!levels.isEmpty()) {
        QList<int> accepted;
        for (const QString& entry : levels) {
            const QString word = entry.trimmed().toUpper();
            bool isNumber = false;
            const int number = word.toInt(&isNumber);
            int level = -1;
            if (isNumber)
                level = number;
            else if (word == QLatin1String("DEBUG"))
                level = QtDebugMsg;
            else if (word == QLatin1String("INFO"))
                level = QtInfoMsg;
            else if (word == QLatin1String("WARNING"))
                level = QtWarningMsg;
            else if (word == QLatin1String("CRITICAL"))
                level = QtCriticalMsg;
            else if (word == QLatin1String("FATAL"))
                level = QtFatalMsg;
            else
                qWarning("%s", qPrintable(QStringLiteral("Unknown log level: '%1'!").arg(word)));
            if (!isNumber && level < 0)
                continue;
            if (!accepted.contains(level))
                accepted.append(level);
        }
        // Other threads never see the list half made.
        QMutexLocker locker(&m_mutex);
        m_acceptedLevels = accepted;
    }
    return true;
}

// Every setting is read and changed under the mutex: any thread may log while
// another configures the logger.
QString ZrLogger::filePath() const
{
    QMutexLocker locker(&m_mutex);
    return m_folder;
}

QString ZrLogger::fileName() const
{
    QMutexLocker locker(&m_mutex);
    return m_fileName;
}

QString ZrLogger::file() const
{
    QMutexLocker locker(&m_mutex);
    return _file();
}

QString ZrLogger::currentFile() const
{
    QMutexLocker locker(&m_mutex);
    return m_file.get() >= 0 ? m_currentFile : _file();
}

QString ZrLogger::dateFormat() const
{
    QMutexLocker locker(&m_mutex);
    return m_dateFormat;
}

qint64 ZrLogger::maxFileSize() const
{
    QMutexLocker locker(&m_mutex);
    return m_maxFileSize;
}

QString ZrLogger::lineEndSepa() const
{
    QMutexLocker locker(&m_mutex);
    return m_lineEnd;
}

bool ZrLogger::isConsoleOutput() const
{
    QMutexLocker locker(&m_mutex);
    return m_consoleOutput;
}

QList<int> ZrLogger::acceptedLogLevelList() const
{
    QMutexLocker locker(&m_mutex);
    return m_acceptedLevels;
}

void ZrLogger::setFilePath(const QString& folder)
{
    QMutexLocker locker(&m_mutex);
    if (folder == m_folder)
        return;
    m_folder = folder;
    _uninitialize();
}

void ZrLogger::setFileName(const QString& name)
{
    QMutexLocker locker(&m_mutex);
    if (name == m_fileName)
        return;
    m_fileName = name;
    _uninitialize();
}

void ZrLogger::setFile(const QString& path)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString name = info.fileName();
    QMutexLocker locker(&m_mutex);
    if (folder == m_folder && name == m_fileName)
        return;
    m_folder = folder;
    m_fileName = name;
    _uninitialize();
}

void ZrLogger::setDateFormat(const QString& format)
{
    QMutexLocker locker(&m_mutex);
    if (format == m_dateFormat)
        return;
    m_dateFormat = format;
    _initialize(true);
}

void ZrLogger::setLineEndSepa(const QString& separator)
{
    QMutexLocker locker(&m_mutex);
    if (separator == m_lineEnd)
        return;
    m_lineEnd = separator;
    _initialize(true);
}

void ZrLogger::setMaxFileSize(qint64 size)
{
    QMutexLocker locker(&m_mutex);
    m_maxFileSize = size;
}

void ZrLogger::setConsoleOutput(bool on)
{
    QMutexLocker locker(&m_mutex);
    m_consoleOutput = on;
}

void ZrLogger::addAcceptedLogLevel(int level)
{
    QMutexLocker locker(&m_mutex);
    if (!m_acceptedLevels.contains(level))
        m_acceptedLevels.append(level);
}

void ZrLogger::removeAcceptedLogLevel(int level)
{
    QMutexLocker locker(&m_mutex);
    m_acceptedLevels.removeOne(level);
}

QString ZrLogger::_file() const
{
    return QFileInfo(QDir(m_folder), m_fileName).absoluteFilePath();
}

bool ZrLogger::_initialize(bool next)
{
    _uninitialize();
    const QFileInfo base(QDir(m_folder), m_fileName);
    const QString baseName = base.baseName();
    const QString completeSuffix = base.completeSuffix();
    const QDir folder(base.absolutePath());
    ZrError error;
    const ZrUniqueFd folderFd = ZrGuardedPath::openFolder(folder.absolutePath(), error);
    if (!folderFd.isValid()) {
        printLine(QStringLiteral("Couldn't open log file:") + _file());
        printLine(error.message());
        return false;
    }
    QStringList names;
    if (!namesWithSuffix(folderFd.get(), base.suffix(), names, error)) {
        printLine(QStringLiteral("Couldn't open log file:") + _file());
        printLine(error.message());
        return false;
    }

    // The numerically highest counter wins; names whose counter is not a
    // number (a stray "zroutput_old.log") are not ours and are passed over.
    const QString prefix = baseName + QLatin1Char('_');
    qint64 counter = -1;
    QString lastName;
    for (const QString& name : names) {
        if (!name.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        const qsizetype length = name.size() - prefix.size() - completeSuffix.size() - 1;
        if (length <= 0)
            continue;
        const QString text = name.mid(prefix.size(), length);
        if (!isDecimal(text))
            continue;
        const qint64 number = text.toLongLong();
        if (number >= counter) {
            counter = number;
            lastName = name;
        }
    }
    // Names differ only in case on some systems: continue the file found as
    // it is named, when it is one this logger may write.
    struct stat last;
    if (counter >= 0 && !next
        && (::fstatat(folderFd.get(), QFile::encodeName(lastName).constData(), &last, AT_SYMLINK_NOFOLLOW)
                != 0
            || !isOwnRegularFile(last)))
        next = true;
    QString name = lastName;
    if (counter < 0 || next) {
        counter = counter < 0 ? 0 : counter + 1;
        name = QStringLiteral("%1_%2.%3").arg(
                baseName, QStringLiteral("%1").arg(counter, 4, 10, QLatin1Char('0')), completeSuffix);
    }
    const QString path = folder.absoluteFilePath(name);
    m_file = openLogFile(folderFd.get(), name, error);
    if (!m_file.isValid()) {
        printLine(QStringLiteral("Couldn't open log file:") + path);
        printLine(error.message());
        return false;
    }
    m_currentFile = path;
    return true;
}

bool ZrLogger::_uninitialize()
{
    m_file.reset();
    return true;
}

bool ZrLogger::_writeLine(const QString& line)
{
    QMutexLocker locker(&m_mutex);
    if (m_file.get() < 0 && !_initialize(false)) {
        printLine(QStringLiteral("Error on initialize log file! Last log message:") + line);
        return false;
    }
    if (_fileSize() >= m_maxFileSize && !_initialize(true)) {
        printLine(QStringLiteral("Error on reinitialize log file! Last log message:") + line);
        return false;
    }
    ZrError reason;
    if (!appendWhole(m_file.get(), (line + m_lineEnd).toLocal8Bit(), reason)) {
        printLine(QStringLiteral("Couldn't write log file:") + m_currentFile);
        printLine(reason.message());
        printLine(QStringLiteral("Error on write log file! Last log message:") + line);
        return false;
    }
    return true;
}

// -1 when the system cannot tell: the file is then not rotated.
qint64 ZrLogger::_fileSize() const
{
    struct stat status;
    return ::fstat(m_file.get(), &status) == 0 ? qint64(status.st_size) : -1;
}

} // namespace Zr
