#include "filebytes.h"
#include "zrgooglecrashhandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtEndian>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

using Zr::ZrGoogleCrashHandler;

namespace {

// The test program runs itself with this argument to crash in a child.
const char ChildArgument[] = "--crash-child";
const QByteArray StackMarker("zr-stack-marker:7f3a9c51e0d2b846");
const QString CrashMessage = QStringLiteral("BreakpadQt crash");
const QString SuccessMessage = QStringLiteral("Google-Breakpad: writeMinidump() success.");
const QString FailureMessage = QStringLiteral("Google-Breakpad: writeMinidump() failed.");
const QRegularExpression DumpName(
    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.dmp$"));

// ---- the child's side ----

volatile bool glb_neverTrue = false;
// The quotient is stored where the optimiser must keep it, so the division
// cannot be dropped as unused.
volatile int glb_quotient = 0;

Q_NEVER_INLINE void writeToLowAddress()
{
    *reinterpret_cast<volatile int*>(quintptr(0x10)) = 1;
}

// Reading a shared mapping beyond the end of its (empty) file.
Q_NEVER_INLINE void readPastFileEnd()
{
    const int fd = ::open("bus.bin", O_RDWR | O_CREAT | O_TRUNC, 0600);
    auto* page = static_cast<volatile char*>(
        mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    std::printf("address=%llu\n", static_cast<unsigned long long>(quintptr(page)));
    std::fflush(stdout);
    page[0] = 1;
}

Q_NEVER_INLINE void crashOnAnotherThread()
{
    std::thread thread([] {
        std::printf("thread=%d\n", int(gettid()));
        std::fflush(stdout);
        writeToLowAddress();
    });
    thread.join();
}

// Without the sanitizer's own check, so the processor itself traps.
__attribute__((no_sanitize("undefined"))) Q_NEVER_INLINE void divideByZero()
{
    volatile int numerator = 1;
    volatile int denominator = 0;
    glb_quotient = numerator / denominator;
}

Q_NEVER_INLINE int recurseForever(int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    if (glb_neverTrue)
        return frame[0];
    return recurseForever(depth + 1) + frame[0];
}

int childMain(int argc, char** argv)
{
    if (argc < 6)
        return 2;
    const QByteArray action = argv[2];
    // No core file: a child that dies by its signal should do so quickly.
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    ZrGoogleCrashHandler* handler = ZrGoogleCrashHandler::instance();
    handler->init(QFile::decodeName(argv[3]));
    handler->init(QFile::decodeName(argv[4]));
    handler->setReportCrashesToSystem(qstrcmp(argv[5], "report") == 0);

    // Found in the dump's copy of the stack: this frame lies above the crash.
    volatile char marker[64] = {};
    for (qsizetype i = 0; i < StackMarker.size(); ++i)
        marker[i] = StackMarker[i];

    if (action == "request") {
        const bool result = handler->writeMinidump();
        std::printf("result=%s\ngoes on\n", result ? "true" : "false");
        return marker[0] == StackMarker[0] ? 0 : 3;
    }
    if (action == "segv")
        writeToLowAddress();
    else if (action == "thread")
        crashOnAnotherThread();
    else if (action == "bus")
        readPastFileEnd();
    else if (action == "fpe")
        divideByZero();
    else if (action == "ill")
        __builtin_trap();
    else if (action == "abort")
        std::abort();
    else if (action == "overflow")
        recurseForever(0);
    return marker[0] == StackMarker[0] ? 4 : 5;
}

// ---- the parent's side ----

// The published minidump layout, read back with every location checked
// against the file's size. error names the first thing out of place.
struct Minidump
{
    struct Module
    {
        quint64 base;
        quint32 size;
        QString name;
    };

    QString error;
    quint32 version = 0;
    quint32 threadId = 0;
    quint64 stackStart = 0;
    QByteArray stack;
    QByteArray context;
    bool hasException = false;
    quint32 exceptionThread = 0;
    quint32 signal = 0;
    quint32 signalCode = 0;
    quint64 faultAddress = 0;
    quint32 exceptionContextAt = 0;
    quint32 threadContextAt = 0;
    QList<Module> modules;

    quint64 contextRegister(int at) const
    {
        return qFromLittleEndian<quint64>(context.constData() + at);
    }
    quint64 rsp() const { return contextRegister(0x98); }
    quint64 rip() const { return contextRegister(0xF8); }
    quint32 contextFlags() const { return qFromLittleEndian<quint32>(context.constData() + 0x30); }

    bool inModule(quint64 address) const
    {
        return std::any_of(modules.cbegin(), modules.cend(), [address](const Module& m) {
            return address >= m.base && address < m.base + m.size;
        });
    }
};

class MinidumpReader
{
public:
    explicit MinidumpReader(const QByteArray& file) : m_file(file) {}

    Minidump read()
    {
        if (u32(0) != 0x504D444D)
            return fail(QStringLiteral("no MDMP signature"));
        m_dump.version = u32(4);
        const quint32 count = u32(8);
        const quint32 directory = u32(12);
        if (!fits(directory, quint64(count) * 12))
            return fail(QStringLiteral("directory outside the file"));
        for (quint32 i = 0; i < count && m_dump.error.isEmpty(); ++i) {
            const quint32 at = directory + i * 12;
            const quint32 type = u32(at);
            const quint32 size = u32(at + 4);
            const quint32 rva = u32(at + 8);
            if (!fits(rva, size))
                return fail(QStringLiteral("stream %1 outside the file").arg(type));
            if (type == 3)
                threadList(rva, size);
            else if (type == 4)
                moduleList(rva, size);
            else if (type == 6)
                exception(rva, size);
        }
        return m_dump;
    }

private:
    quint32 u32(quint64 at) const
    {
        return fits(at, 4) ? qFromLittleEndian<quint32>(m_file.constData() + at) : 0;
    }
    quint64 u64(quint64 at) const
    {
        return fits(at, 8) ? qFromLittleEndian<quint64>(m_file.constData() + at) : 0;
    }
    bool fits(quint64 at, quint64 size) const { return at + size <= quint64(m_file.size()); }

    Minidump fail(const QString& why)
    {
        if (m_dump.error.isEmpty())
            m_dump.error = why;
        return m_dump;
    }

    QByteArray location(quint64 at, const char* what)
    {
        const quint32 size = u32(at);
        const quint32 rva = u32(at + 4);
        if (!fits(rva, size))
            fail(QStringLiteral("%1 outside the file").arg(QLatin1String(what)));
        return m_file.mid(rva, size);
    }

    void threadList(quint32 at, quint32 size)
    {
        if (u32(at) != 1 || size != 4 + 48)
            return void(fail(QStringLiteral("not one thread")));
        const quint32 thread = at + 4;
        m_dump.threadId = u32(thread);
        m_dump.stackStart = u64(thread + 24);
        m_dump.stack = location(thread + 32, "stack");
        m_dump.context = location(thread + 40, "thread context");
        m_dump.threadContextAt = u32(thread + 44);
        if (m_dump.context.size() != 1232)
            fail(QStringLiteral("context of %1 bytes").arg(m_dump.context.size()));
    }

    void moduleList(quint32 at, quint32 size)
    {
        const quint32 count = u32(at);
        if (size != 4 + 108 * count)
            return void(fail(QStringLiteral("module list of %1 bytes").arg(size)));
        for (quint32 i = 0; i < count; ++i) {
            const quint32 module = at + 4 + 108 * i;
            const quint32 nameAt = u32(module + 20);
            const quint32 nameBytes = u32(nameAt);
            if (nameBytes % 2 != 0 || !fits(nameAt + 4, nameBytes + 2))
                return void(fail(QStringLiteral("module name %1 broken").arg(i)));
            const QByteArray units = m_file.mid(nameAt + 4, nameBytes);
            m_dump.modules.append(
                {u64(module), u32(module + 8),
                 QString::fromUtf16(reinterpret_cast<const char16_t*>(units.constData()),
                                    units.size() / 2)});
        }
    }

    void exception(quint32 at, quint32 size)
    {
        if (size != 168)
            return void(fail(QStringLiteral("exception stream of %1 bytes").arg(size)));
        m_dump.hasException = true;
        m_dump.exceptionThread = u32(at);
        m_dump.signal = u32(at + 8);
        m_dump.signalCode = u32(at + 12);
        m_dump.faultAddress = u64(at + 24);
        m_dump.exceptionContextAt = u32(at + 164);
    }

    const QByteArray& m_file;
    Minidump m_dump;
};

struct ChildRun
{
    bool crashed = false;
    int exitCode = -1;
    qint64 pid = 0;
    QString out;
    QString err;
};

// The child sees the crash signals itself: the sanitizer's own handlers for
// them are switched off.
ChildRun runChild(const QString& program, const QString& action, const QString& folderA,
                  const QString& folderB, bool report)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       sanitizer + QStringLiteral(":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:"
                                                  "handle_sigill=0:handle_abort=0"));
    child.setProcessEnvironment(environment);
    child.start(program,
                {QString::fromLatin1(ChildArgument), action, folderA, folderB,
                 report ? QStringLiteral("report") : QStringLiteral("handle")});
    ChildRun run;
    if (!child.waitForStarted())
        return run;
    run.pid = child.processId();
    child.waitForFinished(60000);
    run.crashed = child.exitStatus() == QProcess::CrashExit;
    run.exitCode = child.exitCode();
    run.out = QString::fromLocal8Bit(child.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(child.readAllStandardError());
    return run;
}

// A number the child printed as "key=value"; 0 when there is none.
quint64 printedValue(const QString& out, const QString& key)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^%1=(\\d+)$").arg(key), QRegularExpression::MultilineOption)
            .match(out);
    return match.hasMatch() ? match.captured(1).toULongLong() : 0;
}

QStringList dumpsIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files);
}

