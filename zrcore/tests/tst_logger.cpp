/*
 * Runs ZrLogger against real files in a temporary folder: the layout of a line, the choice of the
 * numbered file it goes to, the filter by level, and what happens when a line cannot be written or
 * several threads log at once. init() makes a new folder for each test and quietLogger() points a
 * logger at it; the tests then read the files back and match them with logLinePattern. Failures
 * are observed through return values and, where the printed report matters, through
 * CapturedOutput. Tests that act as another user or mount a file system need root rights and are
 * skipped without them.
 */
#include "childrun.h"
#include "filebytes.h"
#include "filesizelimit.h"
#include "otheruser.h"
#include "zrconfig.h"
#include "zrlogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Zr::ZrLogger;

// Captures the level word, padded to eight characters, the message with its padding, the source
// file, the line number of at least five digits and the function. Both date orders used in the
// tests fit it, as only the digits' places are fixed.
const QRegularExpression logLinePattern(QStringLiteral(
        "^\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "
        "(DEBUG   |INFO    |WARNING |CRITICAL|FATAL   |UNKNOWN ) - (.*) - in '(.*)' file, "
        "line: (\\d{5,}), function: '(.*)'$"));

// Every line of a log file, without its "\r\n".
QStringList logLines(const QString& path)
{
    // A file that ends with a line end yields an empty last piece, which is dropped. A line cut
    // off in the middle stays in the list, so that the pattern check catches it.
    QStringList lines = QString::fromUtf8(fileBytes(path)).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The lines of every log file in the folder, file by file.
QStringList folderLogLines(const QString& folder)
{
    QStringList lines;
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    for (const QString& name : files)
        lines += logLines(QDir(folder).filePath(name));
    return lines;
}

// Maps file names to sizes. Two such maps, taken before and after a line is written, tell which
// file received it.
QMap<QString, qint64> folderSizes(const QString& folder)
{
    QMap<QString, qint64> sizes;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files);
    for (const QFileInfo& info : entries)
        sizes.insert(info.fileName(), info.size());
    return sizes;
}

// While it lives, what the process writes to standard output goes to a pipe
// that a thread of its own empties: the test sees it, and a writer never
// blocks on a full pipe.
class CapturedOutput
{
public:
    CapturedOutput()
    {
        int ends[2];
        // Without a pipe m_saved stays at -1, and take() then gives back no bytes and touches
        // nothing.
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        // Text still buffered belongs to the real output, so it is flushed before the descriptor
        // is exchanged.
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(ends[1], STDOUT_FILENO);
        ::close(ends[1]);
        // The spare write end is closed by now, which leaves standard output as the only one in
        // this process. Once that is restored, read() returns 0 and the loop ends.
        m_reader = std::thread([this, from = ends[0]] {
            char buffer[4096];
            ssize_t got = 0;
            while ((got = ::read(from, buffer, sizeof buffer)) > 0)
                m_bytes.append(buffer, got);
            ::close(from);
        });
    }
    // Covers a test that returns early: output is given back and the thread joined, since
    // destroying a thread that is still joinable ends the program.
    ~CapturedOutput() { take(); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // Gives standard output back; what was written to it meanwhile.
    QByteArray take()
    {
        // Also makes a second call harmless: after the first one m_saved is -1, so the destructor
        // only gets the bytes again.
        if (m_saved >= 0) {
            // The flush has to come before the exchange, or buffered text would miss the pipe. The
            // exchange has to come before the join, because it closes the last write end the
            // reader waits on.
            std::fflush(stdout);
            ::dup2(m_saved, STDOUT_FILENO);
            ::close(m_saved);
            m_saved = -1;
            m_reader.join();
        }
        // Read without a lock, which is correct only because the thread that fills it has been
        // joined or was never started.
        return m_bytes;
    }

private:
    int m_saved = -1;
    std::thread m_reader;
    QByteArray m_bytes;
};

class tst_Logger : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void globalInstanceIsOneForEveryThread();
    void lineFormat_data();
    void lineFormat();
    void qtHandlerFormHasEmptyPosition();
    void debugIsDroppedByDefault();

