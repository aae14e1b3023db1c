/*
 * Checks folder stores on real files: how a path becomes a key, which store answers, when bytes
 * are loaded, counted and freed, and which error text a failure leaves. ZrFileStorages searches
 * its ZrFileStorage stores from the newest to the oldest, and content() falls back to the disk
 * when none has the path. A ZrFileStorageItem stands for one file and reads it on demand, not when
 * it is added. init() gives each test an empty current folder and cleanup() drops it, so tests
 * write relative names and build the expected absolute keys from m_cwd.
 */
#include "callbacklogger.h"
#include "childrun.h"
#include "filebytes.h"
#include "recordinglogger.h"
#include "testutil.h"
#include "zrfilestorage.h"
#include "zrfilestorageitem.h"
#include "zrlogger.h"
#include "zrfilestorages.h"

#include <QDir>
#include <QThread>
#include <QTest>

#include <array>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

using Zr::ZrFileStorage;
using Zr::ZrFileStorageItem;
using Zr::ZrFileStorages;

// Folder stores, keys and reads outside the stores.
class tst_FileStorage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void driveAndSeparators_data();
    void driveAndSeparators();
    void normalizeFilePath();

    void contentWithoutStores();
    void contentOutsideStoresIsTheCallersAlone();
    void directoryIsNoFile();

    void folderKeysFilesByNameAlone();
    void repeatedNameFailsTheFolder();
    void missingFolder();
    void addFileTwice();
    void newestStoreWins();
    void caseInsensitiveFindRewritesPath();
    void caseInsensitiveFindNewestStoreWins();
    void caseSensitiveLookupsMissOtherCase();

    void sizeAccounting();
    void unreadableFolderFile();
    void loggerAsksTheUnreadableItem();
    void contentSurvivesRelease();

private:
    std::unique_ptr<CurrentScratchFolder> m_scratch;
    // Start of the expected keys, since a relative path is made absolute against the current
    // folder.
    QString m_cwd;
};

// The log file stays in the program's folder, out of each test's tree.
void tst_FileStorage::initTestCase()
{
    // Runs before the first init(), while the current folder is still the one the program started
    // in.
    Zr::ZrLogger::globalInstance()->setFilePath(QDir::currentPath());
}

void tst_FileStorage::init()
{
    m_scratch = std::make_unique<CurrentScratchFolder>();
    QVERIFY(m_scratch->isValid());
    m_cwd = m_scratch->path();
}

void tst_FileStorage::cleanup()
{
    // QTest calls this after a failed test too, and once for each data row, so the next init()
    // starts with no folder held.
    m_scratch.reset();
}

void tst_FileStorage::driveAndSeparators_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("key");
    // The drive letter goes to upper case and backslashes become slashes; the case of the rest is
    // kept, as the "x" here shows.
    QTest::newRow("drive and backslashes") << "c:\\x\\y.png" << "C:/x/y.png";
    QTest::newRow("already a key") << "C:/Data/a.png" << "C:/Data/a.png";
    QTest::newRow("mixed separators") << "d:/Data\\Sub/A.PNG" << "D:/Data/Sub/A.PNG";
    QTest::newRow("bare drive") << "e:" << "E:";
    QTest::newRow("unix path keeps its case") << "/home/Data/a.png" << "/home/Data/a.png";
    // Too short to hold a drive and without a colon, so the letter must stay in lower case.
    QTest::newRow("one character") << "c" << "c";
}

void tst_FileStorage::driveAndSeparators()
{
    QFETCH(QString, path);
    QFETCH(QString, key);
    QCOMPARE(ZrFileStorage::unifyDriveAndSeparators(path), key);
}

