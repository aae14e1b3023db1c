#include "filebytes.h"
#include "sanitizers.h"
#include "testutil_video.h"
#include "testutilbsp.h"
#include "zr3dmotionstorage.h"
#include "zravframesource.h"
#include "zrfileloader.h"
#include "zrfilestorages.h"
#include "zrlogger.h"
#include "zrobjfactory.h"
#include "zrvideograbber.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include <sys/resource.h>
#include <unistd.h>

// The file loader under faults that only a process of its own can meet:
// reads that fail or end half-way (a preloaded shim), no thread that can
// start (RLIMIT_NPROC, which binds only a user without privileges) and no
// memory for an image's pixels. Every type fails with the system's reason,
// and loads once the fault is gone. So do the other copies of a video.

namespace {

using namespace Zr;

const QString childArgument = QStringLiteral("--loader-child");
// The shim fails or ends the reads of files whose paths hold this, from
// half-way.
const QString failingFolder = QStringLiteral("failing");
const QString wholeFolder = QStringLiteral("whole");
const QString storeFolder = QStringLiteral("stored");
const QString glImagesType = QStringLiteral("ZrGlImages");
const QString bspType = QStringLiteral("Zr3DBsp");

// Every type the loader reads, each in a file of its own.
struct TypedFile
{
    QString type;
    QString name;
};

const QList<TypedFile>& typedFiles()
{
    static const QList<TypedFile> files{{QStringLiteral("QImage"), QStringLiteral("image.png")},
                                        {QStringLiteral("QImages"), QStringLiteral("images.png")},
                                        {QStringLiteral("QFont"), QStringLiteral("font.ttf")},
                                        {glImagesType, QStringLiteral("texture.png")},
                                        {glImagesType, QStringLiteral("clip.avi")},
                                        {QStringLiteral("Zr3DWavefrontObj"),
                                         QStringLiteral("model.obj")},
                                        {bspType, QStringLiteral("level.bsp")},
                                        {QStringLiteral("Zr3DMovementTXT"),
                                         QStringLiteral("walk.txt")}};
    return files;
}

// 100 MB of pixels (32 bits each), more than the child may take.
const QString bigImage = QStringLiteral("big.png");
constexpr int bigSide = 5000;
constexpr rlim_t memoryHeadroom = 64 * 1024 * 1024;

// What a child saw of one file: its state and message.
struct Outcome
{
    ZrFileLoaderState state = FileNotInStorage;
    QString error;
};

// Keyed by the phase and the file's name, as the child printed them.
using Outcomes = std::map<std::pair<QString, QString>, Outcome>;

// ------------------------------------------------------------ the child

void loadAndPrint(const QString& phase, const QString& folder, const QStringList& names)
{
    ZrFileLoader* loader = ZrFileLoader::globalInstance();
    for (const QString& name : names) {
        const QString fileName = QFileInfo(name).fileName();
        const auto typed =
                std::find_if(typedFiles().cbegin(), typedFiles().cend(),
                             [&fileName](const TypedFile& file) { return file.name == fileName; });
        const QString type = typed == typedFiles().cend() ? QStringLiteral("QImage") : typed->type;
        const QString path = QDir(folder).filePath(name);
        QMap<QString, QVariant> params;
        // The level's textures are looked for below it.
        if (type == bspType)
            params.insert(QStringLiteral("ROOTFOLDER"), folder);
        loader->loadSynchrone(path, type, params);
        const ZrFileLoaderItem item = loader->fileItem(path);
        std::printf("%s\t%s\t%d\t%s\n", qPrintable(phase), qPrintable(name), int(item.state),
                    qPrintable(item.errorText));
    }
    std::fflush(stdout);
}

QStringList typedNames()
{
    QStringList names;
    for (const TypedFile& file : typedFiles())
        names.append(file.name);
    return names;
}

bool setSoftLimit(int resource, rlim_t value)
{
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0)
        return false;
    limit.rlim_cur = value == RLIM_INFINITY ? limit.rlim_max : value;
    return ::setrlimit(resource, &limit) == 0;
}

rlim_t addressSpaceInUse()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const rlim_t pages = rlim_t(statm.readAll().split(' ').value(0).toULongLong());
    return pages * rlim_t(::sysconf(_SC_PAGESIZE));
}