    void rotation_data();
    void rotation();
    void dateFormatChangeStartsNextFile();
    void missingFolderFails();
    void unlistableFolderFails();
    void lineWithoutRoomIsReported_data();
    void lineWithoutRoomIsReported();
    void othersLinksAndFilesNotWritten_data();
    void othersLinksAndFilesNotWritten();
    void linesOfManyThreadsStayWhole();
    void settingsChangeWhileThreadsLog();

    void readFromConfig();

private:
    std::unique_ptr<ZrLogger> quietLogger() const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_Logger::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// With only a folder given, the logger uses its default file name, so the tests look for
// zroutput_0000.log and its successors there.
std::unique_ptr<ZrLogger> tst_Logger::quietLogger() const
{
    auto logger = std::make_unique<ZrLogger>();
    logger->setConsoleOutput(false);
    logger->setFilePath(m_dir->path());
    return logger;
}

// Worker threads may be the first to log; all of them, released at once,
// get the one logger (no second one made and lost, which the leak check
// would report).
void tst_Logger::globalInstanceIsOneForEveryThread()
{
    constexpr int threadCount = 8;
    // A starting gate: each thread counts itself off and then spins until the last has arrived, so
    // that all eight ask for the instance at nearly the same moment.
    std::atomic<int> waiting{threadCount};
    std::vector<ZrLogger*> found(threadCount, nullptr);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back(QThread::create([&waiting, &found, t] {
            --waiting;
            while (waiting.load() > 0) {
            }
            // Each thread writes only its own element, and the vector is not read until all have
            // been waited for, so no lock is needed.
            found[size_t(t)] = ZrLogger::globalInstance();
        }));
    }
    for (auto& thread : threads)
        thread->start();
    // The wait is limited to a minute, so that a deadlock fails the test instead of hanging it.
    for (auto& thread : threads)
        QVERIFY(thread->wait(60000));
    for (ZrLogger* logger : found)
        QCOMPARE(logger, ZrLogger::globalInstance());
}

// The last column is the line number as printed: filled with zeros to five digits, but never cut,
// as 123456 shows. The first message contains %1 and %2 to show that a message is not itself
// treated as a template.
void tst_Logger::lineFormat_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("lineField");

    QTest::newRow("info") << QStringLiteral("hello %2 %1") << int(QtInfoMsg) << 42 << "INFO    " << "00042";
    QTest::newRow("warning") << QStringLiteral("w") << int(QtWarningMsg) << 0 << "WARNING " << "00000";
    QTest::newRow("critical") << QString() << int(QtCriticalMsg) << 123456 << "CRITICAL" << "123456";
    QTest::newRow("fatal") << QStringLiteral("f") << int(QtFatalMsg) << 7 << "FATAL   " << "00007";
    // QtMsgType's enumerators need three bits: 7 is a value of the type
    // that names no level, where 9 would be no value of it at all.
    QTest::newRow("unknown level") << QStringLiteral("u") << 7 << 1 << "UNKNOWN " << "00001";
    // Longer than the 500 characters that short messages are padded to.
    QTest::newRow("long message is whole") << QString(600, QLatin1Char('m')) << int(QtInfoMsg) << 5 << "INFO    " << "00005";
}

