/*
 * Tests the file loader against real files in a temporary directory, using fake types whose load
 * and release functions count their calls. A test queues paths under a type name, the loader's
 * worker threads run the matching function, and the test then checks the item's state, the
 * counters, the error text and the stored object. The counters and two semaphores are shared by
 * all tests and never reset, so tests compare counts with a value read beforehand and must leave
 * both semaphores balanced. Loader and directory are built anew for each test.
 */
#include "descriptorlimit.h"
#include "filebytes.h"
#include "recordinglogger.h"
#include "testutil.h"
#include "zrfileloader.h"
#include "zrfilestorageitem.h"
#include "zrfilestorages.h"
#include "zrlogger.h"

#include <QAtomicInt>
#include <QDir>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <memory>
#include <optional>

namespace {

using Zr::ZrFileLoader;
using Zr::ZrFileLoaderItem;

// What the fake types did, counted across threads.
QAtomicInt textCalls;
// Counts runs that fail as well as runs that succeed, because failingLoader adds to it before it
// looks at the bytes.
QAtomicInt failingCalls;
QAtomicInt gatedCalls;
QAtomicInt releases;
// Gets one permit from each gated worker that has started. A test that acquires it knows the
// worker is inside gatedLoader, so it needs no sleep or polling.
QSemaphore gateEntered;
// Holds one permit for each gated worker that may go on. A permit too few leaves a worker blocked,
// and one too many would let a worker of a later test pass without being held.
QSemaphore gate;
// Not owned. It must point at the running loader before a file of type "Chain" is queued, because
// chainingLoader uses it on a worker thread without checking it.
ZrFileLoader* chainLoader = nullptr;

void textLoader(const QString&, const QByteArray& content, const QMap<QString, QVariant>&,
                void*& data, QString&)
{
    textCalls.fetchAndAddRelaxed(1);
    data = new QByteArray(content);
}

// Fails on bytes that begin with "bad".
void failingLoader(const QString&, const QByteArray& content, const QMap<QString, QVariant>&,
                   void*& data, QString& error)
{
    failingCalls.fetchAndAddRelaxed(1);
    if (content.startsWith("bad"))
        error = QStringLiteral("bad bytes");
    else
        data = new QByteArray(content);
}

// Blocks its worker until the test opens the gate.
void gatedLoader(const QString&, const QByteArray& content, const QMap<QString, QVariant>&,
                 void*& data, QString&)
{
    gatedCalls.fetchAndAddRelaxed(1);
    // Announce first, then block: in the opposite order a test waiting on gateEntered before
    // opening the gate would wait forever.
    gateEntered.release();
    gate.acquire();
    data = new QByteArray(content);
}

// Sets neither an object nor an error, which lets a test tell "loaded with nothing" from "failed".
void nullLoader(const QString&, const QByteArray&, const QMap<QString, QVariant>&, void*&,
                QString&)
{
}

// Queues the file named by its parameter "next", as a level queues its textures.
void chainingLoader(const QString&, const QByteArray& content,
                    const QMap<QString, QVariant>& params, void*& data, QString&)
{
    // This runs on a worker, so the call enters load() again while the file that asked for it is
    // still loading. It only queues the next file. The next file is already known to the loader by
    // the time this one finishes.
    chainLoader->load(params.value(QStringLiteral("next")).toString(), QStringLiteral("Text"), {});
    data = new QByteArray(content);
}

// The loader keeps what a type without a releaser made; the test frees it.
std::unique_ptr<QByteArray> bareObject;

void bareLoader(const QString&, const QByteArray& content, const QMap<QString, QVariant>&,
                void*& data, QString&)
{
    // Ownership stays with bareObject, and the loader gets a plain pointer. A second "Bare" load
    // would replace the object and leave the first file's pointer dangling, so a test may load one
    // such file at a time.
    bareObject = std::make_unique<QByteArray>(content);
    data = bareObject.get();
}

// Frees what the text, failing, gated and chaining loaders create. The cast back to QByteArray is
// needed because deleting through void* would not run the destructor, so a type may use this
// releaser only if its loader makes a QByteArray with new.
void releaseBytes(void*& data)
{
    releases.fetchAndAddRelaxed(1);
    delete static_cast<QByteArray*>(data);
    data = nullptr;
}

// A loader of its own for each test, with fake types.
class TestLoader : public ZrFileLoader
{
public:
    TestLoader()
    {
        // These four types make their objects the same way, so they can share one releaser. The
        // pairs all have the same type because the four functions have identical signatures.
        for (const auto& [type, loader] :
             {std::pair{QStringLiteral("Text"), &textLoader},
              std::pair{QStringLiteral("Failing"), &failingLoader},
              std::pair{QStringLiteral("Gated"), &gatedLoader},
              std::pair{QStringLiteral("Chain"), &chainingLoader}}) {
            registerLoaderType(type, loader);
            registerReleaserType(type, &releaseBytes);
        }
        // "Null" and "Bare" get no releaser on purpose: one has no object to free, the other's
        // object belongs to bareObject. Tests rely on the gap, for instance when removing the
        // releaser of "Null" has to be refused.
        registerLoaderType(QStringLiteral("Null"), &nullLoader);
        registerLoaderType(QStringLiteral("Bare"), &bareLoader);
    }