// Reads every type through the stores, or from the disk, where reads fail
// half-way and where they do not.
int readEveryType(const QString& folder, bool throughStore)
{
    const QString base = throughStore ? QDir(folder).filePath(storeFolder) : folder;
    for (const QString& kind : {wholeFolder, failingFolder}) {
        ZrFileStorages* storages = ZrFileStorages::globalInstace();
        if (throughStore
            && !storages->addFolder(QDir(base).filePath(kind), QDir(folder).filePath(kind))) {
            std::fprintf(stderr, "%s\n", qPrintable(storages->lastErrorStr()));
            return 3;
        }
        loadAndPrint(kind, QDir(base).filePath(kind), typedNames());
    }
    return 0;
}

// Copies the clip by the grabber and by a frame source, where reads fail
// half-way and where they do not: the error, or the frames they give.
int copyVideos(const QString& folder)
{
    for (const QString& kind : {wholeFolder, failingFolder}) {
        const QString clip = QDir(QDir(folder).filePath(kind)).filePath(QStringLiteral("clip.avi"));
        ZrVideoGrabber grabber;
        std::atomic<int> grabbed{0};
        QObject::connect(&grabber, &ZrVideoGrabber::frameBuffered, &grabber,
                         [&grabbed](int, const QImage&) { ++grabbed; }, Qt::DirectConnection);
        const bool loaded = grabber.loadFromFile(clip, 0) && grabber.grab();
        std::printf("%s\tgrabber\t%d\t%s\n", qPrintable(kind), int(loaded),
                    qPrintable(loaded ? QString::number(grabbed) : grabber.lastErrorStr()));
        QFile file(clip);
        ZrAvFrameSource source;
        int played = 0;
        QString error = file.open(QIODevice::ReadOnly) ? source.openDevice(&file) : file.errorString();
        if (error.isEmpty())
            error = source.playToEnd([&played](const QImage&) { ++played; });
        std::printf("%s\tframe source\t%d\t%s\n", qPrintable(kind), int(error.isEmpty()),
                    qPrintable(error.isEmpty() ? QString::number(played) : error));
    }
    std::fflush(stdout);
    return 0;
}

// Run as nobody, whom RLIMIT_NPROC binds: no thread can start, then they can.
int loadWithoutThreads(const QString& folder)
{
    const QString files = QDir(folder).filePath(wholeFolder);
    if (!setSoftLimit(RLIMIT_NPROC, 0))
        return 3;
    loadAndPrint(QStringLiteral("limited"), files, typedNames());
    if (!setSoftLimit(RLIMIT_NPROC, RLIM_INFINITY))
        return 4;
    // The files failed: a load of them starts again.
    loadAndPrint(QStringLiteral("lifted"), files, typedNames());
    // A thread that runs takes new work, whatever the limit. The same files
    // by other paths; a video needs a decoder process of its own.
    if (!setSoftLimit(RLIMIT_NPROC, 0))
        return 5;
    QStringList others;
    for (const TypedFile& file : typedFiles()) {
        if (file.name != QLatin1String("clip.avi"))
            others.append(QStringLiteral("./") + file.name);
    }
    loadAndPrint(QStringLiteral("limited with a thread"), files, others);
    // The leak check at exit starts a thread of its own.
    return setSoftLimit(RLIMIT_NPROC, RLIM_INFINITY) ? 0 : 6;
}

// The sanitizers' runtime reserves more address space than any limit would
// leave: there the allocator is told to refuse what the image needs instead,
// for the child's whole life.
int loadWithoutMemory(const QString& folder)
{
    const QString files = QDir(folder).filePath(wholeFolder);
    const bool sanitized = qEnvironmentVariableIsSet("ZR_MEMORY_REFUSED");
    if (!sanitized && !setSoftLimit(RLIMIT_AS, addressSpaceInUse() + memoryHeadroom))
        return 3;
    loadAndPrint(QStringLiteral("limited"), files, {bigImage});
    if (sanitized)
        return 0;
    if (!setSoftLimit(RLIMIT_AS, RLIM_INFINITY))
        return 4;
    loadAndPrint(QStringLiteral("lifted"), files, {bigImage});
    return 0;
}

