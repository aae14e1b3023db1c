#include "filebytes.h"
#include "recordinglogger.h"
#include "testutil.h"
#include "zrfilestorageitem.h"
#include "zrlogger.h"
#include "zrfilestorages.h"

#include <QAtomicInt>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QThreadPool>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    void onlyOwnCopiesAreRemoved();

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
    void controlCharactersRefused_data();
    void controlCharactersRefused();
    void linkOrPipeAtEntryPathReplaced_data();
    void linkOrPipeAtEntryPathReplaced();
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
        QCOMPARE(item->physicalFilePath(), m_cwd + QStringLiteral("/X/") + it.key());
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
    QVERIFY(!QFileInfo::exists(QStringLiteral("X")));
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
    QCOMPARE(filesUnder(QStringLiteral("X")), toFile ? QStringList(m_tree.keys()) : QStringList());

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
        QCOMPARE(item->file(), m_cwd + QStringLiteral("/X/") + it.key());
        QVERIFY(item->isUncompressed());
        item->freeContent();
        QCOMPARE(item->size(), 0);
    }
    QCOMPARE(filesUnder(QStringLiteral("X")), QStringList(m_tree.keys()));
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
    QCOMPARE(copy, m_cwd + QStringLiteral("/X/b.txt"));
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

void tst_ArchiveStorage::onlyOwnCopiesAreRemoved()
{
    makeTree();
    QVERIFY(writeFileBytes(QStringLiteral("X/b.txt"), "the user's own file"));
    {
        ZrFileStorages storages;
        QVERIFY(storages.addArchive(QStringLiteral("V"), QStringLiteral("tree.zip"),
                                    QStringLiteral("X"), false, false));
        QString a = QStringLiteral("V/textures/a.png");
        QString b = QStringLiteral("V/b.txt");
        QVERIFY(QFileInfo::exists(storages.file(a)));
        // A file already at the entry's place is served as it is.
        QCOMPARE(storages.file(b), m_cwd + QStringLiteral("/X/b.txt"));
    }
    QVERIFY(!QFileInfo::exists(QStringLiteral("X/textures/a.png")));
    QCOMPARE(fileBytes(QStringLiteral("X/b.txt")), QByteArrayLiteral("the user's own file"));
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
    const QString browse = QStringLiteral("Couldn't browse archive file: '%1'!").arg(archive);
    QCOMPARE(log.messages(QtCriticalMsg),
             QStringList({QStringLiteral("Couldn't extract file item: '%1' from storage: 'V'")
                              .arg(m_cwd + QStringLiteral("/X/broken.bin")),
                          browse,
                          QStringLiteral("Couldn't extract archive: '%1'! %2").arg(archive, browse)}));
    // The entry extracted before the damaged one went with the failed store.
    QCOMPARE(filesUnder(QStringLiteral("X")), QStringList());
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
    QCOMPARE(item->lastErrorStr(), QStringLiteral("Error on extract file: 'broken.bin'!"));
    QCOMPARE(storages.file(path), m_cwd + QStringLiteral("/X/broken.bin"));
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
        QCOMPARE(log.messages(QtCriticalMsg).value(0),
                 QStringLiteral("Couldn't add item: '%1' to storage: 'V'!")
                     .arg(m_cwd + QStringLiteral("/X/mine.txt")));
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
    QCOMPARE(fileBytes(QStringLiteral("X/") + entry), QByteArrayLiteral("payload\n"));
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
    QCOMPARE(item->lastErrorStr(), QStringLiteral("Error on extract file: 'big.bin'!"));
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
    QCOMPARE(log.messages(QtCriticalMsg).value(0),
             QStringLiteral("Couldn't extract file item: '%1/X/big.bin' from storage: 'V'")
                 .arg(m_cwd));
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
    QCOMPARE(storages.file(path), m_cwd + QStringLiteral("/X/big.bin"));
    QVERIFY(!item->isUncompressed());
    const QString shortEntry =
        QStringLiteral("Archive entry: 'big.bin' ends after 10 of its 1000 bytes!");
    const QString extract = QStringLiteral("Error on extract file: 'big.bin'!");
    QCOMPARE(log.messages(QtCriticalMsg), QStringList({shortEntry, extract, shortEntry, extract}));
    QString first = QStringLiteral("V/first.txt");
    QCOMPARE(storages.content(first), QByteArrayLiteral("first entry\n"));
}

void tst_ArchiveStorage::linksInsideTheExtractionFolder_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("target");
    // Where the bytes land, relative to the scratch folder; empty: refused.
    QTest::addColumn<QString>("landsAt");
    // The refused path, empty when nothing is refused or, on demand, when a
    // file already at the entry's place is served as it is.
    QTest::addColumn<QString>("refusedWhenAdding");
    QTest::addColumn<QString>("refusedOnDemand");
    QTest::newRow("folder link out") << "link/evil.txt" << "X/link" << "../out" << ""
                                     << "X/link" << "X/link";
    QTest::newRow("link deeper out") << "sub/link/deeper/evil.txt" << "X/sub/link"
                                     << "../../out" << "" << "X/sub/link" << "X/sub/link";
    QTest::newRow("file link out") << "a.txt" << "X/a.txt" << "../out/sentinel.txt" << ""
                                   << "X/a.txt" << "";
    QTest::newRow("dangling file link") << "d.txt" << "X/d.txt" << "../out/new.txt" << ""
                                        << "X/d.txt" << "X/d.txt";
    QTest::newRow("folder link in") << "inner/ok.txt" << "X/inner" << "real" << "X/real/ok.txt"
                                    << "" << "";
    // The system would resolve a/.. through the link.
    QTest::newRow("dot dot through a folder link") << "a/../b.txt" << "X/a" << "../out" << "X/b.txt"
                                                   << "" << "";
}