// A folder no one can create files in, not even root: below a regular file.
QString unwritableFolder()
{
    QFile blocker(QStringLiteral("blocker"));
    blocker.open(QIODevice::WriteOnly);
    return QDir::current().filePath(QStringLiteral("blocker/dumps"));
}

// The folder given first (A, writable or not) and the one given second (B).
struct DumpFolders
{
    explicit DumpFolders(bool writable)
        : dir(QDir::current().filePath(QStringLiteral("dumps-XXXXXX"))),
          a(writable ? dir.filePath(QStringLiteral("A")) : unwritableFolder()),
          b(dir.filePath(QStringLiteral("B")))
    {
        QDir().mkpath(b);
        if (writable)
            QDir().mkpath(a);
    }

    QTemporaryDir dir;
    QString a;
    QString b;
};

// The thread, its registers, its stack with the marker, and the modules.
enum class Stack { Any, Copied, WithMarker };

void checkThread(const Minidump& dump, const QString& program, quint32 threadId, Stack stack)
{
    QCOMPARE(dump.error, QString());
    QCOMPARE(dump.version & 0xFFFF, 0xA793u);
    QCOMPARE(dump.threadId, threadId);
    QCOMPARE(dump.contextFlags() & 0x00100003u, 0x00100003u);
    QVERIFY(dump.inModule(dump.rip()));
    if (stack != Stack::Any) {
        QVERIFY(dump.stackStart <= dump.rsp());
        QVERIFY(dump.rsp() < dump.stackStart + quint64(dump.stack.size()));
    }
    if (stack == Stack::WithMarker)
        QVERIFY(dump.stack.contains(StackMarker));
    QVERIFY(std::any_of(dump.modules.cbegin(), dump.modules.cend(),
                        [&program](const Minidump::Module& m) { return m.name == program; }));
    QVERIFY(std::any_of(dump.modules.cbegin(), dump.modules.cend(), [](const Minidump::Module& m) {
        return m.name.endsWith(QLatin1String("/libZrExtras.so"));
    }));
}

