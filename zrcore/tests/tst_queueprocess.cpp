#include "descriptorlimit.h"
#include "fatmount.h"
#include "filebytes.h"
#include "filesizelimit.h"
#include "recordinglogger.h"
#include "testutil_queue.h"
#include "unprivilegedfileaccess.h"
#include "zrlogger.h"
#include "zrqueue.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const QString serveArgument = QStringLiteral("--serve");
// Removals written to the journal together: a kill may bring back the last batch.
constexpr qsizetype removalBatch = 10;
// Debian's faketime: the variant for programs with threads.
const char* const fakeTimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
const quint64 firstTime = 1700000000000;

QString itemUuid(int n)
{
    return QStringLiteral("{00000000-0000-0000-0000-%1}").arg(n, 12, 10, QLatin1Char('0'));
}

QString itemData(int n)
{
    return QStringLiteral("item %1").arg(n);
}

// Item numbers, or ranges "first-last".
QList<int> itemRanges(const QStringList& words)
{
    QList<int> items;
    for (const QString& word : words) {
        const int first = word.section(QLatin1Char('-'), 0, 0).toInt();
        const int last = word.contains(QLatin1Char('-')) ? word.section(QLatin1Char('-'), 1).toInt() : first;
        for (int n = first; n <= last; ++n)
            items.append(n);
    }
    return items;
}

QByteArray itemLine(int n)
{
    return (itemUuid(n) + QStringLiteral("|ZrQ|%1|ZrQ|job|ZrQ|mail|ZrQ|").arg(firstTime + n) + itemData(n)).toUtf8();
}

// The name a queue gives a file of items first to last.
QString cacheFileName(int first, int last)
{
    return QStringLiteral("%1_%2_000.cache").arg(stamp(firstTime + first), stamp(firstTime + last));
}

// Items 1 to count in files of perFile records, as a queue leaves them.
bool writeCacheFiles(const QString& folder, int count, int perFile)
{
    for (int first = 1; first <= count; first += perFile) {
        const int last = qMin(count, first + perFile - 1);
        QByteArrayList lines;
        for (int n = first; n <= last; ++n)
            lines += itemLine(n);
        if (!writeFileBytes(QDir(folder).filePath(cacheFileName(first, last)), lines.join('\n')))
            return false;
    }
    return true;
}

// How often each item came back.
QHash<int, int> servedCounts(Zr::ZrQueue& queue)
{
    QHash<int, int> counts;
    QString data;
    for (QString uuid = queue.dequeueItem(data); !uuid.isEmpty(); uuid = queue.dequeueItem(data)) {
        ++counts[data.section(QLatin1Char(' '), 1).toInt()];
        queue.updateItem(uuid, true);
    }
    return counts;
}

void reply(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// The child: a queue on the folder, driven by commands on standard input.
int serve(const QString& folder, uint limit)
{
    RecordingLogger logger;
    // Outlive the queue: its closing writes meet the limits too.
    std::optional<FileSizeLimit> room;
    std::optional<DescriptorLimit> noDescriptor;
    // Removals that failed, for "retry".
    QStringList failed;
    auto queue = std::make_unique<Zr::ZrQueue>(QString(), limit, folder);
    queue->setLogger(&logger);
    reply(QStringLiteral("error %1").arg(queue->lastErrorStr()));
    reply(QStringLiteral("now %1").arg(QDateTime::currentMSecsSinceEpoch()));
    reply(QStringLiteral("ready"));
    for (std::string line; std::getline(std::cin, line);) {
        const QStringList words = QString::fromStdString(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString command = words.value(0);
        if (command == QLatin1String("take") || command == QLatin1String("handout")) {
            for (int n = words.value(1).toInt(); n > 0; --n) {
                QString data;
                const QString uuid = queue->dequeueItem(data);
                if (command == QLatin1String("take") && !uuid.isEmpty() && !queue->updateItem(uuid, true)) {
                    failed.append(uuid);
                    reply(QStringLiteral("failed ") + queue->lastErrorStr());
                }
            }
        } else if (command == QLatin1String("consume")) {
            // Hands out n items and removes each, saying which removals were made.
            for (int n = words.value(1).toInt(); n > 0; --n) {
                QString data;
                const QString uuid = queue->dequeueItem(data);
                if (uuid.isEmpty())
                    break;
                const bool removed = queue->updateItem(uuid, true);
                reply(QStringLiteral("%1 %2").arg(removed ? QStringLiteral("removed") : QStringLiteral("kept"),
                                                  data.section(QLatin1Char(' '), 1)));
            }
        } else if (command == QLatin1String("retry")) {
            for (const QString& uuid : std::exchange(failed, QStringList())) {
                if (!queue->updateItem(uuid, true))
                    reply(QStringLiteral("failed ") + queue->lastErrorStr());
            }
        } else if (command == QLatin1String("starve")) {
            // Every descriptor taken. The sanitizers check a type by a pipe
            // the first time they meet it: what a refused batch meets is
            // met first. Through a pointer the compiler cannot follow, or
            // Clang knows the type and checks nothing.
            queue->updateItem(QStringLiteral("no item"), true);
            {
                const TextItem probe(QStringLiteral("probe"));
                const ZrQueueItemIface* volatile unknown = &probe;
                unknown->serialize();
            }
            noDescriptor.emplace(16);
            noDescriptor->takeAllBut(0);
        } else if (command == QLatin1String("feed")) {
            noDescriptor.reset();
        } else if (command == QLatin1String("threads")) {
            // "threads 0": no thread can start, for a user other than root;
            // "threads": as many as the hard limit lets start.
            rlimit threads {};
            ::getrlimit(RLIMIT_NPROC, &threads);
            threads.rlim_cur = words.value(1) == QLatin1String("0") ? 0 : threads.rlim_max;
            ::setrlimit(RLIMIT_NPROC, &threads);
        } else if (command == QLatin1String("removeeven")) {
            // Hands out n items and removes those of even numbers.
            for (int n = words.value(1).toInt(); n > 0; --n) {
                QString data;
                const QString uuid = queue->dequeueItem(data);
                const int number = data.section(QLatin1Char(' '), 1).toInt();
                if (number % 2 == 0 && queue->updateItem(uuid, true))
                    reply(QStringLiteral("removed %1 %2").arg(QString::number(number), uuid));
            }
        } else if (command == QLatin1String("remove")) {
            for (const QString& word : words.mid(1))
                queue->updateItem(itemUuid(word.toInt()), true);
        } else if (command == QLatin1String("drain") || command == QLatin1String("serve")) {
            // "serve n": the first n items; "drain": all of them.
            int left = command == QLatin1String("serve") ? words.value(1).toInt() : -1;
            QString data;
            for (QString uuid; left != 0 && !(uuid = queue->dequeueItem(data)).isEmpty(); --left) {
                reply(QStringLiteral("item ") + data);
                queue->updateItem(uuid, true);
            }
        } else if (command == QLatin1String("enqueue")) {
            for (const int n : itemRanges(words.mid(1))) {
                const TextItem item(itemData(n));
                if (!queue->enqueueItem(&item, QStringLiteral("job"), QStringLiteral("mail")))
                    reply(QStringLiteral("refused ") + queue->lastErrorStr());
            }
        } else if (command == QLatin1String("room")) {
            // Writes past that many bytes of a file fail, as on a full disk;
            // a negative count lifts the limit.
            room.reset();
            if (words.value(1).toLongLong() >= 0)
                room.emplace(rlim_t(words.value(1).toLongLong()));
        } else if (command == QLatin1String("exit")) {
            reply(QStringLiteral("closing"));
            queue.reset();
            for (const QString& message : logger.messages(QtCriticalMsg))
                reply(QStringLiteral("log ") + message);
            for (const QString& message : logger.messages(QtWarningMsg))
                reply(QStringLiteral("warning ") + message);
            reply(QStringLiteral("closed"));
            return 0;
        }
        reply(QStringLiteral("done ") + command);
    }
    return 0;
}

// A child process serving a queue; killed when the test is done with it.
class QueueChild
{
public:
    ~QueueChild() { kill(); }

    // The child runs as the user nobody.
    void runAsNobody() { m_asNobody = true; }

    // Variables added to the child's environment.
    void setEnvironment(const QStringList& variables)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& variable : variables)
            environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
        m_process.setProcessEnvironment(environment);
    }

    bool start(const QString& folder, uint limit, const QString& workFolder)
    {
        m_process.setWorkingDirectory(workFolder);
        const QStringList arguments{serveArgument, folder, QString::number(limit)};
        if (m_asNobody) {
            m_process.start(QStringLiteral("setpriv"), QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                                                   QCoreApplication::applicationFilePath()}
                                    + arguments);
        } else {
            m_process.start(QCoreApplication::applicationFilePath(), arguments);
        }
        const QStringList lines = waitFor(QStringLiteral("ready"));
        if (lines.isEmpty())
            return false;
        m_error = lines.filter(QRegularExpression(QStringLiteral("^error "))).value(0).mid(6);
        m_now = lines.filter(QRegularExpression(QStringLiteral("^now "))).value(0).mid(4).toLongLong();
        return true;
    }

    // The lines up to the first one that starts with the prefix; empty when
    // the child ended or timed out first.
    QStringList send(const QString& command, const QString& until)
    {
        m_process.write((command + QLatin1Char('\n')).toUtf8());
        return waitFor(until);
    }

    QStringList waitFor(const QString& prefix)
    {
        const QDeadlineTimer deadline(120000);
        QStringList lines;
        forever {
            while (m_process.canReadLine()) {
                lines.append(QString::fromUtf8(m_process.readLine()).chopped(1));
                if (lines.last().startsWith(prefix))
                    return lines;
            }
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return QStringList();
            m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        }
    }

    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(60000);
        }
    }

    bool exitedNormally()
    {
        return m_process.waitForFinished(60000) && m_process.exitStatus() == QProcess::NormalExit
                && m_process.exitCode() == 0;
    }

    qint64 pid() const { return m_process.processId(); }
    QString error() const { return m_error; }
    // The child's clock when it started, in ms since the epoch.
    qint64 now() const { return m_now; }