    using ZrFileLoader::releaseStorageFile;
    using ZrFileLoader::setStorageFileData;
    using ZrFileLoader::setStorageFileState;
    using ZrFileLoader::storageFileState;
};

// Notes the state each failing file had when its message was recorded.
class StateAtErrorLoader : public TestLoader
{
public:
    // Returns FileNotInStorage for a path whose failure message was never seen, so a test
    // expecting FileLoading also fails when no message arrived at all.
    Zr::ZrFileLoaderState stateAtError(const QString& path)
    {
        QMutexLocker locker(&m_statesLock);
        return m_statesAtError.value(path, Zr::FileNotInStorage);
    }

protected:
    void _setLastError(const QString& message, const QString& sourceFile, int line,
                       const QString& function) override
    {
        // Only messages about a failed load match, and the capture is the path: "File:
        // '/d/bad.txt' is not loaded! Load error: bad bytes!" gives "/d/bad.txt". Other errors
        // pass through without being noted.
        static const QRegularExpression notLoaded(QStringLiteral("^File: '(.*)' is not loaded!"));
        const QRegularExpressionMatch match = notLoaded.match(message);
        if (match.hasMatch()) {
            // The state is read before m_statesLock is taken, so this lock is never held during a
            // call into the loader and cannot form a lock cycle with the loader's own locking.
            const Zr::ZrFileLoaderState state = storageFileState(match.captured(1));
            QMutexLocker locker(&m_statesLock);
            m_statesAtError.insert(match.captured(1), state);
        }
        // Forwarding comes last, so the state is already noted when the base class records the
        // message. Without this call lastErrorStr() would not show the error.
        TestLoader::_setLastError(message, sourceFile, line, function);
    }

private:
    // Guards m_statesAtError, which workers write through _setLastError while the test thread may
    // read it.
    QMutex m_statesLock;
    QMap<QString, Zr::ZrFileLoaderState> m_statesAtError;
};

QByteArray bytesOf(void* data)
{
    return data ? *static_cast<QByteArray*>(data) : QByteArray("<none>");
}

// Qt Test runs the private slots as tests, in the order declared. A slot ending in _data fills the
// rows for the test of the same name, and init and cleanup run around every row. The class lives
// in the unnamed namespace, so the moc output has to be included before that namespace closes.
class tst_FileLoader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void globalInstanceTypes();
    void typeRegistrationFailures_data();
    void typeRegistrationFailures();
    void itemsKeepTheirFunctions();

    void readsThroughTheStores();
    void loadingTwiceStartsOneWorker();
    void releaseWaitsForTheWorker();
    void counterTable();
    void unknownType();
    void unreadableFiles_data();
    void unreadableFiles();
    void failedFileReloadsAsRegistered();
    void loadedFileIsLeftAlone();
    void fetching();
    void pathsAreComparedExactly();
    void storingRefusals();
    void loaderFunctionQueuesFiles();
    void finishedSignalPerWorker();
    void manyFailingWorkers();
    void threadCountAsInQThreadPool_data();
    void threadCountAsInQThreadPool();
    void objectsGoThroughTheirReleaser();
    void failureIsRecordedBeforeItIsPublished();
    void lastErrorIsACopy();

private:
    // Writes a file below the test's directory and returns its path, or an empty string if the
    // write failed.
    QString file(const QString& name, const QByteArray& bytes);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestLoader> m_loader;
};

void tst_FileLoader::initTestCase()
{
    Zr::ZrLogger::globalInstance()->setFilePath(QDir::currentPath());
}

void tst_FileLoader::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_loader = std::make_unique<TestLoader>();
    // The constructor registers types without checking the results, so a refused registration,
    // such as a duplicate name, is caught here before the test starts.
    QVERIFY2(!m_loader->isThereError(), qPrintable(m_loader->lastErrorStr()));
}

void tst_FileLoader::cleanup()
{
    // The loader goes first, while the directory its paths point into still exists. Some tests
    // have already reset it, which makes this a harmless repeat.
    m_loader.reset();
    m_dir.reset();
}

QString tst_FileLoader::file(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir->filePath(name);
    return writeFileBytes(path, bytes) ? path : QString();
}

// Type names are looked up without regard to case, which the odd spellings here exercise. The
// global instance outlives the test and keeps the error provoked below, so the check for no error
// has to come before the refused registration.
void tst_FileLoader::globalInstanceTypes()
{
    ZrFileLoader* global = ZrFileLoader::globalInstance();
    QCOMPARE(ZrFileLoader::globalInstance(), global);
    QCOMPARE(global->name(), QStringLiteral("ZrFileLoaderGlobal"));
    QVERIFY(!global->isThereError());
    for (const QString& type : {QStringLiteral("QImage"), QStringLiteral("qimages"),
                                QStringLiteral("QFONT")}) {
        QVERIFY2(global->loaderForType(type), qPrintable(type));
        QVERIFY2(global->releaserForType(type), qPrintable(type));
    }
    const Zr::ZrFileLoaderFunc builtIn = global->loaderForType(QStringLiteral("QImage"));
    global->registerLoaderType(QStringLiteral("qIMAGE"), &textLoader);
    QCOMPARE(global->lastErrorStr(),
             QStringLiteral("Loader for file type: 'qIMAGE' is already registered!"));
    // The refused registration must not have replaced the function. Comparing with the pointer
    // taken earlier shows that the built-in loader is still in place.
    QVERIFY(global->loaderForType(QStringLiteral("qimage")) == builtIn);
    QVERIFY(global->loaderForType(QStringLiteral("ZrGlImages")) == nullptr);
}

