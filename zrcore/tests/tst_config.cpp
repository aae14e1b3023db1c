/*
 * Checks the configuration reader: loading and reloading an ini file, the typed getters with their
 * defaults and warnings, folder paths and value ranges. A test writes its file into a fresh
 * temporary folder, loads it and asks for values. Expected messages are announced with
 * QTest::ignoreMessage before the call that causes them, and the test fails if one does not come.
 * Two tests fork a child process, for what happens at process end and for a message handler that
 * calls back into the configuration.
 */
#include "childrun.h"
#include "sanitizers.h"
#include "specialfiles.h"
#include "zrconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using Zr::ZrConfig;

// Returns the path, or an empty string if the file could not be opened. Opening for writing
// truncates, so an old longer content leaves no rest behind. The file is closed on return and can
// be loaded at once.
QString writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(content);
    return path;
}

// Answers a warning with the file the configuration read, as a handler
// that adds the settings in use to what it reports does.
ZrConfig* askedConfig = nullptr;
// Global, like the pointer above, because a Qt message handler is a plain function without a place
// for context.
QByteArray handlerOutput;

// Keeps the text up to the first "!", so key and value do not get into the output: "Config handler
// is not initialized! Key: ..." becomes "Config handler is not initialized in ''". The call to
// fileName() is the point: it enters the configuration again while that is still reporting.
void askingHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    handlerOutput += message.section(QLatin1Char('!'), 0, 0).toUtf8() + " in '" + askedConfig->fileName().toUtf8() + "'\n";
}

// The one state shared by the tests is m_dir, which init() renews, so no test sees a file of
// another.
class tst_Config : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void readsDefaultsUntilLoaded();
    void failedLoadDropsEarlierFile();
    void unreadableFileIsRefused();
    void secondLoadReplacesValues();
    void syncRereadsTheFile();
    void loadReadsTheFileAsItIsNow_data();
    void loadReadsTheFileAsItIsNow();
    void garbageStillLoads();
    void forkedChildLeavesTheParentsLinks();

    void typedGetters_data();
    void typedGetters();
    void folders_data();
    void folders();
    void valueRange_data();
    void valueRange();

    void globalInstanceIsShared();
    void messageHandlerAsksTheConfig_data();
    void messageHandlerAsksTheConfig();

private:
    QString iniFile(const QByteArray& content, const QString& name = QStringLiteral("test.ini"));

    std::unique_ptr<QTemporaryDir> m_dir;
};

// QTest calls this before each test function and before each row of a data-driven one. Assigning
// the new folder removes the previous one with all its files.
void tst_Config::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// A second call with the same name overwrites the file in place, which the reload tests rely on.
QString tst_Config::iniFile(const QByteArray& content, const QString& name)
{
    return writeFile(m_dir->filePath(name), content);
}

void tst_Config::readsDefaultsUntilLoaded()
{
    ZrConfig config;
    // The dots are escaped and the pattern is anchored at both ends, so the key, the default and
    // its type have to be reported exactly.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral(
                                 "^Config handler is not initialized! Key: \"Build\\.WaitForFinish\" "
                                 "Used value: QVariant\\(int, 1\\)$")));
    QCOMPARE(config.getIntValue(QStringLiteral("Build.WaitForFinish"), 1), 1);
    QCOMPARE(config.fileName(), QString());

    bool isRange = true;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Config handler is not initialized!")));
    // Without a file the default text goes through the same range parser as a stored value: "3 -
    // 7" gives 3 and 7 and is reported as a range.
    const QList<QVariant> range = config.getValueRange(QStringLiteral("R.V"), isRange,
                                                       QMetaType::Int, QStringLiteral("3 - 7"));
    QCOMPARE(range, (QList<QVariant>{3, 7}));
    QVERIFY(isRange);
}