private:
    QProcess m_process;
    QString m_error;
    qint64 m_now = 0;
    bool m_asNobody = false;
};

// The numbers of the items in "item item N" lines, in order.
QList<int> servedItems(const QStringList& lines)
{
    QList<int> items;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("item ")))
            items.append(line.section(QLatin1Char(' '), 2).toInt());
    }
    return items;
}

// The items' numbers in the order the queue serves them, each removed.
QList<int> servedInOrder(Zr::ZrQueue& queue)
{
    QList<int> items;
    QString data;
    for (QString uuid = queue.dequeueItem(data); !uuid.isEmpty(); uuid = queue.dequeueItem(data)) {
        items.append(data.section(QLatin1Char(' '), 1).toInt());
        queue.updateItem(uuid, true);
    }
    return items;
}

QList<int> oneTo(int last)
{
    QList<int> items;
    for (int n = 1; n <= last; ++n)
        items.append(n);
    return items;
}

const QString manyArgument = QStringLiteral("--many");

// The child: as many queues at once as there are folders named 0, 1, ...
// below the parent, under a descriptor limit; each takes items 1001 to
// 1010 and serves fifty, then all are destroyed, the limit lifted. Says
// which items were kept and which served.
int serveMany(const QString& parent, int count, rlim_t descriptors)
{
    RecordingLogger logger;
    // The sanitizers check a type by a pipe the first time they meet it:
    // the types of a queue's life are met while descriptors are free.
    ZrLoggerIface* const global = Zr::ZrLogger::globalInstance();
    global->writeLog(QStringLiteral("Queues start."), QtInfoMsg, QStringLiteral(__FILE__), __LINE__, QString());
    {
        Zr::ZrQueue warm(QString(), 1, QDir(parent).filePath(QStringLiteral("warm")));
        warm.setLogger(&logger);
        warm.updateItem(QStringLiteral("no item"), true);
        for (int n = 1; n <= 20; ++n) {
            const TextItem item(itemData(n));
            warm.enqueueItem(&item, QStringLiteral("job"), QStringLiteral("mail"));
        }
        servedInOrder(warm);
    }
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1;
    const rlim_t room = limit.rlim_cur;
    limit.rlim_cur = descriptors;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1;
    std::vector<std::unique_ptr<Zr::ZrQueue>> queues;
    for (int n = 0; n < count; ++n) {
        queues.push_back(std::make_unique<Zr::ZrQueue>(QString(), 5, QDir(parent).filePath(QString::number(n))));
        queues.back()->setLogger(&logger);
    }
    for (const auto& queue : queues) {
        for (int n = 1001; n <= 1010; ++n) {
            const TextItem item(itemData(n));
            const bool kept = queue->enqueueItem(&item, QStringLiteral("job"), QStringLiteral("mail"));
            reply(kept ? QStringLiteral("kept %1").arg(n) : QStringLiteral("refused %1 %2").arg(n).arg(queue->lastErrorStr()));
        }
    }
    for (const auto& queue : queues) {
        QString data;
        for (int n = 0; n < 50; ++n) {
            const QString uuid = queue->dequeueItem(data);
            if (!uuid.isEmpty() && queue->updateItem(uuid, true))
                reply(QStringLiteral("item ") + data);
        }
    }
    // Room again at exit: what cannot be written then is lost, and said so.
    limit.rlim_cur = room;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    queues.clear();
    reply(QStringLiteral("closed"));
    return 0;
}

// The environment of a child that loads the library before all others.
QStringList preloaded(const QString& library)
{
    const QString sanitizerOptions = qEnvironmentVariable("ASAN_OPTIONS");
    return {QStringLiteral("LD_PRELOAD=") + library,
            // The sanitizer's runtime need not come first: the library does.
            // Clang's runtime, linked into the program, reads the clock the
            // library may replace (faketime's) while it holds its allocator's
            // lock, to time returning memory to the system; the library,
            // not yet set up, allocates, and the child hangs: the memory is
            // kept.
            QStringLiteral("ASAN_OPTIONS=") + sanitizerOptions + (sanitizerOptions.isEmpty() ? "" : ":")
                    + QStringLiteral("verify_asan_link_order=0:allocator_release_to_os_interval_ms=-1")};
}

// The environment of a child whose clock starts at the time given ("@" and
// seconds since the epoch, then running) or stands still at it (a date).
QStringList clockEnvironment(const QString& timeZone, const QString& clock)
{
    QStringList variables{QStringLiteral("TZ=") + timeZone};
    if (clock.isEmpty())
        return variables;
    QString faked = clock;
    if (clock.startsWith(QLatin1Char('@')))
        faked = QString::number(clock.mid(1).toLongLong() - QDateTime::currentSecsSinceEpoch());
    if (!faked.startsWith(QLatin1Char('-')) && clock.startsWith(QLatin1Char('@')))
        faked.prepend(QLatin1Char('+'));
    return variables + preloaded(QLatin1String(fakeTimeLibrary))
            + QStringList{QStringLiteral("FAKETIME=") + faked, QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC=1")};
}

QString numbers(const QList<int>& list)
{
    QStringList words;
    for (const int n : list)
        words.append(QString::number(n));
    return words.join(QLatin1Char(' '));
}

} // namespace

class tst_QueueProcess : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void killedAfterLoading_data();
    void killedAfterLoading();
    void killedWhileClosing_data();
    void killedWhileClosing();
    void noRoomAtExit();
    void noRoomForABatch();
    void secondProcessIsRefused();
    void orderAcrossLives_data();
    void orderAcrossLives();
    void staleLockIsTakenOver_data();
    void staleLockIsTakenOver();
    void somethingInTheWayOfTheLock_data();
    void somethingInTheWayOfTheLock();
    void lockThatCannotBeMadeRefuses();
    void leftoversOfRewritesAreRemoved();
    void removalsSurviveAKill_data();
    void removalsSurviveAKill();
    void removalsSurviveACutJournalWrite();
    void removalsSurviveKillsOnEachFileSystem_data();
    void removalsSurviveKillsOnEachFileSystem();
    void orderSurvivesTheClock_data();
    void orderSurvivesTheClock();
    void manyFilesOfOneMillisecond();
    void failedReadIsTriedAgain_data();
    void failedReadIsTriedAgain();
    void manyQueuesUnderALowDescriptorLimit();
    void setAsideSurvivesAKillAtEachStep();
    void lockIsItsOwnersAlone();
    void namesKeepTheirTimes_data();
    void namesKeepTheirTimes();
    void removalWithoutAThread();
    void journalHoldsOneLifeAcrossKills();
    void journalHoldsOnlyKeysOfFilesPresent();
    void passingFileSystemFaultsKeepRemovals_data();
    void passingFileSystemFaultsKeepRemovals();

private:
    std::unique_ptr<Zr::ZrQueue> restart(uint limit);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
    RecordingLogger m_logger;
};

void tst_QueueProcess::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_folder = m_dir->filePath(QStringLiteral("cache"));
    m_logger.clear();
}

std::unique_ptr<Zr::ZrQueue> tst_QueueProcess::restart(uint limit)
{
    auto queue = std::make_unique<Zr::ZrQueue>(QString(), limit, m_folder);
    queue->setLogger(&m_logger);
    return queue;
}

void tst_QueueProcess::killedAfterLoading_data()
{
    QTest::addColumn<uint>("limit");
    QTest::addColumn<int>("perFile");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("handedOut");

    QTest::newRow("limit 10") << 10u << 10 << 0 << 0;
    QTest::newRow("limit 100") << 100u << 10 << 0 << 0;
    QTest::newRow("no limit") << 0u << 10 << 0 << 0;
    QTest::newRow("limit 10, some removed, some handed out") << 10u << 10 << 25 << 3;
    QTest::newRow("no limit, some removed, some handed out") << 0u << 10 << 455 << 7;
    QTest::newRow("limit 10, files of a hundred") << 10u << 100 << 250 << 5;
}

