/*
 * Runs ZrQueue through its life in a fresh temporary folder for each test: items are enqueued or
 * cache files are written by hand, the queue is drained, and both what it served and what lies in
 * the folder are compared. The helpers at the top build the records and read them back, and the
 * tests share one folder and one recording logger that are renewed before each run. A folder is
 * held by one queue at a time and a closing queue writes what it still keeps. Hence a test
 * destroys its queue before it reads the final files or makes the next queue on the same folder.
 */
#include "descriptorlimit.h"
#include "filebytes.h"
#include "recordinglogger.h"
#include "specialfiles.h"
#include "testutil_queue.h"
#include "unprivilegedfileaccess.h"
#include "zrlogger.h"
#include "zrqueue.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

using Zr::ZrQueue;

// One record as dequeueItem() fills it in. An empty uuid means that nothing was served. The order
// of the fields matters: one test fills them by position, uuid and data first.
struct Served
{
    QString uuid;
    QString data;
    QString id;
    QString type;
    // Stays 0 where a test does not ask dequeueItem() for the time.
    quint64 time = 0;
};

// Hand-built: "tétel %1 – ÁRVÍZTŰRŐ ☃" and its UTF-8 bytes.
QString itemText(int n)
{
    // The escapes keep the text independent of the encoding of this source. It mixes letters that
    // take two bytes in UTF-8 with a dash and a snowman that take three, so a wrong conversion or
    // a wrong byte count shows.
    return QString::fromUtf16(u"t\u00e9tel %1 \u2013 \u00c1RV\u00cdZT\u0170R\u0150 \u2603").arg(n);
}

// Must stay the exact UTF-8 form of itemText(n). The bytes are spelled out instead of made with
// toUtf8(), so that a written file is checked against something other than Qt's own conversion.
QByteArray itemBytes(int n)
{
    // A hex escape runs on until a character that is no hex digit. The letters after these
    // escapes, t, R and Z, end them; a letter from a to f in their place would be taken into the
    // escape.
    return "t\xc3\xa9tel " + QByteArray::number(n)
            + " \xe2\x80\x93 \xc3\x81RV\xc3\x8dZT\xc5\xb0R\xc5\x90 \xe2\x98\x83";
}

// Has an accented letter, so that the type field is checked for its encoding as well as the data.
// The bytes below are the same word and have to change with it.
const QString letterType = QString::fromUtf16(u"lev\u00e9l");
const QByteArray letterTypeBytes("lev\xc3\xa9l");

// The defaults are those the expected messages and records count on: a refusal quotes the type
// 'mail'. The item is a local that is gone when this returns, so what the queue keeps has to be
// taken from it within the call.
bool enqueue(ZrQueue& queue, const QString& data, const QString& id = QStringLiteral("job"),
             const QString& type = QStringLiteral("mail"))
{
    const TextItem item(data);
    return queue.enqueueItem(&item, id, type);
}

// Takes and removes every item the queue serves, or the first count, in
// serving order.
QList<Served> drain(ZrQueue& queue, int count = -1)
{
    // Each item is removed before the next is asked for. With a memory limit this is needed: with
    // limit 5, five items handed out and not updated would make the sixth dequeue fail although
    // more wait behind them.
    QList<Served> served;
    // A count of -1 only moves away from zero, so the loop then ends at the first empty uuid. A
    // count of 0 takes nothing, which a row of closeFindsNoDescriptor() uses.
    for (; count != 0; --count) {
        Served next;
        next.uuid = queue.dequeueItem(next.data, &next.id, &next.type, &next.time);
        // An empty uuid does not tell an empty queue from one that cannot go on at the moment.
        // Tests that care look at lastErrorStr() afterwards.
        if (next.uuid.isEmpty())
            return served;
        queue.updateItem(next.uuid, true);
        served.append(next);
    }
    return served;
}

// Builds one line of a cache file without its line end. For n = 1 the uuid ends in 000000000001
// and the time is 1700000000001, so the number alone fixes the record's key and tests can name a
// record by it.
QByteArray cacheLine(int n, const QByteArray& data)
{
    // Both values go in through one arg() call, and the data is appended as bytes after the
    // conversion. So data may hold a percent sign or bytes that are no UTF-8 and still reach the
    // file unchanged.
    return QStringLiteral("{00000000-0000-0000-0000-%1}|ZrQ|%2|ZrQ|id|ZrQ|mail|ZrQ|")
                   .arg(QString::number(n).rightJustified(12, QLatin1Char('0')),
                        QString::number(1700000000000 + n))
                   .toUtf8()
            + data;
}

// The file the queue writes of these lines: it starts with a line feed and
// ends each line in one.
QByteArray writtenFile(const QByteArrayList& lines)
{
    // The lines "a" and "b" become "\na\nb\n". Files written by hand in these tests mostly lack
    // the first line feed, so comparing with this form also shows that the queue wrote the file
    // anew.
    QByteArray file = "\n";
    for (const QByteArray& line : lines)
        file += line + '\n';
    return file;
}

// Keeps the order and drops the rest, for tests where the data alone tells the items apart.
QStringList dataOf(const QList<Served>& served)
{
    QStringList result;
    for (const Served& item : served)
        result.append(item.data);
    return result;
}

// Both ends are included. When to is less than from the list is empty: numbered(1, 0) stands for
// nothing served.
QStringList numbered(int from, int to)
{
    QStringList result;
    for (int n = from; n <= to; ++n)
        result.append(QString::number(n));
    return result;
}

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the one without that ending. The queues are locals of the tests, so they are destroyed
// before the logger they point to and the folder they write in.
class tst_Queue : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and again before each row of its data, so no row sees
    // the files or messages of the one before.
    void init();

    void enqueueBeyondLimitWritesBatchesOfTen();
    void rewrittenFileKeepsItsName();
    void dequeueWithNothingAvailable();
    void handedBackItemIsServedFirstAgain();
    void updateUnknownItem();
    void removalAnswersForItself_data();
    void removalAnswersForItself();
    void writeBufferIsServedOnceMemoryDrains();
    void ownFilesServedInOrderWhileWriting_data();
    void ownFilesServedInOrderWhileWriting();
    void refusesItemsThatCannotBeReadBack_data();
    void refusesItemsThatCannotBeReadBack();
    void limitZeroWritesOnlyOnDestruction();
    void roundTripAcrossDestruction();
    void uuidOfARecordWrittenKeepsItsText();
    void loneSurrogatesStayInTheirFields();
    void acceptedItemsComeBackAsFromMemory_data();
    void acceptedItemsComeBackAsFromMemory();
    void cacheFixtures_data();
    void cacheFixtures();
    void replacedCacheFileIsPassedOver();
    void shortageIsNoDamage_data();
    void shortageIsNoDamage();
    void closeFindsNoDescriptor_data();
    void closeFindsNoDescriptor();
    void journalWithoutCacheFilesGoes();
    void cutLastLineIsNoDamage_data();
    void cutLastLineIsNoDamage();
    void cutRecordIsNeverServed_data();
    void cutRecordIsNeverServed();
    void setAsideBesideEarlierOneKeepsItsName();
    void longFileIsReadInParts();
    void boundedLines_data();
    void boundedLines();
    void blankLinesArePassedOver_data();
    void blankLinesArePassedOver();
    void closingRewritesOnlyFilesWithRemovedRecords();
    void rewrittenFileStaysBeforeFilesOfItsStamps();
    void heldFolderIsRefused_data();
    void heldFolderIsRefused();
    void linksToPipesAndDevicesAreNotRead();
    void linkedCacheFileIsNeverFollowed();
    void earlierNamesComeFirstInTheirOrder();
    void cacheFolders_data();
    void cacheFolders();
    void folderThatCannotBeKept_data();
    void folderThatCannotBeKept();
    void producersAndConsumersOnManyThreads();

private:
    std::unique_ptr<ZrQueue> makeQueue(uint limit, const QString& folder);

    // A pointer, so that init() can put a new folder in place of the old one.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Receives what a queue says once makeQueue() has set it. It has to outlive the queues, which
    // hold its address.
    RecordingLogger m_logger;
};

void tst_Queue::init()
{
    // The assignment destroys the folder of the previous run, and QTemporaryDir removes its files
    // with it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_logger.clear();
}

// A limit of 0 sets no bound: the queue reads its folder whole as it is made and keeps new items
// in memory. With another limit it reads just as much as fits and comes to the rest while serving.
std::unique_ptr<ZrQueue> tst_Queue::makeQueue(uint limit, const QString& folder)
{
    auto queue = std::make_unique<ZrQueue>(QString(), limit, folder);
    // The constructor has already run here, so what it reported did not reach m_logger. A test
    // that counts messages about a file uses a small limit, so that the file is read after this
    // line.
    queue->setLogger(&m_logger);
    return queue;
}

// With limit 5, items 1 to 5 stay in memory and 6 to 15 pass through the write buffer into one
// file. The test follows both paths and then checks that the served order hides the difference.
void tst_Queue::enqueueBeyondLimitWritesBatchesOfTen()
{
    auto queue = makeQueue(5, m_dir->path());
    for (int n = 1; n <= 12; ++n)
        QVERIFY(enqueue(*queue, itemText(n), QStringLiteral("job%1").arg(n), letterType));
    // Items 6 to 12 are seven, fewer than the ten that make a batch, so nothing is on disk yet.
    QVERIFY(cacheFileNames(m_dir->path()).isEmpty());

    // Only the memory list is served while it holds items.
    QStringList handedOut;
    // Six tries against five items in memory: the sixth gets an empty uuid, although seven more
    // items wait in the write buffer.
    for (int n = 0; n < 6; ++n) {
        QString data;
        const QString uuid = queue->dequeueItem(data);
        if (!uuid.isEmpty())
            handedOut.append(uuid);
    }
    QCOMPARE(handedOut.size(), 5);
    // The items beyond the limit wait: the last error says so.
    QCOMPARE(queue->lastErrorStr(), QStringLiteral("Couldn't hand out an item! The 5 items the queue may hold in "
                                                   "memory are all handed out; the items waiting beyond them come "
                                                   "in as these are updated."));
    // False hands the item back instead of removing it. Memory is therefore still full, and items
    // 13 to 15 join the seven in the buffer; the last of them is the tenth and sets off the write.
    for (const QString& uuid : std::as_const(handedOut))
        QVERIFY(queue->updateItem(uuid, false));

    for (int n = 13; n <= 15; ++n)
        QVERIFY(enqueue(*queue, itemText(n), QStringLiteral("job%1").arg(n), letterType));
    const QStringList files = cacheFileNames(m_dir->path());
    QCOMPARE(files.size(), 1);
    // Read before the drain, which removes the file once its records are served.
    const QByteArray written = fileBytes(m_dir->filePath(files.first()));

    const QList<Served> served = drain(*queue);
    QCOMPARE(served.size(), 15);
    QVERIFY(cacheFileNames(m_dir->path()).isEmpty());
    // The file starts with a line feed and ends each line in one.
    QByteArray expected = "\n";
    for (int n = 1; n <= 15; ++n) {
        const Served& item = served.at(n - 1);
        QCOMPARE(item.data, itemText(n));
        QCOMPARE(item.id, QStringLiteral("job%1").arg(n));
        QCOMPARE(item.type, letterType);
        // A uuid has 36 characters with its dashes, and the two braces make 38.
        QCOMPARE(item.uuid.size(), 38);
        QVERIFY(item.uuid.startsWith(QLatin1Char('{')) && item.uuid.endsWith(QLatin1Char('}')));
        // Items 1 to 5 never reached the file. For the others the expected line is built from the
        // uuid and time that were served, which shows that these are the ones written earlier.
        if (n >= 6) {
            expected += item.uuid.toLatin1() + "|ZrQ|" + QByteArray::number(item.time) + "|ZrQ|job"
                    + QByteArray::number(n) + "|ZrQ|" + letterTypeBytes + "|ZrQ|" + itemBytes(n) + "\n";
        }
    }
    QCOMPARE(written, expected);
    // The first file of a folder: its number leaves room before it.
    QCOMPARE(files.first(), QStringLiteral("00000000000001048576_%1_%2.cache")
                                    .arg(stamp(served.at(5).time), stamp(served.at(14).time)));
    // The complaint that no item could be handed out is withdrawn once items are served again.
    QCOMPARE(queue->lastErrorStr(), QString());
}