void tst_Config::failedLoadDropsEarlierFile()
{
    ZrConfig config;
    const QString good = iniFile("Build.Program=pasmo\n");
    QVERIFY(config.load(good));
    QCOMPARE(config.fileName(), QFileInfo(good).absoluteFilePath());

    const QString missing = m_dir->filePath(QStringLiteral("missing.cfg"));
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(QStringLiteral("Config file not found! \"%1\"").arg(missing)));
    QVERIFY(!config.load(missing));
    // A failed load does not fall back to the file loaded before. The name is empty, and the next
    // getter warns that nothing is loaded and gives the default instead of the earlier value.
    QCOMPARE(config.fileName(), QString());

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Config handler is not initialized! Key: \"Build\\.Program\"")));
    QCOMPARE(config.getStrValue(QStringLiteral("Build.Program"), QStringLiteral("def")),
             QStringLiteral("def"));
}

void tst_Config::unreadableFileIsRefused()
{
    ZrConfig config;
    // A folder passes a check for mere existence, but it cannot be opened as a file, so this
    // reaches the second error message and not the one for a missing file.
    const QString folder = m_dir->filePath(QStringLiteral("folder.cfg"));
    QVERIFY(QDir().mkpath(folder));
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(QStringLiteral("^Couldn't open config file for read! \"%1\" \"")
                                                    .arg(QRegularExpression::escape(folder))));
    QVERIFY(!config.load(folder));
    QCOMPARE(config.fileName(), QString());

    // A pipe would block the open for ever.
    const auto specialFiles = makeSpecialFiles(m_dir->path(), QStringLiteral("test.cfg"));
    // With an empty list the loop below would pass without checking anything.
    QVERIFY(!specialFiles.isEmpty());
    for (const auto& [kind, file] : specialFiles) {
        // The pattern ends after the path, since the reason that follows differs from one kind of
        // file to the next. On failure the kind is printed.
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^Couldn't open config file for read! \"%1\"")
                                                        .arg(QRegularExpression::escape(QFileInfo(file).absoluteFilePath()))));
        QVERIFY2(!config.load(file), qPrintable(kind));
    }
}

void tst_Config::secondLoadReplacesValues()
{
    ZrConfig config;
    QVERIFY(config.load(iniFile("A.Only=1\nB.Both=2\n", QStringLiteral("first.ini"))));
    QVERIFY(config.load(iniFile("B.Both=3\n", QStringLiteral("second.ini"))));
    // The key stands in the first file alone, so getting the default shows that a load replaces
    // the values instead of merging them.
    QCOMPARE(config.getIntValue(QStringLiteral("A.Only"), -1), -1);
    QCOMPARE(config.getIntValue(QStringLiteral("B.Both"), -1), 3);
}

void tst_Config::syncRereadsTheFile()
{
    ZrConfig config;
    const QString path = iniFile("A.Value=1\n");
    QVERIFY(config.load(path));
    QCOMPARE(config.getIntValue(QStringLiteral("A.Value"), 0), 1);
    // The file changes under a loaded configuration; sync() has to bring in the new value without
    // another load.
    iniFile("A.Value=12345\n");
    config.sync();
    QCOMPARE(config.getIntValue(QStringLiteral("A.Value"), 0), 12345);
}

void tst_Config::loadReadsTheFileAsItIsNow_data()
{
    QTest::addColumn<bool>("heldElsewhere");

    QTest::newRow("alone") << false;
    QTest::newRow("while another instance holds it") << true;
}

// Rewrites of the same length follow each other faster than the file
// system's time stamps change.
void tst_Config::loadReadsTheFileAsItIsNow()
{
    QFETCH(bool, heldElsewhere);

    const QString path = iniFile("RAM_MAIN.Size=0\n");
    // Stays alive through the whole loop. In the second row it has the same path loaded, so
    // content shared between instances for one path would show up as an old value.
    ZrConfig other;
    if (heldElsewhere)
        QVERIFY(other.load(path));
    ZrConfig config;
    for (int round = 0; round < 200; ++round) {
        // A single digit, 0 to 9, keeps the length of the file constant, so neither size nor time
        // stamp gives the change away.
        const int size = round % 10;
        QVERIFY(!iniFile("RAM_MAIN.Size=" + QByteArray::number(size) + "\n").isEmpty());
        QVERIFY(config.load(path));
        QCOMPARE(config.getIntValue(QStringLiteral("RAM_MAIN.Size"), -1), size);
    }
    // The name must be that of the file itself, not that of a link made to it while loading.
    QCOMPARE(config.fileName(), QFileInfo(path).absoluteFilePath());
}

