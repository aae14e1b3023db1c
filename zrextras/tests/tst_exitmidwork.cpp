#include "zrfileloader.h"
#include "zrlogger.h"
#include "zrthreadpool.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

using namespace Zr;

const QString childArgument = QStringLiteral("--exit-mid-work");
const QString withApplication = QStringLiteral("application");
constexpr int churners = 3;
constexpr int roundsBeforeExit = 200;
constexpr int images = 200;
constexpr int runs = 3;

// A named object that logs through whatever logger it has.
class Chatty : public ZrObject
{
public:
    using ZrObject::ZrObject;

    void say(const QString& message) { _writeLog(message, QtInfoMsg, ZR_SOURCE_POS); }
};

// Makes, renames, logs and destroys objects until the process ends.
class Churner : public ZrThreadWorkerIface
{
    Q_OBJECT

public:
    explicit Churner(std::atomic<int>& rounds)
        : m_rounds(rounds)
    {
    }

public slots:
    void process() override
    {
        for (int round = 0;; ++round) {
            Chatty first(QStringLiteral("Churn"));
            auto second = std::make_unique<Chatty>(QStringLiteral("Churn"));
            second->setName(QString());
            if (round % 8 == 0)
                first.say(QStringLiteral("round %1 of %2").arg(round).arg(second->name()));
            ++m_rounds;
        }
    }

private:
    std::atomic<int>& m_rounds;
};

QString imagePath(const QString& folder, int n)
{
    return QDir(folder).filePath(QStringLiteral("image%1.png").arg(n));
}

// Reached from the static pointers only: whatever the threads still hold
// when main returns is no leak.
std::atomic<int> churned{0};
ZrThreadPool* pool = nullptr;

// The child: returns from main while pooled threads and the file loader work.
int exitMidWork(const QString& folder)
{
    ZrLogger::globalInstance()->setConsoleOutput(false);
    QStringList paths;
    for (int n = 0; n < images; ++n)
        paths.append(imagePath(folder, n));
    pool = new ZrThreadPool(QString(), churners);
    for (int n = 0; n < churners; ++n) {
        ZrThread* thread = pool->reserveThread();
        if (!thread)
            return 3;
        thread->setWorker(new Churner(churned), true);
        thread->start();
    }
    // The loader stops its loads as the application object goes; without
    // one, the Qt objects its first loads make are gone before its end.
    if (!QCoreApplication::instance()) {
        while (churned.load() < roundsBeforeExit)
            QThread::yieldCurrentThread();
        return 0;
    }
    ZrFileLoader* loader = ZrFileLoader::globalInstance();
    loader->load(paths, QStringLiteral("QImage"), {});
    while (churned.load() < roundsBeforeExit || loader->loadedCount() == 0)
        QThread::yieldCurrentThread();
    return loader->loadingCount() > 0 ? 0 : 4;
}

class tst_ExitMidWork : public QObject
{
    Q_OBJECT

private slots:
    void returnFromMainWhileThreadsWork_data();
    void returnFromMainWhileThreadsWork();
};

void tst_ExitMidWork::returnFromMainWhileThreadsWork_data()
{
    QTest::addColumn<QString>("application");
    QTest::newRow("with an application object and the file loader") << withApplication;
    QTest::newRow("pooled threads without one") << QString();
}

void tst_ExitMidWork::returnFromMainWhileThreadsWork()
{
    QFETCH(QString, application);

    // Made here: the child's first image is read by the loader.
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QImage image(64, 64, QImage::Format_RGB32);
    for (int n = 0; n < images; ++n) {
        image.fill(QColor::fromHsv(n % 360, 255, 255));
        QVERIFY(image.save(imagePath(folder.path(), n)));
    }
    for (int run = 0; run < runs; ++run) {
        QProcess child;
        child.setWorkingDirectory(folder.path());
        child.start(QCoreApplication::applicationFilePath(),
                    {childArgument, folder.path(), application});
        QVERIFY(child.waitForFinished(60000));
        const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(QStringLiteral("run %1 ended with %2: %3")
                                    .arg(run)
                                    .arg(child.exitStatus() == QProcess::NormalExit
                                                 ? QStringLiteral("code %1").arg(child.exitCode())
                                                 : QStringLiteral("a crash"),
                                         errors)));
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
    }
}

#include "tst_exitmidwork.moc"

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QString::fromLocal8Bit(argv[1]) == childArgument) {
        std::unique_ptr<QCoreApplication> application;
        if (QString::fromLocal8Bit(argv[3]) == withApplication)
            application = std::make_unique<QCoreApplication>(argc, argv);
        return exitMidWork(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication application(argc, argv);
    tst_ExitMidWork test;
    return QTest::qExec(&test, argc, argv);
}