// Back come every item not removed, once each; of the removed ones at most
// the last batch of removals, and only those a file still holds.
void tst_QueueProcess::killedAfterLoading()
{
    QFETCH(uint, limit);
    QFETCH(int, perFile);
    QFETCH(int, removed);
    QFETCH(int, handedOut);

    constexpr int items = 1000;
    QVERIFY(writeCacheFiles(m_folder, items, perFile));
    {
        QueueChild child;
        QVERIFY(child.start(m_folder, limit, m_dir->path()));
        QCOMPARE(child.error(), QString());
        QVERIFY(!child.send(QStringLiteral("take %1").arg(removed), QStringLiteral("done")).isEmpty());
        QVERIFY(!child.send(QStringLiteral("handout %1").arg(handedOut), QStringLiteral("done")).isEmpty());
        child.kill();
    }
    const bool lockLeft = QFileInfo::exists(QDir(m_folder).filePath(QStringLiteral("zrqueue.lock")));

    auto queue = restart(limit);
    const QHash<int, int> counts = servedCounts(*queue);
    for (int n = removed + 1; n <= items; ++n)
        QVERIFY2(counts.value(n) == 1, qPrintable(itemData(n)));
    const int firstBack = qMax(removed - int(removalBatch) + 1, removed - removed % perFile + 1);
    for (int n = 1; n <= removed; ++n)
        QVERIFY2(counts.value(n) == 0 || (n >= firstBack && counts.value(n) == 1), qPrintable(itemData(n)));
    // The lock of the killed process was left behind and is taken over.
    QVERIFY(lockLeft);
    QCOMPARE(queue->lastErrorStr(), QString());
}

void tst_QueueProcess::killedWhileClosing_data()
{
    QTest::addColumn<int>("perFile");
    QTest::addColumn<int>("everyFile");

    QTest::newRow("files of ten, every fourth written again") << 10 << 4;
    QTest::newRow("files of a hundred, each written again") << 100 << 1;
}

// Killed as it begins to close: every item not removed comes back once; of
// the removed ones, only some of the last batch of removals may.
void tst_QueueProcess::killedWhileClosing()
{
    QFETCH(int, perFile);
    QFETCH(int, everyFile);

    constexpr int items = 20000;
    QVERIFY(writeCacheFiles(m_folder, items, perFile));
    QList<int> removed;
    for (int first = 1; first <= items; first += perFile * everyFile)
        removed += {first + 1, first + perFile / 2};
    {
        QueueChild child;
        QVERIFY(child.start(m_folder, 0, m_dir->path()));
        QVERIFY(!child.send(QStringLiteral("remove ") + numbers(removed), QStringLiteral("done")).isEmpty());
        QVERIFY(!child.send(QStringLiteral("exit"), QStringLiteral("closing")).isEmpty());
        child.kill();
    }

    auto queue = restart(0);
    const QHash<int, int> counts = servedCounts(*queue);
    for (int n = 1; n <= items; ++n) {
        if (!removed.contains(n))
            QVERIFY2(counts.value(n) == 1, qPrintable(itemData(n)));
    }
    // The journal has every removal but those of the last batch.
    const QList<int> lastBatch = removed.mid(removed.size() - removalBatch);
    for (const int n : std::as_const(removed))
        QVERIFY2(counts.value(n) == 0 || (counts.value(n) == 1 && lastBatch.contains(n)), qPrintable(itemData(n)));
}

// The disk fills up while the queue runs: what it cannot write at exit is
// reported, and the files it read stay as they were.
void tst_QueueProcess::noRoomAtExit()
{
#ifndef Q_OS_UNIX
    QSKIP("The file size limit is a POSIX one.");
#endif
    QVERIFY(writeCacheFiles(m_folder, 1000, 10));
    const QStringList before = cacheFileNames(m_folder);
    const QString partly = QDir(m_folder).absoluteFilePath(before.at(2));
    const QByteArray partlyBytes = fileBytes(partly);
    QStringList lines;
    {
        QueueChild child;
        QVERIFY(child.start(m_folder, 0, m_dir->path()));
        QVERIFY(!child.send(QStringLiteral("take 25"), QStringLiteral("done")).isEmpty());
        QVERIFY(!child.send(QStringLiteral("enqueue 1001"), QStringLiteral("done")).isEmpty());
        QVERIFY(!child.send(QStringLiteral("room 0"), QStringLiteral("done")).isEmpty());
        lines = child.send(QStringLiteral("exit"), QStringLiteral("closed"));
        QVERIFY(child.exitedNormally());
    }
    const QStringList logged = lines.filter(QRegularExpression(QStringLiteral("^log ")));
    QCOMPARE(logged.size(), 4);
    QVERIFY(logged.at(0).startsWith(QStringLiteral("log Couldn't write cache data to file: '")));
    QCOMPARE(logged.at(1), QStringLiteral("log Couldn't write cache data to folder: '%1'! Items lost: 1.")
                                   .arg(QDir(m_folder).absolutePath()));
    QVERIFY2(logged.at(2).startsWith(QStringLiteral("log Couldn't rewrite cache file: '%1'! ").arg(partly))
                     && logged.at(2).endsWith(QStringLiteral(" It is kept as it was.")),
             qPrintable(logged.at(2)));
    QVERIFY2(logged.at(3).startsWith(QStringLiteral("log Couldn't write removed items to file: '%1'! ")
                                             .arg(QDir(m_folder).absoluteFilePath(QStringLiteral("zrqueue.removed")))),
             qPrintable(logged.at(3)));
    QCOMPARE(cacheFileNames(m_folder), before.mid(2));
    QCOMPARE(fileBytes(partly), partlyBytes);

    // The removals the journal got before the disk was full stay removed.
    auto queue = restart(0);
    const QHash<int, int> counts = servedCounts(*queue);
    for (int n = 21; n <= 25; ++n)
        QVERIFY(counts.value(n) <= 1);
    for (int n = 26; n <= 1000; ++n)
        QCOMPARE(counts.value(n), 1);
}

// A batch that only partly fits is taken back whole; once there is room it
// is written after the batches before it.
void tst_QueueProcess::noRoomForABatch()
{
#ifndef Q_OS_UNIX
    QSKIP("The file size limit is a POSIX one.");
#endif
    QList<int> firstBatch;
    for (int n = 1; n <= 11; ++n)
        firstBatch.append(n);
    QList<int> refusedBatch;
    for (int n = 12; n <= 21; ++n)
        refusedBatch.append(n);
    {
        QueueChild child;
        QVERIFY(child.start(m_folder, 1, m_dir->path()));
        QVERIFY(!child.send(QStringLiteral("enqueue ") + numbers(firstBatch), QStringLiteral("done")).isEmpty());
        const QStringList files = cacheFileNames(m_folder);
        QCOMPARE(files.size(), 1);
        const QString path = QDir(m_folder).filePath(files.first());
        const QByteArray written = fileBytes(path);
        QCOMPARE(written.count("|ZrQ|"), 4 * 10);

        QVERIFY(!child.send(QStringLiteral("room %1").arg(written.size() + 100), QStringLiteral("done")).isEmpty());
        const QStringList refused = child.send(QStringLiteral("enqueue ") + numbers(refusedBatch),
                                               QStringLiteral("done"))
                                            .filter(QRegularExpression(QStringLiteral("^refused ")));
        QCOMPARE(refused.size(), 1);
        QVERIFY(refused.first().startsWith(QStringLiteral("refused Couldn't write cache data to file: '%1'! ").arg(path)));
        QCOMPARE(fileBytes(path), written);

        QVERIFY(!child.send(QStringLiteral("room -1"), QStringLiteral("done")).isEmpty());
        QVERIFY(!child.send(QStringLiteral("enqueue 22"), QStringLiteral("done")).isEmpty());
        QCOMPARE(fileBytes(path).count("|ZrQ|"), 4 * 21);
        child.kill();
    }
    auto queue = restart(0);
    const QHash<int, int> counts = servedCounts(*queue);
    QCOMPARE(queue->lastErrorStr(), QString());
    QCOMPARE(counts.size(), 21);
    for (int n = 2; n <= 22; ++n)
        QCOMPARE(counts.value(n), 1);
}