int childMain(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    ZrLogger::globalInstance()->setConsoleOutput(false);
    // Their loader types.
    ZrObjFactory::globalInstance();
    Zr3DMotionStorage::globalInstance();
    const QString mode = QString::fromLocal8Bit(argv[2]);
    const QString folder = QString::fromLocal8Bit(argv[3]);
    if (mode == QLatin1String("disk") || mode == QLatin1String("store"))
        return readEveryType(folder, mode == QLatin1String("store"));
    if (mode == QLatin1String("videos"))
        return copyVideos(folder);
    if (mode == QLatin1String("threads"))
        return loadWithoutThreads(folder);
    if (mode == QLatin1String("memory"))
        return loadWithoutMemory(folder);
    return 2;
}

// ------------------------------------------------------------ the test

QString fontFile()
{
    return QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
}

QStringList sanitizerOptions(const QString& more)
{
    const QString options = qEnvironmentVariable("ASAN_OPTIONS");
    // The sanitizer's runtime need not come first: the preloaded shim does.
    return {QStringLiteral("ASAN_OPTIONS=") + options + (options.isEmpty() ? "" : ":")
            + QStringLiteral("verify_asan_link_order=0") + more};
}

class tst_FileLoaderFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readFailingHalfWay_data();
    void readFailingHalfWay();
    void videoCopiesFailingHalfWay_data();
    void videoCopiesFailingHalfWay();
    void noThreadCanStart();
    void imageWithoutMemory();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Runs the child in the mode; false when it did not end well.
    bool runChild(const QString& mode, const QStringList& environment, bool asNobody,
                  Outcomes& outcomes);
    // The outcomes of the mode with reads from half-way failing with the
    // error number, or ending when it is 0; run once for each.
    const Outcomes* halfReadOutcomes(const QString& mode, int error);

    QTemporaryDir m_dir;
    std::map<std::pair<QString, int>, Outcomes> m_readOutcomes;
};

void tst_FileLoaderFaults::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Nobody reads them too.
    QVERIFY(QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner
                                                    | QFile::ExeOwner | QFile::ReadGroup
                                                    | QFile::ExeGroup | QFile::ReadOther
                                                    | QFile::ExeOther));
    QVERIFY(QDir(m_dir.path()).mkpath(wholeFolder));
    const QString whole = path(wholeFolder);
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkYellow);
    for (const QString& name : {QStringLiteral("image.png"), QStringLiteral("images.png"),
                                QStringLiteral("texture.png")})
        QVERIFY(image.save(QDir(whole).filePath(name)));
    QVERIFY2(QFile::copy(fontFile(), QDir(whole).filePath(QStringLiteral("font.ttf"))),
             "Debian's fonts-dejavu-core is not installed");
    QVERIFY2(makeClip(QDir(whole).filePath(QStringLiteral("clip.avi")),
                      QStringLiteral("testsrc=duration=1:size=64x48:rate=10"),
                      {QStringLiteral("-c:v"), QStringLiteral("mjpeg")}),
             "ffmpeg could not make the test clip");
    QVERIFY(writeFileBytes(QDir(whole).filePath(QStringLiteral("model.obj")),
                           "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
    QVERIFY(writeFileBytes(QDir(whole).filePath(QStringLiteral("level.bsp")), smallBspLevel()));
    QVERIFY(writeFileBytes(QDir(whole).filePath(QStringLiteral("walk.txt")),
                           "TIME:0;X:0;Y:0;Z:0;PITCH:0;HEADING:0;ROLL:0\r\n"
                           "TIME:100;X:100;Y:0;Z:0;PITCH:0;HEADING:0;ROLL:0\r\n"));
    QImage big(bigSide, bigSide, QImage::Format_RGB32);
    big.fill(Qt::darkCyan);
    QVERIFY(big.save(QDir(whole).filePath(bigImage)));
    QVERIFY(QDir(m_dir.path()).mkpath(failingFolder));
    for (const TypedFile& file : typedFiles()) {
        QVERIFY(QFile::copy(QDir(whole).filePath(file.name),
                            QDir(path(failingFolder)).filePath(file.name)));
    }
}

bool tst_FileLoaderFaults::runChild(const QString& mode, const QStringList& environment,
                                    bool asNobody, Outcomes& outcomes)
{
    QProcess child;
    child.setEnvironment(QProcess::systemEnvironment() + environment
                         + QStringList{QStringLiteral("QT_QPA_PLATFORM=offscreen")});
    child.setWorkingDirectory(m_dir.path());
    const QStringList arguments{childArgument, mode, m_dir.path()};
    if (asNobody) {
        child.start(QStringLiteral("setpriv"),
                    QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                QStringLiteral("--clear-groups"),
                                QCoreApplication::applicationFilePath()}
                        + arguments);
    } else {
        child.start(QCoreApplication::applicationFilePath(), arguments);
    }
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        qWarning("The child of mode %s did not end.", qPrintable(mode));
        return false;
    }
    const QByteArray errors = child.readAllStandardError();
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        qWarning("The child of mode %s ended with %d: %s", qPrintable(mode), child.exitCode(),
                 errors.constData());
        return false;
    }
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 4) {
            outcomes[{QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1])}] =
                    {ZrFileLoaderState(fields[2].toInt()), QString::fromUtf8(fields[3])};
        }
    }
    return true;
}

