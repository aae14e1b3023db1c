#include "descriptorlimit.h"
#include "fatmount.h"
#include "filebytes.h"
#include "filesizelimit.h"
#include "nameswapper.h"
#include "otheruser.h"
#include "recordinglogger.h"
#include "sanitizers.h"
#include "testutil.h"
#include "unprivilegedfileaccess.h"
#include "zrfilestorageitem.h"
#include "zrfilestorages.h"
#include "zrlogger.h"

#include <QAtomicInt>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QThreadPool>
#include <QTest>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Zr::ZrFileStorageItem;
using Zr::ZrFileStorages;

// Zip archive stores: archives written by Debian's zip and by a Python script,
// bytes checked against unzip.
class tst_ArchiveStorage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keysPathsAndBytes();
    void flagMatrix_data();
    void flagMatrix();
    void fileWritesHeldBytesAndExtractsAgain();
    void userFilesLeftAlone_data();
    void userFilesLeftAlone();

    void badArchives_data();
    void badArchives();
    void damagedEntryChain();
    void damagedEntryOnDemand();
    void hostileArchives_data();
    void hostileArchives();
    void boundsRefusedInEveryMode_data();
    void boundsRefusedInEveryMode();
    void longestEntryNameIsRead();
    void entryGrownAfterAdding();
    void shortEntryRefusedWhenAdding_data();
    void shortEntryRefusedWhenAdding();
    void shortEntryOnDemand();
    void linksInsideTheExtractionFolder_data();
    void linksInsideTheExtractionFolder();
    void folderLinkMixesNoEntries();
    void linkInTheStoreFolderRefused_data();
    void linkInTheStoreFolderRefused();
    void controlCharactersRefused_data();
    void controlCharactersRefused();
    void linkOrPipeAtEntryPathLeftAlone_data();
    void linkOrPipeAtEntryPathLeftAlone();
    void killedStoresLeftoversRemoved();
    void leftoverWithAStrangeLockLeftAlone_data();
    void leftoverWithAStrangeLockLeftAlone();
    void removalCutShortAtTheMarkerFinished();
    void lookupsDoNotWaitForAnExtraction();
    void fullDiskLeavesNoPartialCopy();
    void removalFollowsNoSwappedLink_data();
    void removalFollowsNoSwappedLink();
    void copiesFollowNoSwappedFolder_data();
    void copiesFollowNoSwappedFolder();
    void manyFoldersUnderFewDescriptors();
    void deepFoldersUnderFewDescriptors();
    void descriptorShortageIsRetried_data();
    void descriptorShortageIsRetried();
    void storeEndsWithNoDescriptorFree();
    void removalCutShortIsSweptLater();
    void storeFoldersGoOnFuse_data();
    void storeFoldersGoOnFuse();
    void addWithCopiesUnderDescriptorShortage_data();
    void addWithCopiesUnderDescriptorShortage();
    void extractionFolderBehindALink_data();
    void extractionFolderBehindALink();
    void missingEntryIsNamed();
    void readOnlyExtractionFolder_data();
    void readOnlyExtractionFolder();
    void memoryNearTheArchiveSize_data();
    void memoryNearTheArchiveSize();
    void dotDotInsideNameInEveryMode_data();
    void dotDotInsideNameInEveryMode();

    void contentFromPoolThreads();
    void readAndFreeOneItemFromManyThreads();
    void everyEntryOfARealPak();

private:
    // Writes the source tree and zips it with "zip -r" into "tree.zip".
    void makeTree();
    QString pythonArchive(const QString& kind, const QStringList& extra = {});
    QByteArray unzipped(const QString& archive, const QString& entry);
    // The folder the one store folder under X writes its copies to.
    QString copies() const;

    std::unique_ptr<CurrentScratchFolder> m_scratch;
    QString m_cwd;
    QMap<QString, QByteArray> m_tree;
};

// The log file stays in the program's folder, out of each test's tree.
void tst_ArchiveStorage::initTestCase()
{
    Zr::ZrLogger::globalInstance()->setFilePath(QDir::currentPath());
}

void tst_ArchiveStorage::init()
{
    m_scratch = std::make_unique<CurrentScratchFolder>();
    QVERIFY(m_scratch->isValid());
    m_cwd = m_scratch->path();
}

void tst_ArchiveStorage::cleanup()
{
    m_scratch.reset();
}

void tst_ArchiveStorage::makeTree()
{
    QByteArray text;
    for (int i = 0; i < 2000; ++i)
        text += "line " + QByteArray::number(i) + " of a compressible text\n";
    m_tree = {{QStringLiteral("textures/a.png"), noiseBytes(5000, 11)},
              {QStringLiteral("b.txt"), text},
              {QStringLiteral("sub/deep/c.bin"), noiseBytes(70000, 12)},
              {QStringLiteral("empty.dat"), QByteArray()}};
    for (auto it = m_tree.constBegin(); it != m_tree.constEnd(); ++it)
        QVERIFY(writeFileBytes(QStringLiteral("src/") + it.key(), it.value()));
    bool ok = false;
    runProgram(QStringLiteral("zip"), {QStringLiteral("-r"), QStringLiteral("-q"),
                                       m_cwd + QStringLiteral("/tree.zip"), QStringLiteral(".")},
               m_cwd + QStringLiteral("/src"), &ok);
    QVERIFY2(ok, "zip -r failed");
}

QString tst_ArchiveStorage::pythonArchive(const QString& kind, const QStringList& extra)
{
    const QString out = m_cwd + QLatin1Char('/') + kind + QStringLiteral(".zip");
    bool ok = false;
    // Debian's interpreter: a version manager's shim on the path can take seconds to start.
    runProgram(QStringLiteral("/usr/bin/python3"),
               QStringList{QStringLiteral(ZR_TEST_DATA "/make_zip.py"), out, kind} + extra, m_cwd,
               &ok);
    return ok ? out : QString();
}

QByteArray tst_ArchiveStorage::unzipped(const QString& archive, const QString& entry)
{
    bool ok = false;
    const QByteArray bytes =
        runProgram(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, entry}, m_cwd, &ok);
    return ok ? bytes : QByteArrayLiteral("<unzip failed>");
}

QString tst_ArchiveStorage::copies() const
{
    const QStringList stores = storeFolders(QStringLiteral("X"));
    if (stores.size() != 1)
        return QStringLiteral("<%1 store folders>").arg(stores.size());
    return m_cwd + QStringLiteral("/X/") + stores.first() + QStringLiteral("/files");
}

void tst_ArchiveStorage::keysPathsAndBytes()
{
    makeTree();
    RecordingLogger log;
    ZrFileStorages storages;
    storages.setLogger(&log);
    QVERIFY2(storages.addArchive(QStringLiteral("V"), QStringLiteral("tree.zip"),
                                 QStringLiteral("X"), false, false),
             qPrintable(storages.lastErrorStr()));
    const QStringList debug = log.messages(QtDebugMsg);
    QCOMPARE(debug.size(), 1);
    QVERIFY2(debug.first().startsWith(QStringLiteral("Archive: 'tree.zip' was added to file "
                                                     "store: 'V' (4 files - 0 bytes - ")),
             qPrintable(debug.first()));
    for (auto it = m_tree.constBegin(); it != m_tree.constEnd(); ++it) {
        QString path = QStringLiteral("V/") + it.key();
        ZrFileStorageItem* item = storages.find(path, Qt::CaseSensitive);
        QVERIFY2(item, qPrintable(it.key()));
        QCOMPARE(path, m_cwd + QStringLiteral("/V/") + it.key());
        // No copy has a place before the store's folder is made.
        QCOMPARE(item->physicalFilePath(), QString());
        QVERIFY(item->isCompressed());
        QVERIFY(!item->isInMemory());
        QVERIFY(!item->isUncompressed());
        const QByteArray bytes = storages.content(path);
        QCOMPARE(bytes, it.value());
        QCOMPARE(bytes, unzipped(QStringLiteral("tree.zip"), it.key()));
    }
    // zip -r also lists the folders; they are no items.
    for (const QString& folder : {QStringLiteral("V/sub"), QStringLiteral("V/sub/deep/")}) {
        QString path = folder;
        QCOMPARE(storages.find(path, Qt::CaseSensitive), nullptr);
    }
    // Reads into memory make no folder.
    QCOMPARE(storeFolders(QStringLiteral("X")), QStringList());
}

void tst_ArchiveStorage::flagMatrix_data()
{
    QTest::addColumn<bool>("toMemory");
    QTest::addColumn<bool>("toFile");
    QTest::newRow("none") << false << false;
    QTest::newRow("toFile") << false << true;
    QTest::newRow("toMemory") << true << false;
    QTest::newRow("both") << true << true;
}

void tst_ArchiveStorage::flagMatrix()
{
    QFETCH(bool, toMemory);
    QFETCH(bool, toFile);
    makeTree();
    RecordingLogger log;
    ZrFileStorages storages;
    storages.setLogger(&log);
    QVERIFY(storages.addArchive(QStringLiteral("V"), QStringLiteral("tree.zip"),
                                QStringLiteral("X"), toMemory, toFile));
    qint64 total = 0;
    for (const QByteArray& bytes : std::as_const(m_tree))
        total += bytes.size();
    const QString added = QStringLiteral("(4 files - %1 bytes - ").arg(toMemory ? total : 0);
    QVERIFY2(log.messages(QtDebugMsg).value(0).contains(added),
             qPrintable(log.messages(QtDebugMsg).value(0)));
    QCOMPARE(filesUnder(copies()), toFile ? QStringList(m_tree.keys()) : QStringList());

    for (auto it = m_tree.constBegin(); it != m_tree.constEnd(); ++it) {
        QString path = QStringLiteral("V/") + it.key();
        ZrFileStorageItem* item = storages.find(path, Qt::CaseSensitive);
        QVERIFY(item);
        QCOMPARE(item->isInMemory(), toMemory);
        QCOMPARE(item->isUncompressed(), toFile);
        QCOMPARE(item->size(), toMemory ? int(it.value().size()) : 0);
        QVERIFY(!item->readCount());
        if (toFile)
            QCOMPARE(fileBytes(item->physicalFilePath()),
                     unzipped(QStringLiteral("tree.zip"), it.key()));
        // What was not extracted when adding is extracted on first use.
        QCOMPARE(item->content(), it.value());
        QVERIFY(item->isInMemory());
        const QString file = item->file();
        QCOMPARE(file, copies() + QLatin1Char('/') + it.key());
        QVERIFY(item->isUncompressed());
        item->freeContent();
        QCOMPARE(item->size(), 0);
    }
    QCOMPARE(filesUnder(copies()), QStringList(m_tree.keys()));
}

