// Links none of the project's libraries: it loads a plugin that links
// ZrCore with dlopen(), as Qt's plugins and language bindings are loaded.

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <thread>

#include <dlfcn.h>

namespace {

const QString childArgument = QStringLiteral("--load-plugin");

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

int useQueueOfPlugin(void* plugin, const char* folder)
{
    using PassItems = int (*)(const char*);
    const auto passItems = reinterpret_cast<PassItems>(::dlsym(plugin, "zrPassItemsThroughAQueue"));
    if (!passItems) {
        std::fprintf(stderr, "dlsym: %s\n", ::dlerror());
        return 4;
    }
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

class tst_PluginLoad : public QObject
{
    Q_OBJECT

private slots:
    void queueOfALoadedPlugin_data();
    void queueOfALoadedPlugin();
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

#include "tst_pluginload.moc"

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QString::fromLocal8Bit(argv[1]) == childArgument)
        return loadAndUse(QString::fromLocal8Bit(argv[2]).toInt() != 0, argv[3]);
    QCoreApplication application(argc, argv);
    tst_PluginLoad test;
    return QTest::qExec(&test, argc, argv);
}