void tst_Logger::lineFormat()
{
    QFETCH(QString, message);
    QFETCH(int, type);
    QFETCH(int, line);
    QFETCH(QString, word);
    QFETCH(QString, lineField);

    auto logger = quietLogger();
    // Level 7 is not accepted by default, so without this the row for the unknown level would
    // write nothing.
    logger->addAcceptedLogLevel(7);
    QVERIFY(logger->writeLog(message, QtMsgType(type), QStringLiteral("src/zrfont.cpp"), line,
                             QStringLiteral("bool Zr::ZrFont::load(const QString&)")));

    const QString path = m_dir->filePath(QStringLiteral("zroutput_0000.log"));
    QVERIFY(fileBytes(path).endsWith("'\r\n"));
    const QStringList lines = logLines(path);
    QCOMPARE(lines.size(), 1);
    const QRegularExpressionMatch match = logLinePattern.match(lines.first());
    QVERIFY2(match.hasMatch(), qPrintable(lines.first()));
    QCOMPARE(match.captured(1), word);
    const QString padded = match.captured(2);
    // The message field is at least 500 wide: "w" is followed by 499 spaces, while the message of
    // 600 characters is neither padded nor cut.
    QCOMPARE(padded.size(), qMax(500, int(message.size())));
    QCOMPARE(padded.left(message.size()), message);
    QVERIFY(padded.mid(message.size()).trimmed().isEmpty());
    QCOMPARE(match.captured(3), QStringLiteral("src/zrfont.cpp"));
    QCOMPARE(match.captured(4), lineField);
    QCOMPARE(match.captured(5), QStringLiteral("bool Zr::ZrFont::load(const QString&)"));
    // The unnumbered base name serves only to derive the numbered ones and is not created itself.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("zroutput.log"))));
}

void tst_Logger::qtHandlerFormHasEmptyPosition()
{
    auto logger = quietLogger();
    // None of these details may reach the log: the expected line has empty names and the number
    // 00000.
    const QMessageLogContext context("ignored.cpp", 99, "void ignored()", "category");
    QVERIFY(logger->writeLog(QtWarningMsg, context, QStringLiteral("from a handler")));
    const QStringList lines = logLines(m_dir->filePath(QStringLiteral("zroutput_0000.log")));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().endsWith(QLatin1String(" - in '' file, line: 00000, function: ''")),
             qPrintable(lines.first()));
}

void tst_Logger::debugIsDroppedByDefault()
{
    auto logger = quietLogger();
    // The extra parentheses keep the macro from splitting the list at its commas.
    QCOMPARE(logger->acceptedLogLevelList(), (QList<int>{QtInfoMsg, QtWarningMsg, QtCriticalMsg, QtFatalMsg}));
    // A filtered line counts as success, not as a failure to write, and does not even cause a file
    // to be made.
    QVERIFY(logger->writeLog(QStringLiteral("dropped"), QtDebugMsg, QString(), 1, QString()));
    QVERIFY(folderSizes(m_dir->path()).isEmpty());

    logger->removeAcceptedLogLevel(QtInfoMsg);
    QVERIFY(logger->writeLog(QStringLiteral("dropped too"), QtInfoMsg, QString(), 1, QString()));
    QVERIFY(folderSizes(m_dir->path()).isEmpty());
}

// The first column says whether number 0 is filled beforehand, so that the logger must move on to
// the planted name. The last one names the file the line has to end up in; empty means that
// logging must fail.
void tst_Logger::othersLinksAndFilesNotWritten_data()
{
    QTest::addColumn<bool>("fullFirst");
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("at");
    QTest::addColumn<QString>("written");
    QTest::newRow("link at the next number to a root-only file")
        << true << "link" << "zroutput_0001.log" << "zroutput_0002.log";
    QTest::newRow("dangling link at the next number into a root-only folder")
        << true << "dangling link" << "zroutput_0001.log" << "zroutput_0002.log";
    QTest::newRow("link at the first number")
        << false << "link" << "zroutput_0000.log" << "zroutput_0001.log";
    // The planted file is empty and would have room, so it can only be passed over for its owner.
    QTest::newRow("another user's file at the last number")
        << false << "file" << "zroutput_0000.log" << "zroutput_0001.log";
    QTest::newRow("another user's link as the log folder")
        << false << "folder link" << "logs" << QString();
}