// The second process neither serves the first one's items nor writes to its folder.
void tst_QueueProcess::secondProcessIsRefused()
{
    QVERIFY(writeCacheFiles(m_folder, 1000, 10));
    QueueChild first;
    QVERIFY(first.start(m_folder, 10, m_dir->path()));
    QueueChild second;
    QVERIFY(second.start(m_folder, 10, m_dir->path()));
    QCOMPARE(second.error(),
             QStringLiteral("Couldn't lock cache folder: '%1'! Another queue holds it, in process %2.")
                     .arg(QDir(m_folder).absolutePath(), QString::number(first.pid())));
    const QStringList refused = second.send(QStringLiteral("enqueue other"), QStringLiteral("done"));
    QCOMPARE(refused.filter(QRegularExpression(QStringLiteral("^refused "))).size(), 1);
    QCOMPARE(second.send(QStringLiteral("drain"), QStringLiteral("done")), QStringList{"done drain"});
    QVERIFY(!second.send(QStringLiteral("exit"), QStringLiteral("closed")).isEmpty());
    QVERIFY(second.exitedNormally());

    const QStringList served = first.send(QStringLiteral("drain"), QStringLiteral("done"))
                                       .filter(QRegularExpression(QStringLiteral("^item ")));
    QCOMPARE(served.size(), 1000);
    QCOMPARE(QSet<QString>(served.begin(), served.end()).size(), 1000);
    QVERIFY(!first.send(QStringLiteral("exit"), QStringLiteral("closed")).isEmpty());
    QVERIFY(first.exitedNormally());
    QCOMPARE(leftInFolder(m_folder), QStringList());
}

void tst_QueueProcess::orderAcrossLives_data()
{
    QTest::addColumn<QStringList>("lives");

    // Each life: its limit, then its commands; "exit" ends it normally and
    // "kill" kills it. The last life serves what is left.
    QTest::newRow("limit 5, fifteen items, two handed out")
            << QStringList{"5|enqueue 1-15|handout 2|exit", "5|drain"};
    QTest::newRow("limit 10, a thousand items") << QStringList{"10|enqueue 1-1000|exit", "10|drain"};
    QTest::newRow("limit 10, a thousand items, killed after 333 removed")
            << QStringList{"10|enqueue 1-1000|exit", "10|serve 333|kill", "10|drain"};
    QTest::newRow("thirty items, seven removed") << QStringList{"10|enqueue 1-30|serve 7|exit", "10|drain"};
    QTest::newRow("no limit over two lives")
            << QStringList{"0|enqueue 1-20|serve 3|exit", "0|enqueue 21-40|serve 5|exit", "0|drain"};
    QTest::newRow("250 items, 120 removed, then 30 more")
            << QStringList{"10|enqueue 1-250|serve 120|enqueue 251-280|exit", "10|drain"};
    QTest::newRow("three lives of 40, 15 removed in each")
            << QStringList{"10|enqueue 1-40|serve 15|exit", "10|enqueue 41-80|serve 15|exit",
                           "10|enqueue 81-120|serve 15|exit", "10|drain"};
    QTest::newRow("items in no file between those of files")
            << QStringList{"5|enqueue 1-15|serve 12|enqueue 16-17|enqueue 18-40|handout 1|exit", "5|drain"};
    QTest::newRow("another limit in each life")
            << QStringList{"20|enqueue 1-100|serve 5|exit", "3|serve 10|handout 2|exit", "50|drain"};
}

// Every life serves exactly the items left, oldest first. After a kill,
// only the removed items of the one file that still holds others come back,
// in front of the rest.
void tst_QueueProcess::orderAcrossLives()
{
    QFETCH(QStringList, lives);

    QList<int> waiting;
    QList<int> removedBeforeKill;
    for (const QString& life : std::as_const(lives)) {
        QStringList commands = life.split(QLatin1Char('|'));
        QueueChild child;
        QVERIFY(child.start(m_folder, commands.takeFirst().toUInt(), m_dir->path()));
        QCOMPARE(child.error(), QString());
        for (const QString& command : std::as_const(commands)) {
            const QStringList words = command.split(QLatin1Char(' '));
            if (command == QLatin1String("kill")) {
                child.kill();
                break;
            }
            if (command == QLatin1String("exit")) {
                const QStringList lines = child.send(command, QStringLiteral("closed"));
                QVERIFY(!lines.isEmpty());
                QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^log "))), QStringList());
                QVERIFY(child.exitedNormally());
                break;
            }
            const QStringList lines = child.send(command, QStringLiteral("done"));
            QVERIFY2(!lines.isEmpty(), qPrintable(command));
            QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^refused "))), QStringList());
            if (words.first() == QLatin1String("enqueue"))
                waiting += itemRanges(words.mid(1));
            if (words.first() != QLatin1String("serve") && words.first() != QLatin1String("drain"))
                continue;
            QList<int> served = servedItems(lines);
            // What a kill brings back again: the end of what was removed, at most one file of it.
            const qsizetype again = served.size() - qMin(served.size(), waiting.size());
            if (!removedBeforeKill.isEmpty() && words.first() == QLatin1String("drain")) {
                QVERIFY2(again < 100, qPrintable(QString::number(again)));
                QCOMPARE(served.mid(0, again), removedBeforeKill.mid(removedBeforeKill.size() - again));
                served.remove(0, again);
            }
            QCOMPARE(served, waiting.mid(0, served.size()));
            if (words.first() == QLatin1String("drain"))
                QCOMPARE(served.size(), waiting.size());
            waiting.remove(0, served.size());
            removedBeforeKill = commands.contains(QStringLiteral("kill")) ? served : QList<int>();
        }
    }
    QCOMPARE(waiting, QList<int>());
}

void tst_QueueProcess::staleLockIsTakenOver_data()
{
    QTest::addColumn<QByteArray>("lock");
    QTest::addColumn<bool>("removalLock");

    // As a kill between making the lock and writing it leaves it, or in the middle.
    QTest::newRow("empty lock") << QByteArray() << false;
    QTest::newRow("half-written lock") << QByteArray("12") << false;
    QTest::newRow("number of a live process") << QByteArray::number(QCoreApplication::applicationPid()) + '\n'
                                              << false;
    QTest::newRow("empty lock and empty removal lock") << QByteArray() << true;
}

// A lock file that no process holds is no lock, whatever it says.
void tst_QueueProcess::staleLockIsTakenOver()
{
    QFETCH(QByteArray, lock);
    QFETCH(bool, removalLock);

    QVERIFY(writeCacheFiles(m_folder, 30, 10));
    const QString lockPath = QDir(m_folder).filePath(QStringLiteral("zrqueue.lock"));
    QVERIFY(writeFileBytes(lockPath, lock));
    if (removalLock)
        QVERIFY(writeFileBytes(lockPath + QStringLiteral(".rmlock"), QByteArray()));

    QElapsedTimer timer;
    timer.start();
    auto queue = restart(10);
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(queue->lastErrorStr(), QString());
    const QHash<int, int> counts = servedCounts(*queue);
    QCOMPARE(counts.size(), 30);
    QCOMPARE(QSet<int>(counts.cbegin(), counts.cend()), QSet<int>{1});
    queue.reset();
    // Kept for the next queue, naming no one that holds it.
    QVERIFY(QFileInfo(lockPath).isFile());
}

void tst_QueueProcess::somethingInTheWayOfTheLock_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("named");

    QTest::newRow("pipe") << "pipe" << "a pipe";
    QTest::newRow("directory") << "directory" << "a directory";
    QTest::newRow("link to a file") << "link" << "a link";
    QTest::newRow("link to nothing") << "dangling" << "a link";
    QTest::newRow("device") << "device" << "a device";
}