// The row names are more than labels: the test picks the call to make by comparing them, so a
// renamed row needs the same change there. Messages quote the type as the caller spelled it, hence
// 'text' and 'TEXT' for the registered "Text".
void tst_FileLoader::typeRegistrationFailures_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("loader without type") << "File type must be define!";
    QTest::newRow("loader of none") << "Loader must be define!";
    QTest::newRow("releaser without type") << "File type must be define!";
    QTest::newRow("releaser of none") << "Releaser must be define!";
    QTest::newRow("second loader") << "Loader for file type: 'text' is already registered!";
    QTest::newRow("second releaser") << "Releaser for file type: 'TEXT' is already registered!";
    QTest::newRow("remove missing loader") << "File type: 'Nothing' loader is not registered!";
    QTest::newRow("remove missing releaser") << "File type: 'Null' releaser is not registered!";
}

void tst_FileLoader::typeRegistrationFailures()
{
    QFETCH(QString, message);
    // The final else serves "remove missing releaser", so a new row without a branch of its own
    // would silently run that case.
    const QString row = QString::fromLatin1(QTest::currentDataTag());
    TestLoader& loader = *m_loader;
    if (row == QLatin1String("loader without type"))
        loader.registerLoaderType(QString(), &textLoader);
    else if (row == QLatin1String("loader of none"))
        loader.registerLoaderType(QStringLiteral("New"), nullptr);
    else if (row == QLatin1String("releaser without type"))
        loader.registerReleaserType(QString(), &releaseBytes);
    else if (row == QLatin1String("releaser of none"))
        loader.registerReleaserType(QStringLiteral("New"), nullptr);
    else if (row == QLatin1String("second loader"))
        loader.registerLoaderType(QStringLiteral("text"), &failingLoader);
    else if (row == QLatin1String("second releaser"))
        loader.registerReleaserType(QStringLiteral("TEXT"), &releaseBytes);
    else if (row == QLatin1String("remove missing loader"))
        loader.removeLoaderType(QStringLiteral("Nothing"));
    else
        loader.removeReleaserType(QStringLiteral("Null"));
    QCOMPARE(loader.lastErrorStr(), message);
    // Whichever call was refused, the registrations must be as before: "Text" keeps its first
    // loader and "New" has gained neither function.
    QVERIFY(loader.loaderForType(QStringLiteral("Text")) == &textLoader);
    QVERIFY(loader.loaderForType(QStringLiteral("New")) == nullptr);
    QVERIFY(loader.releaserForType(QStringLiteral("New")) == nullptr);
}

// An item carries its own loader and releaser from the time it is registered, so removing the type
// afterwards cannot strand an object that is already loaded.
void tst_FileLoader::itemsKeepTheirFunctions()
{
    const QString path = file(QStringLiteral("a.txt"), "a");
    QVERIFY(m_loader->loadSynchrone(path, QStringLiteral("text"), {}));
    m_loader->removeLoaderType(QStringLiteral("TEXT"));
    m_loader->removeReleaserType(QStringLiteral("Text"));
    QVERIFY(!m_loader->isThereError());
    QVERIFY(m_loader->loaderForType(QStringLiteral("Text")) == nullptr);
    const ZrFileLoaderItem item = m_loader->fileItem(path);
    QCOMPARE(item.fileType, QStringLiteral("text"));
    QVERIFY(item.loader == &textLoader);
    QVERIFY(item.releaser == &releaseBytes);
    const int released = releases.loadRelaxed();
    // Destroying the loader must release the one loaded object, although its type has no releaser
    // registered any more.
    m_loader.reset();
    QCOMPARE(releases.loadRelaxed(), released + 1);
}

void tst_FileLoader::readsThroughTheStores()
{
    QVERIFY(!file(QStringLiteral("folder/a.txt"), "stored bytes").isEmpty());
    Zr::ZrFileStorages* storages = Zr::ZrFileStorages::globalInstace();
    const QString virtualFolder = m_dir->filePath(QStringLiteral("virtual"));
    QVERIFY(storages->addFolder(virtualFolder, m_dir->filePath(QStringLiteral("folder"))));
    // The path names no file on disk: only the store holds it.
    const QString path = virtualFolder + QStringLiteral("/./a.txt");
    QVERIFY(m_loader->loadSynchrone(path, QStringLiteral("Text"), {}));
    QCOMPARE(bytesOf(m_loader->fileData(path, false)), QByteArrayLiteral("stored bytes"));
    QCOMPARE(m_loader->fileItem(path).filePath, path);
    // find() takes the key by reference and rewrites it to the form the store uses. The loader
    // keeps the caller's spelling, with its "/./", as the item's path, so the two differ.
    QString key = path;
    Zr::ZrFileStorageItem* item = storages->find(key, Qt::CaseSensitive);
    QVERIFY(item);
    QVERIFY(key != path);
    // The loader lets go of the store's copy once the object is built.
    QVERIFY(!item->isInMemory());
}