enum class Address { Fixed, Printed, InstructionPointer, None, Any };

} // namespace

class tst_CrashHandler : public QObject
{
    Q_OBJECT

private slots:
    void instanceIsOne();
    void writeMinidumpBeforeInit();
    void crash_data();
    void crash();
    void writeMinidump_data();
    void writeMinidump();
};

void tst_CrashHandler::instanceIsOne()
{
    ZrGoogleCrashHandler* first = ZrGoogleCrashHandler::instance();
    QVERIFY(first);
    QCOMPARE(ZrGoogleCrashHandler::instance(), first);
    ZrGoogleCrashHandler* seen[4] = {};
    std::thread threads[4];
    for (int i = 0; i < 4; ++i)
        threads[i] = std::thread([&seen, i] { seen[i] = ZrGoogleCrashHandler::instance(); });
    for (std::thread& thread : threads)
        thread.join();
    for (ZrGoogleCrashHandler* other : seen)
        QCOMPARE(other, first);
    QCOMPARE(&(*first = *first), first);
}

void tst_CrashHandler::writeMinidumpBeforeInit()
{
    QTest::ignoreMessage(QtWarningMsg, qPrintable(FailureMessage));
    QVERIFY(!ZrGoogleCrashHandler::instance()->writeMinidump());
}