// Set in the child after the fork, in its own copy of the memory, so the parent keeps false.
static bool inForkedChild = false;

#if defined(ZR_ADDRESS_SANITIZER)
// In the forked child of this threaded program LeakSanitizer cannot stop the
// threads it believes in.
extern "C" int __lsan_is_turned_off()
{
    // LeakSanitizer calls this hook by its C name at exit and skips the leak check if the result
    // is not zero. The parent returns 0 and is still checked.
    return inForkedChild;
}
#endif

// The folder of the links a load makes to the file: the one of the
// temporary folders that holds a link to it.
static QString linkFolderOf(const QString& path)
{
    const QFileInfoList folders = QDir(QDir::tempPath()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& folder : folders) {
        // QDir::System also lists links whose target does not exist, so the search does not depend
        // on the file still being there.
        const QFileInfoList links = QDir(folder.filePath()).entryInfoList(QDir::System | QDir::Files);
        for (const QFileInfo& link : links) {
            // symLinkTarget() gives an absolute path, so the path searched for has to be made
            // absolute as well.
            if (link.isSymLink() && link.symLinkTarget() == QFileInfo(path).absoluteFilePath())
                return folder.filePath();
        }
    }
    // Empty when no folder has such a link; the caller has to check this before using the result.
    return QString();
}