// Three requests for one path, one single and two in a list, must lead to one worker. The gate
// keeps that worker busy, so the later requests meet a file that is still loading.
void tst_FileLoader::loadingTwiceStartsOneWorker()
{
    const QString path = file(QStringLiteral("gated.txt"), "gated");
    const int calls = gatedCalls.loadRelaxed();
    m_loader->load(path, QStringLiteral("Gated"), {});
    m_loader->load(QList<QString>{path, path}, QStringLiteral("Gated"), {});
    QCOMPARE(m_loader->loadingCount(), 1);
    QCOMPARE(m_loader->fileItem(path).state, Zr::FileLoading);

    bool waited = false;
    bool finished = false;
    // Waits on a thread of its own because the test thread has to stay free to open the gate. Both
    // flags are plain bools, which is fine since they are read only after waiter->wait() has
    // returned.
    std::unique_ptr<QThread> waiter(QThread::create([&] {
        waited = m_loader->waitForLoading(path);
        finished = true;
    }));
    waiter->start();
    gateEntered.acquire();
    // The worker is held at the gate: the waiter cannot have returned.
    QCOMPARE(m_loader->fileItem(path).state, Zr::FileLoading);
    QVERIFY(!waiter->isFinished());
    gate.release();
    QVERIFY(waiter->wait());
    QVERIFY(finished);
    QVERIFY(waited);
    // One call for three requests. A second worker would have raised this count, and would also
    // have blocked, as the gate was given one permit.
    QCOMPARE(gatedCalls.loadRelaxed(), calls + 1);
    QCOMPARE(m_loader->loadingCount(), 0);
    QCOMPARE(m_loader->loadedCount(), 1);
    QCOMPARE(bytesOf(m_loader->fileData(path, false)), QByteArrayLiteral("gated"));
}

// Releasing a file that is being loaded must block until its worker is done, otherwise the object
// would arrive after its item had gone.
void tst_FileLoader::releaseWaitsForTheWorker()
{
    const QString path = file(QStringLiteral("gated.txt"), "gated");
    m_loader->load(path, QStringLiteral("Gated"), {});
    gateEntered.acquire();
    const int released = releases.loadRelaxed();
    std::unique_ptr<QThread> releaser(
        QThread::create([&] { m_loader->releaseStorageFile(path); }));
    releaser->start();
    // A timeout is the expected result: wait(100) returns false while the thread still runs, which
    // shows the release is being held up by the worker.
    QVERIFY(!releaser->wait(100));
    QCOMPARE(m_loader->storageFileState(path), Zr::FileLoading);
    gate.release();
    QVERIFY(releaser->wait());
    QCOMPARE(m_loader->storageFileState(path), Zr::FileNotInStorage);
    QCOMPARE(releases.loadRelaxed(), released + 1);
    m_loader->releaseStorageFile(QStringLiteral("never loaded"));
    // The count stays at 1 although the file was released, and releasing an unknown path changes
    // nothing: loadedCount() counts finished loads, not files currently held.
    QCOMPARE(m_loader->loadedCount(), 1);
}

// Traces the counters: two good files and a bad one give 0 loading, 2 loaded, 1 error. Reloading
// the repaired file gives 3 loaded and still 1 error, since a later success does not take back a
// counted failure. It does clear the item's error text.
void tst_FileLoader::counterTable()
{
    const QString good1 = file(QStringLiteral("one.txt"), "one");
    const QString good2 = file(QStringLiteral("two.txt"), "two");
    const QString bad = file(QStringLiteral("three.txt"), "bad three");
    QVERIFY(!m_loader->loadSynchrone({good1, good2, bad}, QStringLiteral("Failing"), {}));
    QCOMPARE(m_loader->loadingCount(), 0);
    QCOMPARE(m_loader->loadedCount(), 2);
    QCOMPARE(m_loader->errorCount(), 1);
    QCOMPARE(m_loader->fileItem(bad).errorText, QStringLiteral("Load error: bad bytes!"));
    QCOMPARE(m_loader->lastErrorStr(),
             QStringLiteral("File: '%1' is not loaded! Load error: bad bytes!").arg(bad));

    QVERIFY(writeFileBytes(bad, "fixed three"));
    QVERIFY(m_loader->loadSynchrone(bad, QStringLiteral("Failing"), {}));
    QCOMPARE(m_loader->loadingCount(), 0);
    QCOMPARE(m_loader->loadedCount(), 3);
    QCOMPARE(m_loader->errorCount(), 1);
    QCOMPARE(m_loader->fileItem(bad).errorText, QString());
    QCOMPARE(bytesOf(m_loader->fileData(bad, false)), QByteArrayLiteral("fixed three"));
}