void tst_FileStorage::normalizeFilePath()
{
    QVERIFY(QDir().mkpath(QStringLiteral("data/sub")));
    // An existing folder gives an empty result, the sign for "not a valid file path", whether it
    // is named relatively or absolutely. A path that does not exist is valid, since a key in a
    // store needs no file behind it: data/A.png passes although data holds no such file.
    QCOMPARE(ZrFileStorage::normalizeFilePath(QStringLiteral("data/sub")), QString());
    QCOMPARE(ZrFileStorage::normalizeFilePath(m_cwd + QStringLiteral("/data")), QString());
    QCOMPARE(ZrFileStorage::normalizeFilePath(QString()), QString());
    QCOMPARE(ZrFileStorage::normalizeFilePath(QStringLiteral("data/A.png")),
             m_cwd + QStringLiteral("/data/A.png"));
    QCOMPARE(ZrFileStorage::normalizeFilePath(QStringLiteral("missing.png")),
             m_cwd + QStringLiteral("/missing.png"));
}

void tst_FileStorage::contentWithoutStores()
{
    const QByteArray bytes = noiseBytes(3000, 1);
    QVERIFY(writeFileBytes(QStringLiteral("a.txt"), bytes));
    ZrFileStorages storages;
    QString path = QStringLiteral("a.txt");
    QCOMPARE(storages.content(path), bytes);
    // content() takes the path by reference and may rewrite it to a key. With no match in a store
    // it has to leave the caller's spelling alone.
    QCOMPARE(path, QStringLiteral("a.txt"));
    QCOMPARE(storages.file(path), QStringLiteral("a.txt"));
    QString missing = QStringLiteral("missing.txt");
    QVERIFY(storages.content(missing).isEmpty());
    // The message is built in layers: the read error, then the open error, then the system's own
    // text for the missing file.
    QCOMPARE(storages.lastErrorStr(),
             QStringLiteral("Error on read file: 'missing.txt'! Couldn't open file: 'missing.txt'! "
                            "No such file or directory"));
    // The thread's buffer is reused: the first copy must not change.
    const QByteArray first = storages.content(path);
    QVERIFY(writeFileBytes(QStringLiteral("b.txt"), QByteArrayLiteral("other")));
    QString other = QStringLiteral("b.txt");
    QCOMPARE(storages.content(other), QByteArrayLiteral("other"));
    QCOMPARE(first, bytes);
}

// Nothing of a read outside the stores stays with them, on whatever thread
// it ran: once the caller drops the bytes, they are freed.
void tst_FileStorage::contentOutsideStoresIsTheCallersAlone()
{
    const QByteArray bytes = noiseBytes(1 << 20, 2);
    QVERIFY(writeFileBytes(QStringLiteral("big.bin"), bytes));
    ZrFileStorages storages;
    constexpr int threadCount = 4;
    // Slots 0 to 3 belong to the four threads and slot 4 to the test's own thread. No slot has two
    // writers, so the array needs no lock.
    std::array<QByteArray, threadCount + 1> read;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < threadCount; ++t) {
        // The lambda refers to storages and read on this function's stack, so both must stay alive
        // until the threads have ended.
        threads.emplace_back(QThread::create([&storages, &read, t] {
            QString path = QStringLiteral("big.bin");
            read[size_t(t)] = storages.content(path);
        }));
        threads.back()->start();
    }
    // A slot may be read only after its thread has finished; wait() makes sure of that and gives
    // up after 60 seconds.
    for (const std::unique_ptr<QThread>& thread : threads)
        QVERIFY(thread->wait(60000));
    QString path = QStringLiteral("big.bin");
    read[threadCount] = storages.content(path);
    // Taken by reference on purpose: a copy in the loop would share the data and make isDetached()
    // false.
    for (QByteArray& content : read) {
        QCOMPARE(content, bytes);
        // True only while no other QByteArray shares the data, so a store or a thread's buffer
        // that kept the bytes would show up here.
        QVERIFY(content.isDetached());
    }
}