void tst_ArchiveStorage::fileWritesHeldBytesAndExtractsAgain()
{
    makeTree();
    ZrFileStorages storages;
    QVERIFY(storages.addArchive(QStringLiteral("V"), QStringLiteral("tree.zip"),
                                QStringLiteral("X"), true, false));
    QString path = QStringLiteral("V/b.txt");
    ZrFileStorageItem* item = storages.find(path, Qt::CaseSensitive);
    QVERIFY(item);
    const QByteArray held = item->content();
    const QString copy = storages.file(path);
    QCOMPARE(copy, copies() + QStringLiteral("/b.txt"));
    QCOMPARE(fileBytes(copy), m_tree.value(QStringLiteral("b.txt")));
    // The held bytes stay held and counted.
    QVERIFY(item->isInMemory());
    QCOMPARE(item->size(), int(held.size()));

    QVERIFY(QFile::remove(copy));
    item->freeContent();
    QCOMPARE(storages.file(path), copy);
    QVERIFY(QFileInfo::exists(copy));
    QVERIFY(!item->isInMemory());
    QCOMPARE(item->size(), 0);
}

void tst_ArchiveStorage::badArchives_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("inner");
    QTest::newRow("missing") << "missing" << "";
    QTest::newRow("no zip") << "nozip" << "Couldn't open archive file: '%1'! Error code: ";
    QTest::newRow("no zip, name holding %2")
            << "nozip%2" << "Couldn't open archive file: '%1'! Error code: ";
    QTest::newRow("empty file") << "empty" << "Couldn't open archive file: '%1'! Error code: ";
    QTest::newRow("truncated") << "truncated" << "Couldn't open archive file: '%1'! Error code: ";
    QTest::newRow("duplicate name") << "duplicate" << "Couldn't browse archive file: '%1'!";
    QTest::newRow("entry does not inflate") << "corrupt" << "Couldn't browse archive file: '%1'!";
}

void tst_ArchiveStorage::badArchives()
{
    QFETCH(QString, kind);
    QFETCH(QString, inner);
    makeTree();
    QString archive = kind + QStringLiteral(".zip");
    if (kind.startsWith(QLatin1String("nozip"))) {
        QVERIFY(writeFileBytes(archive, "this is plain text, no zip archive\n"));
    } else if (kind == QLatin1String("empty")) {
        QVERIFY(writeFileBytes(archive, QByteArray()));
    } else if (kind == QLatin1String("truncated")) {
        const QByteArray whole = fileBytes(QStringLiteral("tree.zip"));
        QVERIFY(writeFileBytes(archive, whole.left(whole.size() / 2)));
    } else if (kind != QLatin1String("missing")) {
        archive = pythonArchive(kind);
        QVERIFY(!archive.isEmpty());
    }
    const QStringList before = filesUnder(m_cwd);
    ZrFileStorages storages;
    QVERIFY(!storages.addArchive(QStringLiteral("V"), archive, QStringLiteral("X"), true, true));
    if (inner.isEmpty())
        QCOMPARE(storages.lastErrorStr(),
                 QStringLiteral("Archive file: '%1' does not exist!").arg(archive));
    else
        QVERIFY2(storages.lastErrorStr().startsWith(
                     QStringLiteral("Couldn't extract archive: '%1'! ").arg(archive)
                     + inner.arg(archive)),
                 qPrintable(storages.lastErrorStr()));
    QString first = QStringLiteral("V/first.txt");
    QCOMPARE(storages.find(first, Qt::CaseSensitive), nullptr);
    QCOMPARE(filesUnder(m_cwd), before);
}

void tst_ArchiveStorage::damagedEntryChain()
{
    const QString archive = pythonArchive(QStringLiteral("corrupt"));
    QVERIFY(!archive.isEmpty());
    RecordingLogger log;
    ZrFileStorages storages;
    storages.setLogger(&log);
    QVERIFY(!storages.addArchive(QStringLiteral("V"), archive, QStringLiteral("X"), false, true));
    // Each step adds its words to the reason it was given, the inflater's.
    const QString copy = m_cwd + QStringLiteral("/X/<store>/files/broken.bin");
    const QString extract =
        QStringLiteral("Couldn't extract file item: '%1' from storage: 'V' Couldn't read archive "
                       "file: '%1'! Error code: -3")
            .arg(copy);
    const QString browse =
        QStringLiteral("Couldn't browse archive file: '%1'! %2").arg(archive, extract);
    QCOMPARE(withStoreFolderNamed(log.messages(QtCriticalMsg)),
             QStringList({extract, browse,
                          QStringLiteral("Couldn't extract archive: '%1'! %2").arg(archive, browse)}));
    // The entry extracted before the damaged one went with the failed store.
    QCOMPARE(filesUnder(QStringLiteral("X")), QStringList());
    QCOMPARE(storeFolders(QStringLiteral("X")), QStringList());
}

void tst_ArchiveStorage::damagedEntryOnDemand()
{
    const QString archive = pythonArchive(QStringLiteral("corrupt"));
    QVERIFY(!archive.isEmpty());
    ZrFileStorages storages;
    QVERIFY(storages.addArchive(QStringLiteral("V"), archive, QStringLiteral("X"), false, false));
    QString path = QStringLiteral("V/broken.bin");
    ZrFileStorageItem* item = storages.find(path, Qt::CaseSensitive);
    QVERIFY(item);
    QVERIFY(storages.content(path).isEmpty());
    QVERIFY(!item->isInMemory());
    const QString damaged = QStringLiteral("Error on extract file: 'broken.bin'! Couldn't read "
                                           "archive file: 'broken.bin'! Error code: -3");
    QCOMPARE(item->lastErrorStr(), damaged);
    QCOMPARE(storages.lastErrorStr(),
             QStringLiteral("Couldn't get content of file: '%1/V/broken.bin'! %2").arg(m_cwd, damaged));
    // No path of a copy that was never written.
    QCOMPARE(storages.file(path), QString());
    QVERIFY2(item->lastErrorStr().startsWith(QStringLiteral("Error on extract file: 'broken.bin'! ")),
             qPrintable(item->lastErrorStr()));
    QVERIFY(!item->isUncompressed());
    QString first = QStringLiteral("V/first.txt");
    QCOMPARE(storages.content(first), QByteArrayLiteral("first entry\n"));
}

void tst_ArchiveStorage::hostileArchives_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("entry");
    QTest::newRow("dot dot") << "dotdot" << "../outside.txt";
    QTest::newRow("dot dot inside a folder") << "deepdotdot" << "sub/../../outside.txt";
    QTest::newRow("backslashes") << "backslash" << "..\\outside.txt";
    QTest::newRow("absolute") << "absolute" << "";
    QTest::newRow("duplicate") << "duplicate" << "";
}

void tst_ArchiveStorage::hostileArchives()
{
    QFETCH(QString, kind);
    QFETCH(QString, entry);
    QVERIFY(writeFileBytes(QStringLiteral("outside.txt"), "sentinel"));
    QVERIFY(writeFileBytes(QStringLiteral("X/mine.txt"), "mine"));
    const QString sentinel = m_cwd + QStringLiteral("/outside.txt");
    const QString archive = pythonArchive(kind, {sentinel});
    QVERIFY(!archive.isEmpty());
    if (kind == QLatin1String("absolute"))
        entry = sentinel;
    const QStringList before = filesUnder(m_cwd);

    RecordingLogger log;
    ZrFileStorages storages;
    storages.setLogger(&log);
    QVERIFY(!storages.addArchive(QStringLiteral("V"), archive, QStringLiteral("X"), true, true));
    if (!entry.isEmpty())
        QCOMPARE(log.messages(QtCriticalMsg).value(0),
                 QStringLiteral("Archive entry: '%1' points outside the storage folders!").arg(entry));
    else
        QVERIFY(log.messages(QtCriticalMsg)
                    .contains(QStringLiteral("Couldn't add item: '%1' to storage: 'V'!")
                                  .arg(m_cwd + QStringLiteral("/X/mine.txt"))));
    QCOMPARE(filesUnder(m_cwd), before);
    for (const auto& [path, bytes] : {std::pair{QStringLiteral("outside.txt"), QByteArray("sentinel")},
                                      std::pair{QStringLiteral("X/mine.txt"), QByteArray("mine")}}) {
        QCOMPARE(fileBytes(path), bytes);
    }
    QString outside = QStringLiteral("outside.txt");
    QCOMPARE(storages.find(outside, Qt::CaseSensitive), nullptr);
}

void tst_ArchiveStorage::boundsRefusedInEveryMode_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("toMemory");
    QTest::addColumn<bool>("toFile");
    QTest::addColumn<QString>("message");
    QString deepFolders;
    for (int i = 0; i < 28; ++i)
        deepFolders += QStringLiteral("folder%1/").arg(i, 2, 10, QLatin1Char('0'));
    const QString tooBig = QStringLiteral("Archive entry: 'big.bin' declares %1 bytes, more than "
                                          "the 268435456 bytes allowed for one entry!");
    const QList<QPair<QString, QString>> kinds = {
        {QStringLiteral("huge"), tooBig.arg(4294967294LL)},
        {QStringLiteral("gib"), tooBig.arg(1 << 30)},
        {QStringLiteral("total"), QStringLiteral("Archive expands to more than the 2147483648 "
                                                 "bytes allowed for one archive!")},
        {QStringLiteral("overlap"),
         QStringLiteral("Archive entries: 'e1.bin' and 'e2.bin' share compressed data!")},
        {QStringLiteral("longname"), QStringLiteral("Archive entry: '%1f.txt' has a name of 257 "
                                                    "bytes, more than the 256 bytes allowed for "
                                                    "an entry name!")
                                         .arg(deepFolders)}};
    for (const auto& [kind, message] : kinds) {
        for (int mode = 0; mode < 4; ++mode)
            QTest::addRow("%s, memory %d, file %d", qPrintable(kind), mode & 1, mode >> 1)
                << kind << bool(mode & 1) << bool(mode >> 1) << message;
    }
}