// A type with no loader fails the file like any other failure, with the
// reason in its item; once the type has a loader, the file loads.
void tst_FileLoader::unknownType()
{
    const QString path = file(QStringLiteral("a.txt"), "a");
    RecordingLogger log;
    m_loader->setLogger(&log);
    const QString reason = QStringLiteral("File type: 'NoSuchType' is unknown!");
    m_loader->load(path, QStringLiteral("NoSuchType"), {});
    // Checked straight after load() with no wait, so the failure has to be recorded before load()
    // returns.
    QCOMPARE(log.messages(QtCriticalMsg),
             QStringList({QStringLiteral("File: '%1' is not loaded! %2").arg(path, reason)}));
    const ZrFileLoaderItem item = m_loader->fileItem(path);
    QCOMPARE(item.fileType, QStringLiteral("NoSuchType"));
    QCOMPARE(item.state, Zr::FileLoadError);
    QCOMPARE(item.errorText, reason);
    QCOMPARE(item.filePath, path);
    QVERIFY(!m_loader->waitForLoading(path));
    QCOMPARE(m_loader->storageFileState(path), Zr::FileLoadError);
    QCOMPARE(m_loader->loadingCount(), 0);
    QCOMPARE(m_loader->errorCount(), 1);

    m_loader->registerLoaderType(QStringLiteral("NoSuchType"), &textLoader);
    m_loader->registerReleaserType(QStringLiteral("NoSuchType"), &releaseBytes);
    QVERIFY(m_loader->loadSynchrone(path, QStringLiteral("NoSuchType"), {}));
    QCOMPARE(m_loader->fileItem(path).errorText, QString());
    // The log is a local variable while the loader lives on until cleanup(), so the loader has to
    // let go of it before this function ends.
    m_loader->setLogger(nullptr);
}

// The text "<path>" is a placeholder the test replaces, because the temporary directory differs on
// each run. The column descriptorFree says whether the process may still open files during the
// load.
void tst_FileLoader::unreadableFiles_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("descriptorFree");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty file") << true << QByteArray() << true << QStringLiteral("The file is empty!");
    QTest::newRow("missing file") << false << QByteArray() << true
                                  << QStringLiteral("Couldn't read file content! Couldn't open file: "
                                                    "'<path>'! No such file or directory");
    // A shortage is named as such, not taken for a file without content.
    QTest::newRow("no descriptor free") << true << QByteArray("text") << false
                                        << QStringLiteral("Couldn't read file content! Couldn't open "
                                                          "file: '<path>'! Too many open files");
}

void tst_FileLoader::unreadableFiles()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, descriptorFree);
    QFETCH(QString, message);
    const QString path = exists ? file(QStringLiteral("unreadable.txt"), bytes)
                                : m_dir->filePath(QStringLiteral("missing.txt"));
    message.replace(QStringLiteral("<path>"), path);
    // The sanitizers check a type by a pipe the first time they meet it: a
    // failing load meets them all while descriptors are free.
    if (!descriptorFree)
        QVERIFY(!m_loader->loadSynchrone(m_dir->filePath(QStringLiteral("none")), QStringLiteral("Text"), {}));
    const int calls = textCalls.loadRelaxed();
    {
        // The optional limits the shortage to this block. It must end before the checks below,
        // since the reload at the end needs a free descriptor to open the file.
        std::optional<DescriptorLimit> noDescriptor;
        if (!descriptorFree) {
            noDescriptor.emplace(0);
            QVERIFY(noDescriptor->isSet());
            noDescriptor->takeAllBut(0);
        }
        QVERIFY(!m_loader->loadSynchrone(path, QStringLiteral("Text"), {}));
    }
    // The loader function must not have run at all: an empty or unreadable file is turned away
    // before its type sees it.
    QCOMPARE(textCalls.loadRelaxed(), calls);
    const ZrFileLoaderItem item = m_loader->fileItem(path);
    QCOMPARE(item.state, Zr::FileLoadError);
    QCOMPARE(item.errorText, message);
    QCOMPARE(item.data, nullptr);
    QCOMPARE(m_loader->lastErrorStr(), QStringLiteral("File: '%1' is not loaded! %2").arg(path, message));
    // Nothing of the failure is kept: the file loads once it can be read.
    if (!descriptorFree) {
        QVERIFY(m_loader->loadSynchrone(path, QStringLiteral("Text"), {}));
        QCOMPARE(bytesOf(m_loader->fileData(path, false)), bytes);
    }
}