void tst_FileStorage::directoryIsNoFile()
{
    QVERIFY(QDir().mkpath(QStringLiteral("folder")));
    // Declared before the stores, so the logger is still alive when they are destroyed.
    RecordingLogger log;
    ZrFileStorages storages;
    storages.setLogger(&log);
    QString path = QStringLiteral("folder");
    QCOMPARE(storages.find(path, Qt::CaseSensitive), nullptr);
    QVERIFY(log.contains(QStringLiteral("File path: 'folder' is not a valid path!"),
                         QtWarningMsg));
    // No lookup error is recorded; the read of the folder fails.
    QVERIFY(storages.content(path).isEmpty());
    QCOMPARE(storages.lastErrorStr(),
             QStringLiteral("Error on read file: 'folder'! Couldn't open file: 'folder'! It is "
                            "not a regular file."));
}

void tst_FileStorage::folderKeysFilesByNameAlone()
{
    QVERIFY(writeFileBytes(QStringLiteral("src/a.png"), "A"));
    QVERIFY(writeFileBytes(QStringLiteral("src/sub/b.png"), "B"));
    QVERIFY(writeFileBytes(QStringLiteral("src/sub/deeper/c.png"), "C"));
    ZrFileStorages storages;
    // Subfolders are walked but dropped from the key: src/sub/deeper/c.png is stored as data/c.png
    // below the current folder.
    QVERIFY2(storages.addFolder(QStringLiteral("data"), QStringLiteral("src")),
             qPrintable(storages.lastErrorStr()));
    const QString root = m_cwd + QStringLiteral("/data/");
    for (const QString& name : {QStringLiteral("a.png"), QStringLiteral("b.png"),
                                QStringLiteral("c.png")}) {
        QString path = QStringLiteral("data/") + name;
        ZrFileStorageItem* item = storages.find(path, Qt::CaseSensitive);
        QVERIFY2(item, qPrintable(name));
        // find() has replaced the relative path with the full key.
        QCOMPARE(path, root + name);
        QVERIFY(!item->isCompressed());
        QVERIFY(item->isUncompressed());
        // Each file holds the first letter of its name in upper case, so "b.png" must give "B";
        // mixed-up items would show.
        QCOMPARE(storages.content(path), name.left(1).toUpper().toLatin1());
    }
    QString sub = QStringLiteral("data/sub/b.png");
    QCOMPARE(storages.find(sub, Qt::CaseSensitive), nullptr);
    QString b = QStringLiteral("data/b.png");
    // The reverse of the key: file() gives the real path, with its subfolder, and absolute
    // although addFolder() got a relative one.
    QCOMPARE(storages.file(b), m_cwd + QStringLiteral("/src/sub/b.png"));
}

void tst_FileStorage::repeatedNameFailsTheFolder()
{
    QVERIFY(writeFileBytes(QStringLiteral("src/a.png"), "top"));
    QVERIFY(writeFileBytes(QStringLiteral("src/sub/a.png"), "sub"));
    RecordingLogger log;
    ZrFileStorages storages;
    storages.setLogger(&log);
    // As keys drop subfolders, src/a.png and src/sub/a.png both become data/a.png, and the second
    // one is refused.
    QVERIFY(!storages.addFolder(QStringLiteral("data"), QStringLiteral("src")));
    const QString key = m_cwd + QStringLiteral("/data/a.png");
    const QString inner = QStringLiteral("File path: '%1' already in the storage!").arg(key);
    const QString file = QStringLiteral("Couldn't add file: '%1' to storage: 'data'! %2")
                             .arg(m_cwd + QStringLiteral("/src/sub/a.png"), inner);
    const QString subDir = QStringLiteral("Couldn't add sub dir: 'sub' to storage: 'data'! %1")
                               .arg(inner);
    const QString folder =
        QStringLiteral("Couldn't add physical folder: 'src' to storage: 'data'! %1").arg(inner);
    // The innermost failure is logged first, and each outer step wraps the same inner text: file,
    // then sub dir, then folder. The list is compared whole, so an additional critical message
    // fails the test.
    QCOMPARE(log.messages(QtCriticalMsg), QStringList({file, subDir, folder}));
    QString path = QStringLiteral("data/a.png");
    // src/a.png had its place before the clash, yet it is not found: a folder that fails leaves no
    // half-filled store behind.
    QCOMPARE(storages.find(path, Qt::CaseSensitive), nullptr);
}