// In a log folder that user nobody may write, what nobody put at a numbered
// name is passed over and never written through, and nobody's link to a
// folder of root's is not followed: root's own files stay as they were.
void tst_Logger::othersLinksAndFilesNotWritten()
{
    QFETCH(bool, fullFirst);
    QFETCH(QString, planted);
    QFETCH(QString, at);
    QFETCH(QString, written);
    if (::geteuid() != 0)
        QSKIP("Needs root to act as another user.");
    // A temporary folder is open to its owner alone, here root, so user nobody cannot reach what
    // is in it other than through the logger.
    QTemporaryDir secret;
    QVERIFY(secret.isValid());
    QVERIFY(writeFileBytes(secret.filePath(QStringLiteral("key")), "secret"));
    QVERIFY(QFile::setPermissions(secret.filePath(QStringLiteral("key")),
                                  QFile::ReadOwner | QFile::WriteOwner));
    // Gives read, write and search rights to root and to others, so that user nobody can plant
    // names here.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner
                                                     | QFile::ExeOwner | QFile::ReadOther
                                                     | QFile::WriteOther | QFile::ExeOther));
    // 1000 bytes equal the size limit set below, so the file counts as full and the next number is
    // wanted.
    if (fullFirst)
        QVERIFY(writeFileBytes(m_dir->filePath(QStringLiteral("zroutput_0000.log")),
                               QByteArray(1000, 'x')));
    const QString plantedPath = m_dir->filePath(at);
    if (planted == "link")
        QVERIFY(linkAsNobody(secret.filePath(QStringLiteral("key")), plantedPath));
    else if (planted == "dangling link")
        QVERIFY(linkAsNobody(secret.filePath(QStringLiteral("new.log")), plantedPath));
    else if (planted == "file")
        QVERIFY(runAsNobody(QStringLiteral("touch"), {plantedPath}));
    else
        QVERIFY(linkAsNobody(secret.path(), plantedPath));

    auto logger = quietLogger();
    logger->setMaxFileSize(1000);
    if (planted == "folder link")
        logger->setFilePath(plantedPath);
    const bool logged =
        logger->writeLog(QStringLiteral("mine"), QtInfoMsg, QString(), 1, QString());
    // Success is expected exactly where the row names a file.
    QCOMPARE(logged, !written.isEmpty());
    if (logged) {
        const QStringList lines = logLines(m_dir->filePath(written));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QStringLiteral(" - mine ")), qPrintable(lines.first()));
    }
    QCOMPARE(fileBytes(secret.filePath(QStringLiteral("key"))), QByteArray("secret"));
    // Lists hidden entries too: nothing may have been created through the dangling link or the
    // linked folder.
    QCOMPARE(QDir(secret.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("key")});
    if (planted == "file")
        QCOMPARE(fileBytes(plantedPath), QByteArray());
}

// The targets list has one entry per line logged: the file that line must go to.
void tst_Logger::rotation_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QStringList>("targets");

    // Existing files are "name=size"; a log line is about 560 bytes and the
    // size limit is 1000, so a file takes two lines before it is full.
    QTest::newRow("empty folder") << QStringList() << 3
                                  << QStringList{"zroutput_0000.log", "zroutput_0000.log", "zroutput_0001.log"};
    // The highest number wins, wherever it stands in the list of files.
    QTest::newRow("continues the last file")
            << QStringList{"zroutput_0000.log=10", "zroutput_0007.log=10", "zroutput_0003.log=10"} << 1
            << QStringList{"zroutput_0007.log"};
    // A size equal to the limit is already full.
    QTest::newRow("last file already full") << QStringList{"zroutput_0007.log=1000"} << 1
                                            << QStringList{"zroutput_0008.log"};
    QTest::newRow("stray file is passed over")
            << QStringList{"zroutput_old.log=10", "zroutput_0002.log=10"} << 1 << QStringList{"zroutput_0002.log"};
    QTest::newRow("only a stray file") << QStringList{"zroutput_old.log=10", "zroutput_.log=10"} << 1
                                       << QStringList{"zroutput_0000.log"};
    QTest::newRow("base file is never written") << QStringList{"zroutput.log=10"} << 1
                                                << QStringList{"zroutput_0000.log"};
    QTest::newRow("other case counts") << QStringList{"ZROUTPUT_0003.LOG=10", "zroutput_0001.log=10"} << 1
                                       << QStringList{"ZROUTPUT_0003.LOG"};
    // By name, zroutput_10000 sorts before zroutput_9999, so the numbers have to be compared as
    // numbers. Two lines fill a file, which puts the five lines in 10000 twice, 10001 twice and
    // 10002 once.
    QTest::newRow("past 9999 the highest number wins")
            << QStringList{"zroutput_0005.log=10", "zroutput_9999.log=1000"} << 5
            << QStringList{"zroutput_10000.log", "zroutput_10000.log", "zroutput_10001.log",
                           "zroutput_10001.log", "zroutput_10002.log"};
    QTest::newRow("continues past 9999") << QStringList{"zroutput_9999.log=10", "zroutput_10000.log=10"} << 1
                                         << QStringList{"zroutput_10000.log"};
}

