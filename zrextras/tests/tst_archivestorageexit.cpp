#include "endingchildren.h"
#include "filebytes.h"
#include "testutil.h"
#include "zrfileloader.h"
#include "zrfilestorage.h"
#include "zrfilestorageitem.h"
#include "zrfilestorages.h"
#include "zrlogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace Zr;

const QString childArgument = QStringLiteral("--store-at-exit");
const QString withApplication = QStringLiteral("application");
const QString withoutApplication = QStringLiteral("none");
const QString copyingThread = QStringLiteral("thread");
const QString loaderReading = QStringLiteral("loader");
const QString forkedChild = QStringLiteral("fork");
constexpr int images = 40;
const QString addingThread = QStringLiteral("adding thread");
const QString addingTask = QStringLiteral("adding task");
const QString addingLate = QStringLiteral("adding late");
const QString addingFiles = QStringLiteral("adding files");
// Enough that an add is still walking the archive as the process ends.
constexpr int manyEntries = 3000;


QString entryName(int n)
{
    return QStringLiteral("d%1/image%2.png").arg(n % 4).arg(n);
}

QString entryPath(int n)
{
    return QStringLiteral("V/") + entryName(n);
}

// Reached from the static pointer only: whatever the thread holds when main
// returns is no leak.
std::atomic<int> copied{0};

// Removes and writes copies of the store's entries until the process ends.
void copyForever(ZrFileStorages* storages)
{
    for (int n = 0;; n = (n + 1) % images) {
        QString path = entryPath(n);
        ZrFileStorageItem* item = storages->find(path, Qt::CaseSensitive);
        if (!item)
            return;
        item->file();
        item->removeFile();
        ++copied;
    }
}

// The child: the process-wide store list holds an archive whose entries it
// copied, and main returns, with whatever the mode asks for still running.
int storeAtExit(const QString& mode)
{
    ZrLogger::globalInstance()->setConsoleOutput(false);
    ZrFileStorages* storages = ZrFileStorages::globalInstace();
    if (!storages->addArchive(QStringLiteral("V"), QStringLiteral("images.zip"),
                              QStringLiteral("X"), false, true))
        return 2;
    QString first = entryPath(0);
    const QString copy = storages->file(first);
    if (!QFileInfo::exists(copy))
        return 3;
    if (mode == copyingThread) {
        std::thread(copyForever, storages).detach();
        while (copied.load() < images)
            QThread::yieldCurrentThread();
    } else if (mode == loaderReading) {
        QStringList paths;
        for (int n = 0; n < images; ++n)
            paths.append(entryPath(n));
        ZrFileLoader* loader = ZrFileLoader::globalInstance();
        loader->load(paths, QStringLiteral("QImage"), {});
        while (loader->loadedCount() == 0)
            QThread::yieldCurrentThread();
    } else if (mode == forkedChild) {
        // Its exit is a clean one too, of a process that made no folder.
        const pid_t child = ::fork();
        if (child == 0)
            ::exit(0);
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
            return 4;
        if (!QFileInfo::exists(copy))
            return 5;
    }
    return 0;
}

std::atomic<int> added{0};

// Adds the archive of many entries again and again, until refused, which
// must say why.
void addUntilRefused()
{
    ZrFileStorages* storages = ZrFileStorages::globalInstace();
    for (int n = 0;; ++n) {
        if (!storages->addArchive(QStringLiteral("V%1").arg(n), QStringLiteral("many.zip"),
                                  QStringLiteral("X"), false, true))
            break;
        ++added;
    }
    const QString expected = QStringLiteral("Couldn't extract archive: 'many.zip'! Refused as the "
                                            "process ends.");
    if (storages->lastErrorStr() != expected)
        std::fprintf(stderr, "%s\n", qPrintable(storages->lastErrorStr()));
}

// Reached from the static pointer only, as the thread's store.
ZrFileStorage* fileStore = nullptr;
QSemaphore filesRefused;

// The last exit handler: the adds end refused, not cut short by the exit.
void waitForTheFilesRefused()
{
    filesRefused.acquire();
}

// Adds files to a store of its own until refused, which must say why.
void addFilesUntilRefused()
{
    fileStore = new ZrFileStorage(QStringLiteral("F"), QString());
    QString file;
    for (int n = 0;; ++n) {
        file = QStringLiteral("F/file%1").arg(n);
        if (!fileStore->addFile(file, QStringLiteral("many.zip")))
            break;
        ++added;
    }
    const QString expected = QStringLiteral("Couldn't add file: '%1'! Refused as the process ends.").arg(file);
    if (fileStore->lastErrorStr() != expected)
        std::fprintf(stderr, "%s\n", qPrintable(fileStore->lastErrorStr()));
    filesRefused.release();
}

QSemaphore endBegun;
std::thread lateThread;

void letTheLateThreadAdd()
{
    endBegun.release();
    lateThread.join();
}