// Declared sizes lie in these small archives: the refusal has to come before
// anything is read or allocated.
void tst_ArchiveStorage::boundsRefusedInEveryMode()
{
    QFETCH(QString, kind);
    QFETCH(bool, toMemory);
    QFETCH(bool, toFile);
    QFETCH(QString, message);
    const QString archive = pythonArchive(kind);
    QVERIFY(!archive.isEmpty());
    RecordingLogger log;
    ZrFileStorages storages;
    storages.setLogger(&log);
    QVERIFY(!storages.addArchive(QStringLiteral("V"), archive, QStringLiteral("X"), toMemory,
                                 toFile));
    QCOMPARE(log.messages(QtCriticalMsg).value(0), message);
    QVERIFY2(storages.lastErrorStr().startsWith(
                 QStringLiteral("Couldn't extract archive: '%1'! Couldn't browse archive file: ")
                     .arg(archive)),
             qPrintable(storages.lastErrorStr()));
    QVERIFY(!QFileInfo::exists(QStringLiteral("X")));
    QString first = QStringLiteral("V/first.txt");
    QCOMPARE(storages.find(first, Qt::CaseSensitive), nullptr);
}

// The longest name the zip reader can look up: one byte less than the refused one.
void tst_ArchiveStorage::longestEntryNameIsRead()
{
    QString entry;
    for (int i = 0; i < 28; ++i)
        entry += QStringLiteral("folder%1/").arg(i, 2, 10, QLatin1Char('0'));
    entry += QStringLiteral("f.tx");
    QCOMPARE(entry.size(), 256);
    const QString archive = pythonArchive(QStringLiteral("names"), {entry});
    QVERIFY(!archive.isEmpty());
    ZrFileStorages storages;
    QVERIFY(storages.addArchive(QStringLiteral("V"), archive, QStringLiteral("X"), true, true));
    QString path = QStringLiteral("V/") + entry;
    QCOMPARE(storages.content(path), QByteArrayLiteral("payload\n"));
    QCOMPARE(fileBytes(copies() + QLatin1Char('/') + entry), QByteArrayLiteral("payload\n"));
}

// The archive is swapped on disk after it was added: a reading thread opens
// the new file and must refuse the size it now declares.
void tst_ArchiveStorage::entryGrownAfterAdding()
{
    const QString archive = pythonArchive(QStringLiteral("grown"));
    QVERIFY(!archive.isEmpty());
    ZrFileStorages storages;
    QVERIFY(storages.addArchive(QStringLiteral("V"), archive, QStringLiteral("X"), false, false));
    const QString huge = pythonArchive(QStringLiteral("huge"));
    QVERIFY(!huge.isEmpty());
    QVERIFY(writeFileBytes(archive, fileBytes(huge)));

    QString path = QStringLiteral("V/big.bin");
    ZrFileStorageItem* item = storages.find(path, Qt::CaseSensitive);
    QVERIFY(item);
    QByteArray bytes = "not read";
    QThreadPool pool;
    pool.start([&] { bytes = storages.content(path); });
    pool.waitForDone();
    QVERIFY(bytes.isEmpty());
    QVERIFY(!item->isInMemory());
    QCOMPARE(item->lastErrorStr(),
             QStringLiteral("Error on extract file: 'big.bin'! Archive entry: 'big.bin' declares "
                            "4294967294 bytes, more than the 268435456 bytes allowed for one entry!"));
}

void tst_ArchiveStorage::shortEntryRefusedWhenAdding_data()
{
    QTest::addColumn<bool>("toMemory");
    QTest::addColumn<bool>("toFile");
    QTest::newRow("toFile") << false << true;
    QTest::newRow("toMemory") << true << false;
    QTest::newRow("both") << true << true;
}

// The entry's deflate stream ends after 10 bytes while both headers promise
// 1,000; the CRC only covers a stream read to its declared end.
void tst_ArchiveStorage::shortEntryRefusedWhenAdding()
{
    QFETCH(bool, toMemory);
    QFETCH(bool, toFile);
    const QString archive = pythonArchive(QStringLiteral("short"));
    QVERIFY(!archive.isEmpty());
    RecordingLogger log;
    ZrFileStorages storages;
    storages.setLogger(&log);
    QVERIFY(!storages.addArchive(QStringLiteral("V"), archive, QStringLiteral("X"), toMemory,
                                 toFile));
    // Kept in memory only, the entry has no copy and is named as it is in
    // the archive.
    const QString named = toFile ? m_cwd + QStringLiteral("/X/<store>/files/big.bin")
                                 : QStringLiteral("big.bin");
    QCOMPARE(withStoreFolderNamed(log.messages(QtCriticalMsg)).value(0),
             QStringLiteral("Couldn't extract file item: '%1' from storage: 'V' Archive entry: "
                            "'big.bin' ends after 10 of its 1000 bytes!")
                 .arg(named));
    QCOMPARE(filesUnder(QStringLiteral("X")), QStringList());
}

void tst_ArchiveStorage::shortEntryOnDemand()
{
    const QString archive = pythonArchive(QStringLiteral("short"));
    QVERIFY(!archive.isEmpty());
    ZrFileStorages storages;
    QVERIFY(storages.addArchive(QStringLiteral("V"), archive, QStringLiteral("X"), false, false));
    QString path = QStringLiteral("V/big.bin");
    ZrFileStorageItem* item = storages.find(path, Qt::CaseSensitive);
    QVERIFY(item);
    RecordingLogger log;
    item->setLogger(&log);
    QVERIFY(storages.content(path).isEmpty());
    QVERIFY(!item->isInMemory());
    QCOMPARE(storages.file(path), QString());
    QVERIFY(!item->isUncompressed());
    const QString shortEntry =
        QStringLiteral("Archive entry: 'big.bin' ends after 10 of its 1000 bytes!");
    const QString extract = QStringLiteral("Error on extract file: 'big.bin'! ") + shortEntry;
    QCOMPARE(log.messages(QtCriticalMsg), QStringList({shortEntry, extract, shortEntry, extract}));
    QString first = QStringLiteral("V/first.txt");
    QCOMPARE(storages.content(first), QByteArrayLiteral("first entry\n"));
}

// The archive is added in all four modes, each with a store list of its own.
struct ArchiveMode
{
    const char* name;
    bool toMemory;
    bool toFile;
};

constexpr ArchiveMode archiveModes[] = {
    {"on demand", false, false}, {"toMemory", true, false}, {"toFile", false, true},
    {"both", true, true}};

// Runs work in a child process and gives its exit code, or -1 when it had to
// be killed after a minute: a write that blocks on a pipe fails the test
// instead of hanging it.
int exitCodeOfChild(const std::function<int()>& work)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(work());
    if (child < 0)
        return -1;
    const QDeadlineTimer deadline(60000);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (deadline.hasExpired()) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        QTest::qWait(10);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void tst_ArchiveStorage::controlCharactersRefused_data()
{
    // Names as the fixture script takes them, with Python's escapes.
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("virtualPath");
    QTest::addColumn<QString>("shown");
    QTest::newRow("NUL after a name the archive holds")
        << QStringList{"a.txt", "a.txt\\x00shadow"} << "V" << "a.txt\\x00shadow";
    // The whole name cleans to a path inside X, the part before the NUL does not.
    QTest::newRow("NUL cutting a way out of the folder")
        << QStringList{"../ESCAPE_nul\\x00/../X/f.txt"} << "X" << "../ESCAPE_nul\\x00/../X/f.txt";
    QTest::newRow("tab") << QStringList{"tab\\there.txt"} << "V" << "tab\\x09here.txt";
    QTest::newRow("line feed") << QStringList{"line\\nfeed.txt"} << "V" << "line\\x0afeed.txt";
    QTest::newRow("delete") << QStringList{"del\\x7f.txt"} << "V" << "del\\x7f.txt";
    QTest::newRow("C1 next line") << QStringList{"nel\\u0085.txt"} << "V" << "nel\\x85.txt";
}

void tst_ArchiveStorage::controlCharactersRefused()
{
    QFETCH(QStringList, names);
    QFETCH(QString, virtualPath);
    QFETCH(QString, shown);
    const QString archive = pythonArchive(QStringLiteral("escapednames"), names);
    QVERIFY(!archive.isEmpty());
    const QStringList before = filesUnder(m_cwd);
    for (const ArchiveMode& mode : archiveModes) {
        RecordingLogger log;
        ZrFileStorages storages;
        storages.setLogger(&log);
        QVERIFY2(!storages.addArchive(virtualPath, archive, QStringLiteral("X"), mode.toMemory,
                                      mode.toFile),
                 mode.name);
        QCOMPARE(log.messages(QtCriticalMsg).value(0),
                 QStringLiteral("Archive entry: '%1' has a control character in its name!")
                     .arg(shown));
        QCOMPARE(filesUnder(m_cwd), before);
        QString first = virtualPath + QStringLiteral("/first.txt");
        QCOMPARE(storages.find(first, Qt::CaseSensitive), nullptr);
    }
}

void tst_ArchiveStorage::userFilesLeftAlone_data()
{
    QTest::addColumn<bool>("toMemory");
    QTest::addColumn<bool>("toFile");
    for (const ArchiveMode& mode : archiveModes)
        QTest::newRow(mode.name) << mode.toMemory << mode.toFile;
}