// In a child, as a queue that waited on a pipe would never start: the queue
// says what is there, takes nothing, leaves the folder as it was and opens
// nothing at the lock's path, not even for a moment.
void tst_QueueProcess::somethingInTheWayOfTheLock()
{
    QFETCH(QString, kind);
    QFETCH(QString, named);

    QVERIFY(writeCacheFiles(m_folder, 30, 10));
    const QStringList files = cacheFileNames(m_folder);
    const QString folder = QDir(m_folder).absolutePath();
    const QString lockPath = QDir(folder).filePath(QStringLiteral("zrqueue.lock"));
    const QString target = m_dir->filePath(QStringLiteral("target"));
    QVERIFY(writeFileBytes(target, "kept"));
    if (kind == QLatin1String("pipe"))
        QCOMPARE(::mkfifo(QFile::encodeName(lockPath).constData(), 0600), 0);
    else if (kind == QLatin1String("directory"))
        QVERIFY(QDir().mkdir(lockPath));
    else if (kind == QLatin1String("device")) {
        // The null device's numbers: as root only.
        if (::mknod(QFile::encodeName(lockPath).constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
            QSKIP("No device can be made here.");
    } else
        QVERIFY(QFile::link(kind == QLatin1String("link") ? target : m_dir->filePath("none"), lockPath));
    struct stat before {};
    QCOMPARE(::lstat(QFile::encodeName(lockPath).constData(), &before), 0);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(lockPath).constData(), IN_OPEN | IN_DONT_FOLLOW) >= 0);
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(target).constData(), IN_OPEN) >= 0);

    QueueChild child;
    QVERIFY(child.start(m_folder, 10, m_dir->path()));
    QCOMPARE(child.error(), QStringLiteral("Couldn't lock cache folder: '%1'! '%2' is %3.").arg(folder, lockPath, named));
    QCOMPARE(child.send(QStringLiteral("enqueue 31"), QStringLiteral("done")),
             (QStringList{QStringLiteral("refused Couldn't enqueue item of type: 'mail'! Cache folder: '%1' could "
                                         "not be locked: '%2' is %3.")
                                  .arg(folder, lockPath, named),
                          QStringLiteral("done enqueue")}));
    QCOMPARE(child.send(QStringLiteral("drain"), QStringLiteral("done")), QStringList{"done drain"});
    QVERIFY(!child.send(QStringLiteral("exit"), QStringLiteral("closed")).isEmpty());
    QVERIFY(child.exitedNormally());

    QCOMPARE(cacheFileNames(m_folder), files);
    struct stat after {};
    QCOMPARE(::lstat(QFile::encodeName(lockPath).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    char events[4096];
    QCOMPARE(::read(watch, events, sizeof events), ssize_t(-1));
    QCOMPARE(errno, EAGAIN);
    QCOMPARE(fileBytes(target), QByteArray("kept"));
}

// Without its lock the queue would share the folder with the next one. Here
// the folder can be opened, but its user may not make a file in it.
void tst_QueueProcess::lockThatCannotBeMadeRefuses()
{
    if (::geteuid() != 0)
        QSKIP("Acting as another user needs root.");
    const QString folder = QDir(m_folder).absolutePath();
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                         | QFile::ReadOther | QFile::ExeOther));
    std::unique_ptr<Zr::ZrQueue> refused;
    {
        const UnprivilegedFileAccess asNobody;
        refused = restart(10);
    }
    QCOMPARE(refused->lastErrorStr(), QStringLiteral("Couldn't lock cache folder: '%1'! %2")
                                              .arg(folder, QString::fromLocal8Bit(std::strerror(EACCES))));
    const TextItem item(itemData(1));
    QVERIFY(!refused->enqueueItem(&item, QStringLiteral("job"), QStringLiteral("mail")));
    QCOMPARE(refused->lastErrorStr(),
             QStringLiteral("Couldn't enqueue item of type: 'mail'! Cache folder: '%1' could not be locked: %2.")
                     .arg(folder, QString::fromLocal8Bit(std::strerror(EACCES))));
    QString data;
    QCOMPARE(refused->dequeueItem(data), QString());
    refused.reset();
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList());
}

// Only the new files of rewrites of the queue's own names go ("." + name +
// six letters or digits, or without the dot as earlier versions left them),
// in its own folder, and only once the queue holds it.
void tst_QueueProcess::leftoversOfRewritesAreRemoved()
{
    QVERIFY(writeCacheFiles(m_folder, 10, 10));
    const QDir folder(m_folder);
    auto holder = restart(0);

    const QString earlier = QStringLiteral("%1_%1_000.cache").arg(stamp(firstTime));
    const QString numbered = QStringLiteral("00000000000001048576_%1_%1.cache").arg(stamp(firstTime));
    const QStringList leftovers{"." + numbered + ".AbC123", earlier + ".q1W2e3", "." + earlier + ".Zz0099",
                                ".zrqueue.removed.Q9w8E7", "." + numbered + ".LNK123"};
    const QStringList kept{"x.cache.corrupt", "x.cache.AbC123", ".x.cache.AbC123", ".cache.ZZZZZZ",
                           "report.cache.backup", numbered + ".AbC12", numbered + ".AbC1234",
                           earlier + ".corrupt", "notes.txt.AbC123", "zrqueue.removed.AbC123x"};
    for (const QString& name : leftovers.mid(0, leftovers.size() - 1) + kept)
        QVERIFY(writeFileBytes(folder.filePath(name), "lines"));
    const QString outside = m_dir->filePath(QStringLiteral("outside.cache.AbC123"));
    QVERIFY(writeFileBytes(outside, "not the queue's"));
    QVERIFY(QFile::link(outside, folder.filePath(leftovers.last())));
    QVERIFY(folder.mkdir(QStringLiteral("sub.cache.ABCDEF")));

    const QStringList before = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    auto refused = restart(0);
    QVERIFY(!refused->lastErrorStr().isEmpty());
    refused.reset();
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System), before);

    holder.reset();
    auto next = restart(0);
    QCOMPARE(next->lastErrorStr(), QString());
    for (const QString& name : leftovers)
        QVERIFY2(!QFileInfo(folder.filePath(name)).exists() && !QFileInfo(folder.filePath(name)).isSymLink(), qPrintable(name));
    for (const QString& name : kept)
        QCOMPARE(fileBytes(folder.filePath(name)), QByteArray("lines"));
    QVERIFY(QFileInfo(folder.filePath(QStringLiteral("sub.cache.ABCDEF"))).isDir());
    QCOMPARE(fileBytes(outside), QByteArray("not the queue's"));
    QCOMPARE(servedCounts(*next).size(), 10);
}

void tst_QueueProcess::removalsSurviveAKill_data()
{
    QTest::addColumn<uint>("limit");
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("handedOut");
    QTest::addColumn<bool>("journalWritten");

    QTest::newRow("no limit, the even ones of 10,000 removed") << 0u << 10000 << 10000 << false;
    QTest::newRow("limit 1,000, the even ones of 1,000 handed out removed") << 1000u << 3000 << 1000 << false;
    QTest::newRow("no limit, killed once the last removal is written") << 0u << 2000 << 2000 << true;
}

// A life enqueues the items and exits; the next hands items out, removes the
// even ones and is killed. Of the removed items, at most the last batch of
// removals comes back, and none once the journal has the last one; every
// other item comes back once.
void tst_QueueProcess::removalsSurviveAKill()
{
    QFETCH(uint, limit);
    QFETCH(int, items);
    QFETCH(int, handedOut);
    QFETCH(bool, journalWritten);

    {
        QueueChild producer;
        QVERIFY(producer.start(m_folder, limit, m_dir->path()));
        QVERIFY(!producer.send(QStringLiteral("enqueue 1-%1").arg(items), QStringLiteral("done")).isEmpty());
        QVERIFY(!producer.send(QStringLiteral("exit"), QStringLiteral("closed")).isEmpty());
        QVERIFY(producer.exitedNormally());
    }
    QList<int> removed;
    {
        QueueChild consumer;
        QVERIFY(consumer.start(m_folder, limit, m_dir->path()));
        const QStringList lines = consumer.send(QStringLiteral("removeeven %1").arg(handedOut), QStringLiteral("done"));
        QString lastKey;
        for (const QString& line : lines.filter(QRegularExpression(QStringLiteral("^removed ")))) {
            removed.append(line.section(QLatin1Char(' '), 1, 1).toInt());
            lastKey = line.section(QLatin1Char(' '), 2);
        }
        QCOMPARE(removed.size(), handedOut / 2);
        if (journalWritten) {
            const QString journal = QDir(m_folder).filePath(QStringLiteral("zrqueue.removed"));
            QTRY_VERIFY_WITH_TIMEOUT(fileBytes(journal).contains(lastKey.toLatin1()), 30000);
        }
        consumer.kill();
    }

    auto queue = restart(limit);
    const QHash<int, int> counts = servedCounts(*queue);
    const qsizetype mayComeBack = journalWritten ? 0 : removalBatch;
    const QList<int> lastRemoved = removed.mid(removed.size() - mayComeBack);
    int again = 0;
    for (int n = 1; n <= items; ++n) {
        if (!removed.contains(n)) {
            QVERIFY2(counts.value(n) == 1, qPrintable(itemData(n)));
        } else if (counts.value(n) != 0) {
            QVERIFY2(counts.value(n) == 1 && lastRemoved.contains(n), qPrintable(itemData(n)));
            ++again;
        }
    }
    QVERIFY(again <= mayComeBack);
    QCOMPARE(queue->lastErrorStr(), QString());
}