void tst_ArchiveStorage::linksInsideTheExtractionFolder()
{
    QFETCH(QString, entry);
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(QString, landsAt);
    QFETCH(QString, refusedWhenAdding);
    QFETCH(QString, refusedOnDemand);
    QVERIFY(writeFileBytes(QStringLiteral("out/sentinel.txt"), "sentinel"));
    QVERIFY(QDir().mkpath(QStringLiteral("X/real")));
    QVERIFY(QDir().mkpath(QFileInfo(link).path()));
    QVERIFY(QFile::link(target, link));
    const QString archive = pythonArchive(QStringLiteral("names"), {entry});
    QVERIFY(!archive.isEmpty());

    // Written when the archive is added, and on demand.
    for (const bool whenAdding : {true, false}) {
        RecordingLogger log;
        ZrFileStorages storages;
        storages.setLogger(&log);
        const bool added = storages.addArchive(QStringLiteral("V"), archive, QStringLiteral("X"),
                                               false, whenAdding);
        QCOMPARE(added, !whenAdding || !landsAt.isEmpty());
        if (!whenAdding) {
            QString path = QStringLiteral("V/") + entry;
            ZrFileStorageItem* item = storages.find(path, Qt::CaseSensitive);
            QVERIFY(item);
            item->setLogger(&log);
            storages.file(path);
        }
        const QString refused = whenAdding ? refusedWhenAdding : refusedOnDemand;
        // When adding, the item's own message goes to the global log.
        const QString message =
            refused.isEmpty() ? QString()
            : whenAdding
                ? QStringLiteral("Couldn't extract file item: '%1/X/%2' from storage: 'V'")
                      .arg(m_cwd, entry)
                : QStringLiteral("Path: '%1/%2' leads outside the extraction folder!")
                      .arg(m_cwd, refused);
        QCOMPARE(log.messages(QtCriticalMsg).value(0), message);
        if (!landsAt.isEmpty())
            QCOMPARE(fileBytes(landsAt), QByteArrayLiteral("payload\n"));
        QCOMPARE(filesUnder(QStringLiteral("out")), QStringList{QStringLiteral("sentinel.txt")});
        QCOMPARE(fileBytes(QStringLiteral("out/sentinel.txt")), QByteArrayLiteral("sentinel"));
    }
}

namespace {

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

} // namespace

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

void tst_ArchiveStorage::linkOrPipeAtEntryPathReplaced_data()
{
    QTest::addColumn<bool>("pipe");
    QTest::newRow("hard link to a file outside") << false;
    QTest::newRow("named pipe") << true;
}

void tst_ArchiveStorage::linkOrPipeAtEntryPathReplaced()
{
    QFETCH(bool, pipe);
    QVERIFY(writeFileBytes(QStringLiteral("out/sentinel.txt"), "sentinel"));
    QVERIFY(QDir().mkpath(QStringLiteral("X")));
    const QByteArray atEntry = QFile::encodeName(QStringLiteral("X/h.txt"));
    QCOMPARE(pipe ? ::mkfifo(atEntry.constData(), 0600) : ::link("out/sentinel.txt", atEntry), 0);
    const QString archive = pythonArchive(QStringLiteral("names"), {QStringLiteral("h.txt")});
    QVERIFY(!archive.isEmpty());

    // The child's store list is never destroyed, so its copies stay.
    QCOMPARE(exitCodeOfChild([&] {
                 auto* storages = new ZrFileStorages;
                 return storages->addArchive(QStringLiteral("V"), archive, QStringLiteral("X"),
                                             false, true)
                            ? 0
                            : 1;
             }),
             0);
    QCOMPARE(fileBytes(QStringLiteral("out/sentinel.txt")), QByteArrayLiteral("sentinel"));
    struct stat copy;
    QCOMPARE(::lstat(atEntry.constData(), &copy), 0);
    QVERIFY(S_ISREG(copy.st_mode));
    QCOMPARE(copy.st_nlink, nlink_t(1));
    QCOMPARE(fileBytes(QStringLiteral("X/h.txt")), QByteArrayLiteral("payload\n"));
    // No file written on the way is left behind.
    const auto everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    QCOMPARE(QDir(QStringLiteral("X")).entryList(everything, QDir::Name),
             QStringList({QStringLiteral("first.txt"), QStringLiteral("h.txt")}));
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
    const QString copy = m_cwd + QStringLiteral("/X/") + cleaned;
    for (const ArchiveMode& mode : archiveModes) {
        ZrFileStorages storages;
        QVERIFY2(storages.addArchive(QStringLiteral("V"), archive, QStringLiteral("X"),
                                     mode.toMemory, mode.toFile),
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(mode.name),
                                                         storages.lastErrorStr())));
        QString path = QStringLiteral("V/") + cleaned;
        ZrFileStorageItem* item = storages.find(path, Qt::CaseSensitive);
        QVERIFY2(item, mode.name);
        QCOMPARE(item->physicalFilePath(), copy);
        QCOMPARE(storages.content(path), QByteArrayLiteral("payload\n"));
        QCOMPARE(storages.file(path), copy);
        QCOMPARE(fileBytes(copy), QByteArrayLiteral("payload\n"));
        QCOMPARE(QFileInfo::exists(QStringLiteral("X/a")), cleaned.startsWith(QLatin1String("a/")));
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

QTEST_GUILESS_MAIN(tst_ArchiveStorage)
#include "tst_archivestorage.moc"