// A forked child's end, which destroys the statics, leaves its parent's
// links folder where it is.
void tst_Config::forkedChildLeavesTheParentsLinks()
{
    const QString path = iniFile("A.Value=1\n");
    ZrConfig config;
    QVERIFY(config.load(path));
    const QString folder = linkFolderOf(path);
    // Without this check an empty name would make the later comparisons meaningless.
    QVERIFY(!folder.isEmpty());
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Must come before exit(), because the leak check runs during it.
        inForkedChild = true;
        // The child does a load of its own, so it has used the links code itself by the time its
        // statics are destroyed. It leaves through exit() and not _exit(), which would skip those
        // destructors. exit() does not unwind the stack, so the child's copies of config and of
        // the temporary folder are not destroyed.
        ZrConfig own;
        const bool loaded = own.load(path);
        ::exit(loaded ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning only for a child that ended by itself, so a death by signal has to
    // be ruled out first.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(QFileInfo::exists(folder));
    // The folder's existence is not enough: the parent must be able to load the new content
    // through it, and the last check shows that it still uses the same folder and did not make
    // another.
    iniFile("A.Value=2\n");
    QVERIFY(config.load(path));
    QCOMPARE(config.getIntValue(QStringLiteral("A.Value"), 0), 2);
    QCOMPARE(linkFolderOf(path), folder);
}

void tst_Config::garbageStillLoads()
{
    ZrConfig config;
    // The length is given by hand and covers all 28 bytes of the text; it has to be changed along
    // with it. What is pinned is that the load succeeds and a missing key gives its default. The
    // value of A.Ok is not checked.
    QVERIFY(config.load(iniFile(QByteArray("\x01\x02 no [section\n=\n===\nA.Ok=5\n", 28))));
    QCOMPARE(config.getIntValue(QStringLiteral("Missing.Key"), 9), 9);
}

// The "getter" column selects the method that typedGetters() calls, and an empty "warning" means
// that no message is announced.
void tst_Config::typedGetters_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("getter");
    QTest::addColumn<QVariant>("defValue");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QString>("warning");

    const QString none;
    QTest::newRow("text") << QByteArray("K.Ey=pasmo\n") << "str" << QVariant(QString()) << QVariant("pasmo") << none;
    QTest::newRow("text missing") << QByteArray("") << "str" << QVariant("def") << QVariant("def") << none;
    // An ini value with commas can be read as a list; the text getter has to give it back as one
    // string. The quoted row after it shows that a space behind a comma survives in quotes.
    QTest::newRow("text with commas") << QByteArray("K.Ey=-a,-b\n") << "str" << QVariant(QString()) << QVariant("-a,-b") << none;
    QTest::newRow("text with quoted commas") << QByteArray("K.Ey=\"-a, -b\"\n") << "str" << QVariant(QString()) << QVariant("-a, -b") << none;
    // Keys above any section and keys under [General] are the same, while those of another section
    // are not found under the bare key.
    QTest::newRow("text in general section") << QByteArray("[General]\nK.Ey=x\n") << "str" << QVariant(QString()) << QVariant("x") << none;
    QTest::newRow("text in other section") << QByteArray("[Other]\nK.Ey=x\n") << "str" << QVariant("def") << QVariant("def") << none;
    QTest::newRow("key case matters") << QByteArray("k.ey=x\n") << "str" << QVariant("def") << QVariant("def") << none;

    QTest::newRow("bool true") << QByteArray("K.Ey=true\n") << "bool" << QVariant(false) << QVariant(true) << none;
    QTest::newRow("bool 1") << QByteArray("K.Ey=1\n") << "bool" << QVariant(false) << QVariant(true) << none;
    // Text is false if it is empty, "0" or "false" in either case, and true otherwise, so even
    // "a,b" is true.
    QTest::newRow("bool yes") << QByteArray("K.Ey=yes\n") << "bool" << QVariant(false) << QVariant(true) << none;
    QTest::newRow("bool list") << QByteArray("K.Ey=a,b\n") << "bool" << QVariant(false) << QVariant(true) << none;
    // A key with an empty value is present, so the default of true is not used. Compare "bool
    // missing", where it is.
    QTest::newRow("bool empty") << QByteArray("K.Ey=\n") << "bool" << QVariant(true) << QVariant(false) << none;
    QTest::newRow("bool 0") << QByteArray("K.Ey=0\n") << "bool" << QVariant(true) << QVariant(false) << none;
    QTest::newRow("bool FALSE") << QByteArray("K.Ey=FALSE\n") << "bool" << QVariant(true) << QVariant(false) << none;
    QTest::newRow("bool missing") << QByteArray("") << "bool" << QVariant(true) << QVariant(true) << none;

    QTest::newRow("int") << QByteArray("K.Ey=-42\n") << "int" << QVariant(1) << QVariant(-42) << none;
    QTest::newRow("int missing") << QByteArray("") << "int" << QVariant(7) << QVariant(7) << none;
    QTest::newRow("int word") << QByteArray("K.Ey=abc\n") << "int" << QVariant(1) << QVariant(1)
                              << "\"abc\" is not a valid integer value! Used value: 1";
    // For numbers an empty value is bad input: the default is used as for a missing key, but with
    // a warning.
    QTest::newRow("int empty") << QByteArray("K.Ey=\n") << "int" << QVariant(5) << QVariant(5)
                               << "\"\" is not a valid integer value! Used value: 5";
    QTest::newRow("int list") << QByteArray("K.Ey=1,2\n") << "int" << QVariant(5) << QVariant(5)
                              << "\"1,2\" is not a valid integer value! Used value: 5";
    // A number the type cannot hold is refused, not wrapped round (4294967312 would be 16).
    QTest::newRow("int largest") << QByteArray("K.Ey=2147483647\n") << "int" << QVariant(1) << QVariant(2147483647) << none;
    // Written with numeric_limits because the literal -2147483648 is a negated 2147483648, which
    // does not fit an int.
    QTest::newRow("int smallest") << QByteArray("K.Ey=-2147483648\n") << "int" << QVariant(1)
                                  << QVariant(std::numeric_limits<int>::min()) << none;
    // A whole number that fits 64 bits but not the type asked for gets the "does not fit" message,
    // not the one for text that is no number.
    QTest::newRow("int beyond 32 bits") << QByteArray("K.Ey=4294967312\n") << "int" << QVariant(-1) << QVariant(-1)
                                        << "Value: '4294967312' of key: 'K.Ey' does not fit in int, used -1 instead!";
    QTest::newRow("int just above") << QByteArray("K.Ey=2147483648\n") << "int" << QVariant(3) << QVariant(3)
                                    << "Value: '2147483648' of key: 'K.Ey' does not fit in int, used 3 instead!";
    QTest::newRow("int just below") << QByteArray("K.Ey=-2147483649\n") << "int" << QVariant(3) << QVariant(3)
                                    << "Value: '-2147483649' of key: 'K.Ey' does not fit in int, used 3 instead!";
    QTest::newRow("uint largest") << QByteArray("K.Ey=4294967295\n") << "uint" << QVariant(0u) << QVariant(4294967295u) << none;
    QTest::newRow("uint beyond 32 bits") << QByteArray("K.Ey=4294967296\n") << "uint" << QVariant(7u) << QVariant(7u)
                                         << "Value: '4294967296' of key: 'K.Ey' does not fit in unsigned int, used 7 instead!";
    // This is 2 to the power of 63, one above the largest long long. There is no wider type to
    // read it with, so it is reported as invalid and not as too large.
    QTest::newRow("longlong beyond 64 bits") << QByteArray("K.Ey=9223372036854775808\n") << "longlong"
                                             << QVariant(qlonglong(-1)) << QVariant(qlonglong(-1))
                                             << "\"9223372036854775808\" is not a valid long long value! Used value: -1";
    QTest::newRow("uint") << QByteArray("K.Ey=4000000000\n") << "uint" << QVariant(0u) << QVariant(4000000000u) << none;
    // A minus sign makes the text invalid for an unsigned type; it must not wrap round to
    // 4294967295.
    QTest::newRow("uint negative") << QByteArray("K.Ey=-1\n") << "uint" << QVariant(3u) << QVariant(3u)
                                   << "\"-1\" is not a valid unsigned integer value! Used value: 3";
    QTest::newRow("longlong") << QByteArray("K.Ey=-9000000000\n") << "longlong" << QVariant(qlonglong(0))
                              << QVariant(qlonglong(-9000000000)) << none;
    QTest::newRow("longlong word") << QByteArray("K.Ey=x\n") << "longlong" << QVariant(qlonglong(-1))
                                   << QVariant(qlonglong(-1)) << "\"x\" is not a valid long long value! Used value: -1";
    QTest::newRow("ulonglong") << QByteArray("K.Ey=18446744073709551615\n") << "ulonglong" << QVariant(qulonglong(0))
                               << QVariant(std::numeric_limits<qulonglong>::max()) << none;
    QTest::newRow("ulonglong word") << QByteArray("K.Ey=x\n") << "ulonglong" << QVariant(qulonglong(2))
                                    << QVariant(qulonglong(2)) << "\"x\" is not a valid unsigned long long value! Used value: 2";

    // The spaces around the items are removed.
    QTest::newRow("list") << QByteArray("K.Ey=INFO, warning ,3\n") << "list" << QVariant(QStringList())
                          << QVariant(QStringList{"INFO", "warning", "3"}) << none;
    QTest::newRow("list of one") << QByteArray("K.Ey=INFO\n") << "list" << QVariant(QStringList())
                                 << QVariant(QStringList{"INFO"}) << none;
    QTest::newRow("list missing") << QByteArray("") << "list" << QVariant(QStringList{"d"})
                                  << QVariant(QStringList{"d"}) << none;
    // The untyped getter gives the text as stored, "12", and does not take on the type of the
    // default.
    QTest::newRow("variant") << QByteArray("K.Ey=12\n") << "variant" << QVariant(5) << QVariant("12") << none;
    QTest::newRow("variant missing") << QByteArray("") << "variant" << QVariant(5) << QVariant(5) << none;
}