// What lies in the extraction folder is the user's: an entry of the same name
// neither replaces it nor is served in its place, and nothing of it is
// deleted, also when an add fails half-way.
void tst_ArchiveStorage::userFilesLeftAlone()
{
    QFETCH(bool, toMemory);
    QFETCH(bool, toFile);
    const QMap<QString, QByteArray> userFiles = {
        {QStringLiteral("a.txt"), "the user's a.txt"},
        {QStringLiteral("first.txt"), "the user's first.txt"},
        {QStringLiteral("c/keep.txt"), "the user's c/keep.txt"}};
    for (auto it = userFiles.constBegin(); it != userFiles.constEnd(); ++it)
        QVERIFY(writeFileBytes(QStringLiteral("X/") + it.key(), it.value()));
    QVERIFY(QFile::setPermissions(QStringLiteral("X/a.txt"), QFile::ReadOwner));
    const QString named = pythonArchive(QStringLiteral("ownbytes"),
                                        {QStringLiteral("a.txt"), QStringLiteral("c")});
    const QString corrupt = pythonArchive(QStringLiteral("corrupt"));
    QVERIFY(!named.isEmpty() && !corrupt.isEmpty());
    {
        ZrFileStorages storages;
        QVERIFY2(storages.addArchive(QStringLiteral("V"), named, QStringLiteral("X"), toMemory,
                                     toFile),
                 qPrintable(storages.lastErrorStr()));
        // Fails on its second entry, after writing the first.
        QVERIFY(!storages.addArchive(QStringLiteral("W"), corrupt, QStringLiteral("X"), toMemory,
                                     true));
        const QMap<QString, QByteArray> entries = {{QStringLiteral("a.txt"), "a.txt\n"},
                                                   {QStringLiteral("c"), "c\n"},
                                                   {QStringLiteral("first.txt"), "first entry\n"}};
        for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
            QString path = QStringLiteral("V/") + it.key();
            const QString copy = storages.file(path);
            QCOMPARE(fileBytes(copy), it.value());
            QCOMPARE(copy, copies() + QLatin1Char('/') + it.key());
            QCOMPARE(storages.content(path), it.value());
        }
    }
    QCOMPARE(filesUnder(QStringLiteral("X")), QStringList(userFiles.keys()));
    for (auto it = userFiles.constBegin(); it != userFiles.constEnd(); ++it)
        QCOMPARE(fileBytes(QStringLiteral("X/") + it.key()), it.value());
    QCOMPARE(QFileInfo(QStringLiteral("X/a.txt")).permissions() & QFile::WriteOwner,
             QFile::Permissions());
    QCOMPARE(storeFolders(QStringLiteral("X")), QStringList());
}

void tst_ArchiveStorage::linksInsideTheExtractionFolder_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("target");
    // Where the entry's copy lies in the store's own folder.
    QTest::addColumn<QString>("copy");
    QTest::newRow("folder link out") << "link/evil.txt" << "X/link" << "../out"
                                     << "link/evil.txt";
    QTest::newRow("link deeper out") << "sub/link/deeper/evil.txt" << "X/sub/link" << "../../out"
                                     << "sub/link/deeper/evil.txt";
    QTest::newRow("file link out") << "a.txt" << "X/a.txt" << "../out/sentinel.txt" << "a.txt";
    QTest::newRow("dangling file link") << "d.txt" << "X/d.txt" << "../out/new.txt" << "d.txt";
    QTest::newRow("folder link in") << "inner/ok.txt" << "X/inner" << "real" << "inner/ok.txt";
    // The system would resolve a/.. through the link.
    QTest::newRow("dot dot through a folder link") << "a/../b.txt" << "X/a" << "../out" << "b.txt";
}

// Links the user made in the extraction folder are neither followed nor
// replaced: the store writes into a folder of its own.
void tst_ArchiveStorage::linksInsideTheExtractionFolder()
{
    QFETCH(QString, entry);
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(QString, copy);
    QVERIFY(writeFileBytes(QStringLiteral("out/sentinel.txt"), "sentinel"));
    QVERIFY(QDir().mkpath(QStringLiteral("X/real")));
    QVERIFY(QDir().mkpath(QFileInfo(link).path()));
    QVERIFY(QFile::link(target, link));
    const QString linkTarget = QFile::symLinkTarget(link);
    const QString archive = pythonArchive(QStringLiteral("names"), {entry});
    QVERIFY(!archive.isEmpty());

    // Written when the archive is added, and on demand.
    for (const bool whenAdding : {true, false}) {
        ZrFileStorages storages;
        QVERIFY2(storages.addArchive(QStringLiteral("V"), archive, QStringLiteral("X"), false,
                                     whenAdding),
                 qPrintable(storages.lastErrorStr()));
        QString path = QStringLiteral("V/") + copy;
        const QString file = storages.file(path);
        QCOMPARE(file, copies() + QLatin1Char('/') + copy);
        QCOMPARE(fileBytes(copies() + QLatin1Char('/') + copy), QByteArrayLiteral("payload\n"));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFile::symLinkTarget(link), linkTarget);
        QCOMPARE(filesUnder(QStringLiteral("out")), QStringList{QStringLiteral("sentinel.txt")});
        QCOMPARE(fileBytes(QStringLiteral("out/sentinel.txt")), QByteArrayLiteral("sentinel"));
        QCOMPARE(filesUnder(QStringLiteral("X/real")), QStringList());
    }
}

// Two entries that a folder link in the extraction folder would put on one
// file keep their own bytes.
void tst_ArchiveStorage::folderLinkMixesNoEntries()
{
    QVERIFY(QDir().mkpath(QStringLiteral("X/inner")));
    QVERIFY(QFile::link(QStringLiteral("inner"), QStringLiteral("X/sub")));
    const QString archive = pythonArchive(
        QStringLiteral("ownbytes"), {QStringLiteral("sub/x.txt"), QStringLiteral("inner/x.txt")});
    QVERIFY(!archive.isEmpty());
    for (const ArchiveMode& mode : archiveModes) {
        ZrFileStorages storages;
        QVERIFY2(storages.addArchive(QStringLiteral("V"), archive, QStringLiteral("X"),
                                     mode.toMemory, mode.toFile),
                 mode.name);
        for (const QString& entry : {QStringLiteral("sub/x.txt"), QStringLiteral("inner/x.txt")}) {
            QString path = QStringLiteral("V/") + entry;
            const QByteArray own = entry.toUtf8() + '\n';
            QCOMPARE(fileBytes(storages.file(path)), own);
            QCOMPARE(storages.content(path), own);
        }
        QCOMPARE(filesUnder(QStringLiteral("X/inner")), QStringList());
    }
}

void tst_ArchiveStorage::linkInTheStoreFolderRefused_data()
{
    QTest::addColumn<bool>("storeMadeTheFolder");
    QTest::newRow("link where the store makes a folder") << false;
    QTest::newRow("link in place of a folder the store made") << true;
}

// Whoever puts a link into the store's own folder, no entry is written
// through it.
void tst_ArchiveStorage::linkInTheStoreFolderRefused()
{
    QFETCH(bool, storeMadeTheFolder);
    QVERIFY(writeFileBytes(QStringLiteral("out/sentinel.txt"), "sentinel"));
    const QString archive = pythonArchive(
        QStringLiteral("ownbytes"),
        {QStringLiteral("top.txt"), QStringLiteral("sub/a.txt"), QStringLiteral("sub/x.txt")});
    QVERIFY(!archive.isEmpty());
    ZrFileStorages storages;
    QVERIFY(storages.addArchive(QStringLiteral("V"), archive, QStringLiteral("X"), false, false));
    // The first copy makes the store's folder.
    QString top = QStringLiteral("V/top.txt");
    QCOMPARE(fileBytes(storages.file(top)), QByteArrayLiteral("top.txt\n"));
    const QString sub = copies() + QStringLiteral("/sub");
    if (storeMadeTheFolder) {
        QString first = QStringLiteral("V/sub/a.txt");
        QCOMPARE(fileBytes(storages.file(first)), QByteArrayLiteral("sub/a.txt\n"));
        QVERIFY(QDir().rename(sub, copies() + QStringLiteral("/moved")));
    }
    QVERIFY(QFile::link(m_cwd + QStringLiteral("/out"), sub));
    QString path = QStringLiteral("V/sub/x.txt");
    ZrFileStorageItem* item = storages.find(path, Qt::CaseSensitive);
    QVERIFY(item);
    RecordingLogger log;
    item->setLogger(&log);
    QCOMPARE(storages.file(path), QString());
    QVERIFY(!item->isUncompressed());
    const QString refused =
        storeMadeTheFolder
            ? QStringLiteral("Folder: '%1' was not made by the store!").arg(sub)
            : QStringLiteral("Couldn't create path: '%1'! Error: File exists").arg(sub);
    QCOMPARE(log.messages(QtCriticalMsg).value(0), refused);
    QCOMPARE(log.messages(QtCriticalMsg).value(1),
             QStringLiteral("Error on extract file: 'sub/x.txt'! ") + refused);
    QCOMPARE(item->lastErrorStr(), log.messages(QtCriticalMsg).value(1));
    QCOMPARE(filesUnder(QStringLiteral("out")), QStringList{QStringLiteral("sentinel.txt")});
}

void tst_ArchiveStorage::linkOrPipeAtEntryPathLeftAlone_data()
{
    QTest::addColumn<bool>("pipe");
    QTest::newRow("hard link to a file outside") << false;
    QTest::newRow("named pipe") << true;
}

void tst_ArchiveStorage::linkOrPipeAtEntryPathLeftAlone()
{
    QFETCH(bool, pipe);
    QVERIFY(writeFileBytes(QStringLiteral("out/sentinel.txt"), "sentinel"));
    QVERIFY(QDir().mkpath(QStringLiteral("X")));
    const QByteArray atEntry = QFile::encodeName(QStringLiteral("X/h.txt"));
    QCOMPARE(pipe ? ::mkfifo(atEntry.constData(), 0600) : ::link("out/sentinel.txt", atEntry), 0);
    const QString archive = pythonArchive(QStringLiteral("names"), {QStringLiteral("h.txt")});
    QVERIFY(!archive.isEmpty());

    // The child's store list is never destroyed, so its folder stays.
    QCOMPARE(exitCodeOfChild([&] {
                 auto* storages = new ZrFileStorages;
                 return storages->addArchive(QStringLiteral("V"), archive, QStringLiteral("X"),
                                             false, true)
                            ? 0
                            : 1;
             }),
             0);
    QCOMPARE(fileBytes(QStringLiteral("out/sentinel.txt")), QByteArrayLiteral("sentinel"));
    struct stat left;
    QCOMPARE(::lstat(atEntry.constData(), &left), 0);
    QVERIFY(pipe ? S_ISFIFO(left.st_mode) : S_ISREG(left.st_mode));
    QCOMPARE(left.st_nlink, nlink_t(pipe ? 1 : 2));
    QCOMPARE(fileBytes(copies() + QStringLiteral("/h.txt")), QByteArrayLiteral("payload\n"));
    // No file written on the way is left behind.
    const auto everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    QCOMPARE(QDir(copies()).entryList(everything, QDir::Name),
             QStringList({QStringLiteral("first.txt"), QStringLiteral("h.txt")}));
}