void tst_FileStorage::missingFolder()
{
    ZrFileStorages storages;
    QVERIFY(!storages.addFolder(QStringLiteral("data"), QStringLiteral("nowhere")));
    QCOMPARE(storages.lastErrorStr(), QStringLiteral("Folder: 'nowhere' does not exist!"));
}

void tst_FileStorage::addFileTwice()
{
    ZrFileStorage store(QStringLiteral("v"), QString());
    // Neither v/a.png nor x/a.png exists on the disk; adding a file does not open it.
    QVERIFY(store.addFile(QStringLiteral("v/a.png"), QStringLiteral("x/a.png")));
    // "./v/a.png" is normalized to the key already taken, so the result is null although the
    // spelling and the real file differ.
    QCOMPARE(store.addFile(QStringLiteral("./v/a.png"), QStringLiteral("y/a.png")), nullptr);
    QCOMPARE(store.lastErrorStr(), QStringLiteral("File path: '%1' already in the storage!")
                                       .arg(m_cwd + QStringLiteral("/v/a.png")));
    // The refused file neither adds an item nor counts.
    QCOMPARE(store.count(), 1);
    QVERIFY(QDir().mkpath(QStringLiteral("v/dir")));
    // A folder now exists at this path, so normalizing gives an empty key. The message therefore
    // names the path as it was passed, while the one for a repeated file names the key.
    QCOMPARE(store.addFile(QStringLiteral("v/dir"), QStringLiteral("x/dir")), nullptr);
    QCOMPARE(store.lastErrorStr(), QStringLiteral("File path: 'v/dir' is not a valid path!"));
}

void tst_FileStorage::newestStoreWins()
{
    QVERIFY(writeFileBytes(QStringLiteral("old/a.txt"), "old"));
    QVERIFY(writeFileBytes(QStringLiteral("old/only.txt"), "only"));
    QVERIFY(writeFileBytes(QStringLiteral("new/a.txt"), "new"));
    ZrFileStorages storages;
    QVERIFY(storages.addFolder(QStringLiteral("v"), QStringLiteral("old")));
    // The same key may exist in several stores; the check for repeated names works within one
    // store. The order of these two calls decides which file is seen.
    QVERIFY(storages.addFolder(QStringLiteral("v"), QStringLiteral("new")));
    QString a = QStringLiteral("v/a.txt");
    QCOMPARE(storages.content(a), QByteArrayLiteral("new"));
    QString only = QStringLiteral("v/only.txt");
    // The newer store has no such name, so the search goes on to the older one.
    QCOMPARE(storages.content(only), QByteArrayLiteral("only"));
}

void tst_FileStorage::caseInsensitiveFindRewritesPath()
{
    QVERIFY(writeFileBytes(QStringLiteral("src/Mixed.Png"), "m"));
    ZrFileStorages storages;
    QVERIFY(storages.addFolder(QStringLiteral("Data"), QStringLiteral("src")));
    QString path = QStringLiteral("DATA/MIXED.PNG");
    ZrFileStorageItem* item = storages.find(path, Qt::CaseInsensitive);
    QVERIFY(item);
    // Folder and file name come back in their stored spelling, so the caller can go on with a
    // case-sensitive lookup.
    QCOMPARE(path, m_cwd + QStringLiteral("/Data/Mixed.Png"));
    QCOMPARE(item->content(), QByteArrayLiteral("m"));
}