// A file written again keeps its name, and so its place; a file that took
// the name its records would give it stays as it is.
void tst_Queue::rewrittenFileKeepsItsName()
{
    // All twenty records carry the same time. A name made from their times would thus be the same
    // before and after the first record is removed, and it is the name the decoy takes.
    const quint64 time = 1700000000123;
    QByteArrayList lines;
    for (int n = 0; n < 20; ++n) {
        lines += QStringLiteral("{00000000-0000-0000-0000-%1}|ZrQ|%2|ZrQ|id|ZrQ|mail|ZrQ|%3")
                         .arg(n, 12, 10, QLatin1Char('0'))
                         .arg(time)
                         .arg(n)
                         .toUtf8();
    }
    QVERIFY(writeFileBytes(m_dir->filePath(QStringLiteral("same.cache")), lines.join('\n')));

    auto queue = makeQueue(0, m_dir->path());
    const QString stem = QStringLiteral("%1_%1_").arg(stamp(time));
    // Written after the queue has listed the folder, so the queue does not know of it. Had the
    // file existed earlier, its content would have been read as a damaged record.
    const QString decoy = m_dir->filePath(stem + QStringLiteral("000.cache"));
    QVERIFY(writeFileBytes(decoy, "decoy"));
    QString data;
    // Removes record 0. Without a removal the queue would leave the file as it is and nothing
    // would be rewritten.
    QVERIFY(queue->updateItem(queue->dequeueItem(data), true));

    // The rewrite happens in the destructor, so the folder can be checked only after this.
    queue.reset();
    QCOMPARE(cacheFileNames(m_dir->path()), (QStringList{stem + QStringLiteral("000.cache"), "same.cache"}));
    QCOMPARE(fileBytes(decoy), QByteArray("decoy"));
    // The nineteen records left, now in the queue's own form with a line feed at the start and
    // after each line.
    QCOMPARE(fileBytes(m_dir->filePath(QStringLiteral("same.cache"))), writtenFile(lines.mid(1)));
}

void tst_Queue::dequeueWithNothingAvailable()
{
    auto queue = makeQueue(3, m_dir->path());
    QVERIFY(enqueue(*queue, QStringLiteral("only")));
    QString data;
    // The item is handed out and not updated, so the queue still holds it but has nothing to hand
    // out.
    QVERIFY(!queue->dequeueItem(data).isEmpty());

    // Old values in all four variables show that a dequeue without a result clears them instead of
    // leaving them as they were.
    data = QStringLiteral("stale");
    QString id = QStringLiteral("stale");
    QString type = QStringLiteral("stale");
    quint64 time = 42;
    QCOMPARE(queue->dequeueItem(data, &id, &type, &time), QString());
    QCOMPARE(data, QString());
    QCOMPARE(id, QString());
    QCOMPARE(type, QString());
    QCOMPARE(time, quint64(0));
    // The id, type and time may be null pointers in the failing case as well.
    QCOMPARE(queue->dequeueItem(data, nullptr, nullptr, nullptr), QString());
}

// The queue has no memory limit here, so two items can be out at the same time without a file
// being involved.
void tst_Queue::handedBackItemIsServedFirstAgain()
{
    auto queue = makeQueue(0, m_dir->path());
    QVERIFY(enqueue(*queue, QStringLiteral("first")));
    QVERIFY(enqueue(*queue, QStringLiteral("second")));
    QString data;
    const QString first = queue->dequeueItem(data);
    QCOMPARE(data, QStringLiteral("first"));
    const QString second = queue->dequeueItem(data);
    QCOMPARE(data, QStringLiteral("second"));
    QVERIFY(first != second);

    // The second item is still out. The first goes back to the head of the line and keeps its
    // uuid, which the next dequeue shows.
    QVERIFY(queue->updateItem(first, false));
    QCOMPARE(queue->dequeueItem(data), first);
    QCOMPARE(data, QStringLiteral("first"));
}

void tst_Queue::updateUnknownItem()
{
    auto queue = makeQueue(0, m_dir->path());
    QVERIFY(enqueue(*queue, QStringLiteral("kept")));
    const QString unknown = QStringLiteral("{not-a-record}");
    QVERIFY(!queue->updateItem(unknown, true));
    QCOMPARE(queue->lastErrorStr(), QStringLiteral("Item id: '{not-a-record}' is not found in queue!"));
    // The failure is logged once, as critical, with the same text as the last error.
    QCOMPARE(m_logger.messages(QtCriticalMsg), QStringList{queue->lastErrorStr()});
    // The failed removal took nothing else with it.
    QCOMPARE(dataOf(drain(*queue)), QStringList{QStringLiteral("kept")});
}

// Each row gives b.cache another trouble, the error expected from it and what can still be served
// afterwards.
void tst_Queue::removalAnswersForItself_data()
{
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("servedAfter");

    // The '%1' in this path stands for the folder, which the rows do not know yet. It survives the
    // arg() calls below, since inserted text is not searched again, and the test fills it in at
    // last.
    const QString path = QStringLiteral("%1/b.cache");
    QTest::newRow("a damaged file")
            << "damaged" << QStringLiteral("Cache file: '%1' is corrupt! Separator: '|ZrQ|' must be count 4. It is set aside as: '%1.corrupt'.").arg(path)
            << QStringList();
    QTest::newRow("a folder in place of the file")
            << "folder" << QStringLiteral("Cache file: '%1' is gone or no longer a regular file! It is not read.").arg(path)
            << QStringList();
    // Unlike the rows above, the file itself is sound. Once the test has its rights back, record 3
    // is served.
    QTest::newRow("a file the user may not read now")
            << "permission"
            << QStringLiteral("Couldn't open cache file: '%1'! %2. It stays for a later try.")
                       .arg(path, QString::fromLocal8Bit(std::strerror(EACCES)))
            << QStringList{"3"};
}

// The refill after a removal meets a file it cannot serve: the removal is
// made all the same and answers so, the refill's trouble is the last error,
// and the removed items never come back.
void tst_Queue::removalAnswersForItself()
{
    QFETCH(QString, next);
    QFETCH(QString, message);
    QFETCH(QStringList, servedAfter);

    if (next == QLatin1String("permission") && ::geteuid() != 0)
        QSKIP("Acting as another user needs root.");
    // The queue's messages name files by their absolute path.
    const QString folder = QDir(m_dir->path()).absolutePath();
    QVERIFY(writeFileBytes(m_dir->filePath(QStringLiteral("a.cache")), cacheLine(1, "1") + '\n' + cacheLine(2, "2")));
    const QString second = m_dir->filePath(QStringLiteral("b.cache"));
    QVERIFY(writeFileBytes(second, next == QLatin1String("damaged") ? QByteArray("no record\n") : cacheLine(3, "3")));
    // The user may remove the first file once served, not read the second.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                         | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
    // Only the owner may read b.cache, so it can be opened until the test acts as another user.
    QVERIFY(QFile::setPermissions(second, QFile::ReadOwner | QFile::WriteOwner));
    // One item in memory, the next in the read buffer: the second removal
    // reads the next file.
    auto queue = makeQueue(1, m_dir->path());
    // The sanitizers check a type by a pipe the first time they meet it.
    QVERIFY(!queue->updateItem(QStringLiteral("no item"), true));
    QString data;
    // Removing record 1 moves record 2 from the read buffer into memory. b.cache is not needed for
    // that and stays unopened.
    QVERIFY(queue->updateItem(queue->dequeueItem(data), true));
    QCOMPARE(data, QStringLiteral("1"));
    // The queue listed b.cache when it was made. Replacing it now makes the queue meet a folder
    // under a name it took for a file.
    if (next == QLatin1String("folder")) {
        QVERIFY(QFile::remove(second));
        QVERIFY(QDir().mkdir(second));
    }
    {
        // Empty in the other rows. The closing brace gives the rights back, so the drain below can
        // read the file again.
        std::optional<UnprivilegedFileAccess> asNobody;
        if (next == QLatin1String("permission"))
            asNobody.emplace();
        const QString uuid = queue->dequeueItem(data);
        QCOMPARE(data, QStringLiteral("2"));
        // This removal empties memory and the read buffer, so the refill turns to b.cache and
        // fails. The answer is still true, because record 2 is gone.
        QVERIFY(queue->updateItem(uuid, true));
        // Has to be compared before the next call, whose own failure replaces the last error.
        QCOMPARE(queue->lastErrorStr(), message.arg(folder));
        // Removing the same uuid twice fails the second time.
        QVERIFY(!queue->updateItem(uuid, true));
    }
    QCOMPARE(dataOf(drain(*queue)), servedAfter);
    // A new queue on the folder finds neither record 1 nor 2: the removals held although the
    // refill failed.
    queue.reset();
    queue = makeQueue(1, m_dir->path());
    QCOMPARE(dataOf(drain(*queue)), QStringList());
}