// The child of the cases that add while the process ends: a thread that adds
// archives as main returns, a task of Qt's thread pool that adds them as exit()
// is called, a thread that begins to add them once the end began, and a thread
// that adds files to a store of its own as main returns.
int addWhileEnding(const QString& mode, std::unique_ptr<QCoreApplication> application)
{
    std::atexit(&waitForErrorReport);
    if (mode == addingLate)
        std::atexit(&letTheLateThreadAdd);
    if (mode == addingFiles)
        std::atexit(&waitForTheFilesRefused);
    ZrLogger::globalInstance()->setConsoleOutput(false);
    if (mode == addingThread) {
        std::thread(&addUntilRefused).detach();
    } else if (mode == addingFiles) {
        std::thread(&addFilesUntilRefused).detach();
    } else if (mode == addingTask) {
        QThreadPool::globalInstance()->start(&addUntilRefused);
    } else {
        lateThread = std::thread([] {
            endBegun.acquire();
            addUntilRefused();
        });
        return 0;
    }
    while (added.load() == 0)
        QThread::yieldCurrentThread();
    if (mode == addingTask) {
        // exit() leaves it alive.
        application.release();
        std::exit(0);
    }
    return 0;
}

// The folder of a zip store in the process-wide list goes as the process
// ends, whatever still runs.
class tst_ArchiveStorageExit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void folderGoesAtExit_data();
    void folderGoesAtExit();
    void addsEndWithTheProcess_data();
    void addsEndWithTheProcess();

private:
    // An archive of small images in folders, made by zip.
    QByteArray m_archive;
    // An archive of many small entries, made by zip.
    QByteArray m_manyEntries;
};

void tst_ArchiveStorageExit::initTestCase()
{
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QImage image(16, 16, QImage::Format_RGB32);
    for (int n = 0; n < images; ++n) {
        image.fill(QColor::fromHsv(n * 9 % 360, 255, 255));
        const QString path = folder.filePath(entryName(n));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(image.save(path));
    }
    bool zipped = false;
    m_archive = runProgram(QStringLiteral("zip"),
                           {QStringLiteral("-r"), QStringLiteral("-q"), QStringLiteral("-"),
                            QStringLiteral(".")},
                           folder.path(), &zipped);
    QVERIFY(zipped);

    const QTemporaryDir many;
    QVERIFY(many.isValid());
    for (int n = 0; n < manyEntries; ++n) {
        const QString path = many.filePath(QStringLiteral("e%1/entry%2.txt").arg(n % 30).arg(n));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(writeFileBytes(path, QByteArray::number(n)));
    }
    m_manyEntries = runProgram(QStringLiteral("zip"),
                               {QStringLiteral("-r"), QStringLiteral("-q"), QStringLiteral("-"),
                                QStringLiteral(".")},
                               many.path(), &zipped);
    QVERIFY(zipped);
    // Whole stacks through Qt's frames in a report made as the process ends.
    const QByteArray options = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", options + (options.isEmpty() ? "" : ":") + "fast_unwind_on_fatal=0");
}

void tst_ArchiveStorageExit::folderGoesAtExit_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("application object") << withApplication;
    QTest::newRow("no application object") << withoutApplication;
    QTest::newRow("a thread copying entries") << copyingThread;
    QTest::newRow("the file loader reading entries") << loaderReading;
    QTest::newRow("a forked child exits first") << forkedChild;
}

void tst_ArchiveStorageExit::folderGoesAtExit()
{
    QFETCH(QString, mode);
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(writeFileBytes(folder.filePath(QStringLiteral("images.zip")), m_archive));

    QProcess child;
    child.setWorkingDirectory(folder.path());
    child.start(QCoreApplication::applicationFilePath(), {childArgument, mode});
    QVERIFY(child.waitForFinished(60000));
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             qPrintable(QStringLiteral("%1: %2")
                            .arg(child.exitStatus() == QProcess::NormalExit
                                     ? QStringLiteral("code %1").arg(child.exitCode())
                                     : QStringLiteral("a crash"),
                                 errors)));
    QVERIFY2(errors.isEmpty(), qPrintable(errors));
    QCOMPARE(storeFolders(folder.filePath(QStringLiteral("X"))), QStringList());
}

// Before every call of the stores was waited for at the end, or refused
// once it began, most children crashed while Qt's statics were destroyed
// under an add, or kept the folder of a store listed after the folders went.
void tst_ArchiveStorageExit::addsEndWithTheProcess_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("a thread adds as main returns") << addingThread;
    QTest::newRow("a task of Qt's pool adds as exit() is called") << addingTask;
    QTest::newRow("a thread begins to add as the process ends") << addingLate;
    QTest::newRow("a thread adds files to a store as main returns") << addingFiles;
}

void tst_ArchiveStorageExit::addsEndWithTheProcess()
{
    QFETCH(QString, mode);
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(writeFileBytes(folder.filePath(QStringLiteral("many.zip")), m_manyEntries));
    const QString failure = runChildrenAtOnce({childArgument, mode}, 6, folder.path());
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(storeFolders(folder.filePath(QStringLiteral("X"))), QStringList());
}

#include "tst_archivestorageexit.moc"

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == childArgument) {
        const QString mode = QString::fromLocal8Bit(argv[2]);
        std::unique_ptr<QCoreApplication> application;
        if (mode != withoutApplication && mode != forkedChild)
            application = std::make_unique<QCoreApplication>(argc, argv);
        if (mode == addingThread || mode == addingTask || mode == addingLate || mode == addingFiles)
            return addWhileEnding(mode, std::move(application));
        return storeAtExit(mode);
    }
    QCoreApplication application(argc, argv);
    tst_ArchiveStorageExit test;
    return QTest::qExec(&test, argc, argv);
}