// A killed process leaves its store's folder, a half-written file included:
// the next store made beside it removes it, and leaves a living store's
// folder and a folder that only looks like one alone.
void tst_ArchiveStorage::killedStoresLeftoversRemoved()
{
    const QString archive = pythonArchive(QStringLiteral("names"), {QStringLiteral("h.txt")});
    QVERIFY(!archive.isEmpty());
    QCOMPARE(exitCodeOfChild([&] {
                 auto* storages = new ZrFileStorages;
                 storages->addArchive(QStringLiteral("V"), archive, QStringLiteral("X"), false,
                                      true);
                 ::raise(SIGKILL);
                 return 0;
             }),
             -1);
    const QStringList dead = storeFolders(QStringLiteral("X"));
    QCOMPARE(dead.size(), 1);
    const QString deadFiles = QStringLiteral("X/") + dead.first() + QStringLiteral("/files/");
    QCOMPARE(fileBytes(deadFiles + QStringLiteral("h.txt")), QByteArrayLiteral("payload\n"));
    QVERIFY(writeFileBytes(deadFiles + QStringLiteral("h.txt.Ab12Cd"), "half"));
    QVERIFY(writeFileBytes(QStringLiteral("X/.zrstore-user01/mine.txt"), "mine"));

    ZrFileStorages living;
    QVERIFY(living.addArchive(QStringLiteral("L"), archive, QStringLiteral("X"), false, true));
    // A new folder may take the dead one's name: the random names of a
    // forked child repeat its parent's.
    QVERIFY(!QFileInfo::exists(deadFiles + QStringLiteral("h.txt.Ab12Cd")));
    QCOMPARE(storeFolders(QStringLiteral("X")).size(), 2);
    ZrFileStorages next;
    QVERIFY(next.addArchive(QStringLiteral("N"), archive, QStringLiteral("X"), false, false));
    QString nextPath = QStringLiteral("N/h.txt");
    QCOMPARE(fileBytes(next.file(nextPath)), QByteArrayLiteral("payload\n"));
    QCOMPARE(storeFolders(QStringLiteral("X")).size(), 3);
    QString path = QStringLiteral("L/h.txt");
    QCOMPARE(fileBytes(living.file(path)), QByteArrayLiteral("payload\n"));
    QCOMPARE(fileBytes(QStringLiteral("X/.zrstore-user01/mine.txt")), QByteArrayLiteral("mine"));
}

void tst_ArchiveStorage::leftoverWithAStrangeLockLeftAlone_data()
{
    QTest::addColumn<QString>("atLock");
    QTest::newRow("hard link to a file outside") << "hard link";
    QTest::newRow("link to a file outside") << "link";
    QTest::newRow("no lock file") << "none";
}

// A marked folder whose lock file is not one a store made is neither locked
// nor removed: nothing is written through the lock file, and none is made.
void tst_ArchiveStorage::leftoverWithAStrangeLockLeftAlone()
{
    QFETCH(QString, atLock);
    QVERIFY(writeFileBytes(QStringLiteral("out/sentinel.txt"), "sentinel"));
    const QString folder = QStringLiteral("X/.zrstore-dead01");
    QVERIFY(writeFileBytes(folder + QStringLiteral("/.zrstore"), QByteArray()));
    QVERIFY(writeFileBytes(folder + QStringLiteral("/files/h.txt"), "payload\n"));
    const QByteArray lock = QFile::encodeName(folder + QStringLiteral("/.zrstore.lock"));
    const QByteArray outside = QFile::encodeName(m_cwd + QStringLiteral("/out/sentinel.txt"));
    if (atLock == "hard link")
        QCOMPARE(::link(outside.constData(), lock.constData()), 0);
    else if (atLock == "link")
        QCOMPARE(::symlink(outside.constData(), lock.constData()), 0);
    const QString archive = pythonArchive(QStringLiteral("names"), {QStringLiteral("h.txt")});
    QVERIFY(!archive.isEmpty());

    ZrFileStorages storages;
    QVERIFY(storages.addArchive(QStringLiteral("V"), archive, QStringLiteral("X"), false, true));
    QString path = QStringLiteral("V/h.txt");
    QCOMPARE(fileBytes(storages.file(path)), QByteArrayLiteral("payload\n"));
    QCOMPARE(fileBytes(QStringLiteral("out/sentinel.txt")), QByteArrayLiteral("sentinel"));
    QCOMPARE(fileBytes(folder + QStringLiteral("/files/h.txt")), QByteArrayLiteral("payload\n"));
    struct stat left;
    if (atLock == "none") {
        QCOMPARE(::lstat(lock.constData(), &left), -1);
    } else {
        QCOMPARE(::lstat(lock.constData(), &left), 0);
        QVERIFY(atLock == "link" ? S_ISLNK(left.st_mode) : left.st_nlink == 2);
    }
}

// A removal killed after the lock file went leaves the marker alone: the
// next store finishes it.
void tst_ArchiveStorage::removalCutShortAtTheMarkerFinished()
{
    const QString folder = QStringLiteral("X/.zrstore-dead01");
    QVERIFY(writeFileBytes(folder + QStringLiteral("/.zrstore"), QByteArray()));
    const QString archive = pythonArchive(QStringLiteral("names"), {QStringLiteral("h.txt")});
    QVERIFY(!archive.isEmpty());

    ZrFileStorages storages;
    QVERIFY(storages.addArchive(QStringLiteral("V"), archive, QStringLiteral("X"), false, true));
    QVERIFY(!QFileInfo::exists(folder));
    QCOMPARE(storeFolders(QStringLiteral("X")).size(), 1);
}