void tst_Config::typedGetters()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, getter);
    QFETCH(QVariant, defValue);
    QFETCH(QVariant, expected);
    QFETCH(QString, warning);

    ZrConfig config;
    QVERIFY(config.load(iniFile(ini)));
    // Has to come before the getter is called; a message that is announced too late counts as not
    // received.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));

    const QString key = QStringLiteral("K.Ey");
    QVariant actual;
    // The last branch takes all other names, so a misspelt getter in a row would quietly test
    // getValue().
    if (getter == QLatin1String("str"))
        actual = config.getStrValue(key, defValue.toString());
    else if (getter == QLatin1String("bool"))
        actual = config.getBoolValue(key, defValue.toBool());
    else if (getter == QLatin1String("int"))
        actual = config.getIntValue(key, defValue.toInt());
    else if (getter == QLatin1String("uint"))
        actual = config.getUIntValue(key, defValue.toUInt());
    else if (getter == QLatin1String("longlong"))
        actual = qlonglong(config.getLongLongValue(key, defValue.toLongLong()));
    else if (getter == QLatin1String("ulonglong"))
        actual = qulonglong(config.getULongLongValue(key, defValue.toULongLong()));
    else if (getter == QLatin1String("list"))
        actual = config.getStrListValue(key, defValue.toStringList());
    else
        actual = config.getValue(key, defValue);
    QCOMPARE(actual, expected);
}