const Outcomes* tst_FileLoaderFaults::halfReadOutcomes(const QString& mode, int error)
{
    auto outcomes = m_readOutcomes.find({mode, error});
    if (outcomes == m_readOutcomes.end()) {
        Outcomes read;
        if (!runChild(mode,
                      sanitizerOptions(QString())
                              + QStringList{QStringLiteral("LD_PRELOAD=" ZR_FAULT_SHIM),
                                            QStringLiteral("ZR_FAIL_READS_PAST_HALF=/%1/:%2")
                                                    .arg(failingFolder)
                                                    .arg(error)},
                      false, read))
            return nullptr;
        outcomes = m_readOutcomes.emplace(std::make_pair(mode, error), read).first;
    }
    return &outcomes->second;
}

// What a read of the file that ends at its half says: the system's reason,
// or where the reads ended short of the file's size.
QString halfReadReason(int error, const QString& fileName)
{
    if (error != 0)
        return QString::fromLocal8Bit(std::strerror(error));
    const qint64 size = QFileInfo(fileName).size();
    return QStringLiteral("Its reads ended after %1 of its %2 bytes.")
            .arg(QString::number(size / 2), QString::number(size));
}

void addHalfReadColumns()
{
    QTest::addColumn<int>("error");
}

void tst_FileLoaderFaults::readFailingHalfWay_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("name");
    addHalfReadColumns();
    for (const int error : {EIO, 0}) {
        for (const QString& place : {QStringLiteral("disk"), QStringLiteral("store")}) {
            for (const TypedFile& file : typedFiles()) {
                QTest::addRow("%s from the %s, %s", qPrintable(file.name), qPrintable(place),
                              error ? "failing" : "ending")
                        << place << file.name << error;
            }
        }
    }
}

// A file that gives its first half and then an error, or ends there while
// its size says more, is no file loaded, of whatever type: the loader names
// the system's reason, or where the reads ended.
void tst_FileLoaderFaults::readFailingHalfWay()
{
    QFETCH(QString, place);
    QFETCH(QString, name);
    QFETCH(int, error);
    const Outcomes* outcomes = halfReadOutcomes(place, error);
    QVERIFY(outcomes);
    const Outcome whole = outcomes->at({wholeFolder, name});
    QVERIFY2(whole.state == FileLoaded, qPrintable(whole.error));
    const Outcome failing = outcomes->at({failingFolder, name});
    QCOMPARE(failing.state, FileLoadError);
    const QString reason = halfReadReason(error, path(failingFolder + QLatin1Char('/') + name));
    QVERIFY2(failing.error.startsWith(QStringLiteral("Couldn't read file content! "))
                     && failing.error.endsWith(
                             QStringLiteral("/%1/%2'! %3").arg(failingFolder, name, reason)),
             qPrintable(failing.error));
}

void tst_FileLoaderFaults::videoCopiesFailingHalfWay_data()
{
    QTest::addColumn<QString>("copy");
    addHalfReadColumns();
    for (const int error : {EIO, 0}) {
        for (const char* copy : {"grabber", "frame source"})
            QTest::addRow("%s, %s", copy, error ? "failing" : "ending") << copy << error;
    }
}