// Of twelve items with limit 5, seven wait in the write buffer, too few for a batch. They have to
// be served straight from there, without a file in between.
void tst_Queue::writeBufferIsServedOnceMemoryDrains()
{
    auto queue = makeQueue(5, m_dir->path());
    for (int n = 1; n <= 12; ++n)
        QVERIFY(enqueue(*queue, QString::number(n)));
    QCOMPARE(dataOf(drain(*queue)), numbered(1, 12));
    QVERIFY(cacheFileNames(m_dir->path()).isEmpty());
}

// The second row closes and reopens the queue in the middle, so that items from memory, files and
// the buffer all have to find their way back into the same order.
void tst_Queue::ownFilesServedInOrderWhileWriting_data()
{
    QTest::addColumn<bool>("reopened");
    QTest::newRow("one queue") << false;
    QTest::newRow("reopened halfway") << true;
}

// Several full files and the one being written, served while more are
// written behind them: oldest first, none twice, none left.
void tst_Queue::ownFilesServedInOrderWhileWriting()
{
    QFETCH(bool, reopened);
    auto queue = makeQueue(5, m_dir->path());
    int enqueued = 0;
    while (enqueued < 2500)
        QVERIFY(enqueue(*queue, QString::number(++enqueued)));
    // Five of the 2500 items stay in memory. The other 2495 make 249 batches of ten, 2490 records,
    // and five that wait in the buffer. At a thousand records a file that is 1000, 1000 and 490.
    QCOMPARE(cacheFileNames(m_dir->path()).size(), 3);
    QList<Served> served;
    QString data;
    // Each round adds one item and removes one, so the backlog stays at 2500 while reading and
    // writing go on at both ends. After 1500 rounds 4000 items have been enqueued.
    for (int round = 0; round < 1500; ++round) {
        QVERIFY(enqueue(*queue, QString::number(++enqueued)));
        const QString uuid = queue->dequeueItem(data);
        QVERIFY(queue->updateItem(uuid, true));
        served.append(Served{uuid, data, {}, {}, 0});
        // By now 751 items are served and 3251 enqueued. The next queue has to go on with item
        // 752.
        if (reopened && round == 750) {
            queue.reset();
            queue = makeQueue(5, m_dir->path());
        }
    }
    served += drain(*queue);
    // One comparison covers loss, repetition and order, since the data are the running numbers 1
    // to 4000.
    QCOMPARE(dataOf(served), numbered(1, enqueued));
    queue.reset();
    // Looks at the whole folder and not at cache files alone, so a leftover of another kind would
    // show too.
    QCOMPARE(leftInFolder(m_dir->path()), QStringList());
}

// Fields are joined by the separator and records end in a line break, so either of them inside a
// field would change how the line is read back. The rows put them in each place and add cases that
// arise only when the line is put together.
void tst_Queue::refusesItemsThatCannotBeReadBack_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("message");

    const QString refused = QStringLiteral("Couldn't enqueue item of type: '%1'! Its data, id or type "
                                           "holds a line break or the separator: '|ZrQ|'.");
    QTest::newRow("line feed in data") << "two\nlines" << "id" << "mail" << refused.arg("mail");
    QTest::newRow("carriage return in data") << "two\rlines" << "id" << "mail" << refused.arg("mail");
    QTest::newRow("separator in data") << "a|ZrQ|b" << "id" << "mail" << refused.arg("mail");
    QTest::newRow("line feed in id") << "data" << "i\nd" << "mail" << refused.arg("mail");
    QTest::newRow("separator in type") << "data" << "id" << "m|ZrQ|" << refused.arg("m|ZrQ|");
    // The first bar is followed by b and the second by another bar. The separator starts at the
    // third, so a search that gives up after a false start would miss it.
    QTest::newRow("separator after a lone bar") << "a|b||ZrQ|" << "id" << "mail" << refused.arg("mail");
    QTest::newRow("carriage return last in type") << "data" << "id" << "mail\r" << refused.arg("mail\r");
    // Whole in each field, a separator once the line joins them.
    const QString joined = QStringLiteral("Couldn't enqueue item of type: '%1'! Its id or type ends in what the "
                                          "separator after it makes a separator: '|ZrQ|'.");
    // Joined with the separator after it, this id reads "id|ZrQ|ZrQ|mail". The first separator
    // found there ends the id too early, and the type would come back as "ZrQ|mail".
    QTest::newRow("id that ends in the separator's start") << "data" << "id|ZrQ" << "mail" << joined.arg("mail");
    QTest::newRow("type that ends in the separator's start") << "data" << "id" << "text|ZrQ" << joined.arg("text|ZrQ");
    // The line would hold "b|ZrQ|ZrQ|ZrQ|mail", which splits into b, ZrQ and mail: one field more
    // than was given.
    QTest::newRow("id before a type of the separator's end") << "data" << "b|ZrQ" << "ZrQ|mail" << joined.arg("ZrQ|mail");
    // White space around an id is dropped, as roundTripAcrossDestruction() shows. What is left
    // ends in "|ZrQ" again, so the check has to look at the trimmed id.
    QTest::newRow("id that ends so before its white space") << "data" << "id|ZrQ \t" << "mail" << joined.arg("mail");
    QTest::newRow("empty text") << "" << "id" << "mail" << "Couldn't serialize item!";
    // The bound counts the bytes of the whole line as written to the file. The two rows of 350000
    // characters come to 1050000 bytes at three bytes each, just above it.
    const QString tooLong = QStringLiteral("Couldn't enqueue item of type: 'mail'! Its cache file "
                                           "line would be longer than 1048576 bytes.");
    // The data alone fills the 1048576 bytes; the uuid, time, id, type and separators take the
    // line past them.
    QTest::newRow("line past the bound") << QString(1024 * 1024, 'x') << "id" << "mail" << tooLong;
    // Fewer characters than the bound, but three bytes each in UTF-8.
    QTest::newRow("UTF-8 line past the bound")
            << QString(350000, QChar(0x20AC)) << "id" << "mail" << tooLong;
    // One byte each as toUtf8() replaces them, three as a cache file does.
    QTest::newRow("lone surrogates past the bound")
            << QString(350000, QChar(0xD800)) << "id" << "mail" << tooLong;
}

void tst_Queue::refusesItemsThatCannotBeReadBack()
{
    QFETCH(QString, data);
    QFETCH(QString, id);
    QFETCH(QString, type);
    QFETCH(QString, message);

    auto queue = makeQueue(1, m_dir->path());
    // Twelve tries with limit 1: had the refused items been kept, one would be in memory and
    // eleven past it, enough for a batch file. The empty folder thus shows that none was.
    for (int n = 0; n < 12; ++n)
        QVERIFY(!enqueue(*queue, data, id, type));
    QCOMPARE(queue->lastErrorStr(), message);
    QVERIFY(cacheFileNames(m_dir->path()).isEmpty());
    QString served;
    QCOMPARE(queue->dequeueItem(served), QString());
    // Separator-like text that is not the separator passes.
    QVERIFY(enqueue(*queue, QStringLiteral("a|zrq|b |ZrQ b")));
}

// A file takes a hundred records at most.
void tst_Queue::limitZeroWritesOnlyOnDestruction()
{
    auto queue = makeQueue(0, m_dir->path());
    // Without a limit the number of items alone never leads to a write. The 2500 items stay in
    // memory until the queue goes.
    for (int n = 1; n <= 2500; ++n)
        QVERIFY(enqueue(*queue, QString::number(n)));
    QVERIFY(cacheFileNames(m_dir->path()).isEmpty());
    queue.reset();

    QList<int> lineCounts;
    // A record has five fields and so four separators. The number of separators divided by four is
    // the number of lines.
    for (const QString& name : cacheFileNames(m_dir->path()))
        lineCounts.append(int(fileBytes(m_dir->filePath(name)).count("|ZrQ|")) / 4);
    // In name order the files hold 1000, 1000 and 500 records: a file is full at a thousand.
    QCOMPARE(lineCounts, (QList<int>{1000, 1000, 500}));

    queue = makeQueue(0, m_dir->path());
    QCOMPARE(dataOf(drain(*queue)), numbered(1, 2500));
    QVERIFY(cacheFileNames(m_dir->path()).isEmpty());
}

void tst_Queue::roundTripAcrossDestruction()
{
    // With limit 2, items 1 and 2 stay in memory, 3 to 12 become a batch file and 13 to 15 wait in
    // the write buffer. The close thus has to save records from all three places.
    auto queue = makeQueue(2, m_dir->path());
    QList<Served> given;
    for (int n = 1; n <= 15; ++n) {
        // White space around the id is dropped on the way, while the type and the data keep
        // theirs. The checks below expect just that.
        const QString id = QStringLiteral("  job %1\t").arg(n);
        const QString type = QStringLiteral(" %1 ").arg(letterType);
        QVERIFY(enqueue(*queue, itemText(n) + QStringLiteral("  "), id, type));
    }
    // A removal reads the batch file, no more of it than the limit allows: the
    // rest of it stays on disk.
    QString data;
    // Item 1 leaves for good, so 14 of the 15 have to come back.
    QString handedOut = queue->dequeueItem(data);
    QVERIFY(queue->updateItem(handedOut, true));
    QCOMPARE(cacheFileNames(m_dir->path()).size(), 1);
    // One record is handed out when the queue goes.
    handedOut = queue->dequeueItem(data);
    QCOMPARE(data, itemText(2) + QStringLiteral("  "));
    // Item 2 is still handed out and was never updated. A close treats such an item as not done
    // and keeps it.
    queue.reset();
    QVERIFY(!cacheFileNames(m_dir->path()).isEmpty());

    queue = makeQueue(2, m_dir->path());
    const QList<Served> served = drain(*queue);
    QCOMPARE(served.size(), 14);
    QSet<QString> uuids;
    QSet<int> numbers;
    for (const Served& item : served) {
        uuids.insert(item.uuid);
        // Skips "job " to get at the number, which then picks the texts the item has to match.
        const int n = item.id.mid(4).toInt();
        numbers.insert(n);
        QCOMPARE(item.id, QStringLiteral("job %1").arg(n));
        QCOMPARE(item.type, QStringLiteral(" %1 ").arg(letterType));
        QCOMPARE(item.data, itemText(n) + QStringLiteral("  "));
    }
    // The item that was out at the close returns under the uuid it had before.
    QVERIFY(uuids.contains(handedOut));
    // As many uuids as items: none was saved twice.
    QCOMPARE(uuids.size(), 14);
    for (int n = 2; n <= 15; ++n)
        QVERIFY(numbers.contains(n));
    queue.reset();
    QCOMPARE(leftInFolder(m_dir->path()), QStringList());
}