void tst_Logger::rotation()
{
    QFETCH(QStringList, existing);
    QFETCH(int, lines);
    QFETCH(QStringList, targets);

    for (const QString& entry : std::as_const(existing)) {
        const QStringList parts = entry.split(QLatin1Char('='));
        // Goes out of scope with each round, which closes the file and so puts its full size on
        // disk before the logger looks.
        QFile file(m_dir->filePath(parts[0]));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(parts[1].toInt(), 'x'));
    }
    auto logger = quietLogger();
    logger->setMaxFileSize(1000);
    // Until the first line is written, no numbered file has been chosen and the base name is
    // reported.
    QCOMPARE(logger->currentFile(), logger->file());

    for (int i = 0; i < lines; ++i) {
        const QMap<QString, qint64> before = folderSizes(m_dir->path());
        QVERIFY(logger->writeLog(QStringLiteral("line %1").arg(i), QtInfoMsg, QString(), i, QString()));
        // Where the line went, as the user is told to look.
        const QFileInfo current(logger->currentFile());
        QVERIFY(current.isAbsolute());
        QCOMPARE(current.fileName(), targets.at(i));
        QCOMPARE(current.dir(), QDir(m_dir->path()));
        const QMap<QString, qint64> after = folderSizes(m_dir->path());
        QStringList grown;
        // A missing name counts as size -1, so a newly made file is listed even if it is empty.
        // Exactly one file may differ, the target.
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (it.value() != before.value(it.key(), -1))
                grown.append(it.key());
        }
        QCOMPARE(grown, QStringList{targets.at(i)});
    }
    // Files that were no target must have kept their size, including those with stray names.
    for (const QString& entry : std::as_const(existing)) {
        const QStringList parts = entry.split(QLatin1Char('='));
        if (!targets.contains(parts[0]))
            QCOMPARE(QFileInfo(m_dir->filePath(parts[0])).size(), parts[1].toLongLong());
    }
}