void tst_CrashHandler::crash_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("report");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<int>("address");

    const auto row = [](const char* name, const char* action, int signal, bool report,
                        bool writable, bool handled, Address address) {
        QTest::newRow(name) << QString::fromLatin1(action) << signal << report << writable
                            << handled << int(address);
    };
    row("invalid write", "segv", SIGSEGV, false, true, true, Address::Fixed);
    row("invalid write on another thread", "thread", SIGSEGV, false, true, true, Address::Fixed);
    row("bus error", "bus", SIGBUS, false, true, true, Address::Printed);
    row("division by zero", "fpe", SIGFPE, false, true, true, Address::InstructionPointer);
    row("illegal instruction", "ill", SIGILL, false, true, true, Address::InstructionPointer);
    row("abort", "abort", SIGABRT, false, true, true, Address::None);
    row("stack overflow", "overflow", SIGSEGV, false, true, true, Address::Any);
    row("reported, dump written", "segv", SIGSEGV, true, true, true, Address::Fixed);
    row("not reported, no dump", "segv", SIGSEGV, false, false, true, Address::Any);
    row("reported, no dump", "segv", SIGSEGV, true, false, false, Address::Any);
    row("reported abort, no dump", "abort", SIGABRT, true, false, false, Address::Any);
}

// init(A) then init(B), then the crash: a dump in A only, read back here.
void tst_CrashHandler::crash()
{
    QFETCH(QString, action);
    QFETCH(int, signal);
    QFETCH(bool, report);
    QFETCH(bool, writable);
    QFETCH(bool, handled);
    QFETCH(int, address);

    const DumpFolders folders(writable);
    const QString& folderA = folders.a;
    const QString& folderB = folders.b;

    const QString program = QCoreApplication::applicationFilePath();
    const ChildRun run = runChild(program, action, folderA, folderB, report);
    QVERIFY2(run.err.contains(CrashMessage), qPrintable(run.err));
    QCOMPARE(run.crashed, !handled);
    QCOMPARE(run.exitCode, handled ? 128 + signal : signal);
    QCOMPARE(dumpsIn(folderB), QStringList());
    if (!writable)
        return;

    const QStringList dumps = dumpsIn(folderA);
    QCOMPARE(dumps.size(), 1);
    QVERIFY2(DumpName.match(dumps.first()).hasMatch(), qPrintable(dumps.first()));
    const QString path = QDir(folderA).filePath(dumps.first());
    QCOMPARE(QFile::permissions(path) & (QFile::ReadOther | QFile::ReadGroup),
             QFile::Permissions());
    const Minidump dump = MinidumpReader(fileBytes(path)).read();
    // The marker lies on the main thread's stack, far above an overflow.
    const bool onOtherThread = action == QLatin1String("thread");
    const Stack stack = action == QLatin1String("overflow") ? Stack::Any
                        : onOtherThread                     ? Stack::Copied
                                                            : Stack::WithMarker;
    const auto threadId = quint32(onOtherThread ? printedValue(run.out, QStringLiteral("thread"))
                                                : quint64(run.pid));
    QVERIFY(threadId != 0);
    checkThread(dump, program, threadId, stack);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(dump.hasException);
    QCOMPARE(dump.exceptionThread, threadId);
    QCOMPARE(dump.signal, quint32(signal));
    QCOMPARE(dump.exceptionContextAt, dump.threadContextAt);
    switch (Address(address)) {
    case Address::Fixed:
        QCOMPARE(dump.faultAddress, quint64(0x10));
        QCOMPARE(dump.signalCode, quint32(SEGV_MAPERR));
        break;
    case Address::Printed:
        QCOMPARE(dump.faultAddress, printedValue(run.out, QStringLiteral("address")));
        QCOMPARE(dump.signalCode, quint32(BUS_ADRERR));
        break;
    case Address::InstructionPointer:
        QCOMPARE(dump.faultAddress, dump.rip());
        break;
    case Address::None:
        QCOMPARE(dump.faultAddress, quint64(0));
        break;
    case Address::Any:
        break;
    }
}