// A record past the limit is written before its uuid's text is made: the
// text written and the one served are the same.
void tst_Queue::uuidOfARecordWrittenKeepsItsText()
{
    // Item 1 stays in memory, and items 2 to 21 go to the file as two full batches. Item 2
    // therefore reaches the disk before anybody asks for its uuid.
    auto queue = makeQueue(1, m_dir->path());
    for (int n = 1; n <= 21; ++n)
        QVERIFY(enqueue(*queue, QString::number(n)));
    QString data;
    QVERIFY(queue->updateItem(queue->dequeueItem(data), true));
    const QString uuid = queue->dequeueItem(data);
    QCOMPARE(data, QStringLiteral("2"));
    // Lower-case hex digits in braces. The form matters because the text is compared with what was
    // read from the file.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\{[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\\}$")).match(uuid).hasMatch(),
             qPrintable(uuid));
    // Item 2 is out and not updated, so the next queue has to serve it again.
    queue.reset();

    queue = makeQueue(1, m_dir->path());
    const QList<Served> served = drain(*queue);
    QCOMPARE(served.size(), 20);
    // It returns at the head of the line with the same uuid, so both its place and its key
    // survived.
    QCOMPARE(served.first().uuid, uuid);
    QCOMPARE(served.first().data, QStringLiteral("2"));
}

// A surrogate cut from its pair at the end of one field, and one at the
// start of the next field or record: each comes back in its own field as
// the replacement character.
void tst_Queue::loneSurrogatesStayInTheirFields()
{
    // The two halves of one emoji, U+1F600. An encoder that remembers a high half from one field
    // to the next could join them across the border.
    const QString high{QChar(0xD83D)};
    const QString low{QChar(0xDE00)};
    const QString lost{QChar(QChar::ReplacementCharacter)};
    // Data, id and type of each record, as given and as served after a
    // cache file; the order written is id, type, data.
    const QList<QStringList> given = {
            {QStringLiteral("a") + high, QStringLiteral("id") + high, low + QStringLiteral("mail")},
            {low + QStringLiteral("b"), QStringLiteral("id"), QStringLiteral("mail")}};
    const QList<QStringList> expected = {
            {QStringLiteral("a") + lost, QStringLiteral("id") + lost, lost + QStringLiteral("mail")},
            {lost + QStringLiteral("b"), QStringLiteral("id"), QStringLiteral("mail")}};
    // With limit 1 one record is in memory and five wait to be written. All six are in files after
    // the close.
    auto queue = makeQueue(1, m_dir->path());
    // Repeating the two records puts each kind of border into the file: data that ends in a high
    // half is followed by a record whose data starts with a low one, and the other way round come
    // plain borders.
    for (int n = 0; n < 3; ++n) {
        for (const QStringList& record : given)
            QVERIFY(enqueue(*queue, record.at(0), record.at(1), record.at(2)));
    }
    queue.reset();

    queue = makeQueue(100, m_dir->path());
    const QList<Served> served = drain(*queue);
    QCOMPARE(served.size(), 3 * given.size());
    for (qsizetype n = 0; n < served.size(); ++n) {
        // The two expected records repeat in turn, so the remainder picks the right one.
        const QStringList& record = expected.at(n % expected.size());
        QCOMPARE(served.at(n).data, record.at(0));
        QCOMPARE(served.at(n).id, record.at(1));
        QCOMPARE(served.at(n).type, record.at(2));
    }
}

// The pieces are picked so that random texts of them often come close to a separator. "|ZrQ"
// followed by "|" makes a whole one, while "|ZrQ" before an "x" does not.
void tst_Queue::acceptedItemsComeBackAsFromMemory_data()
{
    QTest::addColumn<QStringList>("pieces");

    QTest::newRow("pieces of the separator") << QStringList{"|", "Z", "r", "Q", "|ZrQ", "ZrQ|", "x"};
    QTest::newRow("white space, marks and NUL")
            << QStringList{" ", "\t", QString::fromUtf16(u"\u00a0"), QString::fromUtf16(u"\ufeff"),
                           QString::fromUtf16(u"\u2028"), QString::fromUtf16(u"e\u0301"), QString(QChar(0)), "x", "|ZrQ"};
    QTest::newRow("surrogates, paired and lone")
            << QStringList{QString::fromUtf16(u"\U0001F600"), QString(QChar(0xD83D)), QString(QChar(0xDE00)), "x", "|ZrQ"};
}

// Random texts of those pieces as data, id and type. A queue that keeps its
// items in memory and one that keeps them in cache files across a restart
// take the same ones and give them back alike; an id without white space
// around it and text without a lone surrogate come back as given.
void tst_Queue::acceptedItemsComeBackAsFromMemory()
{
    QFETCH(QStringList, pieces);

    // A fixed seed, so that a failing text comes up again in the next run.
    QRandomGenerator random(20261217);
    const auto text = [&random, &pieces] {
        QString result;
        // One to four pieces: bounded(4) gives 0 to 3.
        for (int count = 1 + int(random.bounded(4)); count > 0; --count)
            result += pieces.at(qsizetype(random.bounded(quint32(pieces.size()))));
        return result;
    };
    // Declared before the queue that uses it, so the queue closes while the folder still exists.
    const QTemporaryDir memoryFolder;
    auto inMemory = makeQueue(0, memoryFolder.path());
    auto inFiles = makeQueue(1, m_dir->path());
    QList<QStringList> given;
    for (int n = 0; n < 1000; ++n) {
        // The number at the end makes each data text different, so a lost or swapped item shows.
        // The braces fix the order in which the three texts are drawn, which keeps the run
        // repeatable.
        const QStringList item{text() + QString::number(n), text(), text()};
        const bool taken = enqueue(*inMemory, item.at(0), item.at(1), item.at(2));
        // Both queues have to judge an item alike, although one of them could keep in memory what
        // the other cannot write.
        QCOMPARE(enqueue(*inFiles, item.at(0), item.at(1), item.at(2)), taken);
        if (taken)
            given.append(item);
        else
            QVERIFY(!inMemory->lastErrorStr().isEmpty());
    }
    QVERIFY(!given.isEmpty());
    // Only this queue is restarted, so all its items now come out of cache files, while the other
    // still serves from memory.
    inFiles.reset();
    inFiles = makeQueue(1, m_dir->path());
    const QList<Served> fromMemory = drain(*inMemory);
    const QList<Served> fromFiles = drain(*inFiles);
    // An accepted item whose line could not be read back would show here as a damaged file.
    QCOMPARE(inFiles->lastErrorStr(), QString());
    QCOMPARE(fromMemory.size(), given.size());
    QCOMPARE(fromFiles.size(), given.size());
    for (qsizetype n = 0; n < given.size(); ++n) {
        QCOMPARE(fromFiles.at(n).data, fromMemory.at(n).data);
        QCOMPARE(fromFiles.at(n).id, fromMemory.at(n).id);
        QCOMPARE(fromFiles.at(n).type, fromMemory.at(n).type);
        const QStringList& item = given.at(n);
        // Items with white space around the id or with lone surrogates are changed on purpose.
        // They just have to be changed alike in both queues, which the comparisons above cover.
        if (item.at(1) == item.at(1).trimmed()
            && std::all_of(item.cbegin(), item.cend(), [](const QString& text) { return text.isValidUtf16(); })) {
            QCOMPARE(fromMemory.at(n).data, item.at(0));
            QCOMPARE(fromMemory.at(n).id, item.at(1));
            QCOMPARE(fromMemory.at(n).type, item.at(2));
        }
    }
}

// Each row names a file of the test data, the records to be served and the damage to be reported.
// An empty damage text means that the file is sound.
void tst_Queue::cacheFixtures_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QString>("damage");

    const QString fields = QStringLiteral("Separator: '|ZrQ|' must be count 4.");
    // Each record as "uuid time id type data".
    const QString next = QStringLiteral("{00000000-0000-0000-0000-000000000021} 1700000000099 next mail after the others");
    QTest::newRow("blanks around fields, then a time that is no number")
            << "good.cache"
            << QStringList{QString::fromUtf16(u"{00000000-0000-0000-0000-0000000000a1} 1700000000001 first id  mail  hello w\u00f6rld"), next}
            << "A record's time is not a number.";
    QTest::newRow("empty uuid")
            << "no_uuid.cache"
            << QStringList{"{00000000-0000-0000-0000-0000000000a4} 1700000000064 a4 mail after", next}
            << "A record has no uuid.";
    // One bad line does not cost its neighbours: the records before and after it are still served.
    QTest::newRow("line with four fields")
            << "wrong_fields.cache"
            << QStringList{"{00000000-0000-0000-0000-0000000000b1} 1700000000011 b1 mail before",
                           "{00000000-0000-0000-0000-0000000000b3} 1700000000013 b3 mail after", next}
            << fields;
    QTest::newRow("line with six fields")
            << "extra_field.cache"
            << QStringList{"{00000000-0000-0000-0000-0000000000f2} 1700000000042 f2 mail fine", next}
            << fields;
    QTest::newRow("empty line")
            << "empty_line.cache"
            << QStringList{"{00000000-0000-0000-0000-0000000000c1} 1700000000021 c1 mail first",
                           "{00000000-0000-0000-0000-0000000000c2} 1700000000022 c2 mail second", next}
            << QString();
    // Bytes that are no UTF-8 do not count as damage. Each of the two is served as a replacement
    // character.
    QTest::newRow("invalid UTF-8")
            << "invalid_utf8.cache"
            << QStringList{QString::fromUtf16(u"{00000000-0000-0000-0000-0000000000d1} 1700000000031 d1 mail bad \ufffd\ufffd bytes"), next}
            << QString();
    QTest::newRow("empty file") << "empty.cache" << QStringList{next} << QString();
    // The carriage return belongs to the line end and does not turn up in the data.
    QTest::newRow("CRLF line ends")
            << "crlf.cache"
            << QStringList{"{00000000-0000-0000-0000-0000000000e1} 1700000000051 e1 mail windows",
                           "{00000000-0000-0000-0000-0000000000e2} 1700000000052 e2 mail lines", next}
            << QString();
}