// A retry uses the type and parameters from the first request, not those passed the second time.
// The file is asked for as "Text" without parameters, yet "Failing" runs again and the item still
// holds k = 1.
void tst_FileLoader::failedFileReloadsAsRegistered()
{
    const QString path = file(QStringLiteral("a.txt"), "bad");
    const QMap<QString, QVariant> params{{QStringLiteral("k"), 1}};
    QVERIFY(!m_loader->loadSynchrone(path, QStringLiteral("Failing"), params));
    QVERIFY(writeFileBytes(path, "good"));
    const int failing = failingCalls.loadRelaxed();
    const int text = textCalls.loadRelaxed();
    QVERIFY(m_loader->loadSynchrone(path, QStringLiteral("Text"), {}));
    QCOMPARE(failingCalls.loadRelaxed(), failing + 1);
    QCOMPARE(textCalls.loadRelaxed(), text);
    const ZrFileLoaderItem item = m_loader->fileItem(path);
    QCOMPARE(item.fileType, QStringLiteral("Failing"));
    QCOMPARE(item.params, params);
    QVERIFY(item.dataStoredTime.isValid());
}

void tst_FileLoader::loadedFileIsLeftAlone()
{
    const QString loaded = file(QStringLiteral("loaded.txt"), "loaded");
    QVERIFY(m_loader->loadSynchrone(loaded, QStringLiteral("Text"), {}));
    const ZrFileLoaderItem before = m_loader->fileItem(loaded);
    const QString a = file(QStringLiteral("a.txt"), "a");
    const QString b = file(QStringLiteral("b.txt"), "b");
    const int calls = textCalls.loadRelaxed();
    QVERIFY(m_loader->loadSynchrone({loaded, a, b}, QStringLiteral("Text"), {}));
    // Three paths are requested but only a and b are new, so the text loader runs twice.
    QCOMPARE(textCalls.loadRelaxed(), calls + 2);
    const ZrFileLoaderItem after = m_loader->fileItem(loaded);
    // Only the two lookups of fileItem itself counted.
    QCOMPARE(after.accessCount, before.accessCount + 1);
    QCOMPARE(after.dataStoredTime, before.dataStoredTime);
}

// Covers fetching without waiting, which returns null for a file still loading and records no
// error, and fetching with waiting, which blocks until the object is there.
void tst_FileLoader::fetching()
{
    const QString gated = file(QStringLiteral("gated.txt"), "gated");
    const QString text = file(QStringLiteral("text.txt"), "text");
    QVERIFY(m_loader->loadSynchrone(text, QStringLiteral("Text"), {}));
    m_loader->load(gated, QStringLiteral("Gated"), {});
    gateEntered.acquire();
    QVERIFY(!m_loader->isThereError());
    QCOMPARE(m_loader->fileData(gated, false), nullptr);
    QVERIFY(!m_loader->isThereError());
    // The gate must open before the waiting fetch below, which runs on this same thread and would
    // otherwise never return.
    gate.release();

    // Results keep the order and length of the request. The empty path yields null in the middle
    // and records an error, but does not stop the file after it from being fetched.
    const QList<void*> data = m_loader->filesData({text, QString(), gated}, true);
    QCOMPARE(data.size(), 3);
    QCOMPARE(bytesOf(data.at(0)), QByteArrayLiteral("text"));
    QCOMPARE(data.at(1), nullptr);
    QCOMPARE(bytesOf(data.at(2)), QByteArrayLiteral("gated"));
    QCOMPARE(m_loader->lastErrorStr(),
             QStringLiteral("File: '' currently is not in file storage!"));

    const QString unknown = m_dir->filePath(QStringLiteral("unknown.txt"));
    QCOMPARE(m_loader->fileData(unknown, true), nullptr);
    QCOMPARE(m_loader->lastErrorStr(),
             QStringLiteral("File: '%1' currently is not in file storage!").arg(unknown));
    const QList<ZrFileLoaderItem> items = m_loader->filesItem({text, unknown});
    QCOMPARE(items.at(0).state, Zr::FileLoaded);
    QCOMPARE(items.at(1).fileType, QStringLiteral("Unknown"));
    // Waiting for nothing counts as success, and empty paths are skipped rather than treated as
    // failures.
    QVERIFY(m_loader->waitForLoading(QList<QString>{}));
    QVERIFY(m_loader->waitForLoading(QList<QString>{QString(), QString()}));
}

// Paths are keys compared character by character, with no cleaning. Four spellings of two files on
// disk therefore make four items with four objects. This needs a file system that tells a.txt from
// A.TXT, or the second write would replace the first file.
void tst_FileLoader::pathsAreComparedExactly()
{
    const QString lower = file(QStringLiteral("a.txt"), "lower");
    const QString upper = file(QStringLiteral("A.TXT"), "upper");
    const QString doubled = m_dir->path() + QStringLiteral("//a.txt");
    const QString dotted = m_dir->path() + QStringLiteral("/./a.txt");
    QVERIFY(m_loader->loadSynchrone({lower, upper, doubled, dotted}, QStringLiteral("Text"), {}));
    QCOMPARE(m_loader->loadedCount(), 4);
    QCOMPARE(bytesOf(m_loader->fileData(upper, false)), QByteArrayLiteral("upper"));
    QCOMPARE(bytesOf(m_loader->fileData(dotted, false)), QByteArrayLiteral("lower"));
    QVERIFY(m_loader->fileData(lower, false) != m_loader->fileData(doubled, false));
}