void tst_Config::folders_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("expected");

    // A relative folder is resolved against the working directory of the process, not against the
    // folder of the ini file, and the result ends in a slash.
    QTest::newRow("relative") << QByteArray("P.Dir=sub/inner\n") << QDir::currentPath() + "/sub/inner/";
    QTest::newRow("absolute") << QByteArray("P.Dir=/opt/tvc\n") << QStringLiteral("/opt/tvc/");
    // An empty value is not missing: the default is not used, and the added slash makes it the
    // root folder.
    QTest::newRow("empty") << QByteArray("P.Dir=\n") << QStringLiteral("/");
    // The default "out" is resolved in the same way as a value from the file.
    QTest::newRow("missing uses default") << QByteArray("") << QDir::currentPath() + "/out/";
}

void tst_Config::folders()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, expected);

    ZrConfig config;
    QVERIFY(config.load(iniFile(ini)));
    QCOMPARE(config.getFolder(QStringLiteral("P.Dir"), QStringLiteral("out")), expected);
}

// A dash makes a value a range and a comma makes it a list; the two cannot be mixed. Errors give
// an empty list and a critical message, but isRange follows the format and may still be true.
void tst_Config::valueRange_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<QVariant>>("expected");
    QTest::addColumn<bool>("expectedRange");
    QTest::addColumn<QString>("critical");

    const QString none;
    const QList<QVariant> empty;
    const int intType = QMetaType::Int;
    QTest::newRow("single") << QByteArray("13") << intType << QList<QVariant>{13} << false << none;
    QTest::newRow("range") << QByteArray("0 - 100") << intType << QList<QVariant>{0, 100} << true << none;
    QTest::newRow("list") << QByteArray("2, 3, 4, 5") << intType << QList<QVariant>{2, 3, 4, 5} << false << none;
    // The quotes keep the value one string. Its empty item is skipped, and the items are not
    // sorted.
    QTest::newRow("quoted list keeps order, skips empty items") << QByteArray("\"5,,1\"") << intType
                                                                << QList<QVariant>{5, 1} << false << none;
    QTest::newRow("dash and comma") << QByteArray("\"1-3,5\"") << intType << empty << false
                                    << "Unsupported value range format: \"1-3,5\" Supported formats ex: 13 or 0 - 100 or 2, 3, 4, 5 etc. Key: \"R.V\"";
    QTest::newRow("three dash parts") << QByteArray("1 - 2 - 3") << intType << empty << false
                                      << "Wrong range format: \"1 - 2 - 3\" Supported range format ex: 0 - 100. Must be min and max value. Key: \"R.V\"";
    // The dash is always taken as the separator, so "-5" splits into an empty part and "5". The
    // empty part is skipped, which leaves a range with the single value 5.
    QTest::newRow("leading minus") << QByteArray("-5") << intType << QList<QVariant>{5} << true << none;
    // The same split gives three parts here, "", "5" and "10", so a range cannot start with a
    // negative number.
    QTest::newRow("negative start") << QByteArray("-5 - 10") << intType << empty << false
                                    << "Wrong range format: \"-5 - 10\" Supported range format ex: 0 - 100. Must be min and max value. Key: \"R.V\"";
    // The split into two parts succeeded, so isRange is true although the list is empty. Callers
    // have to check the size of the list before they take a minimum and a maximum from it.
    QTest::newRow("bad range item") << QByteArray("0 - x") << intType << empty << true
                                    << "Value = \"x\" is not matched with type = 2 Key: \"R.V\"";
    // An empty value is neither an error nor a range: an empty list comes back without a message.
    QTest::newRow("empty") << QByteArray("") << intType << empty << false << none;
    // Other than in getBoolValue(), the word "true" is refused here; a range of bools takes
    // numbers. The type numbers in the messages are the ids of QMetaType.
    QTest::newRow("bool word") << QByteArray("true") << int(QMetaType::Bool) << empty << false
                               << "Value = \"true\" is not matched with type = 1 Key: \"R.V\"";
    QTest::newRow("bool number") << QByteArray("1") << int(QMetaType::Bool) << QList<QVariant>{1} << false << none;
    QTest::newRow("double unsupported") << QByteArray("1") << int(QMetaType::Double) << empty << false
                                        << "Unsupported value range type: 6 Supported types: bool, string, int, uint, longlong, ulonglong. Key: \"R.V\"";
    QTest::newRow("strings") << QByteArray("a , b") << int(QMetaType::QString)
                             << QList<QVariant>{QStringLiteral("a"), QStringLiteral("b")} << false << none;
    // 4000000000 is above the largest int, so the items have to be converted with the type asked
    // for.
    QTest::newRow("uint") << QByteArray("10 - 4000000000") << int(QMetaType::UInt)
                          << QList<QVariant>{10u, 4000000000u} << true << none;
    QTest::newRow("ulonglong") << QByteArray("18446744073709551615") << int(QMetaType::ULongLong)
                               << QList<QVariant>{std::numeric_limits<qulonglong>::max()} << false << none;
    QTest::newRow("longlong list") << QByteArray("9000000000, 7") << int(QMetaType::LongLong)
                                   << QList<QVariant>{qlonglong(9000000000), qlonglong(7)} << false << none;
}

