// Links none of the project's libraries: it loads a plugin that links
// ZrCore with dlopen(), as Qt's plugins and language bindings are loaded.

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <dlfcn.h>

namespace {

const QString childArgument = QStringLiteral("--load-plugin");
const QString workerArgument = QStringLiteral("--keep-a-worker");

// In the child: 0 when the plugin loaded and its queue passed the items;
// what failed on standard error.
int loadPlugin(void*& plugin)
{
    plugin = ::dlopen(ZR_QUEUE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (!plugin) {
        std::fprintf(stderr, "dlopen: %s\n", ::dlerror());
        return 3;
    }
    return 0;
}

using OnFolder = int (*)(const char*);

OnFolder pluginCall(void* plugin, const char* name)
{
    const auto call = reinterpret_cast<OnFolder>(::dlsym(plugin, name));
    if (!call)
        std::fprintf(stderr, "dlsym: %s\n", ::dlerror());
    return call;
}

int useQueueOfPlugin(void* plugin, const char* folder)
{
    const OnFolder passItems = pluginCall(plugin, "zrPassItemsThroughAQueue");
    if (!passItems)
        return 4;
    const int failed = passItems(folder);
    if (failed)
        std::fprintf(stderr, "the items did not pass: %d\n", failed);
    return failed;
}

// Loaded on the main thread or another one; used from the main thread,
// which was there before the load, and a thread made after it.
int loadAndUse(bool loadOnAnotherThread, const char* folder)
{
    void* plugin = nullptr;
    int loaded = 0;
    if (loadOnAnotherThread)
        std::thread([&plugin, &loaded] { loaded = loadPlugin(plugin); }).join();
    else
        loaded = loadPlugin(plugin);
    return loaded ? loaded : useQueueOfPlugin(plugin, folder);
}

// The plugin's worker in static storage feeds its static queue as the
// program exits or returns.
int keepAWorkerOfPlugin(bool exits, const char* folder)
{
    void* plugin = nullptr;
    if (const int failed = loadPlugin(plugin))
        return failed;
    const OnFolder startWorker = pluginCall(plugin, "zrStartAKeptWorker");
    if (!startWorker)
        return 4;
    if (const int failed = startWorker(folder))
        return failed;
    if (exits)
        std::exit(0);
    return 0;
}

class tst_PluginLoad : public QObject
{
    Q_OBJECT

private slots:
    void queueOfALoadedPlugin_data();
    void queueOfALoadedPlugin();
    void workerOfALoadedPluginJoinedAsItGoes_data();
    void workerOfALoadedPluginJoinedAsItGoes();
};

// With the libraries' thread-locals at fixed places of the threads' blocks,
// glibc had no room for them once the program ran, and every load failed
// ("cannot allocate memory in static TLS block").
void tst_PluginLoad::queueOfALoadedPlugin_data()
{
    QTest::addColumn<bool>("loadOnAnotherThread");
    QTest::newRow("loaded on the main thread") << false;
    QTest::newRow("loaded on another thread") << true;
}

// In a child, which loads the plugin once and ends with it loaded.
void tst_PluginLoad::queueOfALoadedPlugin()
{
    QFETCH(bool, loadOnAnotherThread);
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {childArgument, QString::number(int(loadOnAnotherThread)), folder.path()});
    QVERIFY2(child.waitForFinished(60000), "the child hangs");
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && errors.isEmpty(),
             qPrintable(QStringLiteral("code %1: %2").arg(child.exitCode()).arg(errors)));
}

// Before a late call on an object still whole was refused rather than held,
// the worker was held in its call and its join hung every child.
void tst_PluginLoad::workerOfALoadedPluginJoinedAsItGoes_data()
{
    QTest::addColumn<bool>("exits");
    QTest::newRow("exit()") << true;
    QTest::newRow("main returns") << false;
}

// The items the worker took are all in the folder once the child ended, and
// the end took some milliseconds.
void tst_PluginLoad::workerOfALoadedPluginJoinedAsItGoes()
{
    QFETCH(bool, exits);
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The refusals its logger writes go in the folder, beside the queue's.
    const QString queueFolder = folder.filePath(QStringLiteral("jobs"));
    QProcess child;
    child.setWorkingDirectory(folder.path());
    child.start(QCoreApplication::applicationFilePath(), {workerArgument, QString::number(int(exits)), queueFolder});
    QVERIFY2(child.waitForFinished(60000), "the child hangs");
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && errors.isEmpty(),
             qPrintable(QStringLiteral("code %1: %2").arg(child.exitCode()).arg(errors)));
    // "began" first, "taken ended" last, the refusals logged between.
    const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
    const QList<QByteArray> told = lines.last().split(' ');
    QCOMPARE(told.size(), 2);
    const qint64 took = told.at(1).toLongLong() - lines.first().toLongLong();
    QVERIFY2(took >= 0 && took < 5000, qPrintable(QStringLiteral("the end took %1 ms").arg(took)));
    void* plugin = nullptr;
    QCOMPARE(loadPlugin(plugin), 0);
    const OnFolder servedInOrder = pluginCall(plugin, "zrServedInOrder");
    QVERIFY(servedInOrder);
    QCOMPARE(servedInOrder(QFile::encodeName(queueFolder).constData()), told.at(0).toInt());
}

#include "tst_pluginload.moc"

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QString::fromLocal8Bit(argv[1]) == workerArgument)
        return keepAWorkerOfPlugin(QString::fromLocal8Bit(argv[2]).toInt() != 0, argv[3]);
    if (argc == 4 && QString::fromLocal8Bit(argv[1]) == childArgument)
        return loadAndUse(QString::fromLocal8Bit(argv[2]).toInt() != 0, argv[3]);
    QCoreApplication application(argc, argv);
    tst_PluginLoad test;
    return QTest::qExec(&test, argc, argv);
}