// An archive is extracted outside the store list's lock: lookups in other
// stores go on meanwhile.
void tst_ArchiveStorage::lookupsDoNotWaitForAnExtraction()
{
    makeTree();
    const QString many = pythonArchive(QStringLiteral("many"), {QStringLiteral("20000")});
    QVERIFY(!many.isEmpty());
    ZrFileStorages storages;
    QVERIFY(storages.addArchive(QStringLiteral("T"), QStringLiteral("tree.zip"),
                                QStringLiteral("Y"), false, false));
    std::atomic<bool> added{false};
    QThreadPool pool;
    pool.start([&] {
        storages.addArchive(QStringLiteral("M"), many, QStringLiteral("X"), false, true);
        added = true;
    });
    const auto extracting = [] {
        QDirIterator it(QStringLiteral("X"), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (it.next().contains(QLatin1String("/many/f")))
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(extracting() || added, 120000);
    // A lookup that waited for the extraction returns only once the last
    // entry is written; one beside it returns before, at least once.
    const QString lastCopy = copies() + QStringLiteral("/many/f019999");
    bool foundDuringExtraction = false;
    while (!added && !foundDuringExtraction) {
        QString path = QStringLiteral("T/b.txt");
        QVERIFY(storages.find(path, Qt::CaseSensitive));
        foundDuringExtraction = !QFileInfo::exists(lastCopy);
    }
    pool.waitForDone();
    QVERIFY(QFileInfo::exists(lastCopy));
    QVERIFY(foundDuringExtraction);
}

// A copy cut short by a full disk is not left half-written, neither when
// adding nor on demand.
void tst_ArchiveStorage::fullDiskLeavesNoPartialCopy()
{
    makeTree();
    const QString big = QStringLiteral("sub/deep/c.bin");
    {
        ZrFileStorages storages;
        const FileSizeLimit limit(1000);
        QVERIFY(!storages.addArchive(QStringLiteral("V"), QStringLiteral("tree.zip"),
                                     QStringLiteral("X"), false, true));
    }
    QCOMPARE(filesUnder(QStringLiteral("X")), QStringList());
    ZrFileStorages storages;
    QVERIFY(storages.addArchive(QStringLiteral("V"), QStringLiteral("tree.zip"),
                                QStringLiteral("X"), false, false));
    QString path = QStringLiteral("V/") + big;
    ZrFileStorageItem* item = storages.find(path, Qt::CaseSensitive);
    QVERIFY(item);
    {
        const FileSizeLimit limit(1000);
        QCOMPARE(storages.file(path), QString());
    }
    QVERIFY(!item->isUncompressed());
    QVERIFY2(item->lastErrorStr().endsWith(QStringLiteral("File too large")),
             qPrintable(item->lastErrorStr()));
    QVERIFY2(storages.lastErrorStr().endsWith(QStringLiteral("File too large")),
             qPrintable(storages.lastErrorStr()));
    QCOMPARE(filesUnder(copies()), QStringList());
    QCOMPARE(fileBytes(storages.file(path)), m_tree.value(big));
}

constexpr int victimFileCount = 20;

bool fillVictim()
{
    for (int i = 0; i < victimFileCount; ++i) {
        if (!writeFileBytes(QStringLiteral("victim/v%1.txt").arg(i), "the victim's"))
            return false;
    }
    return true;
}

// A folder as a killed store leaves it: marked, its lock file free, with a
// copy.
QString makeLeftover()
{
    const QString folder = QStringLiteral("X/.zrstore-dead01");
    if (!writeFileBytes(folder + QStringLiteral("/.zrstore.lock"), QByteArray())
        || !writeFileBytes(folder + QStringLiteral("/.zrstore"), QByteArray())
        || !writeFileBytes(folder + QStringLiteral("/files/sub/h.txt"), "payload\n"))
        return QString();
    return folder + QStringLiteral("/files");
}

void tst_ArchiveStorage::removalFollowsNoSwappedLink_data()
{
    QTest::addColumn<bool>("living");
    QTest::newRow("leftover of a killed store") << false;
    QTest::newRow("living store destroyed") << true;
}

// Another process swaps a folder inside a store's folder for a link to a
// folder of files while the store removes it: the link is removed, the files
// it leads to stay. The race is lost only now and then, hence the tries.
void tst_ArchiveStorage::removalFollowsNoSwappedLink()
{
    QFETCH(bool, living);
    const QString archive = pythonArchive(QStringLiteral("names"), {QStringLiteral("sub/h.txt")});
    QVERIFY(!archive.isEmpty());
    QVERIFY(fillVictim());
    const QString victim = m_cwd + QStringLiteral("/victim");
    // The old removal followed the link in about one try of four.
    constexpr int minTries = 40;
    const QDeadlineTimer deadline(1500);
    int tries = 0;
    int followed = 0;
    int leftBehind = 0;
    for (; tries < minTries || (tries < 1000 && !deadline.hasExpired()); ++tries) {
        auto store = std::make_unique<ZrFileStorages>();
        QString files;
        if (living) {
            QVERIFY(store->addArchive(QStringLiteral("V"), archive, QStringLiteral("X"), false,
                                      true));
            files = copies();
        } else {
            files = makeLeftover();
        }
        QVERIFY(QFileInfo(files + QStringLiteral("/sub")).isDir());
        QVERIFY(QFile::link(victim, files + QStringLiteral("/link")));
        {
            const NameSwapper swapper(files + QStringLiteral("/sub"),
                                      files + QStringLiteral("/link"));
            if (living)
                store.reset();
            else
                QVERIFY(store->addArchive(QStringLiteral("V"), archive, QStringLiteral("X"),
                                          false, true));
        }
        store.reset();
        if (filesUnder(QStringLiteral("victim")).size() != victimFileCount) {
            ++followed;
            QVERIFY(fillVictim());
        }
        if (!storeFolders(QStringLiteral("X")).isEmpty()) {
            ++leftBehind;
            QVERIFY(QDir(QStringLiteral("X")).removeRecursively());
        }
    }
    QVERIFY2(followed == 0, qPrintable(QStringLiteral("The link was followed in %1 of %2 tries")
                                           .arg(followed)
                                           .arg(tries)));
    QCOMPARE(leftBehind, 0);
}

void tst_ArchiveStorage::copiesFollowNoSwappedFolder_data()
{
    QTest::addColumn<QString>("swapped");
    QTest::newRow("store folder") << "store";
    QTest::newRow("files") << "files";
    QTest::newRow("files/d1") << "d1";
}

// Another process swaps the store's folder, its files folder or a folder
// inside for a link to a folder holding files of the copies' names while
// copies are written: no file there is written or made. The race is lost
// only now and then, hence the tries.
void tst_ArchiveStorage::copiesFollowNoSwappedFolder()
{
    QFETCH(QString, swapped);
    QStringList entries;
    for (int i = 0; i < 10; ++i)
        entries << QStringLiteral("top%1.txt").arg(i);
    for (int i = 0; i < 30; ++i)
        entries << QStringLiteral("d1/f%1.txt").arg(i);
    const QString archive = pythonArchive(QStringLiteral("names"), entries);
    QVERIFY(!archive.isEmpty());
    // Whichever level the link stands for, the names below it are there.
    QStringList victimNames;
    for (const QString& entry : std::as_const(entries) + QStringList{QStringLiteral("first.txt")})
        victimNames << entry << QStringLiteral("files/") + entry << entry.section('/', -1);
    for (const QString& name : std::as_const(victimNames))
        QVERIFY(writeFileBytes(QStringLiteral("victim/") + name, "the victim's"));
    const QStringList victimFiles = filesUnder(QStringLiteral("victim"));
    const auto victimChanged = [&] {
        if (filesUnder(QStringLiteral("victim")) != victimFiles)
            return true;
        for (const QString& name : victimFiles) {
            if (fileBytes(QStringLiteral("victim/") + name) != "the victim's")
                return true;
        }
        return false;
    };

    // Copies by path went through the link in three tries of four.
    constexpr int minTries = 10;
    const QDeadlineTimer deadline(400);
    int tries = 0;
    int followed = 0;
    for (; tries < minTries || (tries < 200 && !deadline.hasExpired()); ++tries) {
        auto store = std::make_unique<ZrFileStorages>();
        QVERIFY(store->addArchive(QStringLiteral("V"), archive, QStringLiteral("X"), false, false));
        // The first copy inside d1 makes every folder on the way.
        QString first = QStringLiteral("V/d1/f0.txt");
        QVERIFY(!store->file(first).isEmpty());
        const QString files = copies();
        const QString folder = swapped == "store" ? files.section('/', 0, -2)
                               : swapped == "files" ? files
                                                    : files + QStringLiteral("/d1");
        const QString link = folder.section('/', 0, -2) + QStringLiteral("/swap-link");
        QVERIFY(QFile::link(m_cwd + QStringLiteral("/victim"), link));
        {
            const NameSwapper swapper(folder, link);
            for (const QString& entry : std::as_const(entries)) {
                QString path = QStringLiteral("V/") + entry;
                store->file(path);
            }
        }
        if (QFileInfo(folder).isSymLink())
            QCOMPARE(::renameat2(AT_FDCWD, QFile::encodeName(folder).constData(), AT_FDCWD,
                                 QFile::encodeName(link).constData(), RENAME_EXCHANGE),
                     0);
        QVERIFY(QFile::remove(link));
        store.reset();
        if (victimChanged()) {
            ++followed;
            QVERIFY(QDir(QStringLiteral("victim")).removeRecursively());
            for (const QString& name : std::as_const(victimNames))
                QVERIFY(writeFileBytes(QStringLiteral("victim/") + name, "the victim's"));
        }
        QCOMPARE(storeFolders(QStringLiteral("X")), QStringList());
    }
    QVERIFY2(followed == 0, qPrintable(QStringLiteral("Copies went through the link in %1 of %2 "
                                                      "tries")
                                           .arg(followed)
                                           .arg(tries)));
}

// An archive of a folder an entry, copied entry by entry while the process
// may open only a few descriptors more: the store holds a fixed few, whatever
// the archive holds.
void tst_ArchiveStorage::manyFoldersUnderFewDescriptors()
{
    constexpr int folders = 3000;
    const QString archive = pythonArchive(QStringLiteral("folders"), {QString::number(folders)});
    QVERIFY(!archive.isEmpty());
    ZrFileStorages storages;
    QVERIFY(storages.addArchive(QStringLiteral("F"), archive, QStringLiteral("X"), false, false));
    const auto entry = [](int i) {
        return QStringLiteral("d%1/f.txt").arg(i, 5, 10, QLatin1Char('0'));
    };
    QStringList failed;
    {
        const DescriptorLimit limit(16);
        QVERIFY(limit.isSet());
        for (int i = 0; i < folders; ++i) {
            QString path = QStringLiteral("F/") + entry(i);
            ZrFileStorageItem* item = storages.find(path, Qt::CaseSensitive);
            QVERIFY(item);
            item->file();
            if (!item->isUncompressed())
                failed << item->lastErrorStr();
        }
    }
    QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("%1 failed, first: %2")
                                              .arg(failed.size())
                                              .arg(failed.value(0))));
    const QString copyFolder = copies();
    for (int i = 0; i < folders; ++i)
        QCOMPARE(fileBytes(copyFolder + QLatin1Char('/') + entry(i)), entry(i).left(6).toLatin1() + '\n');
}

// An entry 100 folders deep is copied, and its store's folder removed whole,
// while the process may open only a few descriptors more.
void tst_ArchiveStorage::deepFoldersUnderFewDescriptors()
{
    QString entry;
    for (int i = 0; i < 100; ++i)
        entry += QStringLiteral("d/");
    entry += QStringLiteral("f.txt");
    const QString archive = pythonArchive(QStringLiteral("ownbytes"), {entry});
    QVERIFY(!archive.isEmpty());
    auto storages = std::make_unique<ZrFileStorages>();
    QVERIFY(storages->addArchive(QStringLiteral("F"), archive, QStringLiteral("X"), false, false));
    QString path = QStringLiteral("F/") + entry;
    ZrFileStorageItem* item = storages->find(path, Qt::CaseSensitive);
    QVERIFY(item);
    {
        const DescriptorLimit limit(16);
        QVERIFY(limit.isSet());
        const QString copy = item->file();
        QVERIFY2(item->isUncompressed(), qPrintable(item->lastErrorStr()));
        QCOMPARE(fileBytes(copy), entry.toUtf8() + '\n');
        storages.reset();
    }
    QCOMPARE(storeFolders(QStringLiteral("X")), QStringList());
}

void tst_ArchiveStorage::descriptorShortageIsRetried_data()
{
    QTest::addColumn<int>("free");
    for (int free = 0; free <= 4; ++free)
        QTest::addRow("%d free", free) << free;
}

// A copy that finds too few descriptors free fails with the system's reason
// and damages nothing: once they are free again the same copy is made, also
// into a folder made while none was free to open it.
void tst_ArchiveStorage::descriptorShortageIsRetried()
{
    QFETCH(int, free);
    const QString archive = pythonArchive(QStringLiteral("folders"), {QStringLiteral("1")});
    QVERIFY(!archive.isEmpty());
    ZrFileStorages storages;
    QVERIFY(storages.addArchive(QStringLiteral("F"), archive, QStringLiteral("X"), false, false));
    QString first = QStringLiteral("F/first.txt");
    QVERIFY(QFileInfo::exists(storages.file(first)));
    QString path = QStringLiteral("F/d00000/f.txt");
    ZrFileStorageItem* item = storages.find(path, Qt::CaseSensitive);
    QVERIFY(item);
    {
        DescriptorLimit limit(16);
        QVERIFY(limit.isSet());
        limit.takeAllBut(free);
        item->file();
    }
    const QString error = item->lastErrorStr();
    QVERIFY2(error.isEmpty() || error.endsWith(QStringLiteral("Too many open files")),
             qPrintable(error));
    const QString copy = item->file();
    QVERIFY2(item->isUncompressed(), qPrintable(item->lastErrorStr()));
    QCOMPARE(fileBytes(copy), QByteArray("d00000\n"));
    QCOMPARE(filesUnder(copies()),
             (QStringList{QStringLiteral("d00000/f.txt"), QStringLiteral("first.txt")}));
}

// The undefined-behaviour sanitizer checks the first call of each class
// through a pipe, which it cannot make while no descriptor is free: tree.zip
// is added with copies and the store ended once before, the logger given
// taking the store's message and the process's logger an item's.
bool meetTheClassesAtWork(ZrLoggerIface* logger)
{
    ZrLoggerIface* itemLogger = Zr::ZrLogger::globalInstance();
    itemLogger->writeLog(QStringLiteral("Classes met"), QtDebugMsg, QString(), 0, QString());
    ZrFileStorages storages;
    storages.setLogger(logger);
    return storages.addArchive(QStringLiteral("W"), QStringLiteral("tree.zip"),
                               QStringLiteral("warm"), false, true);
}

// A store that ends while no descriptor is free removes its folder with the
// descriptors it held, however deep its copies lie.
void tst_ArchiveStorage::storeEndsWithNoDescriptorFree()
{
    makeTree();
    QVERIFY(meetTheClassesAtWork(nullptr));
    auto storages = std::make_unique<ZrFileStorages>();
    QVERIFY(storages->addArchive(QStringLiteral("V"), QStringLiteral("tree.zip"),
                                 QStringLiteral("X"), false, true));
    QCOMPARE(filesUnder(copies()), QStringList(m_tree.keys()));
    {
        DescriptorLimit limit(16);
        QVERIFY(limit.isSet());
        limit.takeAllBut(0);
        storages.reset();
    }
    QCOMPARE(storeFolders(QStringLiteral("X")), QStringList());
}