// A full disk cuts a batch of removals short inside a key; once there is
// room the batch is written again on a line of its own, so after a kill no
// removed item comes back, the one whose key was cut included.
void tst_QueueProcess::removalsSurviveACutJournalWrite()
{
#ifndef Q_OS_UNIX
    QSKIP("The file size limit is a POSIX one.");
#endif
    QVERIFY(writeCacheFiles(m_folder, 100, 100));
    const QString journal = QDir(m_folder).filePath(QStringLiteral("zrqueue.removed"));
    // A line: the tag of the key's file (its first key), then the key.
    const qsizetype keyLine = 2 * (itemUuid(1).size() + 1);
    // Ten bytes short of the line's end: inside the key.
    const qsizetype cutLine = keyLine - 10;
    {
        QueueChild child;
        QVERIFY(child.start(m_folder, 0, m_dir->path()));
        QVERIFY(!child.send(QStringLiteral("take 10"), QStringLiteral("done")).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(fileBytes(journal).size(), 10 * keyLine, 30000);
        QVERIFY(!child.send(QStringLiteral("room %1").arg(10 * keyLine + cutLine), QStringLiteral("done")).isEmpty());
        QVERIFY(!child.send(QStringLiteral("take 10"), QStringLiteral("done")).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(fileBytes(journal).size(), 10 * keyLine + cutLine, 30000);
        QVERIFY(!child.send(QStringLiteral("room -1"), QStringLiteral("done")).isEmpty());
        QVERIFY(!child.send(QStringLiteral("take 10"), QStringLiteral("done")).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(
                fileBytes(journal).contains(itemUuid(30).toLatin1()), 30000);
        child.kill();
    }

    auto queue = restart(0);
    const QHash<int, int> counts = servedCounts(*queue);
    for (int n = 1; n <= 30; ++n)
        QVERIFY2(counts.value(n) == 0, qPrintable(itemData(n)));
    for (int n = 31; n <= 100; ++n)
        QCOMPARE(counts.value(n), 1);
}

void tst_QueueProcess::removalsSurviveKillsOnEachFileSystem_data()
{
    QTest::addColumn<bool>("fat");

    QTest::newRow("the temporary folder's") << false;
    QTest::newRow("FAT through FUSE") << true;
}

// A life removes a few items and is killed, which leaves the journal for
// the next; that one removes many more and is killed once the journal has
// the last of them. No removed item comes back.
void tst_QueueProcess::removalsSurviveKillsOnEachFileSystem()
{
    QFETCH(bool, fat);

    std::optional<FatMount> mount;
    if (fat) {
        if (::geteuid() != 0)
            QSKIP("Mounting through FUSE needs root.");
        mount.emplace(m_dir->path());
        if (!mount->isMounted())
            QSKIP("No FAT image can be mounted through FUSE here.");
        m_folder = mount->path() + QStringLiteral("/cache");
    }
    constexpr int items = 2000;
    QVERIFY(writeCacheFiles(m_folder, items, 100));
    const QString journal = QDir(m_folder).filePath(QStringLiteral("zrqueue.removed"));
    int removed = 0;
    for (const int count : {25, 1500}) {
        QueueChild child;
        QVERIFY(child.start(m_folder, 0, m_dir->path()));
        QCOMPARE(child.error(), QString());
        const QStringList lines = child.send(QStringLiteral("consume %1").arg(count), QStringLiteral("done"));
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^removed "))).size(), count);
        removed += count;
        QTRY_VERIFY_WITH_TIMEOUT(fileBytes(journal).contains(itemUuid(removed).toLatin1()), 30000);
        child.kill();
    }
    auto queue = restart(0);
    QCOMPARE(servedInOrder(*queue), oneTo(items).mid(removed));
    QCOMPARE(queue->lastErrorStr(), QString());
}

void tst_QueueProcess::orderSurvivesTheClock_data()
{
    QTest::addColumn<QStringList>("lives");

    // Each life: its time zone and its clock, as clockEnvironment() takes them.
    QTest::newRow("Tokyo, then UTC, then New York")
            << QStringList{"Asia/Tokyo;", "UTC;", "America/New_York;"};
    QTest::newRow("clock set back an hour")
            << QStringList{"UTC;@1717243200", "UTC;@1717239600"};
    QTest::newRow("daylight saving ends in New York: 01:30 EDT, then 01:10 EST")
            << QStringList{"America/New_York;@1730611800", "America/New_York;@1730614200"};
}

// Each life enqueues 25 items (limit 3: most through batches, the rest
// written at exit) and exits; they are served oldest first.
void tst_QueueProcess::orderSurvivesTheClock()
{
    QFETCH(QStringList, lives);

    constexpr int perLife = 25;
    int enqueued = 0;
    for (const QString& life : std::as_const(lives)) {
        const QString clock = life.section(QLatin1Char(';'), 1);
        QueueChild child;
        child.setEnvironment(clockEnvironment(life.section(QLatin1Char(';'), 0, 0), clock));
        QVERIFY(child.start(m_folder, 3, m_dir->path()));
        QCOMPARE(child.error(), QString());
        if (!clock.isEmpty()) {
            const qint64 wanted = clock.mid(1).toLongLong() * 1000;
            QVERIFY2(qAbs(child.now() - wanted) < 600000, qPrintable(QString::number(child.now())));
        }
        QVERIFY(!child.send(QStringLiteral("enqueue %1-%2").arg(enqueued + 1).arg(enqueued + perLife),
                            QStringLiteral("done"))
                         .isEmpty());
        enqueued += perLife;
        const QStringList lines = child.send(QStringLiteral("exit"), QStringLiteral("closed"));
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^log "))), QStringList());
        QVERIFY(child.exitedNormally());
    }
    auto queue = restart(3);
    QCOMPARE(servedInOrder(*queue), oneTo(enqueued));
}

// A clock that stands still: a hundred files share one stamp.
void tst_QueueProcess::manyFilesOfOneMillisecond()
{
    constexpr int items = 100150;
    {
        QueueChild child;
        child.setEnvironment(clockEnvironment(QStringLiteral("UTC"), QStringLiteral("2024-01-01 00:00:00")));
        QVERIFY(child.start(m_folder, 1, m_dir->path()));
        QCOMPARE(child.now(), qint64(1704067200000));
        QVERIFY(!child.send(QStringLiteral("enqueue 1-%1").arg(items), QStringLiteral("done")).isEmpty());
        QVERIFY(!child.send(QStringLiteral("exit"), QStringLiteral("closed")).isEmpty());
        QVERIFY(child.exitedNormally());
    }
    const QStringList names = cacheFileNames(m_folder);
    QVERIFY(names.size() > 100);
    QSet<QString> stamps;
    for (const QString& name : names)
        stamps.insert(name.section(QLatin1Char('_'), 1));
    QCOMPARE(stamps.size(), 1);

    auto queue = restart(1);
    QCOMPARE(servedInOrder(*queue), oneTo(items));
}

void tst_QueueProcess::failedReadIsTriedAgain_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("reported");

    QTest::newRow("no memory") << ENOMEM << true;
    QTest::newRow("interrupted") << EINTR << false;
}

// A read that fails leaves the file as it is: the queue reads on from
// where it was on its next use, and serves every item once, in order.
void tst_QueueProcess::failedReadIsTriedAgain()
{
    QFETCH(int, error);
    QFETCH(bool, reported);

    QVERIFY(writeCacheFiles(m_folder, 30, 10));
    const QString first = QDir(m_folder).absoluteFilePath(cacheFileNames(m_folder).first());
    QueueChild child;
    child.setEnvironment(preloaded(QStringLiteral(ZR_FAULT_SHIM))
                         + QStringList{QStringLiteral("ZR_FAIL_CACHE_READS=1:%1").arg(error)});
    QVERIFY(child.start(m_folder, 0, m_dir->path()));
    QCOMPARE(child.error(), reported ? QStringLiteral("Couldn't read cache file: '%1'! %2. It stays for a later try.")
                                               .arg(first, QString::fromLocal8Bit(std::strerror(error)))
                                     : QString());
    const QStringList lines = child.send(QStringLiteral("drain"), QStringLiteral("done"));
    QCOMPARE(servedItems(lines), oneTo(30));
    QCOMPARE(child.send(QStringLiteral("exit"), QStringLiteral("closed")).filter(QRegularExpression(QStringLiteral("^log "))),
             QStringList());
    QVERIFY(child.exitedNormally());
    QCOMPARE(leftInFolder(m_folder), QStringList());
}

// Forty queues opened at once where descriptors run short: those that
// cannot hold their folders take nothing, and no record is set aside; the
// next lives serve every item kept exactly once.
void tst_QueueProcess::manyQueuesUnderALowDescriptorLimit()
{
    constexpr int queues = 40;
    constexpr int items = 100;
    for (int n = 0; n < queues; ++n)
        QVERIFY(writeCacheFiles(QDir(m_folder).filePath(QString::number(n)), items, 10));
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {manyArgument, m_folder, QString::number(queues), QStringLiteral("64")});
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
    QVERIFY(lines.contains(QStringLiteral("closed")));
    QList<int> expected;
    for (int n = 0; n < queues; ++n)
        expected += oneTo(items);
    // A batch that could not be written waits for the next write, as on a
    // full disk; a queue without its folder keeps nothing.
    const QStringList kept = lines.filter(QRegularExpression(QStringLiteral("^kept |^refused \\d+ Couldn't write cache data")));
    for (const QString& line : kept)
        expected.append(line.section(QLatin1Char(' '), 1, 1).toInt());
    const QStringList refused = lines.filter(QRegularExpression(QStringLiteral("^refused \\d+ Couldn't enqueue")));
    // Some queues were short of descriptors, some were not.
    QVERIFY(!refused.isEmpty());
    QVERIFY(!kept.isEmpty());
    QCOMPARE(kept.size() + refused.size(), queues * 10);

    QList<int> served = servedItems(lines);
    for (int n = 0; n < queues; ++n) {
        const QString folder = QDir(m_folder).filePath(QString::number(n));
        QCOMPARE(QDir(folder).entryList({QStringLiteral("*.corrupt*")}, QDir::AllEntries | QDir::Hidden), QStringList());
        Zr::ZrQueue queue(QString(), 5, folder);
        served += servedInOrder(queue);
    }
    std::sort(served.begin(), served.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(served, expected);
}

// A file with a damaged line is set aside once its good records are in a
// file under its name: killed before each step that names, renames,
// removes or flushes a file, the next life serves every good record once,
// and the damaged lines are in one file set aside.
void tst_QueueProcess::setAsideSurvivesAKillAtEachStep()
{
    const QString damagedName = cacheFileName(1, 10);
    QByteArrayList damagedLines;
    for (int n = 1; n <= 10; ++n)
        damagedLines += itemLine(n);
    damagedLines.insert(5, "not a record");
    const QByteArray damaged = damagedLines.join('\n');
    QByteArrayList nextLines;
    for (int n = 11; n <= 15; ++n)
        nextLines += itemLine(n);

    int step = 1;
    for (bool killed = true; killed; ++step) {
        QVERIFY(step < 40);
        QVERIFY(QDir(m_folder).removeRecursively());
        QVERIFY(writeFileBytes(QDir(m_folder).filePath(damagedName), damaged));
        QVERIFY(writeFileBytes(QDir(m_folder).filePath(cacheFileName(11, 15)), nextLines.join('\n')));
        {
            QueueChild child;
            child.setEnvironment(preloaded(QStringLiteral(ZR_FAULT_SHIM))
                                 + QStringList{QStringLiteral("ZR_KILL_AT_STEP=%1").arg(step)});
            killed = !child.start(m_folder, 0, m_dir->path());
        }
        auto queue = restart(0);
        const QHash<int, int> counts = servedCounts(*queue);
        queue.reset();
        for (int n = 1; n <= 15; ++n)
            QVERIFY2(counts.value(n) == 1, qPrintable(QStringLiteral("step %1, %2").arg(step).arg(itemData(n))));
        QCOMPARE(leftInFolder(m_folder), QStringList{damagedName + QStringLiteral(".corrupt")});
        QCOMPARE(fileBytes(QDir(m_folder).filePath(damagedName + QStringLiteral(".corrupt"))), damaged);
    }
    // The steps of the rewrite and of setting the file aside were each met.
    QVERIFY2(step > 5, qPrintable(QString::number(step)));
}

// A lock file as earlier versions left it, readable by all: another user
// holds it. The queue refuses, naming that user, and makes the file its
// user's alone, so that no other user can hold it again.
void tst_QueueProcess::lockIsItsOwnersAlone()
{
    if (::geteuid() != 0)
        QSKIP("Acting as another user needs root.");
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                         | QFile::ReadOther | QFile::ExeOther));
    QVERIFY(writeCacheFiles(m_folder, 10, 10));
    const QString folder = QDir(m_folder).absolutePath();
    const QString lock = QDir(folder).filePath(QStringLiteral("zrqueue.lock"));
    const auto ownersAlone = QFile::ReadOwner | QFile::WriteOwner;
    const auto modeOf = [&lock] { return QFile::permissions(lock) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser); };
    restart(10).reset();
    QCOMPARE(modeOf(), ownersAlone);
    QVERIFY(writeFileBytes(lock, "1\n"));
    QVERIFY(QFile::setPermissions(lock, ownersAlone | QFile::ReadGroup | QFile::ReadOther));
    // Only flock itself holds the lock, not the command it runs.
    const QStringList asNobody{"--reuid=nobody", "--regid=nogroup", "--clear-groups", "flock", "-o"};

    QProcess holder;
    holder.start(QStringLiteral("setpriv"), asNobody + QStringList{lock, "-c", "echo held; exec cat"});
    QVERIFY(holder.waitForReadyRead(60000));
    QCOMPARE(holder.readLine(), QByteArray("held\n"));
    {
        auto refused = restart(10);
        QCOMPARE(refused->lastErrorStr(), QStringLiteral("Couldn't lock cache folder: '%1'! User 'nobody' holds it, in process %2.")
                                                  .arg(folder, QString::number(holder.processId())));
        const TextItem item(itemData(11));
        QVERIFY(!refused->enqueueItem(&item, QStringLiteral("job"), QStringLiteral("mail")));
        QCOMPARE(refused->lastErrorStr(),
                 QStringLiteral("Couldn't enqueue item of type: 'mail'! Cache folder: '%1' is held by user 'nobody'.").arg(folder));
        QString data;
        QCOMPARE(refused->dequeueItem(data), QString());
    }
    QCOMPARE(modeOf(), ownersAlone);
    holder.kill();
    QVERIFY(holder.waitForFinished(60000));

    auto queue = restart(10);
    QCOMPARE(queue->lastErrorStr(), QString());
    QProcess other;
    other.start(QStringLiteral("setpriv"), asNobody + QStringList{"-n", lock, "true"});
    QVERIFY(other.waitForFinished(60000));
    QVERIFY(other.exitCode() != 0);
    QVERIFY2(other.readAllStandardError().contains(std::strerror(EACCES)), "not refused its lock file");
    QCOMPARE(servedInOrder(*queue), oneTo(10));
}