void tst_Config::valueRange()
{
    QFETCH(QByteArray, value);
    QFETCH(int, type);
    QFETCH(QList<QVariant>, expected);
    QFETCH(bool, expectedRange);
    QFETCH(QString, critical);

    ZrConfig config;
    QVERIFY(config.load(iniFile("R.V=" + value + "\n")));
    if (!critical.isEmpty())
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(critical));
    // Starts as the opposite of what is expected, so the check fails if the method leaves the flag
    // untouched.
    bool isRange = !expectedRange;
    const QList<QVariant> actual = config.getValueRange(QStringLiteral("R.V"), isRange,
                                                        QMetaType::Type(type), QString());
    QCOMPARE(actual, expected);
    QCOMPARE(isRange, expectedRange);
}

void tst_Config::globalInstanceIsShared()
{
    // Both calls must give the same object, so a file loaded through one pointer is seen through
    // the other.
    ZrConfig* first = ZrConfig::globalInstance();
    QVERIFY(first);
    QCOMPARE(ZrConfig::globalInstance(), first);
}

void tst_Config::messageHandlerAsksTheConfig_data()
{
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("output");

    // The name between the quotes is empty as no file is loaded. The warning proves that the
    // handler ran and came back.
    QTest::newRow("nothing loaded") << false << QStringLiteral("Build.Program")
                                    << QByteArray("Config handler is not initialized in ''\n");
    // No key of a file is empty: its default, as for any key not there.
    QTest::newRow("an empty key") << true << QString() << QByteArray();
}

// In a child, whose message handler is its own: a handler that waits for a
// lock its own thread holds never returns, and the alarm ends the child.
void tst_Config::messageHandlerAsksTheConfig()
{
    QFETCH(bool, loaded);
    QFETCH(QString, key);
    QFETCH(QByteArray, output);
    const QString file = iniFile("Build.Program=editor\n");
    // What the function returns in the child arrives as run.output, so failures in it are reported
    // as text and not through QTest macros.
    const ChildRun run = runInChild([&] {
        ::alarm(30);
        ZrConfig config;
        if (loaded && !config.load(file))
            return QByteArray("not loaded");
        // Set before the handler is installed, since the handler uses the pointer without a check.
        // Installing it after the load keeps messages of the load out of the output.
        askedConfig = &config;
        qInstallMessageHandler(askingHandler);
        const QVariant value = config.getValue(key, QStringLiteral("default"));
        // Read after getValue() has returned, so it holds whatever the handler added during the
        // call, followed by the value itself.
        return handlerOutput + value.toString().toUtf8();
    });
    // A handler stuck on a lock would be ended by the alarm after 30 seconds and show up here as a
    // signal, before the output is compared.
    QCOMPARE(run.signal, 0);
    QCOMPARE(run.output, output + "default");
}

#include "tst_config.moc"

} // namespace

QTEST_GUILESS_MAIN(tst_Config)