void tst_Queue::cacheFixtures()
{
    QFETCH(QString, fixture);
    QFETCH(QStringList, records);
    QFETCH(QString, damage);

    const QDir data(QStringLiteral(ZR_TEST_DATA "/queue"));
    // Its name sorts behind all the fixtures, so it is read last.
    for (const QString& name : {fixture, QStringLiteral("zz_next.cache")})
        QVERIFY(QFile::copy(data.filePath(name), m_dir->filePath(name)));
    const QString path = QDir(m_dir->path()).absoluteFilePath(fixture);
    const bool corrupt = !damage.isEmpty();

    // Loaded, restarted once, loaded again: every good record exactly once.
    for (int round = 0; round < 2; ++round) {
        // Without a limit the constructor reads the files whole, so their damage is in the last
        // error before anything is dequeued.
        auto queue = makeQueue(0, m_dir->path());
        // The first queue sets a damaged file aside. The second does not find it any more and has
        // nothing to report.
        QCOMPARE(queue->lastErrorStr(),
                 corrupt && round == 0
                         ? QStringLiteral("Cache file: '%1' is corrupt! %2 It is set aside as: '%1.corrupt'.").arg(path, damage)
                         : QString());
        // The first round serves nothing and just closes. The good records of a file that was set
        // aside therefore have to be saved by that close to be served in the second round.
        if (round == 1) {
            QStringList loaded;
            for (const Served& item : drain(*queue))
                loaded.append(QStringList{item.uuid, QString::number(item.time), item.id, item.type, item.data}.join(QLatin1Char(' ')));
            QCOMPARE(loaded, records);
        }
    }
    const QStringList left = leftInFolder(m_dir->path());
    // A sound file is gone once its records are served. A damaged one stays under its new name
    // with its bytes unchanged.
    QCOMPARE(left, corrupt ? QStringList{fixture + QStringLiteral(".corrupt")} : QStringList());
    if (corrupt)
        QCOMPARE(fileBytes(path + QStringLiteral(".corrupt")), fileBytes(data.filePath(fixture)));
}

// The file is still listed from construction when the queue comes to read
// it: what now stands at its name is no cache file of the queue's, and is
// left as it is.
void tst_Queue::replacedCacheFileIsPassedOver()
{
    const QStringList names{"a.cache", "b.cache", "c.cache", "d.cache"};
    // The four records share uuid and time and differ in their data alone, so the data tells which
    // file was served.
    for (int n = 0; n < names.size(); ++n) {
        QVERIFY(writeFileBytes(m_dir->filePath(names.at(n)),
                          "{00000000-0000-0000-0000-000000000001}|ZrQ|1|ZrQ|id|ZrQ|mail|ZrQ|"
                                  + QByteArray::number(n)));
    }
    // With limit 1 the queue does not get as far as c.cache here, which can thus be replaced
    // behind its back.
    auto queue = makeQueue(1, m_dir->path());
    const QString unreadable = QDir(m_dir->path()).absoluteFilePath(names.at(2));
    QVERIFY(QFile::remove(unreadable));
    QVERIFY(QDir().mkdir(unreadable));

    QCOMPARE(dataOf(drain(*queue)), (QStringList{"0", "1", "3"}));
    // Records served from d.cache afterwards do not withdraw this error, unlike the one for a file
    // that can be tried again.
    QCOMPARE(queue->lastErrorStr(), QStringLiteral("Cache file: '%1' is gone or no longer a regular file! It is not read.")
                                            .arg(unreadable));
    QVERIFY(QFileInfo(unreadable).isDir());
    // The folder at c.cache was neither removed nor renamed.
    QCOMPARE(leftInFolder(m_dir->path()), QStringList{names.at(2)});
}

// Two reasons why an open can fail, each followed by another try of the same queue or by a new
// queue on the folder.
void tst_Queue::shortageIsNoDamage_data()
{
    QTest::addColumn<QString>("shortage");
    QTest::addColumn<bool>("nextLife");

    QTest::newRow("no descriptor free, tried again") << "descriptors" << false;
    QTest::newRow("no descriptor free, then the next queue") << "descriptors" << true;
    QTest::newRow("access denied, tried again") << "permission" << false;
    QTest::newRow("access denied, then the next queue") << "permission" << true;
}

// A file the queue cannot open now stays as it is, in its place in line;
// the same queue serves it once it can, or else the next one does. Nothing
// is served behind it meanwhile, items enqueued then included, and a
// dequeue that serves nothing says why.
void tst_Queue::shortageIsNoDamage()
{
    QFETCH(QString, shortage);
    QFETCH(bool, nextLife);

    if (shortage == QLatin1String("permission") && ::geteuid() != 0)
        QSKIP("Acting as another user needs root.");
    const QString first = m_dir->filePath(QStringLiteral("a.cache"));
    const QString second = QDir(m_dir->path()).absoluteFilePath(QStringLiteral("b.cache"));
    QVERIFY(writeFileBytes(first, cacheLine(1, "1")));
    // Three records, so a queue with limit 1 has to come back to this file several times after the
    // shortage ends.
    const QByteArray secondBytes = cacheLine(2, "2") + '\n' + cacheLine(3, "3") + '\n' + cacheLine(4, "4");
    QVERIFY(writeFileBytes(second, secondBytes));
    // The user may remove the first file once served, not read the second.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                         | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
    QVERIFY(QFile::setPermissions(second, QFile::ReadOwner | QFile::WriteOwner));

    // The first file is read whole, and closed: the second is opened next.
    auto queue = makeQueue(1, m_dir->path());
    // The sanitizers check a type by a pipe the first time they meet it:
    // the logger and the items are met while descriptors are free.
    QVERIFY(!queue->updateItem(QStringLiteral("no item"), true));
    // An empty text is refused, so this leaves nothing in the queue.
    QVERIFY(!enqueue(*queue, QString()));
    // The two refusals above are dropped, so the messages counted below come from the shortage
    // alone.
    m_logger.clear();
    // The message quotes the system's own text for the error, so the expected one is taken from
    // the same source.
    const QString reason = QString::fromLocal8Bit(std::strerror(shortage == QLatin1String("descriptors") ? EMFILE : EACCES));
    const QString message = QStringLiteral("Couldn't open cache file: '%1'! %2. It stays for a later try.").arg(second, reason);
    const QString refused = QStringLiteral("Couldn't enqueue item of type: 'mail'! Its data, id or type holds a line "
                                           "break or the separator: '|ZrQ|'.");
    QStringList served;
    {
        // One of the two is set, by row. Both end with the block, and with them the shortage.
        std::optional<DescriptorLimit> noDescriptor;
        std::optional<UnprivilegedFileAccess> asNobody;
        if (shortage == QLatin1String("descriptors")) {
            noDescriptor.emplace(16);
            // With no descriptor left, opening b.cache fails although nothing is wrong with the
            // file.
            noDescriptor->takeAllBut(0);
        }
        else
            asNobody.emplace();
        served += dataOf(drain(*queue));
        QCOMPARE(queue->lastErrorStr(), message);
        // Items are still accepted during the stall. They are behind b.cache in line and may not
        // be served before it.
        for (const QString& data : {QStringLiteral("5"), QStringLiteral("6")})
            QVERIFY(enqueue(*queue, data));
        // The refusal replaces the stall as the last error. The dequeue after it has to bring the
        // stall back, as the caller would otherwise read the wrong reason.
        QVERIFY(!enqueue(*queue, QStringLiteral("7|ZrQ|")));
        QCOMPARE(queue->lastErrorStr(), refused);
        QString data;
        QCOMPARE(queue->dequeueItem(data), QString());
        QCOMPARE(queue->lastErrorStr(), message);
    }
    QCOMPARE(served, QStringList{"1"});
    // Said once, however often it was tried, and again after something else was.
    QCOMPARE(m_logger.messages(QtCriticalMsg), (QStringList{message, refused, message}));
    // Not a byte of the file changed while it could not be opened.
    QCOMPARE(fileBytes(second), secondBytes);
    if (nextLife) {
        queue.reset();
        // The stalled file, and one of the items enqueued meanwhile.
        const QStringList names = cacheFileNames(m_dir->path());
        QCOMPARE(names.size(), 2);
        // The new file's name starts with digits and sorts first in this list. The queue still
        // serves b.cache before it, as names without a number come first.
        QCOMPARE(names.last(), QStringLiteral("b.cache"));
        queue = makeQueue(1, m_dir->path());
    }
    // Records 2 to 4 from b.cache, then 5 and 6 that were enqueued during the stall.
    QCOMPARE(dataOf(drain(*queue)), numbered(2, 6));
    // Served again, the queue withdraws what it said of the stall.
    QCOMPARE(queue->lastErrorStr(), QString());
    queue.reset();
    QCOMPARE(leftInFolder(m_dir->path()), QStringList());
}

// With limit 0 all fifty items are in memory. With limit 20 items 21 to 50 are in a file: after 15
// items served the close finds both memory and file in use, after 25 the file itself is partly
// served.
void tst_Queue::closeFindsNoDescriptor_data()
{
    QTest::addColumn<uint>("limit");
    QTest::addColumn<int>("served");

    QTest::newRow("all in memory") << 0u << 0;
    QTest::newRow("in memory and in a file, some served") << 20u << 15;
    QTest::newRow("a file partly served") << 20u << 25;
}

// What the close writes takes the descriptor the queue kept for it from
// its start: with every other one taken, nothing is lost or reordered.
void tst_Queue::closeFindsNoDescriptor()
{
    QFETCH(uint, limit);
    QFETCH(int, served);

    constexpr int items = 50;
    auto queue = makeQueue(limit, m_dir->path());
    for (int n = 1; n <= items; ++n)
        QVERIFY(enqueue(*queue, QString::number(n)));
    QCOMPARE(dataOf(drain(*queue, served)), numbered(1, served));
    // The sanitizers check a type by a pipe the first time they meet it:
    // what a close meets is met while descriptors are free, in a close of
    // another queue that reads, rewrites and journals.
    {
        // With limit 5, twenty of the 30 items go to a file and five wait in the buffer. Twelve
        // removals reach into the file, so this close has records to save and a file to rewrite.
        auto other = makeQueue(5, m_dir->filePath(QStringLiteral("other")));
        for (int n = 1; n <= 30; ++n)
            QVERIFY(enqueue(*other, QString::number(n)));
        QCOMPARE(drain(*other, 12).size(), 12);
        QVERIFY(!other->updateItem(QStringLiteral("no item"), true));
    }
    // It lies inside the folder of the queue under test, so it has to go before the last check for
    // leftovers.
    QVERIFY(QDir(m_dir->filePath(QStringLiteral("other"))).removeRecursively());
    m_logger.clear();
    {
        DescriptorLimit noDescriptor(16);
        noDescriptor.takeAllBut(0);
        // The close has to happen inside the block, while no descriptor can be had.
        queue.reset();
    }
    QCOMPARE(m_logger.messages(QtCriticalMsg), QStringList());
    queue = makeQueue(limit, m_dir->path());
    // The row with 25 served goes on with item 26. A record served again or missing would shift
    // the list.
    QCOMPARE(dataOf(drain(*queue)), numbered(served + 1, items));
    queue.reset();
    QCOMPARE(leftInFolder(m_dir->path()), QStringList());
}