// A removal that can open nothing at all leaves the folder marked, its lock
// held by no one: the next store made beside it knows it and removes it.
void tst_ArchiveStorage::removalCutShortIsSweptLater()
{
    makeTree();
    QVERIFY(meetTheClassesAtWork(nullptr));
    auto storages = std::make_unique<ZrFileStorages>();
    QVERIFY(storages->addArchive(QStringLiteral("V"), QStringLiteral("tree.zip"),
                                 QStringLiteral("X"), false, true));
    const QString left = QStringLiteral("X/") + storeFolders(QStringLiteral("X")).value(0);
    {
        DescriptorLimit limit(0);
        QVERIFY(limit.isSet());
        storages.reset();
    }
    QVERIFY(QFileInfo(left + QStringLiteral("/.zrstore")).isFile());
    QVERIFY(QFileInfo(left + QStringLiteral("/.zrstore.lock")).isFile());
    QCOMPARE(filesUnder(left + QStringLiteral("/files")), QStringList(m_tree.keys()));

    ZrFileStorages next;
    QVERIFY(next.addArchive(QStringLiteral("N"), QStringLiteral("tree.zip"), QStringLiteral("X"),
                            false, true));
    QVERIFY(!QFileInfo::exists(left + QStringLiteral("/files")));
    QCOMPARE(storeFolders(QStringLiteral("X")).size(), 1);
    QCOMPARE(filesUnder(QStringLiteral("X")).filter(QStringLiteral("/files/")).size(),
             m_tree.size());
}

void tst_ArchiveStorage::storeFoldersGoOnFuse_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("store ended") << false;
    QTest::newRow("killed store's folder swept") << true;
}

// FUSE without hard_remove keeps a file removed while open under another
// name until it is closed: a store's end leaves no folder all the same, nor
// does the sweep of a killed store's folder.
void tst_ArchiveStorage::storeFoldersGoOnFuse()
{
    QFETCH(bool, killed);
    if (::geteuid() != 0)
        QSKIP("Mounting through FUSE needs root.");
    const FatMount fat(m_cwd);
    if (!fat.isMounted())
        QSKIP("No FAT image can be mounted through FUSE here.");
    const QString archive = pythonArchive(QStringLiteral("names"), {QStringLiteral("h.txt")});
    QVERIFY(!archive.isEmpty());
    const QString folder = fat.path() + QStringLiteral("/X");
    if (killed) {
        QCOMPARE(exitCodeOfChild([&] {
                     auto* storages = new ZrFileStorages;
                     storages->addArchive(QStringLiteral("K"), archive, folder, false, true);
                     ::raise(SIGKILL);
                     return 0;
                 }),
                 -1);
        QCOMPARE(storeFolders(folder).size(), 1);
    }
    {
        ZrFileStorages storages;
        QVERIFY2(storages.addArchive(QStringLiteral("V"), archive, folder, false, true),
                 qPrintable(storages.lastErrorStr()));
        QString path = QStringLiteral("V/h.txt");
        QCOMPARE(fileBytes(storages.file(path)), QByteArrayLiteral("payload\n"));
        QCOMPARE(storeFolders(folder).size(), 1);
    }
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
}

void tst_ArchiveStorage::addWithCopiesUnderDescriptorShortage_data()
{
    QTest::addColumn<int>("free");
    // Up to seven free, each step of the add in turn is the first to find
    // none; the last rows find enough.
    for (int free = 0; free <= 8; ++free)
        QTest::addRow("%d free", free) << free;
}

// Whichever step of an add with copies finds no descriptor free, the add
// fails with the system's reason, and neither a folder nor a copy of it is
// left; the user's file beside it stays. Once descriptors are free again
// the same add succeeds.
void tst_ArchiveStorage::addWithCopiesUnderDescriptorShortage()
{
    QFETCH(int, free);
    makeTree();
    QVERIFY(writeFileBytes(QStringLiteral("X/mine.txt"), "mine"));
    RecordingLogger log;
    QVERIFY(meetTheClassesAtWork(&log));
    QString error;
    {
        DescriptorLimit limit(16);
        QVERIFY(limit.isSet());
        ZrFileStorages storages;
        storages.setLogger(&log);
        limit.takeAllBut(free);
        if (!storages.addArchive(QStringLiteral("V"), QStringLiteral("tree.zip"),
                                 QStringLiteral("X"), false, true))
            error = storages.lastErrorStr();
    }
    if (!error.isEmpty())
        QVERIFY2(error.startsWith(QStringLiteral("Couldn't extract archive: 'tree.zip'! "))
                     && error.endsWith(QStringLiteral("Too many open files")),
                 qPrintable(error));
    QCOMPARE(storeFolders(QStringLiteral("X")), QStringList());
    QCOMPARE(filesUnder(QStringLiteral("X")), QStringList{QStringLiteral("mine.txt")});
    QCOMPARE(fileBytes(QStringLiteral("X/mine.txt")), QByteArrayLiteral("mine"));

    ZrFileStorages storages;
    QVERIFY2(storages.addArchive(QStringLiteral("V"), QStringLiteral("tree.zip"),
                                 QStringLiteral("X"), false, true),
             qPrintable(storages.lastErrorStr()));
    for (auto it = m_tree.constBegin(); it != m_tree.constEnd(); ++it)
        QCOMPARE(fileBytes(copies() + QLatin1Char('/') + it.key()), it.value());
}

void tst_ArchiveStorage::extractionFolderBehindALink_data()
{
    QTest::addColumn<QString>("planter");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("extractFolder");
    // The refusal, empty when the link is followed.
    QTest::addColumn<QString>("refusal");
    const QString nobody = QStringLiteral("nobody");
    const QString me = QStringLiteral("me");
    QTest::newRow("another user's link as the folder")
        << nobody << "shared/extract" << "shared/extract"
        << "The link 'extract' belongs to another user: not followed.";
    QTest::newRow("another user's link on the way")
        << nobody << "shared/way" << "shared/way/extract"
        << "The link 'way' belongs to another user: not followed.";
    QTest::newRow("the folder owner's link") << nobody << "nobodys/extract" << "nobodys/extract"
                                             << "";
    QTest::newRow("the caller's own link") << me << "shared/extract" << "shared/extract" << "";
}

// In a folder that another user may write, their link to a folder of ours
// leads no store's copies there, whether they are written as the archive is
// added or on demand; a link that the rule lets through is followed.
void tst_ArchiveStorage::extractionFolderBehindALink()
{
    QFETCH(QString, planter);
    QFETCH(QString, link);
    QFETCH(QString, extractFolder);
    QFETCH(QString, refusal);
    if (::geteuid() != 0)
        QSKIP("Needs root to act as another user.");
    QVERIFY(QFile::setPermissions(m_cwd, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                             | QFile::ExeOther));
    QVERIFY(QDir().mkpath(QStringLiteral("shared")));
    QCOMPARE(::chmod("shared", 0777), 0);
    QVERIFY(QDir().mkpath(QStringLiteral("nobodys")));
    QCOMPARE(::chown("nobodys", 65534, 65534), 0);
    QVERIFY(QDir().mkpath(QStringLiteral("mine")));
    QCOMPARE(::chmod("mine", 0700), 0);
    const QString target = m_cwd + QStringLiteral("/mine");
    QVERIFY(planter == "me" ? QFile::link(target, link)
                            : linkAsNobody(target, m_cwd + QLatin1Char('/') + link));
    makeTree();
    const QString copied = QStringLiteral("b.txt");

    for (const bool whenAdding : {true, false}) {
        ZrFileStorages storages;
        const bool added = storages.addArchive(QStringLiteral("V"), QStringLiteral("tree.zip"),
                                               extractFolder, false, whenAdding);
        QString path = QStringLiteral("V/") + copied;
        const QString copy = added ? storages.file(path) : QString();
        if (refusal.isEmpty()) {
            QVERIFY2(added, qPrintable(storages.lastErrorStr()));
            QCOMPARE(fileBytes(copy), m_tree.value(copied));
            const QStringList stores = storeFolders(QStringLiteral("mine"));
            QCOMPARE(stores.size(), 1);
            QCOMPARE(copy, m_cwd + QLatin1Char('/') + extractFolder + QLatin1Char('/')
                               + stores.first() + QStringLiteral("/files/") + copied);
            QCOMPARE(filesUnder(QStringLiteral("mine/") + stores.first() + QStringLiteral("/files")),
                     whenAdding ? QStringList(m_tree.keys()) : QStringList{copied});
        } else {
            QCOMPARE(added, !whenAdding);
            QCOMPARE(copy, QString());
            QVERIFY2(storages.lastErrorStr().endsWith(refusal),
                     qPrintable(storages.lastErrorStr()));
            QCOMPARE(filesUnder(QStringLiteral("mine")), QStringList());
        }
    }
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    QVERIFY(QFileInfo(link).isSymLink());
}

// The archive lost an entry since it was added: the read of it fails, and
// the store list says which entry is missing.
void tst_ArchiveStorage::missingEntryIsNamed()
{
    const QString named = pythonArchive(QStringLiteral("names"), {QStringLiteral("gone.txt")});
    const QString other = pythonArchive(QStringLiteral("ownbytes"), {QStringLiteral("new.txt")});
    QVERIFY(!named.isEmpty() && !other.isEmpty());
    const QString archive = m_cwd + QStringLiteral("/store.zip");
    QVERIFY(QFile::rename(named, archive));
    ZrFileStorages storages;
    QVERIFY(storages.addArchive(QStringLiteral("V"), archive, QStringLiteral("X"), false, false));
    QVERIFY(writeFileBytes(archive, fileBytes(other)));

    QString path = QStringLiteral("V/gone.txt");
    QVERIFY(storages.content(path).isEmpty());
    const QString missing =
        QStringLiteral("Error on extract file: 'gone.txt'! Couldn't set current file: "
                       "'gone.txt' in the archive! The archive holds no entry of that name.");
    QCOMPARE(storages.lastErrorStr(),
             QStringLiteral("Couldn't get content of file: '%1/V/gone.txt'! %2").arg(m_cwd, missing));
    ZrFileStorageItem* item = storages.find(path, Qt::CaseSensitive);
    QVERIFY(item);
    QCOMPARE(item->lastErrorStr(), missing);
    QVERIFY(!item->isInMemory());
    QCOMPARE(storages.file(path), QString());
    QVERIFY2(storages.lastErrorStr().endsWith(
                 QStringLiteral("'gone.txt' in the archive! The archive holds no entry of that name.")),
             qPrintable(storages.lastErrorStr()));
    QString first = QStringLiteral("V/first.txt");
    QCOMPARE(storages.content(first), QByteArrayLiteral("first entry\n"));
}