void tst_Logger::dateFormatChangeStartsNextFile()
{
    auto logger = quietLogger();
    // Setting the format already in use is no change and must not start a file.
    logger->setDateFormat(logger->dateFormat());
    QVERIFY(folderSizes(m_dir->path()).isEmpty());
    // A real change creates the next file at once, before any line is logged. The line "one" then
    // goes into that file, and the next change moves on to 0001, so each of the two holds a single
    // date format.
    logger->setDateFormat(QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(folderSizes(m_dir->path()).keys(), QStringList{"zroutput_0000.log"});
    QVERIFY(logger->writeLog(QStringLiteral("one"), QtInfoMsg, QString(), 1, QString()));
    logger->setDateFormat(QStringLiteral("hh:mm"));
    QVERIFY(logger->writeLog(QStringLiteral("two"), QtInfoMsg, QString(), 1, QString()));
    QVERIFY(logLines(m_dir->filePath(QStringLiteral("zroutput_0000.log"))).first()
                    .contains(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d INFO "))));
    QVERIFY(logLines(m_dir->filePath(QStringLiteral("zroutput_0001.log"))).first()
                    .contains(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d INFO "))));
}

void tst_Logger::missingFolderFails()
{
    ZrLogger logger;
    logger.setConsoleOutput(false);
    logger.setFilePath(m_dir->filePath(QStringLiteral("no/such/folder")));
    QVERIFY(!logger.writeLog(QStringLiteral("lost"), QtCriticalMsg, QString(), 1, QString()));
    // The filter comes before any attempt to open a file: a line that is not accepted succeeds
    // even though the folder does not exist.
    QVERIFY(logger.writeLog(QStringLiteral("filtered"), QtDebugMsg, QString(), 1, QString()));
    QVERIFY(folderSizes(m_dir->path()).isEmpty());
}

// A folder that cannot be listed fails as one that cannot be opened: with
// its numbers unknown, a line would go to a number taken already.
void tst_Logger::unlistableFolderFails()
{
    if (::geteuid() != 0)
        QSKIP("Needs root to act as another user.");
    // The customary id of the user and group nobody on Linux.
    constexpr uid_t nobody = 65534;
    const QString folder = m_dir->filePath(QStringLiteral("logs"));
    const QString earlier = QDir(folder).filePath(QStringLiteral("zroutput_0003.log"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(writeFileBytes(earlier, "earlier\r\n"));
    // Lets other users pass through the parent folder, which was open to its owner only. Otherwise
    // the logger would fail for that reason and not for the unlistable folder.
    QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0711) == 0);
    QVERIFY(::chown(QFile::encodeName(earlier).constData(), nobody, nobody) == 0);
    QVERIFY(::chown(QFile::encodeName(folder).constData(), nobody, nobody) == 0);
    // Nobody may make and write files in it, but not read its names.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0300) == 0);

    // Runs in a child process because root rights, once given up, cannot be regained there. The
    // group is changed first, as after setuid() the process would no longer be allowed to.
    const ChildRun run = runInChild([&folder]() -> QByteArray {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            return "still root";
        ZrLogger logger;
        logger.setConsoleOutput(false);
        logger.setFilePath(folder);
        return logger.writeLog(QStringLiteral("lost"), QtCriticalMsg, QString(), 1, QString()) ? "written"
                                                                                              : "refused";
    });
    // No signal means that the child ended by itself, so its answer can be relied on. The folder
    // is then listed as root, which may read it in spite of its mode.
    QCOMPARE(run.signal, 0);
    QCOMPARE(run.output, QByteArray("refused"));
    QCOMPARE(folderSizes(folder).keys(), QStringList{QStringLiteral("zroutput_0003.log")});
}

// The error is the one the system sets for each kind of shortage; its text must appear in the
// logger's report.
void tst_Logger::lineWithoutRoomIsReported_data()
{
    QTest::addColumn<QString>("limit");
    QTest::addColumn<int>("error");
    QTest::newRow("size limit") << "size limit" << EFBIG;
    QTest::newRow("small tmpfs") << "tmpfs" << ENOSPC;
}

// On a full disk or past a size limit, a line is written whole or reported:
// the file holds exactly the lines reported written, each whole, and every
// other one is on standard output with the system's reason. Once there is
// room again, lines are written again.
void tst_Logger::lineWithoutRoomIsReported()
{
    QFETCH(QString, limit);
    QFETCH(int, error);
    constexpr int lineCount = 200;
    const QString folder = m_dir->filePath(QStringLiteral("logs"));
    QVERIFY(QDir().mkpath(folder));
    const QString filler = folder + QStringLiteral("/filler");
    // Undoes the mount on every way out, including a failed check that returns early. Detaching
    // works even if a file in the folder is still open. The guard is declared before the logger,
    // so it runs after the logger is gone.
    auto unmount = qScopeGuard([&folder] { ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH); });
    if (limit == QLatin1String("tmpfs")) {
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("No tmpfs can be mounted here.");
        // Removed at the end, to make room again.
        QVERIFY(writeFileBytes(filler, QByteArray(16 * 1024, 'f')));
    } else {
        // Nothing was mounted in this case, so there is nothing to undo.
        unmount.dismiss();
    }
    // Console output is off, so log lines appear on standard output only when they could not be
    // written.
    auto logger = quietLogger();
    logger->setFilePath(folder);
    const auto lineOf = [](int i) { return QStringLiteral("line %1 of the test").arg(i); };

    QList<bool> written;
    CapturedOutput output;
    {
        // The limit ends with this block, so that the last line, written after it, finds room
        // again.
        std::unique_ptr<FileSizeLimit> sizeLimit;
        if (limit == QLatin1String("size limit"))
            sizeLimit = std::make_unique<FileSizeLimit>(16 * 1024);
        // 200 lines of about 560 bytes make some 112,000 bytes, well over the 16 KB limit and over
        // the 48 KB that the filler leaves in the tmpfs, so lines are lost in both cases.
        for (int i = 0; i < lineCount; ++i)
            written.append(logger->writeLog(lineOf(i), QtInfoMsg, QStringLiteral("f.cpp"), i,
                                            QStringLiteral("void f()")));
    }
    // Makes room on the tmpfs; in the other case there is no such file and the call does nothing.
    QFile::remove(filler);
    written.append(logger->writeLog(lineOf(lineCount), QtInfoMsg, QStringLiteral("f.cpp"),
                                    lineCount, QStringLiteral("void f()")));
    // Standard output is given back before the first check below, so that the test's own messages
    // do not end up in the pipe.
    const QString printed = QString::fromLocal8Bit(output.take());

    const qsizetype lost = written.count(false);
    // Guards the test itself: unless the first line was written and some later one lost, the
    // shortage did not set in midway and the comparisons would show little.
    QVERIFY2(lost > 0 && written.first(), qPrintable(QStringLiteral("%1 lost").arg(lost)));
    QVERIFY(written.last());
    QStringList expected;
    for (int i = 0; i < written.size(); ++i) {
        if (written.at(i))
            expected.append(lineOf(i));
    }
    QStringList found;
    // Reads only number 0, so it relies on no second file having been started by the logger's
    // default size limit.
    const QStringList lines = logLines(folder + QStringLiteral("/zroutput_0000.log"));
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = logLinePattern.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        // Removes the padding, leaving the message as it was passed.
        found.append(match.captured(2).trimmed());
    }
    QCOMPARE(found, expected);

    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    // The file name and the system's reason must be printed once for each lost line, neither more
    // nor less often.
    QCOMPARE(printed.count(QStringLiteral("Couldn't write log file:") + logger->currentFile()
                           + QLatin1Char('\n') + reason + QLatin1Char('\n')),
             lost);
    for (int i = 0; i < written.size(); ++i) {
        // The message must be followed by its padding and the dash, and the multiline option lets
        // ^ match at each report. The check goes both ways: a lost line is printed, a written one
        // is not.
        const QRegularExpression report(
                QStringLiteral("^Error on write log file! Last log message:.* - %1 +- in 'f.cpp' file, ")
                        .arg(QRegularExpression::escape(lineOf(i))),
                QRegularExpression::MultilineOption);
        QCOMPARE(printed.contains(report), !written.at(i));
    }
}

void tst_Logger::linesOfManyThreadsStayWhole()
{
    constexpr int threadCount = 4;
    constexpr int perThread = 100;
    auto logger = quietLogger();
    // 400 lines of about 560 bytes come to over 200,000 bytes, so the threads also go through
    // several changes of file while competing.
    logger->setMaxFileSize(20000);

    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < threadCount; ++t) {
        // The results of writeLog() are not looked at here; a lost line shows in the final count.
        threads.emplace_back(QThread::create([&logger, t] {
            for (int i = 0; i < perThread; ++i)
                logger->writeLog(QStringLiteral("thread %1 line %2").arg(t).arg(i), QtInfoMsg,
                                 QStringLiteral("t.cpp"), i, QStringLiteral("run"));
        }));
    }
    for (auto& thread : threads)
        thread->start();
    for (auto& thread : threads)
        QVERIFY(thread->wait(60000));

    // Makes sure that a change of file really took place while the threads ran.
    QVERIFY(folderSizes(m_dir->path()).size() > 1);
    const QStringList lines = folderLogLines(m_dir->path());
    for (const QString& line : lines)
        QVERIFY2(logLinePattern.match(line).hasMatch(), qPrintable(line));
    QCOMPARE(int(lines.size()), threadCount * perThread);
}

// One thread configures the logger while others log: every line is whole,
// in one format or the other, and none is lost.
void tst_Logger::settingsChangeWhileThreadsLog()
{
    constexpr int threadCount = 3;
    constexpr int perThread = 200;
    auto logger = quietLogger();
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // The number is captured by value, because the loop variable changes on while the thread
        // runs.
        threads.emplace_back([&logger, t] {
            for (int i = 0; i < perThread; ++i)
                logger->writeLog(QStringLiteral("thread %1 line %2").arg(t).arg(i), QtInfoMsg,
                                 QStringLiteral("t.cpp"), i, QStringLiteral("run"));
        });
    }
    // Both orders have the same shape, so one pattern checks lines written before and after a
    // change.
    const QStringList formats{QStringLiteral("yy/MM/dd hh:mm:ss.zzz"),
                              QStringLiteral("dd/MM/yy hh:mm:ss.zzz")};
    // Each change of format starts a file: a few dozen of them.
    for (int change = 0; change < 40; ++change) {
        // Alternates the settings while the other threads write. The file is set to the same base
        // name each time, so all lines stay in this folder and can be counted.
        logger->setDateFormat(formats.at(change % 2));
        logger->setMaxFileSize(change % 2 == 0 ? 20000 : 30000);
        logger->addAcceptedLogLevel(QtInfoMsg);
        logger->setFile(m_dir->filePath(QStringLiteral("zroutput.log")));
    }
    for (std::thread& thread : threads)
        thread.join();

    const QStringList lines = folderLogLines(m_dir->path());
    for (const QString& line : lines)
        QVERIFY2(logLinePattern.match(line).hasMatch(), qPrintable(line));
    QCOMPARE(int(lines.size()), threadCount * perThread);
}

void tst_Logger::readFromConfig()
{
    QFile ini(m_dir->filePath(QStringLiteral("log.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("App.LogFilePath=" + m_dir->filePath(QStringLiteral("logs/app.txt")).toUtf8() + "\n"
              "App.LogMaxFileSize=4096\n"
              "App.LogLineEndSeparator=lf\n"
              "App.LogConsoleOutput=false\n"
              "App.LogAcceptedLevels=debug, bogus, 2\n");
    // Closing writes out the buffered text, so that the config finds the complete file.
    ini.close();
    // The folder has to exist beforehand, since the logger fails on a missing one.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("logs")));

    Zr::ZrConfig config;
    QVERIFY(config.load(ini.fileName()));
    ZrLogger logger;
    // Has to be announced before the call. It also serves as a check, as the test fails if the
    // message does not come.
    QTest::ignoreMessage(QtCriticalMsg, "Config handler must be defined!");
    QVERIFY(!logger.readFromConfig(QStringLiteral("App"), nullptr));
    // An unknown level is only warned about, in upper case; the remaining settings are still
    // applied and the call succeeds.
    QTest::ignoreMessage(QtWarningMsg, "Unknown log level: 'BOGUS'!");
    QVERIFY(logger.readFromConfig(QStringLiteral("App"), &config));

    QCOMPARE(logger.file(), m_dir->filePath(QStringLiteral("logs/app.txt")));
    QCOMPARE(logger.maxFileSize(), 4096);
    QCOMPARE(logger.lineEndSepa(), QStringLiteral("\n"));
    QVERIFY(!logger.isConsoleOutput());
    // Levels may be given by name or by number, 2 being QtCriticalMsg. The list replaces the
    // default one, so the info level is no longer accepted.
    QCOMPARE(logger.acceptedLogLevelList(), (QList<int>{QtDebugMsg, QtCriticalMsg}));

    QVERIFY(logger.writeLog(QStringLiteral("kept"), QtDebugMsg, QString(), 1, QString()));
    QVERIFY(logger.writeLog(QStringLiteral("dropped"), QtInfoMsg, QString(), 1, QString()));
    // The number goes between base name and suffix: app.txt becomes app_0000.txt.
    const QByteArray content = fileBytes(m_dir->filePath(QStringLiteral("logs/app_0000.txt")));
    QVERIFY(content.contains("DEBUG    - kept "));
    // The empty function name in quotes is followed by the configured line end, a single "\n"
    // without "\r".
    QVERIFY(content.endsWith("''\n"));
    QVERIFY(!content.contains("dropped"));
}

#include "tst_logger.moc"

} // namespace

QTEST_GUILESS_MAIN(tst_Logger)