// The journal names removed records of cache files: in a folder without
// any, its keys are of records long gone, and it goes as the queue starts.
void tst_Queue::journalWithoutCacheFilesGoes()
{
    const QString journal = m_dir->filePath(QStringLiteral("zrqueue.removed"));
    // Two keys without any cache file beside them.
    QVERIFY(writeFileBytes(journal, "{00000000-0000-0000-0000-000000000001}\n"
                                    "{00000000-0000-0000-0000-000000000002}\n"));
    auto queue = makeQueue(2, m_dir->path());
    // Gone as soon as the constructor has run, before any item is served.
    QVERIFY(!QFileInfo::exists(journal));
    // Enough for a batch file with limit 2, so the queue goes through its normal life after
    // dropping the old journal.
    for (int n = 1; n <= 15; ++n)
        QVERIFY(enqueue(*queue, QString::number(n)));
    QCOMPARE(dataOf(drain(*queue)), numbered(1, 15));
    queue.reset();
    QCOMPARE(m_logger.problems(), QStringList());
    QCOMPARE(leftInFolder(m_dir->path()), QStringList());
}

// A last line without a line feed may be what a killed write left, so it is no damage as long as a
// cut can explain it. Rows with an empty damage text expect just a warning; the others expect the
// file to be set aside.
void tst_Queue::cutLastLineIsNoDamage_data()
{
    QTest::addColumn<bool>("linesEnded");
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<QString>("damage");

    const QByteArray line = cacheLine(9, "nine");
    const QString fields = QStringLiteral("Separator: '|ZrQ|' must be count 4.");
    // Files of earlier versions: no line feed after the last line.
    QTest::newRow("cut in the uuid") << false << line.left(10) << QString();
    // Keeps the separator, which has five characters, and three digits of the time.
    QTest::newRow("cut in the time") << false << line.left(line.indexOf("|ZrQ|") + 8) << QString();
    // Ends in "|Zr", so the line has three whole separators and a piece of the fourth.
    QTest::newRow("cut in a separator") << false << line.left(line.lastIndexOf("|ZrQ|") + 3) << QString();
    // No cut write leaves these.
    QTest::newRow("short line, then a line feed") << false << line.left(10) + '\n' << fields;
    // A cut makes a line shorter and cannot add a field, so this is damage even without a line
    // feed at the end.
    QTest::newRow("six fields") << false << line + "|ZrQ|more" << fields;
    QTest::newRow("time no number") << false << QByteArray(line).replace("1700000000009", "17000x") << "A record's time is not a number.";
    // Files that start with a line feed end every line in one.
    QTest::newRow("each line ended, cut in the uuid") << true << line.left(10) << QString();
    // All four separators are there and the data reads "ni" instead of "nine". Only the missing
    // line feed tells that it was cut, which is why files that start with a line feed are judged
    // by it.
    QTest::newRow("each line ended, cut in the data") << true << line.chopped(2) << QString();
    QTest::newRow("each line ended, all but the line feed") << true << line << QString();
    QTest::newRow("each line ended, short line, then a line feed") << true << line.left(10) + '\n' << fields;
}

// A kill in the middle of a batch's write leaves its file's last line cut:
// the lines before it are served and the file goes as any other once
// served. Damage anywhere sets the file aside.
void tst_Queue::cutLastLineIsNoDamage()
{
    QFETCH(bool, linesEnded);
    QFETCH(QByteArray, last);
    QFETCH(QString, damage);

    const QString path = QDir(m_dir->path()).absoluteFilePath(QStringLiteral("cut.cache"));
    const QByteArray bytes = (linesEnded ? "\n" : "") + cacheLine(1, "1") + '\n' + cacheLine(2, "2") + '\n' + last;
    QVERIFY(writeFileBytes(path, bytes));
    // Read on as it is served: the queue's own logger hears of the line.
    auto queue = makeQueue(1, m_dir->path());
    // Served in each row: damage in the last line does not cost the records before it.
    QCOMPARE(dataOf(drain(*queue)), numbered(1, 2));
    QCOMPARE(queue->lastErrorStr(),
             damage.isEmpty() ? QString()
                              : QStringLiteral("Cache file: '%1' is corrupt! %2 It is set aside as: '%1.corrupt'.").arg(path, damage));
    // A cut line is a warning and leaves the last error empty. Damage is reported as an error
    // instead.
    QCOMPARE(m_logger.messages(QtWarningMsg).size(), damage.isEmpty() ? 1 : 0);
    queue.reset();
    // A file with a cut line is removed after serving like a sound one.
    QCOMPARE(leftInFolder(m_dir->path()), damage.isEmpty() ? QStringList() : QStringList{"cut.cache.corrupt"});
    if (!damage.isEmpty())
        QCOMPARE(fileBytes(path + QStringLiteral(".corrupt")), bytes);
}

void tst_Queue::cutRecordIsNeverServed_data()
{
    QTest::addColumn<int>("cut");

    // The data is 1001 characters long, so 500 bytes less still end inside it and the fields
    // before it stay whole.
    QTest::newRow("inside the last record's data") << 500;
    QTest::newRow("its line feed alone") << 1;
}

// A kill cuts the write of a file's last record: whatever of it is left,
// it is passed over with a warning, never served altered.
void tst_Queue::cutRecordIsNeverServed()
{
    QFETCH(int, cut);

    const QString big = QString(1000, QLatin1Char('x'));
    // Without a limit the three records are written by the close into one file, the third at its
    // end.
    auto queue = makeQueue(0, m_dir->path());
    for (int n = 1; n <= 3; ++n)
        QVERIFY(enqueue(*queue, big + QString::number(n)));
    queue.reset();
    const QStringList names = cacheFileNames(m_dir->path());
    QCOMPARE(names.size(), 1);
    QFile file(QDir(m_dir->path()).absoluteFilePath(names.first()));
    // Shortens the file from its end, as a write that stopped early would leave it.
    QVERIFY(file.resize(file.size() - cut));

    // Read on as it is served: the queue's own logger hears of the line.
    queue = makeQueue(1, m_dir->path());
    // In the row that cuts the line feed alone the third record is complete, yet it is not served:
    // nothing in the file tells it from a shorter one.
    QCOMPARE(dataOf(drain(*queue)), (QStringList{big + "1", big + "2"}));
    QCOMPARE(queue->lastErrorStr(), QString());
    QCOMPARE(m_logger.messages(QtWarningMsg),
             QStringList{QStringLiteral("Cache file: '%1' ends in a cut line, as a killed write leaves it! The line is "
                                        "passed over.")
                                 .arg(file.fileName())});
    queue.reset();
    QCOMPARE(leftInFolder(m_dir->path()), QStringList());
}

// A name holding "%2" must come out as it went in.
void tst_Queue::setAsideBesideEarlierOneKeepsItsName()
{
    // Text filled in by one arg() call after another would replace the "%2" of the name with a
    // later value and so spoil the new name or the message.
    const QString path = QDir(m_dir->path()).absoluteFilePath(QStringLiteral("bad%2.cache"));
    QVERIFY(writeFileBytes(path, "not a record\nnor this"));
    QVERIFY(writeFileBytes(path + QStringLiteral(".corrupt"), "earlier"));

    // Without a limit the file is read, found damaged and set aside within the constructor.
    auto queue = makeQueue(0, m_dir->path());
    QVERIFY(cacheFileNames(m_dir->path()).isEmpty());
    // The name ending in .corrupt was taken, so a number is added instead of writing over the
    // earlier file.
    QCOMPARE(fileBytes(path + QStringLiteral(".corrupt1")), QByteArray("not a record\nnor this"));
    QCOMPARE(fileBytes(path + QStringLiteral(".corrupt")), QByteArray("earlier"));
}

// No more of a file is read than the memory limit allows; what is left of it
// when the queue goes is written again in its place and comes back in order
// after the restart.
void tst_Queue::longFileIsReadInParts()
{
    QByteArray lines;
    for (int n = 1; n <= 5000; ++n)
        lines += cacheLine(n, QByteArray::number(n)) + '\n';
    const QString big = m_dir->filePath(QStringLiteral("big.cache"));
    QVERIFY(writeFileBytes(big, lines));

    // With limit 10 the queue holds a small part of the 5000 records at a time, so the file has to
    // stay until the last of them is served.
    auto queue = makeQueue(10, m_dir->path());
    QVERIFY(QFileInfo::exists(big));
    for (int n = 1; n <= 25; ++n) {
        QString data;
        QVERIFY(queue->updateItem(queue->dequeueItem(data), true));
        QCOMPARE(data, QString::number(n));
    }
    queue.reset();
    const QString rest = QStringLiteral("big.cache");
    QCOMPARE(cacheFileNames(m_dir->path()), QStringList{rest});
    // The file starts with a line feed now and goes on with record 26, byte for byte as before.
    // The 25 removed records are gone from its front.
    QCOMPARE(fileBytes(m_dir->filePath(rest)), '\n' + lines.mid(lines.indexOf(cacheLine(26, "26"))));

    queue = makeQueue(10, m_dir->path());
    // The second queue reads the rewritten file in parts as well, down to its last record.
    QCOMPARE(dataOf(drain(*queue)), numbered(26, 5000));
    QCOMPARE(queue->lastErrorStr(), QString());
    queue.reset();
    QCOMPARE(leftInFolder(m_dir->path()), QStringList());
}

void tst_Queue::boundedLines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("served");
    QTest::addColumn<QString>("damage");

    // The longest line a cache file may have, in bytes and without its line feed.
    const qsizetype bound = 1024 * 1024;
    const QByteArray good = cacheLine(7, "good");
    const QString tooLong = QStringLiteral("A line is longer than 1048576 bytes.");
    // What the fixed part of a record leaves for the data. Data of this size makes the line
    // exactly as long as the bound, and one byte more takes it past.
    const qsizetype room = bound - cacheLine(1, "").size();
    QTest::newRow("line of the bound") << cacheLine(1, QByteArray(room, 'x')) + '\n' + good
                                       << QStringList{QString(room, 'x'), "good"} << QString();
    QTest::newRow("line one past the bound")
            << cacheLine(1, QByteArray(room + 1, 'x')) + '\n' + good
            << QStringList{"good"} << tooLong;
    // Three times the bound, so the queue has to skip far more than one line's worth before it
    // finds the next record.
    QTest::newRow("long line between two records")
            << good + '\n' + QByteArray(3 * bound, 'y') + '\n' + good << QStringList{"good", "good"}
            << tooLong;
    // Without its line feed this could be a cut line, but a line past the bound is damage all the
    // same.
    QTest::newRow("last line past the bound, no line feed")
            << good + '\n' + QByteArray(bound + 1, 'z') << QStringList{"good"} << tooLong;
    // Its first line feed tells that each line ends in one.
    QTest::newRow("a megabyte of line feeds") << QByteArray(bound, '\n') + good + '\n' << QStringList{"good"}
                                              << QString();
}