void tst_QueueProcess::namesKeepTheirTimes_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("starved");
    QTest::addColumn<bool>("inUtc");

    QTest::newRow("every descriptor taken for the first fifteen enqueues") << QStringList() << true << false;
    QTest::newRow("a time zone that cannot be loaded") << QStringList{"TZ=Nowhere/Atlantis"} << false << true;
}

// The second life makes its first names where the time zone cannot be
// loaded: every name keeps its times, UTC ones said so, and the last life
// serves every item in order.
void tst_QueueProcess::namesKeepTheirTimes()
{
    QFETCH(QStringList, environment);
    QFETCH(bool, starved);
    QFETCH(bool, inUtc);

    constexpr uint limit = 100;
    {
        QueueChild first;
        QVERIFY(first.start(m_folder, limit, m_dir->path()));
        QVERIFY(!first.send(QStringLiteral("enqueue 1-300"), QStringLiteral("done")).isEmpty());
        QVERIFY(!first.send(QStringLiteral("exit"), QStringLiteral("closed")).isEmpty());
        QVERIFY(first.exitedNormally());
    }
    QueueChild second;
    second.setEnvironment(environment);
    QVERIFY(second.start(m_folder, limit, m_dir->path()));
    if (starved) {
        QVERIFY(!second.send(QStringLiteral("starve"), QStringLiteral("done")).isEmpty());
        // A batch that cannot be written waits for the next write.
        const QStringList refused = second.send(QStringLiteral("enqueue 301-315"), QStringLiteral("done"))
                                            .filter(QRegularExpression(QStringLiteral("^refused ")));
        QCOMPARE(refused.size(), 6);
        QVERIFY2(refused.first().endsWith(QString::fromLocal8Bit(std::strerror(EMFILE))), qPrintable(refused.first()));
        QVERIFY(!second.send(QStringLiteral("feed"), QStringLiteral("done")).isEmpty());
    } else {
        QVERIFY(!second.send(QStringLiteral("enqueue 301-315"), QStringLiteral("done")).isEmpty());
    }
    QVERIFY(!second.send(QStringLiteral("enqueue 316-330"), QStringLiteral("done")).isEmpty());
    const QStringList warnings = second.send(QStringLiteral("exit"), QStringLiteral("closed"))
                                         .filter(QRegularExpression(QStringLiteral("^warning ")));
    QVERIFY(second.exitedNormally());
    QCOMPARE(warnings, inUtc ? QStringList{QStringLiteral("warning Cache files in folder: '%1' are named with UTC times: "
                                                          "the local time zone could not be loaded.")
                                                   .arg(QDir(m_folder).absolutePath())}
                             : QStringList());

    const QRegularExpression named(QStringLiteral("\\A\\d{20}_\\d{17}_\\d{17}\\.cache\\z"));
    const QStringList names = cacheFileNames(m_folder);
    QVERIFY(!names.isEmpty());
    for (const QString& name : names)
        QVERIFY2(named.match(name).hasMatch(), qPrintable(name));
    auto queue = restart(limit);
    QCOMPARE(servedInOrder(*queue), oneTo(330));
}