void tst_FileStorage::caseInsensitiveFindNewestStoreWins()
{
    QVERIFY(writeFileBytes(QStringLiteral("old/Mixed.Png"), "old"));
    QVERIFY(writeFileBytes(QStringLiteral("new/mixed.PNG"), "new"));
    ZrFileStorages storages;
    QVERIFY(storages.addFolder(QStringLiteral("Data"), QStringLiteral("old")));
    QVERIFY(storages.addFolder(QStringLiteral("Data"), QStringLiteral("new")));
    QString path = QStringLiteral("data/MIXED.png");
    ZrFileStorageItem* item = storages.find(path, Qt::CaseInsensitive);
    QVERIFY(item);
    // The two keys differ in case alone, and the path asked for spells neither of them exactly.
    // The store added last wins, and the path takes that store's spelling.
    QCOMPARE(path, m_cwd + QStringLiteral("/Data/mixed.PNG"));
    QCOMPARE(item->content(), QByteArrayLiteral("new"));
    QString other = QStringLiteral("Data/Other.png");
    QCOMPARE(storages.find(other, Qt::CaseInsensitive), nullptr);
    // A miss leaves the path untouched.
    QCOMPARE(other, QStringLiteral("Data/Other.png"));
}

void tst_FileStorage::caseSensitiveLookupsMissOtherCase()
{
    QVERIFY(writeFileBytes(QStringLiteral("src/a.txt"), "stored"));
    QVERIFY(writeFileBytes(QStringLiteral("V/A.TXT"), "disk"));
    ZrFileStorages storages;
    QVERIFY(storages.addFolder(QStringLiteral("V"), QStringLiteral("src")));
    QString path = QStringLiteral("V/A.TXT");
    QCOMPARE(storages.find(path, Qt::CaseSensitive), nullptr);
    // The store holds V/a.txt and the disk V/A.TXT. Getting "disk" shows that content() looks up
    // with exact case and then reads the path itself.
    QCOMPARE(storages.content(path), QByteArrayLiteral("disk"));
    QCOMPARE(path, QStringLiteral("V/A.TXT"));
}

void tst_FileStorage::sizeAccounting()
{
    QVERIFY(writeFileBytes(QStringLiteral("src/a.bin"), noiseBytes(1000, 2)));
    QVERIFY(writeFileBytes(QStringLiteral("src/b.bin"), noiseBytes(234, 3)));
    QVERIFY(writeFileBytes(QStringLiteral("src/empty.bin"), QByteArray()));
    ZrFileStorage store(QStringLiteral("v"), QString());
    ZrFileStorageItem* a = store.addFile(QStringLiteral("v/a.bin"), QStringLiteral("src/a.bin"));
    ZrFileStorageItem* b = store.addFile(QStringLiteral("v/b.bin"), QStringLiteral("src/b.bin"));
    ZrFileStorageItem* empty =
        store.addFile(QStringLiteral("v/empty.bin"), QStringLiteral("src/empty.bin"));
    QVERIFY(a && b && empty);
    // Adding does not read: nothing is counted and no time of use is set yet.
    QVERIFY(!a->readCount());
    QVERIFY(a->lastUsed().isNull());

    QCOMPARE(a->content().size(), 1000);
    // The second read must not add to the store's size again: the sum stays 1000 + 234 + 0 = 1234,
    // not 2234.
    QCOMPARE(a->content().size(), 1000);
    QCOMPARE(b->content().size(), 234);
    QVERIFY(empty->content().isEmpty());
    // An empty file counts as loaded after its read, so the state cannot be told from the length
    // of the content.
    QVERIFY(empty->isInMemory());
    QCOMPARE(store.size(), quint64(1234));
    QCOMPARE(a->size(), 1000);
    QVERIFY(a->readCount());
    QVERIFY(a->lastUsed().isValid());

    // Freeing also sets the read count back and takes the item's bytes off the store's sum: 1234 -
    // 1000 = 234.
    a->freeContent();
    QVERIFY(!a->isInMemory());
    QVERIFY(!a->readCount());
    QCOMPARE(a->size(), 0);
    QCOMPARE(store.size(), quint64(234));
    // Freeing again must subtract nothing. The sum is unsigned, so 234 - 1000 would wrap round to
    // a huge number.
    a->freeContent();
    QCOMPARE(store.size(), quint64(234));
    // file() counts a read without loading anything.
    QCOMPARE(a->file(), QStringLiteral("src/a.bin"));
    QVERIFY(a->readCount());
    QCOMPARE(store.size(), quint64(234));
}