void tst_Queue::boundedLines()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, served);
    QFETCH(QString, damage);

    const QString path = QDir(m_dir->path()).absoluteFilePath(QStringLiteral("hostile.cache"));
    QVERIFY(writeFileBytes(path, content));
    auto queue = makeQueue(3, m_dir->path());
    // The records around a line that is too long are served even though the file is set aside.
    QCOMPARE(dataOf(drain(*queue)), served);
    QCOMPARE(queue->lastErrorStr(),
             damage.isEmpty() ? QString()
                              : QStringLiteral("Cache file: '%1' is corrupt! %2 It is set aside as: '%1.corrupt'.").arg(path, damage));
    QCOMPARE(QFileInfo::exists(path + QStringLiteral(".corrupt")), !damage.isEmpty());
    // Whether sound or damaged, the file no longer stands under a name the queue would read again.
    QVERIFY(cacheFileNames(m_dir->path()).isEmpty());
}

// Blank lines stand at the end, in the middle and alone, with both kinds of line end. None of them
// may count as a record with too few fields.
void tst_Queue::blankLinesArePassedOver_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("records");

    QByteArrayList lines;
    for (int n = 1; n <= 20; ++n)
        lines += cacheLine(n, QByteArray::number(n));
    const QByteArray joined = lines.join('\n');
    QTest::newRow("trailing blank line") << joined + "\n\n" << 20;
    QTest::newRow("trailing blank CRLF line") << lines.join("\r\n") + "\r\n\r\n" << 20;
    QTest::newRow("blank lines between records")
            << lines.mid(0, 7).join('\n') + "\n\n\n" + lines.mid(7).join('\n') << 20;
    QTest::newRow("white space only") << lines.mid(0, 3).join('\n') + "\n \t \n" + lines.mid(3).join('\n')
                                      << 20;
    // No record at all. The file still counts as served and is removed.
    QTest::newRow("blank lines only") << QByteArray("\n\n \n\r\n") << 0;
}

void tst_Queue::blankLinesArePassedOver()
{
    QFETCH(QByteArray, content);
    QFETCH(int, records);

    const QString path = m_dir->filePath(QStringLiteral("blanks.cache"));
    QVERIFY(writeFileBytes(path, content));
    auto queue = makeQueue(5, m_dir->path());
    QCOMPARE(dataOf(drain(*queue)), numbered(1, records));
    QCOMPARE(queue->lastErrorStr(), QString());
    queue.reset();
    // No file set aside is left either, so blank lines were not taken for damage.
    QCOMPARE(leftInFolder(m_dir->path()), QStringList());
}

// Files the queue read and removed nothing from stay as they are; a file it
// removed records from holds the rest alone.
void tst_Queue::closingRewritesOnlyFilesWithRemovedRecords()
{
    QByteArrayList files;
    // The files hold records 1 to 10, 11 to 20 and 21 to 30, and their names give that order.
    for (int file = 0; file < 3; ++file) {
        QByteArrayList lines;
        for (int n = file * 10 + 1; n <= file * 10 + 10; ++n)
            lines += cacheLine(n, QByteArray::number(n));
        files += lines.join('\n');
        QVERIFY(writeFileBytes(m_dir->filePath(QStringLiteral("%1.cache").arg(file)), files.last()));
    }
    auto queue = makeQueue(0, m_dir->path());
    // These records are removed by their uuid without being dequeued first. That works because a
    // queue without a limit has all of them in memory. All three belong to 1.cache.
    for (const int n : {12, 15, 20}) {
        QVERIFY(queue->updateItem(
                QStringLiteral("{00000000-0000-0000-0000-%1}").arg(n, 12, 10, QLatin1Char('0')), true));
    }
    queue.reset();

    const QString rest = QStringLiteral("1.cache");
    QCOMPARE(cacheFileNames(m_dir->path()), (QStringList{"0.cache", rest, "2.cache"}));
    // The bytes are those written by hand, without a line feed at the start, so this file and
    // 2.cache were not written anew.
    QCOMPARE(fileBytes(m_dir->filePath("0.cache")), files.at(0));
    QCOMPARE(fileBytes(m_dir->filePath("2.cache")), files.at(2));
    QByteArrayList kept;
    for (const int n : {11, 13, 14, 16, 17, 18, 19})
        kept += cacheLine(n, QByteArray::number(n));
    QCOMPARE(fileBytes(m_dir->filePath(rest)), writtenFile(kept));

    queue = makeQueue(0, m_dir->path());
    QStringList expected = numbered(1, 10);
    expected += QStringList{"11", "13", "14", "16", "17", "18", "19"};
    expected += numbered(21, 30);
    // The second queue serves the seven records left of 1.cache between those of its neighbours.
    QCOMPARE(dataOf(drain(*queue)), expected);
}

// Removing the first record leaves the file its name: name order stays
// service order, whatever stamps the records left in it have.
void tst_Queue::rewrittenFileStaysBeforeFilesOfItsStamps()
{
    // All records get this time except the first, which is one less. Once it is removed, the first
    // file's records have the same times as those of the two files behind it.
    constexpr quint64 time = 1700000000500;
    const auto lines = [](int from, int to) {
        QByteArrayList result;
        // Replaces the time cacheLine() gave each record and leaves its uuid alone.
        for (int n = from; n <= to; ++n)
            result += cacheLine(n, QByteArray::number(n)).replace(QByteArray::number(1700000000000 + n),
                                                                  QByteArray::number(n == 1 ? time - 1 : time));
        return result;
    };
    const QString stem = QStringLiteral("%1_%1_").arg(stamp(time));
    // Named by the times of its records, the first and the last. Named anew after the removal it
    // would start like the two other files and could end up behind them.
    const QString first = QStringLiteral("%1_%2_000.cache").arg(stamp(time - 1), stamp(time));
    QVERIFY(writeFileBytes(m_dir->filePath(first), lines(1, 5).join('\n')));
    QVERIFY(writeFileBytes(m_dir->filePath(stem + QStringLiteral("000.cache")), lines(6, 10).join('\n')));
    QVERIFY(writeFileBytes(m_dir->filePath(stem + QStringLiteral("001.cache")), lines(11, 15).join('\n')));

    auto queue = makeQueue(0, m_dir->path());
    QString data;
    QVERIFY(queue->updateItem(queue->dequeueItem(data), true));
    QCOMPARE(data, QStringLiteral("1"));
    queue.reset();
    // The first file keeps a name that no longer fits its times, and with it the place before the
    // others.
    QCOMPARE(cacheFileNames(m_dir->path()), (QStringList{first, stem + "000.cache", stem + "001.cache"}));
    QCOMPARE(fileBytes(m_dir->filePath(first)), writtenFile(lines(2, 5)));
    QCOMPARE(fileBytes(m_dir->filePath(stem + QStringLiteral("001.cache"))), lines(11, 15).join('\n'));

    queue = makeQueue(3, m_dir->path());
    QCOMPARE(dataOf(drain(*queue)), numbered(2, 15));
    QCOMPARE(queue->lastErrorStr(), QString());
}

// Three ways to name the same folder. The lock has to be found through each of them.
void tst_Queue::heldFolderIsRefused_data()
{
    QTest::addColumn<QString>("spelling");

    QTest::newRow("same path") << "";
    QTest::newRow("path through a dot") << "/./";
    QTest::newRow("link to the folder") << "link";
}

// The other queue neither serves the held folder's items nor writes there.
void tst_Queue::heldFolderIsRefused()
{
    QFETCH(QString, spelling);

    const QString folder = m_dir->filePath(QStringLiteral("held"));
    QVERIFY(writeFileBytes(QDir(folder).filePath("a.cache"), cacheLine(1, "1") + '\n' + cacheLine(2, "2")));
    // Holds the folder until its reset() further down.
    auto holder = makeQueue(0, folder);
    QString other = folder + spelling;
    if (spelling == QLatin1String("link")) {
        other = m_dir->filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(folder, other));
    }

    auto refused = makeQueue(0, other);
    // The process named is this one, as both queues live in it.
    QCOMPARE(refused->lastErrorStr(),
             QStringLiteral("Couldn't lock cache folder: '%1'! Another queue holds it, in process %2.")
                     .arg(QDir(other).absolutePath(), QString::number(QCoreApplication::applicationPid())));
    QString data;
    QCOMPARE(refused->dequeueItem(data), QString());
    QVERIFY(!enqueue(*refused, QStringLiteral("3")));
    QCOMPARE(refused->lastErrorStr(),
             QStringLiteral("Couldn't enqueue item of type: 'mail'! Cache folder: '%1' is held by another queue.")
                     .arg(QDir(other).absolutePath()));
    // A refused queue may not write or remove anything as it closes, which the file list then
    // shows.
    refused.reset();
    QCOMPARE(cacheFileNames(folder), QStringList{"a.cache"});

    QCOMPARE(dataOf(drain(*holder)), (QStringList{"1", "2"}));
    holder.reset();
    // The folder is free once its holder is gone, and can then be taken under the other spelling
    // too.
    auto next = makeQueue(0, other);
    QCOMPARE(next->lastErrorStr(), QString());
}

// A cache file that is a link to a file outside the folder, even one of
// records: never read, never written, and said so in the log.
void tst_Queue::linkedCacheFileIsNeverFollowed()
{
    const QDir folder(m_dir->filePath(QStringLiteral("cache")));
    QVERIFY(QDir().mkpath(folder.path()));
    const QByteArray outsideBytes = cacheLine(1, "user 1") + '\n' + cacheLine(2, "user 2") + '\n';
    const QString outside = m_dir->filePath(QStringLiteral("outside.txt"));
    QVERIFY(writeFileBytes(outside, outsideBytes));
    // One name without a number and one in the numbered form, so that a link is recognized
    // whatever its name looks like.
    const QStringList links{"linked.cache", "00000000000000000001_20240101000000000_20240101000000000.cache"};
    for (const QString& link : links)
        QVERIFY(QFile::link(outside, folder.filePath(link)));
    QVERIFY(writeFileBytes(folder.filePath(QStringLiteral("good.cache")), cacheLine(3, "kept")));

    // The first round reads the folder whole and the second with limit 1. By then good.cache has
    // been served and removed, so the links are all that is left.
    for (const uint limit : {0u, 1u}) {
        auto queue = makeQueue(limit, folder.path());
        QCOMPARE(dataOf(drain(*queue)), limit == 0 ? QStringList{"kept"} : QStringList());
        QCOMPARE(queue->lastErrorStr(), QString());
        queue.reset();
    }
    // Said while the queue was made: before it had a logger of its own.
    const QByteArray log = fileBytes(Zr::ZrLogger::globalInstance()->currentFile());
    for (const QString& link : links) {
        QVERIFY(QFileInfo(folder.filePath(link)).isSymLink());
        QVERIFY2(log.contains(QStringLiteral("Cache file: '%1' is a link! It is not read.").arg(folder.filePath(link)).toUtf8()),
                 qPrintable(link));
    }
    // The outside file holds sound records. Had a link been followed, they would have been served
    // and the file changed.
    QCOMPARE(fileBytes(outside), outsideBytes);
}