// Storing data for a file that is already loaded is refused and leaves the old pointer in place;
// overwriting it would lose the object before its releaser could run.
void tst_FileLoader::storingRefusals()
{
    const QString path = file(QStringLiteral("a.txt"), "a");
    QVERIFY(m_loader->loadSynchrone(path, QStringLiteral("Text"), {}));
    void* const stored = m_loader->fileData(path, false);
    QCOMPARE(m_loader->setStorageFileData(path, nullptr), nullptr);
    QCOMPARE(m_loader->lastErrorStr(),
             QStringLiteral("File: '%1' loaded data is already called!").arg(path));
    QCOMPARE(m_loader->fileData(path, false), stored);
    const QString unknown = m_dir->filePath(QStringLiteral("unknown.txt"));
    QCOMPARE(m_loader->setStorageFileData(unknown, nullptr), nullptr);
    QCOMPARE(m_loader->lastErrorStr(),
             QStringLiteral("File: '%1' is not in file storage currently!").arg(unknown));
    // Setting the state a file already has must not count it as loaded a second time.
    m_loader->setStorageFileState(path, Zr::FileLoaded, QString());
    QCOMPARE(m_loader->loadedCount(), 1);
    QCOMPARE(m_loader->setStorageFileState(unknown, Zr::FileLoaded, QString()), nullptr);
}

void tst_FileLoader::loaderFunctionQueuesFiles()
{
    const QString next = file(QStringLiteral("next.txt"), "next");
    const QString first = file(QStringLiteral("first.txt"), "first");
    const QString empty = file(QStringLiteral("null.txt"), "no object");
    // Set before the load, since the worker reads the pointer as soon as it runs.
    chainLoader = m_loader.get();
    QVERIFY(m_loader->loadSynchrone(first, QStringLiteral("Chain"),
                                    {{QStringLiteral("next"), next}}));
    // The first load returning says nothing about the second file, which has a worker of its own,
    // so it needs a separate wait.
    QVERIFY(m_loader->waitForLoading(next));
    QCOMPARE(bytesOf(m_loader->fileData(next, false)), QByteArrayLiteral("next"));
    // An object of none with no error is a load all the same.
    QVERIFY(m_loader->loadSynchrone(empty, QStringLiteral("Null"), {}));
    QCOMPARE(m_loader->fileItem(empty).state, Zr::FileLoaded);
    QCOMPARE(m_loader->fileData(empty, false), nullptr);
}

void tst_FileLoader::finishedSignalPerWorker()
{
    QAtomicInt emitted;
    // A direct connection runs the lambda in the emitting worker. A queued one would need an event
    // loop on the test thread, which is not running here. Several workers can emit at once, hence
    // the atomic counter.
    connect(m_loader.get(), &ZrFileLoader::onFileLoadingFinshed, this,
            [&](const QString&) { emitted.fetchAndAddRelaxed(1); }, Qt::DirectConnection);
    const QString a = file(QStringLiteral("a.txt"), "a");
    const QString bad = file(QStringLiteral("bad.txt"), "bad");
    m_loader->loadSynchrone({a, bad, a}, QStringLiteral("Failing"), {});
    m_loader->loadSynchrone(bad, QStringLiteral("Failing"), {});
    // The pool may still be emitting the last signal after the state changed.
    m_loader->loaderThreadPool()->waitForDone();
    // The list {a, bad, a} starts two workers because a repeats, and the retry of the failed file
    // starts a third.
    QCOMPARE(emitted.loadRelaxed(), 3);
}

// Sends 64 failures through the pool to check that no count is lost when workers fail side by
// side. They finish in no fixed order, so the last error is matched by a pattern instead of one
// particular path.
void tst_FileLoader::manyFailingWorkers()
{
    QList<QString> paths;
    for (int i = 0; i < 64; ++i)
        paths.append(m_dir->filePath(QStringLiteral("missing%1.txt").arg(i)));
    QVERIFY(!m_loader->loadSynchrone(paths, QStringLiteral("Text"), {}));
    QCOMPARE(m_loader->errorCount(), 64);
    QCOMPARE(m_loader->loadingCount(), 0);
    const QRegularExpression last(QStringLiteral("^File: '.*/missing\\d+\\.txt' is not loaded! "
                                                 "Couldn't read file content! Couldn't open file: "
                                                 "'.*/missing\\d+\\.txt'! No such file or directory$"));
    QVERIFY2(last.match(m_loader->lastErrorStr()).hasMatch(), qPrintable(m_loader->lastErrorStr()));
}

// A limit of 0 or less is reported back unchanged but still lets one worker run, so "running"
// differs from "limit" in those rows.
void tst_FileLoader::threadCountAsInQThreadPool_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("running");

    QTest::newRow("one at a time") << 1 << 1;
    QTest::newRow("two at a time") << 2 << 2;
    QTest::newRow("none set still runs one") << 0 << 1;
    QTest::newRow("negative still runs one") << -1 << 1;
}