// The grabber and a frame source copy a video as the loader reads it: a
// read that fails or ends half-way fails the copy with the cause first, and
// the whole clip gives every frame.
void tst_FileLoaderFaults::videoCopiesFailingHalfWay()
{
    QFETCH(QString, copy);
    QFETCH(int, error);
    const Outcomes* outcomes = halfReadOutcomes(QStringLiteral("videos"), error);
    QVERIFY(outcomes);
    const Outcome whole = outcomes->at({wholeFolder, copy});
    QCOMPARE(whole.error, QStringLiteral("10"));
    const QString clip = path(failingFolder + QStringLiteral("/clip.avi"));
    const QString cause = QStringLiteral("Couldn't read the video! %1")
                                  .arg(halfReadReason(error, clip));
    const Outcome failing = outcomes->at({failingFolder, copy});
    QCOMPARE(int(failing.state), 0);
    QCOMPARE(failing.error, copy == QLatin1String("grabber")
                                    ? QStringLiteral("Couldn't set media: '%1'! %2").arg(clip, cause)
                                    : cause);
}

// RLIMIT_NPROC binds only a user without privileges. Every load fails at
// once with the system's reason, and loads again once threads can start.
void tst_FileLoaderFaults::noThreadCanStart()
{
    Outcomes outcomes;
    QVERIFY(runChild(QStringLiteral("threads"), {}, true, outcomes));
    const QString reason = QStringLiteral("Couldn't start a thread! %1")
                                   .arg(QString::fromLocal8Bit(std::strerror(EAGAIN)));
    for (const TypedFile& file : typedFiles()) {
        const Outcome limited = outcomes[{QStringLiteral("limited"), file.name}];
        QCOMPARE(limited.state, FileLoadError);
        QCOMPARE(limited.error, reason);
        const Outcome lifted = outcomes[{QStringLiteral("lifted"), file.name}];
        QVERIFY2(lifted.state == FileLoaded,
                 qPrintable(file.name + QLatin1Char(' ') + lifted.error));
        const auto withThread = outcomes.find({QStringLiteral("limited with a thread"),
                                               QStringLiteral("./") + file.name});
        if (withThread != outcomes.end()) {
            QVERIFY2(withThread->second.state == FileLoaded,
                     qPrintable(file.name + QLatin1Char(' ') + withThread->second.error));
        }
    }
    const auto withThread = [](const auto& outcome) {
        return outcome.first.first == QLatin1String("limited with a thread");
    };
    QCOMPARE(std::count_if(outcomes.cbegin(), outcomes.cend(), withThread),
             typedFiles().size() - 1);
}

// Qt's readers fail a valid image whose pixels get no memory as they fail bad
// data: the loader says which it was, and loads the image once memory is
// there.
void tst_FileLoaderFaults::imageWithoutMemory()
{
#if defined(ZR_ADDRESS_SANITIZER)
    const QStringList environment =
            sanitizerOptions(
                    QStringLiteral(":allocator_may_return_null=1:max_allocation_size_mb=64"))
            + QStringList{QStringLiteral("ZR_MEMORY_REFUSED=1")};
#elif defined(ZR_THREAD_SANITIZER)
    const QStringList environment{
            QStringLiteral("TSAN_OPTIONS=") + qEnvironmentVariable("TSAN_OPTIONS")
                    + QStringLiteral(" allocator_may_return_null=1 max_allocation_size_mb=64"),
            QStringLiteral("ZR_MEMORY_REFUSED=1")};
#else
    const QStringList environment;
#endif
    Outcomes outcomes;
    QVERIFY(runChild(QStringLiteral("memory"), environment, false, outcomes));
    const Outcome limited = outcomes[{QStringLiteral("limited"), bigImage}];
    QCOMPARE(limited.state, FileLoadError);
    const QString shortage =
            QStringLiteral("Couldn't allocate memory to decode the image of %1x%1 pixels! %2!")
                    .arg(bigSide)
                    .arg(QString::fromLocal8Bit(std::strerror(ENOMEM)));
    QVERIFY2(limited.error.endsWith(shortage), qPrintable(limited.error));
    const auto lifted = outcomes.find({QStringLiteral("lifted"), bigImage});
    if (lifted != outcomes.end())
        QCOMPARE(lifted->second.state, FileLoaded);
    else
        QVERIFY(!QImage(path(wholeFolder + QLatin1Char('/') + bigImage)).isNull());
}

#include "tst_fileloaderfaults.moc"

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QString::fromLocal8Bit(argv[1]) == childArgument)
        return childMain(argc, argv);
    QGuiApplication application(argc, argv);
    tst_FileLoaderFaults test;
    return QTest::qExec(&test, argc, argv);
}