// Files of earlier versions are served before numbered ones, in the order
// their writers gave them: by their times, then by their counter as a number.
void tst_Queue::earlierNamesComeFirstInTheirOrder()
{
    const QString stem = QStringLiteral("%1_%1_").arg(stamp(1700000000000));
    // Listed in the reverse of the order in which they have to be served, with the index as data.
    // Sorted as text, 1000 would come before 999; among the numbered names 1 comes before 2
    // although its times are ten years later.
    const QStringList names{"00000000000000000002_20200101000000000_20200101000000000.cache",
                            "00000000000000000001_20300101000000000_20300101000000000.cache",
                            stem + "1000.cache", stem + "999.cache", stem + "101.cache", stem + "100.cache",
                            QStringLiteral("%1_%1_000.cache").arg(stamp(1600000000000))};
    for (int n = 0; n < names.size(); ++n)
        QVERIFY(writeFileBytes(m_dir->filePath(names.at(n)), cacheLine(n, QByteArray::number(n))));

    auto queue = makeQueue(1, m_dir->path());
    // First the file with the earlier time, then 100, 101, 999 and 1000 by number, then the two
    // numbered files.
    QCOMPARE(dataOf(drain(*queue)), (QStringList{"6", "5", "4", "3", "2", "1", "0"}));
    QCOMPARE(queue->lastErrorStr(), QString());
}

void tst_Queue::linksToPipesAndDevicesAreNotRead()
{
    const QDir folder(m_dir->path());
    const auto specials = makeSpecialFiles(folder.path(), QStringLiteral("x.cache"));
    if (specials.isEmpty())
        QSKIP("No pipe or link can be made here.");
    const QString pipeLink = folder.filePath(QStringLiteral("pipe_link.cache"));
    // Opening a pipe that nobody writes to can block, so a queue that followed this link might
    // hang.
    QVERIFY(QFile::link(folder.filePath(QStringLiteral("fifo_x.cache")), pipeLink));
    const QString urandomLink = folder.filePath(QStringLiteral("urandom_link.cache"));
    // Gives bytes without end, so reading it as a file would not finish.
    QVERIFY(QFile::link(QStringLiteral("/dev/urandom"), urandomLink));
    QVERIFY(writeFileBytes(folder.filePath(QStringLiteral("good.cache")), cacheLine(1, "kept")));

    auto queue = makeQueue(2, folder.path());
    QCOMPARE(dataOf(drain(*queue)), QStringList{"kept"});
    QCOMPARE(queue->lastErrorStr(), QString());
    const QString zeroLink = folder.filePath(QStringLiteral("zero_x.cache"));
    // The queue passed over the links and left them in place.
    for (const QString& link : {pipeLink, urandomLink, zeroLink})
        QVERIFY2(QFileInfo(link).isSymLink(), qPrintable(link));
}

void tst_Queue::cacheFolders_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("used");

    QTest::newRow("empty means the current folder") << "" << ".";
    QTest::newRow("missing parents are made") << "deep/er/cache" << "deep/er/cache";
    // The name has to survive being put into messages: each percent sign with its digit must stay
    // as it is.
    QTest::newRow("placeholder in the name") << "run%3%1" << "run%3%1";
}

void tst_Queue::cacheFolders()
{
    QFETCH(QString, given);
    QFETCH(QString, used);

    const QString previous = QDir::currentPath();
    // The current folder belongs to the whole process. It is changed so that the relative paths of
    // the rows end up in the temporary folder.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    {
        // The queue has to close while the current folder is still the temporary one, as its own
        // path may be relative to it.
        auto queue = makeQueue(0, given);
        QVERIFY(QFileInfo(used).isDir());
        QVERIFY(enqueue(*queue, QStringLiteral("kept")));
    }
    // Counted before the current folder is set back, as the path is relative, and compared
    // afterwards, so that a wrong count does not return with the current folder still changed.
    const int written = int(cacheFileNames(used).size());
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(written, 1);
}

void tst_Queue::folderThatCannotBeKept_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("refusal");

    // The '%1' is filled in by the test, which knows the folder. The third column is the part of a
    // later refusal that says whether the folder could not be made or could not be opened.
    const QString made = QStringLiteral("Couldn't create cahce direcoty: '%1'! ");
    const QString notFolder = QString::fromLocal8Bit(std::strerror(ENOTDIR));
    const QString denied = QString::fromLocal8Bit(std::strerror(EACCES));
    QTest::newRow("below a file") << "below a file" << made + notFolder << "made: " + notFolder;
    QTest::newRow("below a folder the user may not write") << "not writable" << made + denied << "made: " + denied;
    QTest::newRow("a file in its place") << "file" << QStringLiteral("Couldn't open cache folder: '%1'! ") + notFolder
                                         << "opened: " + notFolder;
}

// A queue that could not keep what it took takes nothing, and so loses
// nothing at exit; its refusals name the system's reason.
void tst_Queue::folderThatCannotBeKept()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    QFETCH(QString, refusal);

    QString folder = m_dir->filePath(QStringLiteral("cache"));
    std::optional<UnprivilegedFileAccess> asNobody;
    if (kind == QLatin1String("below a file")) {
        QVERIFY(writeFileBytes(m_dir->filePath(QStringLiteral("plain.file")), QByteArray()));
        // A path that goes through a regular file cannot be made by any user, so this row works
        // without root.
        folder = m_dir->filePath(QStringLiteral("plain.file/cache"));
    } else if (kind == QLatin1String("file")) {
        QVERIFY(writeFileBytes(folder, QByteArray()));
    } else {
        if (::geteuid() != 0)
            QSKIP("Acting as another user needs root.");
        // Other users may list and enter the folder but not make anything in it.
        QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                             | QFile::ReadOther | QFile::ExeOther));
        asNobody.emplace();
    }

    auto queue = makeQueue(2, folder);
    QCOMPARE(queue->lastErrorStr(), error.arg(folder));
    // More than limit 2 and a batch of ten together need, so both the path to memory and the one
    // to the write buffer get the chance to take an item.
    for (int n = 1; n <= 12; ++n) {
        QVERIFY(!enqueue(*queue, QString::number(n)));
        QCOMPARE(queue->lastErrorStr(), QStringLiteral("Couldn't enqueue item of type: 'mail'! Cache folder: '%1' could "
                                                       "not be %2.")
                                                .arg(folder, refusal));
    }
    QCOMPARE(drain(*queue).size(), 0);
    m_logger.clear();
    // Closed while still acting as the other user. The rights are given back before the folder is
    // looked at.
    queue.reset();
    asNobody.reset();
    // Nothing was accepted, so the close has nothing to save and nothing to complain of.
    QCOMPARE(m_logger.messages(QtCriticalMsg), QStringList());
    // The row below a file has its plain.file in the folder and is left out of this check.
    if (kind != QLatin1String("below a file"))
        QCOMPARE(leftInFolder(m_dir->path()), kind == QLatin1String("file") ? QStringList{"cache"} : QStringList());
}

// Every item reaches exactly one consumer, through memory, batch files and the write buffer.
void tst_Queue::producersAndConsumersOnManyThreads()
{
    constexpr int producers = 4;
    constexpr int itemsEach = 300;
    constexpr int consumers = 3;
    constexpr int total = producers * itemsEach;

    // A limit of 7 for 1200 items, so most of them have to leave memory while producers and
    // consumers are at work.
    auto queue = makeQueue(7, m_dir->path());
    // The threads only count. The checks are made on the test's own thread once the others have
    // ended.
    std::atomic<int> enqueueFailures{0};
    std::atomic<int> removed{0};
    // One list for each consumer, so they need no lock among them. The vector gets its full size
    // before a thread starts and does not move its lists later.
    std::vector<QList<Served>> taken(consumers);
    std::vector<std::unique_ptr<QThread>> threads;
    // Keeps a lost item from letting the consumers wait for ever: they stop after a minute, and
    // the count below fails.
    const QDeadlineTimer deadline(60000);

    for (int p = 0; p < producers; ++p) {
        threads.emplace_back(QThread::create([&queue, &enqueueFailures, p] {
            for (int n = 0; n < itemsEach; ++n) {
                if (!enqueue(*queue, QStringLiteral("%1-%2 \u00e1").arg(p).arg(n)))
                    ++enqueueFailures;
            }
        }));
    }
    for (int c = 0; c < consumers; ++c) {
        threads.emplace_back(QThread::create([&queue, &removed, &taken, &deadline, c] {
            while (removed.load() < total && !deadline.hasExpired()) {
                Served item;
                item.uuid = queue->dequeueItem(item.data);
                // Nothing to take right now does not mean that the work is done, as producers may
                // still be running or the items may be with other consumers.
                if (item.uuid.isEmpty()) {
                    QThread::yieldCurrentThread();
                    continue;
                }
                queue->updateItem(item.uuid, true);
                taken[c].append(item);
                // Counted after the removal and the append, so when the total is reached all items
                // have been removed.
                ++removed;
            }
        }));
    }
    for (const auto& thread : threads)
        thread->start();
    // The threads use locals of this function by reference, so all have to end before a check
    // below may return from it.
    for (const auto& thread : threads)
        thread->wait();

    QCOMPARE(enqueueFailures.load(), 0);
    QSet<QString> uuids;
    QSet<QString> data;
    int count = 0;
    for (const QList<Served>& list : taken) {
        for (const Served& item : list) {
            uuids.insert(item.uuid);
            data.insert(item.data);
            ++count;
        }
    }
    QCOMPARE(count, total);
    // As many uuids as items taken: no item went to two consumers.
    QCOMPARE(uuids.size(), total);
    QCOMPARE(data.size(), total);
    // The last item of the last producer, with its accented letter intact.
    QVERIFY(data.contains(QStringLiteral("3-299 \u00e1")));
    QVERIFY(cacheFileNames(m_dir->path()).isEmpty());
    QCOMPARE(queue->lastErrorStr(), QString());
}

#include "tst_queue.moc"

} // namespace

// Supplies a main() with a QCoreApplication and no GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(tst_Queue)