void tst_CrashHandler::writeMinidump_data()
{
    QTest::addColumn<bool>("report");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("fromCopy");

    QTest::newRow("written") << false << true << true << false;
    QTest::newRow("written, reported") << true << true << true << false;
    QTest::newRow("program path beyond ASCII") << false << true << true << true;
    QTest::newRow("not written, handled") << false << false << true << false;
    QTest::newRow("not written, reported") << true << false << false << false;
}

// In a child too: the handler, once installed, stays for the whole process.
void tst_CrashHandler::writeMinidump()
{
    QFETCH(bool, report);
    QFETCH(bool, writable);
    QFETCH(bool, result);
    QFETCH(bool, fromCopy);

    const DumpFolders folders(writable);
    const QString& folderA = folders.a;
    const QString& folderB = folders.b;

    QString program = QCoreApplication::applicationFilePath();
    if (fromCopy) {
        // Two-, three- and four-byte UTF-8 in the module's name.
        const QString copy = folders.dir.filePath(QStringLiteral("bin-\u00e4\u20ac\U0001F600/tst"));
        QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
        QVERIFY(QFile::copy(program, copy));
        program = copy;
    }
    const ChildRun run = runChild(program, QStringLiteral("request"), folderA, folderB, report);
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("result=%1\ngoes on\n")
                          .arg(result ? QStringLiteral("true") : QStringLiteral("false")));
    QVERIFY(run.err.contains(CrashMessage));
    QVERIFY(run.err.contains(result ? SuccessMessage : FailureMessage));
    QCOMPARE(dumpsIn(folderB), QStringList());
    if (!writable)
        return;

    const QStringList dumps = dumpsIn(folderA);
    QCOMPARE(dumps.size(), 1);
    QVERIFY(DumpName.match(dumps.first()).hasMatch());
    const Minidump dump =
        MinidumpReader(fileBytes(QDir(folderA).filePath(dumps.first()))).read();
    checkThread(dump, program, quint32(run.pid), Stack::WithMarker);
    QVERIFY(!dump.hasException);
}

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], ChildArgument) == 0)
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    tst_CrashHandler test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crashhandler.moc"