// The thread count a caller sets is kept; a worker beyond it waits in the
// queue, which clear() empties: the file fails with the reason.
void tst_FileLoader::threadCountAsInQThreadPool()
{
    QFETCH(int, limit);
    QFETCH(int, running);

    Zr::ZrFileLoaderPool* pool = m_loader->loaderThreadPool();
    QCOMPARE(pool->maxThreadCount(), QThread::idealThreadCount());
    pool->setMaxThreadCount(limit);
    QCOMPARE(pool->maxThreadCount(), limit);
    const int calls = gatedCalls.loadRelaxed();
    QList<QString> paths;
    // The loop makes one file more than can run: with a limit of 2 there are three files, two
    // enter the gate and the third stays queued.
    for (int i = 0; i <= running; ++i)
        paths.append(file(QStringLiteral("gated%1.txt").arg(i), "gated"));
    m_loader->load(paths, QStringLiteral("Gated"), {});
    // Waits until the expected workers are all inside the gate, so that clear() finds only the
    // surplus file in the queue. The timeout turns a worker that never starts into a failure
    // instead of a hang.
    QVERIFY(gateEntered.tryAcquire(running, 60000));
    QCOMPARE(pool->activeThreadCount(), running);
    pool->clear();
    const int entered = gatedCalls.loadRelaxed() - calls;
    // Releases as many permits as workers really entered, not as many as expected, so the gate
    // stays balanced for later tests even if the count is wrong. The comparison with "running"
    // therefore comes after the pool has finished.
    gate.release(entered);
    QVERIFY(pool->waitForDone(60000));
    QCOMPARE(entered, running);
    QCOMPARE(pool->activeThreadCount(), 0);
    QCOMPARE(m_loader->loadedCount(), running);
    const ZrFileLoaderItem queued = m_loader->fileItem(paths.last());
    QCOMPARE(queued.state, Zr::FileLoadError);
    QCOMPARE(queued.errorText, QStringLiteral("The file loader's queue was cleared."));
}

void tst_FileLoader::objectsGoThroughTheirReleaser()
{
    const QString a = file(QStringLiteral("a.txt"), "a");
    const QString b = file(QStringLiteral("b.txt"), "b");
    const QString bare = file(QStringLiteral("bare.txt"), "bare");
    QVERIFY(m_loader->loadSynchrone({a, b}, QStringLiteral("Text"), {}));
    QVERIFY(m_loader->loadSynchrone(bare, QStringLiteral("Bare"), {}));
    RecordingLogger log;
    m_loader->setLogger(&log);
    const int released = releases.loadRelaxed();
    m_loader->releaseStorageFile(a);
    QCOMPARE(releases.loadRelaxed(), released + 1);
    QCOMPARE(m_loader->fileItem(a).fileType, QStringLiteral("Unknown"));
    // The loader is destroyed while the log is still alive, so the warning about the "Bare" object
    // can be read afterwards. Only b adds to the release count here, as a was released above.
    m_loader.reset();
    QCOMPARE(releases.loadRelaxed(), released + 2);
    // A type without a releaser keeps its object rather than free it blindly.
    QVERIFY(log.contains(QStringLiteral("File: '%1' of type: 'Bare' has no releaser! Its "
                                        "object is kept.")
                             .arg(bare),
                         QtWarningMsg));
    // The object must still be readable after the loader is gone, which shows that the loader did
    // not free it.
    QCOMPARE(*bareObject, QByteArray("bare"));
    bareObject.reset();
}

// A failing file must still be in state FileLoading when its message is recorded. Otherwise a
// thread that waits for the state to change could wake and read an older error.
void tst_FileLoader::failureIsRecordedBeforeItIsPublished()
{
    StateAtErrorLoader loader;
    const QString bad = file(QStringLiteral("bad.txt"), "bad");
    const QString missing = m_dir->filePath(QStringLiteral("missing.txt"));
    QVERIFY(!loader.loadSynchrone({bad, missing}, QStringLiteral("Failing"), {}));
    QCOMPARE(loader.stateAtError(bad), Zr::FileLoading);
    QCOMPARE(loader.stateAtError(missing), Zr::FileLoading);
    QCOMPARE(loader.storageFileState(bad), Zr::FileLoadError);
}

void tst_FileLoader::lastErrorIsACopy()
{
    const QString first = m_dir->filePath(QStringLiteral("first.txt"));
    const QString second = m_dir->filePath(QStringLiteral("second.txt"));
    QVERIFY(!m_loader->loadSynchrone(first, QStringLiteral("Text"), {}));
    // Bound as a reference on purpose. If lastErrorStr() handed out a reference to the loader's
    // own string, the second failure would change the text seen here, and the comparison with the
    // separate copy would fail.
    const QString& seen = m_loader->lastErrorStr();
    const QString expected = seen;
    QVERIFY(expected.contains(first));
    QVERIFY(!m_loader->loadSynchrone(second, QStringLiteral("Text"), {}));
    // Workers writing later failures leave the text already handed out alone.
    QCOMPARE(seen, expected);
    QVERIFY(m_loader->lastErrorStr().contains(second));
    QVERIFY(m_loader->isThereError());
}

#include "tst_fileloader.moc"

} // namespace

// Builds a main() with a QCoreApplication and no GUI. It has to stand outside the unnamed
// namespace, because main() must be a global function.
QTEST_GUILESS_MAIN(tst_FileLoader)