void tst_FileStorage::unreadableFolderFile()
{
    QVERIFY(writeFileBytes(QStringLiteral("src/gone.txt"), "soon gone"));
    ZrFileStorages storages;
    QVERIFY(storages.addFolder(QStringLiteral("v"), QStringLiteral("src")));
    // Removed after addFolder(), so the store still knows the file but the read fails.
    QVERIFY(QFile::remove(QStringLiteral("src/gone.txt")));
    QString path = QStringLiteral("v/gone.txt");
    ZrFileStorageItem* item = storages.find(path, Qt::CaseSensitive);
    QVERIFY(item);
    QVERIFY(storages.content(path).isEmpty());
    // A failed read gives empty bytes like an empty file does, but the item does not count as
    // loaded.
    QVERIFY(!item->isInMemory());
    const QString physical = m_cwd + QStringLiteral("/src/gone.txt");
    const QString gone = QStringLiteral("Error on read file: '%1'! Couldn't open file: '%1'! No "
                                        "such file or directory")
                             .arg(physical);
    QCOMPARE(item->lastErrorStr(), gone);
    // The item keeps the plain read error with the real path; the stores put the key in front of
    // it. A caller can thus see both names.
    QCOMPARE(storages.lastErrorStr(),
             QStringLiteral("Couldn't get content of file: '%1/v/gone.txt'! %2").arg(m_cwd, gone));
    // A folder item's missing file is no error of file().
    QCOMPARE(storages.file(path), physical);
}

// In a child: a logger that waits for a lock its own thread holds never
// returns, and the alarm ends the child.
void tst_FileStorage::loggerAsksTheUnreadableItem()
{
    QVERIFY(writeFileBytes(QStringLiteral("src/gone.txt"), "soon gone"));
    // The child takes over the current folder, so it finds the src/gone.txt written above.
    const ChildRun run = runInChild([] {
        ::alarm(30);
        ZrFileStorages storages;
        QString path = QStringLiteral("v/gone.txt");
        // A failed step is returned as text and shows up in the comparison of the output, since
        // the result has to travel back to the parent.
        if (!storages.addFolder(QStringLiteral("v"), QStringLiteral("src")) || !QFile::remove(QStringLiteral("src/gone.txt")))
            return QByteArray("not prepared");
        ZrFileStorageItem* item = storages.find(path, Qt::CaseSensitive);
        // Asks the item whose failure it is told of whether it holds its content.
        CallbackLogger logger([item] {
            return QByteArray(item->isInMemory() ? "in memory\n" : "not in memory\n");
        });
        // Set just before the read, so the logger hears of that failure and not of the
        // preparation.
        item->setLogger(&logger);
        item->content();
        return logger.answers;
    });
    // Zero means that the child ended by itself; a deadlock would show here as the alarm's signal.
    QCOMPARE(run.signal, 0);
    // Exactly one line: one failure is reported, and the item already answers that it holds
    // nothing.
    QCOMPARE(run.output, QByteArray("not in memory\n"));
}

void tst_FileStorage::contentSurvivesRelease()
{
    const QByteArray bytes = noiseBytes(5000, 4);
    QVERIFY(writeFileBytes(QStringLiteral("src/a.bin"), bytes));
    ZrFileStorages storages;
    QVERIFY(storages.addFolder(QStringLiteral("v"), QStringLiteral("src")));
    QString plain = QStringLiteral("v/a.bin");
    QString dotted = QStringLiteral("./v/a.bin");
    const QByteArray held = storages.content(plain);
    storages.freeContent(dotted);
    // content() and freeContent() have each rewritten their path to the full key, so the two
    // spellings are equal now.
    QCOMPARE(dotted, plain);
    // QByteArray shares its data by reference count; freeing drops the store's reference and must
    // leave the caller's bytes whole.
    QCOMPARE(held, bytes);
}

#include "tst_filestorage.moc"

} // namespace

// Nothing here needs fonts or images, so a QCoreApplication is enough and the tests run without a
// display.
QTEST_GUILESS_MAIN(tst_FileStorage)