void tst_ArchiveStorage::readOnlyExtractionFolder_data()
{
    QTest::addColumn<bool>("toMemory");
    QTest::newRow("on demand") << false;
    QTest::newRow("toMemory") << true;
}

// A store that writes nothing to disk needs no folder of its own; a copy
// that cannot be written has no path, and the store says why.
void tst_ArchiveStorage::readOnlyExtractionFolder()
{
    QFETCH(bool, toMemory);
    makeTree();
    QVERIFY(QDir().mkpath(QStringLiteral("X")));
    const auto readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(QStringLiteral("X"), readOnly));
    QVERIFY(QFile::setPermissions(m_cwd, readOnly | QFile::WriteOwner));
    const UnprivilegedFileAccess nobody;
    ZrFileStorages storages;
    QVERIFY2(storages.addArchive(QStringLiteral("V"), QStringLiteral("tree.zip"),
                                 QStringLiteral("X"), toMemory, false),
             qPrintable(storages.lastErrorStr()));
    for (auto it = m_tree.constBegin(); it != m_tree.constEnd(); ++it) {
        QString path = QStringLiteral("V/") + it.key();
        QCOMPARE(storages.content(path), it.value());
        ZrFileStorageItem* item = storages.find(path, Qt::CaseSensitive);
        QVERIFY(item);
        QCOMPARE(storages.file(path), QString());
        QVERIFY(!item->isUncompressed());
        QVERIFY2(item->lastErrorStr().endsWith(QStringLiteral("Permission denied")),
                 qPrintable(item->lastErrorStr()));
        QVERIFY2(storages.lastErrorStr().endsWith(QStringLiteral("Permission denied")),
                 qPrintable(storages.lastErrorStr()));
    }
    QCOMPARE(filesUnder(QStringLiteral("X")), QStringList());
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

void tst_ArchiveStorage::memoryNearTheArchiveSize_data()
{
    QTest::addColumn<bool>("toFile");
    QTest::newRow("on demand") << false;
    QTest::newRow("toFile") << true;
}

// Many tiny entries: what the store keeps of each must not outgrow what the
// archive itself holds of it.
void tst_ArchiveStorage::memoryNearTheArchiveSize()
{
#if defined(ZR_ADDRESS_SANITIZER) || defined(ZR_THREAD_SANITIZER)
    QSKIP("The sanitizer's allocator and shadow memory set their own memory use");
#endif
    QFETCH(bool, toFile);
    const QString many = pythonArchive(QStringLiteral("many"), {QStringLiteral("40000")});
    QVERIFY(!many.isEmpty());
    const qint64 archiveSize = QFileInfo(many).size();
    ZrFileStorages storages;
    // What earlier tests freed would otherwise be reused unseen.
    ::malloc_trim(0);
    const qint64 before = residentBytes();
    QVERIFY(before > 0);
    QVERIFY(storages.addArchive(QStringLiteral("M"), many, QStringLiteral("X"), false, toFile));
    const qint64 grown = residentBytes() - before;
    QVERIFY2(grown < 3 * archiveSize + (qint64(4) << 20),
             qPrintable(QStringLiteral("%1 bytes for an archive of %2").arg(grown).arg(archiveSize)));
    QString last = QStringLiteral("M/many/f039999");
    QCOMPARE(storages.content(last), QByteArrayLiteral("x"));
}

void tst_ArchiveStorage::dotDotInsideNameInEveryMode_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("cleaned");
    QTest::newRow("a/../b.txt") << "a/../b.txt" << "b.txt";
    QTest::newRow("a/./b/../c.txt") << "a/./b/../c.txt" << "a/c.txt";
}

// Keyed and written under the cleaned name alike, whenever it is extracted.
void tst_ArchiveStorage::dotDotInsideNameInEveryMode()
{
    QFETCH(QString, entry);
    QFETCH(QString, cleaned);
    const QString archive = pythonArchive(QStringLiteral("names"), {entry});
    QVERIFY(!archive.isEmpty());
    for (const ArchiveMode& mode : archiveModes) {
        ZrFileStorages storages;
        QVERIFY2(storages.addArchive(QStringLiteral("V"), archive, QStringLiteral("X"),
                                     mode.toMemory, mode.toFile),
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(mode.name),
                                                         storages.lastErrorStr())));
        QString path = QStringLiteral("V/") + cleaned;
        ZrFileStorageItem* item = storages.find(path, Qt::CaseSensitive);
        QVERIFY2(item, mode.name);
        QCOMPARE(storages.content(path), QByteArrayLiteral("payload\n"));
        const QString file = storages.file(path);
        const QString copy = copies() + QLatin1Char('/') + cleaned;
        QCOMPARE(file, copy);
        QCOMPARE(item->physicalFilePath(), copy);
        QCOMPARE(fileBytes(copy), QByteArrayLiteral("payload\n"));
        QCOMPARE(QFileInfo::exists(copies() + QStringLiteral("/a")),
                 cleaned.startsWith(QLatin1String("a/")));
    }
}

void tst_ArchiveStorage::contentFromPoolThreads()
{
    QMap<QString, QByteArray> entries;
    for (int i = 0; i < 24; ++i)
        entries.insert(QStringLiteral("e%1/f%2.bin").arg(i % 4).arg(i), noiseBytes(3000 + 700 * i, 100 + i));
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
        QVERIFY(writeFileBytes(QStringLiteral("src/") + it.key(), it.value()));
    bool ok = false;
    runProgram(QStringLiteral("zip"), {QStringLiteral("-r"), QStringLiteral("-q"),
                                       m_cwd + QStringLiteral("/many.zip"), QStringLiteral(".")},
               m_cwd + QStringLiteral("/src"), &ok);
    QVERIFY(ok);

    ZrFileStorages storages;
    QVERIFY(storages.addArchive(QStringLiteral("V"), QStringLiteral("many.zip"),
                                QStringLiteral("X"), false, false));
    QMap<QString, QByteArray> creatorBytes;
    for (const QString& name : entries.keys()) {
        QString path = QStringLiteral("V/") + name;
        creatorBytes.insert(name, storages.content(path));
        QCOMPARE(creatorBytes.value(name), entries.value(name));
        storages.freeContent(path);
    }
    QThreadPool pool;
    pool.setMaxThreadCount(8);
    QAtomicInt mismatches;
    for (int task = 0; task < 16; ++task) {
        pool.start([&, task] {
            const QStringList names = creatorBytes.keys();
            for (int i = 0; i < names.size(); ++i) {
                const QString& name = names.at((i + task) % names.size());
                QString path = QStringLiteral("V/") + name;
                if (storages.content(path) != creatorBytes.value(name))
                    mismatches.fetchAndAddRelaxed(1);
                storages.freeContent(path);
            }
        });
    }
    pool.waitForDone();
    QCOMPARE(mismatches.loadRelaxed(), 0);
}

void tst_ArchiveStorage::readAndFreeOneItemFromManyThreads()
{
    makeTree();
    ZrFileStorages storages;
    QVERIFY(storages.addArchive(QStringLiteral("V"), QStringLiteral("tree.zip"),
                                QStringLiteral("X"), false, false));
    const QByteArray expected = m_tree.value(QStringLiteral("sub/deep/c.bin"));
    QThreadPool pool;
    pool.setMaxThreadCount(8);
    QAtomicInt mismatches;
    for (int task = 0; task < 8; ++task) {
        pool.start([&, task] {
            // Two spellings of one file reach one item.
            QString path = task % 2 ? QStringLiteral("V/sub/deep/c.bin")
                                    : QStringLiteral("./V/sub/../sub/deep/c.bin");
            for (int i = 0; i < 25; ++i) {
                QString read = QStringLiteral("V/sub/deep/c.bin");
                const QByteArray bytes = storages.content(read);
                storages.freeContent(path);
                if (bytes != expected)
                    mismatches.fetchAndAddRelaxed(1);
            }
        });
    }
    pool.waitForDone();
    QCOMPARE(mismatches.loadRelaxed(), 0);
    QString path = QStringLiteral("V/sub/deep/c.bin");
    ZrFileStorageItem* item = storages.find(path, Qt::CaseSensitive);
    QVERIFY(item);
    item->freeContent();
    QCOMPARE(item->size(), 0);
}

void tst_ArchiveStorage::everyEntryOfARealPak()
{
    const QString pak = packageFile(QStringLiteral("openarena-081-maps"),
                                    QStringLiteral("pak1-maps.pk3"));
    QVERIFY2(!pak.isEmpty(), "Debian's openarena-081-maps is not installed");
    bool ok = false;
    const QStringList names =
        QString::fromUtf8(runProgram(QStringLiteral("unzip"), {QStringLiteral("-Z1"), pak}, m_cwd, &ok))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(ok);
    QCOMPARE(names.size(), 100);
    // unzip -p writes every entry in the listing's order, one after another.
    const QByteArray all = runProgram(QStringLiteral("unzip"), {QStringLiteral("-p"), pak}, m_cwd, &ok);
    QVERIFY(ok);
    ZrFileStorages storages;
    QVERIFY(storages.addArchive(QStringLiteral("baseoa"), pak, QStringLiteral("X"), false, false));
    qsizetype offset = 0;
    for (const QString& name : names) {
        QString path = QStringLiteral("baseoa/") + name;
        const QByteArray bytes = storages.content(path);
        QVERIFY2(!bytes.isEmpty(), qPrintable(name));
        QVERIFY2(QByteArrayView(all).sliced(offset, qMin(bytes.size(), all.size() - offset)) == bytes,
                 qPrintable(name));
        offset += bytes.size();
        storages.freeContent(path);
    }
    QCOMPARE(offset, all.size());
}

#include "tst_archivestorage.moc"

} // namespace

QTEST_GUILESS_MAIN(tst_ArchiveStorage)