// As a user that may start no more threads: a removal whose journal entry
// no thread can start to write fails with the system's reason and changes
// nothing; once threads can start it works, and the next life serves
// exactly the items not removed.
void tst_QueueProcess::removalWithoutAThread()
{
    if (::geteuid() != 0)
        QSKIP("Acting as another user needs root.");
    QVERIFY(writeCacheFiles(m_folder, 30, 10));
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                         | QFile::ReadOther | QFile::ExeOther));
    QProcess chown;
    chown.start(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("nobody:nogroup"), m_folder});
    QVERIFY(chown.waitForFinished(60000) && chown.exitCode() == 0);
    {
        QueueChild child;
        child.runAsNobody();
        QVERIFY(child.start(m_folder, 0, m_dir->path()));
        QCOMPARE(child.error(), QString());
        QVERIFY(!child.send(QStringLiteral("threads 0"), QStringLiteral("done")).isEmpty());
        QCOMPARE(child.send(QStringLiteral("take 1"), QStringLiteral("done")).filter(QRegularExpression(QStringLiteral("^failed "))),
                 QStringList{QStringLiteral("failed Couldn't remove item id: '%1'! No thread could start to write its "
                                            "removal: %2.")
                                     .arg(itemUuid(1), QString::fromLocal8Bit(std::strerror(EAGAIN)))});
        QVERIFY(!child.send(QStringLiteral("threads"), QStringLiteral("done")).isEmpty());
        QCOMPARE(child.send(QStringLiteral("retry"), QStringLiteral("done")), QStringList{"done retry"});
        QCOMPARE(child.send(QStringLiteral("take 4"), QStringLiteral("done")), QStringList{"done take"});
        QVERIFY(!child.send(QStringLiteral("exit"), QStringLiteral("closed")).isEmpty());
        QVERIFY(child.exitedNormally());
    }
    // The lock file is nobody's: this user would not take it.
    QVERIFY(QFile::remove(QDir(m_folder).filePath(QStringLiteral("zrqueue.lock"))));
    auto queue = restart(0);
    QCOMPARE(servedInOrder(*queue), oneTo(30).mid(5));
}

// Each life enqueues 300 items, serves them all, and is killed: the keys
// of its removals name records that no file holds any more. The next life
// drops them, so the journal never holds more than one life's keys, and a
// clean life leaves none.
void tst_QueueProcess::journalHoldsOneLifeAcrossKills()
{
    const QString journal = QDir(m_folder).filePath(QStringLiteral("zrqueue.removed"));
    for (int life = 1; life <= 3; ++life) {
        QueueChild child;
        QVERIFY(child.start(m_folder, 10, m_dir->path()));
        QVERIFY(!child.send(QStringLiteral("enqueue 1-300"), QStringLiteral("done")).isEmpty());
        QCOMPARE(servedItems(child.send(QStringLiteral("drain"), QStringLiteral("done"))), oneTo(300));
        child.kill();
        const qsizetype keys = fileBytes(journal).count('\n');
        QVERIFY2(keys > 0 && keys <= 300, qPrintable(QStringLiteral("life %1: %2 keys").arg(life).arg(keys)));
    }
    auto queue = restart(10);
    QCOMPARE(servedInOrder(*queue), QList<int>());
    queue.reset();
    QCOMPARE(leftInFolder(m_folder), QStringList());
}

namespace {

// The keys in the journal (the last field of each line), and those of the
// records that the folder's cache files hold.
QSet<QString> journalKeys(const QString& folder)
{
    QSet<QString> keys;
    for (const QByteArray& line : fileBytes(QDir(folder).filePath(QStringLiteral("zrqueue.removed"))).split('\n')) {
        if (!line.isEmpty())
            keys.insert(QString::fromLatin1(line.right(38)));
    }
    return keys;
}

QSet<QString> keysInCacheFiles(const QString& folder)
{
    QSet<QString> keys;
    for (const QString& name : cacheFileNames(folder)) {
        for (const QByteArray& line : fileBytes(QDir(folder).filePath(name)).split('\n'))
            keys.insert(QString::fromUtf8(line.left(38)));
    }
    return keys;
}

} // namespace

// Lives that enqueue more than they remove, most of them killed: no life
// reads all the files it found, and the files that were emptied go. Once a
// queue has started, its journal names only records that files present
// hold, so it stays bounded however many lives there were.
void tst_QueueProcess::journalHoldsOnlyKeysOfFilesPresent()
{
    constexpr int lives = 6;
    int enqueued = 0;
    for (int life = 1; life <= lives; ++life) {
        QueueChild child;
        QVERIFY(child.start(m_folder, 5, m_dir->path()));
        QCOMPARE(child.error(), QString());
        const QSet<QString> keys = journalKeys(m_folder);
        const QSet<QString> held = keysInCacheFiles(m_folder);
        QVERIFY2(held.contains(keys), qPrintable(QStringLiteral("life %1: %2 keys, %3 of records no file holds")
                                                         .arg(life)
                                                         .arg(keys.size())
                                                         .arg((keys - held).size())));
        QVERIFY(!child.send(QStringLiteral("enqueue %1-%2").arg(enqueued + 1).arg(enqueued + 60), QStringLiteral("done"))
                         .isEmpty());
        enqueued += 60;
        QVERIFY(!child.send(QStringLiteral("take 50"), QStringLiteral("done")).isEmpty());
        if (life % 3 == 0) {
            QVERIFY(!child.send(QStringLiteral("exit"), QStringLiteral("closed")).isEmpty());
            QVERIFY(child.exitedNormally());
        } else {
            // Its last removals reach the journal before the kill.
            const QString journal = QDir(m_folder).filePath(QStringLiteral("zrqueue.removed"));
            QTRY_VERIFY_WITH_TIMEOUT(fileBytes(journal).count('\n') > keys.size(), 30000);
            child.kill();
        }
    }
}

void tst_QueueProcess::passingFileSystemFaultsKeepRemovals_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<bool>("recovers");

    QTest::newRow("input/output error on writes") << EIO << false << true;
    QTest::newRow("read-only file system") << EROFS << false << true;
    QTest::newRow("input/output error on reads and writes") << EIO << true << true;
    QTest::newRow("read-only file system until the exit") << EROFS << false << false;
}

// The folder's file system fails for a while: files emptied meanwhile
// cannot be deleted, nor removals journaled. The removals made stay made
// across a clean exit; where the file system has not recovered by then, the
// log says how many come back, and exactly so many do.
void tst_QueueProcess::passingFileSystemFaultsKeepRemovals()
{
    QFETCH(int, error);
    QFETCH(bool, reads);
    QFETCH(bool, recovers);

    constexpr int items = 100;
    QVERIFY(writeCacheFiles(m_folder, items, 10));
    const QString flag = m_dir->filePath(QStringLiteral("failing"));
    const QString journal = QDir(m_folder).filePath(QStringLiteral("zrqueue.removed"));
    QSet<int> removed;
    QSet<int> kept;
    const auto consume = [&removed, &kept](const QStringList& lines) {
        for (const QString& line : lines) {
            if (line.startsWith(QLatin1String("removed ")))
                removed.insert(line.section(QLatin1Char(' '), 1).toInt());
            else if (line.startsWith(QLatin1String("kept ")))
                kept.insert(line.section(QLatin1Char(' '), 1).toInt());
        }
    };
    QStringList logged;
    {
        QueueChild child;
        child.setEnvironment(preloaded(QStringLiteral(ZR_FAULT_SHIM))
                             + QStringList{QStringLiteral("ZR_FAIL_WHILE=%1:%2:%3:%4")
                                                   .arg(flag, QDir(m_folder).absolutePath())
                                                   .arg(error)
                                                   .arg(reads ? 1 : 0)});
        QVERIFY(child.start(m_folder, 10, m_dir->path()));
        consume(child.send(QStringLiteral("consume 5"), QStringLiteral("done")));
        QTRY_VERIFY_WITH_TIMEOUT(fileBytes(journal).contains(itemUuid(5).toLatin1()), 30000);
        QVERIFY(writeFileBytes(flag, "failing"));
        consume(child.send(QStringLiteral("consume 20"), QStringLiteral("done")));
        if (recovers)
            QVERIFY(QFile::remove(flag));
        consume(child.send(QStringLiteral("consume 5"), QStringLiteral("done")));
        logged = child.send(QStringLiteral("exit"), QStringLiteral("closed")).filter(QRegularExpression(QStringLiteral("^log ")));
        QVERIFY(child.exitedNormally());
    }
    QFile::remove(flag);
    QVERIFY2(removed.size() >= 15, qPrintable(QString::number(removed.size())));
    // A removal answers for itself, whatever the read to take its place met.
    QCOMPARE(kept.size(), 0);
    qsizetype comeBack = 0;
    if (!recovers) {
        const QStringList told = logged.filter(QStringLiteral(" Removed items that come back: "));
        QCOMPARE(told.size(), 1);
        comeBack = told.first().section(QStringLiteral("come back: "), 1).chopped(1).toInt();
        QVERIFY(comeBack > 0);
    }

    auto queue = restart(10);
    const QHash<int, int> counts = servedCounts(*queue);
    qsizetype again = 0;
    for (int n = 1; n <= items; ++n) {
        if (removed.contains(n))
            again += counts.value(n);
        else
            QVERIFY2(counts.value(n) == 1, qPrintable(itemData(n)));
    }
    QCOMPARE(again, comeBack);
}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 4 && arguments.at(1) == serveArgument)
        return serve(arguments.at(2), arguments.at(3).toUInt());
    if (arguments.size() == 5 && arguments.at(1) == manyArgument)
        return serveMany(arguments.at(2), arguments.at(3).toInt(), rlim_t(arguments.at(4).toULong()));
    tst_QueueProcess test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_queueprocess.moc"
