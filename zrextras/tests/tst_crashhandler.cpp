/*
 * Tests the crash handler by crashing real processes: the program starts itself again with a
 * special first argument, and that child installs the handler and then faults, aborts, overflows
 * its stack or asks for a dump. The parent collects the child's exit state and output, reads the
 * dump file back with its own minidump reader, and compares the two. Parent and child share only
 * the command line, the folders, and "key=value" lines on standard output, which the child must
 * flush before it crashes. The helpers that check a dump return at their first failure without
 * stopping the caller, so the tests ask currentTestFailed() after them where they must not go on.
 */
#include "filebytes.h"
#include "sanitizers.h"
#include "zrfileloader.h"
#include "zrgooglecrashhandler.h"
#include "zrthreadpool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtEndian>
#include <QTest>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <linux/capability.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The test program runs itself with this argument to crash in a child.
const char ChildArgument[] = "--crash-child";
// childMain() copies these 32 bytes into a local array, so finding them in a dump's stack shows
// that the copy reaches up to the child's outer frames.
const QByteArray StackMarker("zr-stack-marker:7f3a9c51e0d2b846");
// The words shared by all the crash notices below. They are searched for in standard error, and
// notice() wants them there exactly once.
const QString CrashMessage = QStringLiteral("BreakpadQt crash");
const QString SuccessMessage = QStringLiteral("Google-Breakpad: writeMinidump() success.");
const QString FailureMessage = QStringLiteral("Google-Breakpad: writeMinidump() failed.");
// The library's file, whatever its version suffix (libZrExtras.so.0.9).
const QRegularExpression ExtrasLibrary(QStringLiteral("/libZrExtras\\.so(\\.[0-9.]+)?$"));
// A random (version 4) UUID in lower case: the third group starts with 4 and the fourth with 8, 9,
// a or b.
const QRegularExpression DumpName(
    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.dmp$"));
// The most threads a dump holds.
constexpr int MaxDumpThreads = 4096;

// ---- the child's side ----

volatile bool glb_neverTrue = false;
// The quotient is stored where the optimiser must keep it, so the division
// cannot be dropped as unused.
volatile int glb_quotient = 0;

// Read from a volatile, the address is unknown to the optimiser, which would
// otherwise warn about the write.
volatile quintptr glb_lowAddress = 0x10;

// Never inlined, so the function keeps a frame of its own, which debuggerReadsDump() looks for by
// name in the backtrace.
Q_NEVER_INLINE void writeToLowAddress()
{
    *reinterpret_cast<volatile int*>(glb_lowAddress) = 1;
}

// Reading a shared mapping beyond the end of its (empty) file.
Q_NEVER_INLINE void readPastFileEnd()
{
    // O_TRUNC leaves the file empty even after an earlier run. The mapping below then has no file
    // data behind it, and touching it raises SIGBUS rather than SIGSEGV.
    const int fd = ::open("bus.bin", O_RDWR | O_CREAT | O_TRUNC, 0600);
    auto* page = static_cast<volatile char*>(
        mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    // The address differs from run to run, so the parent learns it from this line and compares it
    // with the dump's fault address.
    std::printf("address=%llu\n", static_cast<unsigned long long>(quintptr(page)));
    // Standard output is a pipe here and therefore buffered; a process ended by a crash would lose
    // the line without the flush.
    std::fflush(stdout);
    page[0] = 1;
}

// Prints the kernel's thread id, the same number the dump records, for the parent to read with
// printedValue(). It must run on the thread that is about to crash.
void printThreadId()
{
    std::printf("thread=%d\n", int(gettid()));
    std::fflush(stdout);
}

// The main thread stays in join() while the other one faults. The dump should then hold two
// threads, the crashing one first and the main one second with this function in its backtrace.
Q_NEVER_INLINE void crashOnAnotherThread()
{
    std::thread thread([] {
        printThreadId();
        writeToLowAddress();
    });
    thread.join();
}

// Without the sanitizer's own check, so the processor itself traps.
__attribute__((no_sanitize("undefined"))) Q_NEVER_INLINE void divideByZero()
{
    // Both operands are volatile, so the compiler can't work out the division beforehand and a
    // real divide instruction meets the zero.
    volatile int numerator = 1;
    volatile int denominator = 0;
    glb_quotient = numerator / denominator;
}

// Uses at least 1 KiB of stack a call, so a stack of 8 MiB is gone after at most 8192 calls. Three
// things keep the compiler from turning this into a loop or dropping it: the volatile array, the
// exit that looks possible, and the addition after the call.
Q_NEVER_INLINE int recurseForever(int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    // Read from a volatile on each call, so the compiler must reckon with a return, though the
    // flag is not set anywhere.
    if (glb_neverTrue)
        return frame[0];
    // The addition comes after the inner call returns, so this is no tail call and each level
    // needs its own frame.
    return recurseForever(depth + 1) + frame[0];
}

// Overflows the stack of the thread that runs it, after naming that thread to the parent.
class OverflowWorker : public ZrThreadWorkerIface
{
public:
    void process() override
    {
        printThreadId();
        recurseForever(0);
    }
};

Q_NEVER_INLINE void overflowOnPoolThread()
{
    Zr::ZrThreadPool pool;
    Zr::ZrThread* thread = pool.reserveThread();
    // The worker and the pool live in this frame. The wait() below holds the frame in place while
    // the thread uses them, and keeps the main thread alive as the dump's second thread.
    OverflowWorker worker;
    thread->setWorker(&worker, false);
    thread->start();
    thread->wait();
}

// A loader function that loads nothing and overflows the stack of the thread it is called on. The
// crash test expects that thread to be a different one from the main thread.
void overflowingLoader(const QString&, const QByteArray&, const QMap<QString, QVariant>&, void*&,
                       QString&)
{
    printThreadId();
    recurseForever(0);
}

Q_NEVER_INLINE void overflowOnLoaderWorker()
{
    // Gives the loader a real file of one byte, so that the load has something to work on and the
    // registered function gets called.
    QFile file(QStringLiteral("overflow.bin"));
    file.open(QIODevice::WriteOnly);
    file.write("x");
    file.close();
    // The type must be registered before the load that names it. The load is the synchronous one,
    // so the main thread is still inside this call when the loader function crashes.
    Zr::ZrFileLoader* loader = Zr::ZrFileLoader::globalInstance();
    loader->registerLoaderType(QStringLiteral("Overflow"), overflowingLoader);
    loader->loadSynchrone(file.fileName(), QStringLiteral("Overflow"), {});
}

// pause() returns once a signal has been caught and handled, so the loop sends the thread back to
// sleep instead of letting it end and vanish from the dump.
void* parkForever(void*)
{
    for (;;)
        pause();
}

// The main thread crashes among total threads, small-stacked so that
// thousands fit; it prints how many the process has.
Q_NEVER_INLINE void crashAmongThreads(int total)
{
    // With 128 KiB each, the 4195 extra threads of the largest test take about 524 MiB of address
    // space. Stacks of 8 MiB would take nearly 33 GiB.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 128 * 1024);
    // Starts at 1 because the main thread counts too: a total of 601 creates 600 threads.
    for (int i = 1; i < total; ++i) {
        pthread_t thread;
        // Returning without the crash makes childMain() end with its own exit code, so the parent
        // sees a failure rather than a dump with too few threads.
        if (pthread_create(&thread, &attributes, parkForever, nullptr) != 0)
            return;
    }
    // The kernel keeps one folder here for each thread of the process, so the number of entries is
    // the number of threads.
    const QDir tasks(QStringLiteral("/proc/self/task"));
    std::printf("threads=%d\n", int(tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()));
    std::fflush(stdout);
    writeToLowAddress();
}

// As root the folder's mode would not stop this process: without the
// capability to override it, it does.
void dropFileOverride()
{
    // The process id 0 means the calling thread. This version of the call passes the capabilities
    // as two 32-bit halves, hence the array.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    // The present sets are read first, so that writing them back changes just the one bit.
    syscall(SYS_capget, &header, data);
    // The capability's number is below 32, so its bit lies in the first half. Only the effective
    // set loses it, as that is the one the kernel checks on file access.
    data[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
    syscall(SYS_capset, &header, data);
}

// Two threads fault at the same moment, while the main thread waits.
Q_NEVER_INLINE void crashTwiceAtOnce()
{
    // Counts the threads that have arrived. Each waits until the count is 2, so neither can crash
    // before the other one runs.
    std::atomic<int> ready{0};
    const auto crash = [&ready] {
        ++ready;
        // Spins instead of sleeping, so that both threads leave the loop within moments of each
        // other and their faults overlap.
        while (ready.load() < 2) {
        }
        writeToLowAddress();
    };
    std::thread first(crash);
    std::thread second(crash);
    first.join();
    second.join();
}

// A thread writes dumps on request without a break while another crashes.
Q_NEVER_INLINE void crashWhileWriting(Zr::ZrGoogleCrashHandler* handler)
{
    // Tells the main thread how many dumps are finished. After two of them the writer is known to
    // be in its loop, and the crash is likely to fall into a later dump.
    std::atomic<int> written{0};
    std::thread writer([handler, &written] {
        for (;;) {
            handler->writeMinidump();
            ++written;
        }
    });
    // Without this wait the crash could come before the writer has started, and the two would
    // never meet.
    while (written.load() < 2) {
    }
    writeToLowAddress();
    writer.join();
}

// The main thread has ended (it stays a zombie while others run) when
// another thread crashes.
Q_NEVER_INLINE void crashAfterMainThreadEnded()
{
    // The main thread's id equals the process id, so this one number fills both places in the path
    // below.
    const pid_t process = getpid();
    std::thread([process] {
        const QString status = QStringLiteral("/proc/%1/task/%1/status").arg(process);
        for (;;) {
            QFile file(status);
            // Leaves the loop when the state line shows a zombie, or when the file can't be opened
            // any more. Otherwise the file is opened anew each time, as its text is made when it
            // is read.
            if (!file.open(QIODevice::ReadOnly)
                || file.readAll().contains("State:\tZ"))
                break;
        }
        // Detached, because the only thread that could join it is the one that ends on the next
        // line.
        writeToLowAddress();
    }).detach();
    // Ends the main thread alone. Returning from main() would end the whole process, and the crash
    // would not happen.
    pthread_exit(nullptr);
}

// Arguments: action, folder A, folder B, "report" or "handle", and an
// option: "read-only", "full" or the number of threads.
int childMain(int argc, char** argv)
{
    // The program's name, the child argument and five more make 7. runChild() passes an empty
    // option as an argument of its own, so the count holds without one.
    if (argc < 7)
        return 2;
    const QByteArray action = argv[2];
    const QByteArray option = argv[6];
    // No core file: a child that dies by its signal should do so quickly.
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // The capability and the file size limit are set before init(), so the handler meets the
    // folder as the test wants it from the start.
    if (option == "read-only") {
        dropFileOverride();
    } else if (option == "full") {
        // Writes past the limit fail as on a full disk.
        const rlimit small = {16 * 1024, 16 * 1024};
        setrlimit(RLIMIT_FSIZE, &small);
        // Passing the file size limit raises SIGXFSZ, which ends a process by default. With the
        // signal ignored, the write returns an error instead, which is what the handler is meant
        // to face.
        signal(SIGXFSZ, SIG_IGN);
    }

    Zr::ZrGoogleCrashHandler* handler = Zr::ZrGoogleCrashHandler::instance();
    // The second init() must not move the dumps: the tests expect them in folder A and folder B
    // empty.
    handler->init(QFile::decodeName(argv[3]));
    handler->init(QFile::decodeName(argv[4]));
    handler->setReportCrashesToSystem(qstrcmp(argv[5], "report") == 0);

    // Found in the dump's copy of the stack: this frame lies above the crash.
    volatile char marker[64] = {};
    // Copied byte by byte because the array is volatile, which makes the compiler really store it
    // on the stack. The 32 bytes fill half of it and the rest stays zero.
    for (qsizetype i = 0; i < StackMarker.size(); ++i)
        marker[i] = StackMarker[i];

    if (action == "request") {
        const bool result = handler->writeMinidump();
        // The second line shows that the process goes on after a dump on request. The parent
        // compares the whole output, so nothing else may be printed for this action.
        std::printf("result=%s\ngoes on\n", result ? "true" : "false");
        return marker[0] == StackMarker[0] ? 0 : 3;
    }
    // Each action but "request" should end the process inside its branch. An unknown one falls
    // through to the return below.
    if (action == "segv")
        writeToLowAddress();
    else if (action == "thread")
        crashOnAnotherThread();
    else if (action == "twice")
        crashTwiceAtOnce();
    else if (action == "while-writing")
        crashWhileWriting(handler);
    else if (action == "main-ended")
        crashAfterMainThreadEnded();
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
    else if (action == "pool-overflow")
        overflowOnPoolThread();
    else if (action == "loader-overflow")
        overflowOnLoaderWorker();
    else if (action == "threads")
        crashAmongThreads(option.toInt());
    // Reached only when no crash took place. Neither 4 nor 5 is a code the parent expects, and
    // reading the marker here keeps it in use until after the crash.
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
        // Stays empty when the module's code record doesn't begin with the expected four letters;
        // checkProcess() refuses such a module.
        QByteArray buildId;
    };

    // One record of the thread list, with the stack and context bytes already copied out of the
    // file.
    struct Thread
    {
        quint32 id = 0;
        quint64 stackStart = 0;
        QByteArray stack;
        QByteArray context;
        // Where the context lies in the file, not an address in the child.
        quint32 contextAt = 0;

        // Takes a byte offset into the context and does not check it. threadList() refuses a
        // context of any size but 1232 bytes, so the offsets used here lie inside.
        quint64 contextRegister(int at) const
        {
            return qFromLittleEndian<quint64>(context.constData() + at);
        }
        quint16 segment(int at) const { return qFromLittleEndian<quint16>(context.constData() + at); }
        quint64 rsp() const { return contextRegister(0x98); }
        quint32 eflags() const { return qFromLittleEndian<quint32>(context.constData() + 0x44); }
        // The end is excluded: a copy of 0x200 bytes from 0x1000 holds 0x11FF but not 0x1200.
        bool stackHolds(quint64 address) const
        {
            return stackStart <= address && address < stackStart + quint64(stack.size());
        }
    };

    struct MemoryRange
    {
        quint64 start;
        QByteArray bytes;
    };

    // Empty means that nothing was out of place. It has to be checked before the other fields,
    // which may be only partly filled after an error.
    QString error;
    quint32 version = 0;
    // The crashing or asking thread comes first.
    QList<Thread> threads;
    // The next four fields and threadContextAt repeat the first entry of threads, so the tests can
    // ask about the crashing thread directly.
    quint32 threadId = 0;
    quint64 stackStart = 0;
    QByteArray stack;
    QByteArray context;
    // Set only by an exception stream. A dump written on request should have none.
    bool hasException = false;
    quint32 exceptionThread = 0;
    quint32 signal = 0;
    quint32 signalCode = 0;
    quint64 faultAddress = 0;
    // The file offset the exception stream gives for its context. It should equal threadContextAt,
    // meaning that both point at the same bytes.
    quint32 exceptionContextAt = 0;
    quint32 threadContextAt = 0;
    QList<Module> modules;
    QList<MemoryRange> memory;
    quint32 processId = 0;
    bool hasSystemInfo = false;
    quint16 architecture = 0;
    quint32 platform = 0;
    QString osText;

    // Needs a context that has been read: on a dump without threads the array is empty and there
    // is nothing at the offset.
    quint64 contextRegister(int at) const
    {
        return qFromLittleEndian<quint64>(context.constData() + at);
    }
    quint64 rsp() const { return contextRegister(0x98); }
    quint64 rip() const { return contextRegister(0xF8); }
    quint32 contextFlags() const { return qFromLittleEndian<quint32>(context.constData() + 0x30); }

    // The end of a module is excluded. The sum is done in 64 bits, as the base is, so it doesn't
    // wrap at 4 GiB.
    bool inModule(quint64 address) const
    {
        return std::any_of(modules.cbegin(), modules.cend(), [address](const Module& m) {
            return address >= m.base && address < m.base + m.size;
        });
    }
};

// Walks the stream directory once and lets one method for each known stream type fill the result.
// Offsets in the file count from its start, numbers are little-endian, and the first error found
// ends the walk.
class MinidumpReader
{
public:
    explicit MinidumpReader(const QByteArray& file) : m_file(file) {}

    Minidump read()
    {
        // A file shorter than four bytes fails here too, because u32() gives 0 outside the file.
        if (u32(0) != 0x504D444D)
            return fail(QStringLiteral("no MDMP signature"));
        m_dump.version = u32(4);
        const quint32 count = u32(8);
        const quint32 directory = u32(12);
        // Each directory entry has 12 bytes: type, size and offset. The product is taken in 64
        // bits, so a huge count can't wrap round to a small size that would seem to fit.
        if (!fits(directory, quint64(count) * 12))
            return fail(QStringLiteral("directory outside the file"));
        for (quint32 i = 0; i < count && m_dump.error.isEmpty(); ++i) {
            const quint32 at = directory + i * 12;
            const quint32 type = u32(at);
            const quint32 size = u32(at + 4);
            const quint32 rva = u32(at + 8);
            // Checked for each stream, also for those of a type that is skipped below.
            if (!fits(rva, size))
                return fail(QStringLiteral("stream %1 outside the file").arg(type));
            if (type == 3)
                threadList(rva, size);
            else if (type == 4)
                moduleList(rva, size);
            else if (type == 5)
                memoryList(rva, size);
            else if (type == 6)
                exception(rva, size);
            else if (type == 7)
                systemInfo(rva, size);
            else if (type == 15)
                miscInfo(rva, size);
        }
        return m_dump;
    }

private:
    // This and the next two give 0 for a place outside the file, which a caller can't tell from a
    // stored 0. The stream methods therefore check their stream's size before trusting the fields.
    quint16 u16(quint64 at) const
    {
        return fits(at, 2) ? qFromLittleEndian<quint16>(m_file.constData() + at) : 0;
    }
    quint32 u32(quint64 at) const
    {
        return fits(at, 4) ? qFromLittleEndian<quint32>(m_file.constData() + at) : 0;
    }
    quint64 u64(quint64 at) const
    {
        return fits(at, 8) ? qFromLittleEndian<quint64>(m_file.constData() + at) : 0;
    }
    // Offsets and sizes come from 32-bit fields, so their sum can't overflow 64 bits. In a file of
    // 100 bytes, 4 bytes at 96 fit and 4 bytes at 97 don't.
    bool fits(quint64 at, quint64 size) const { return at + size <= quint64(m_file.size()); }

    // Keeps the first reason and ignores later ones, which are often just its results. It returns
    // the dump so that read() can end with it in one statement.
    Minidump fail(const QString& why)
    {
        if (m_dump.error.isEmpty())
            m_dump.error = why;
        return m_dump;
    }

    // Follows a pair of size and offset, in that order. When the pair points outside, the error is
    // set and mid() gives only the bytes that exist, so the caller can carry on until the error is
    // seen.
    QByteArray location(quint64 at, const char* what)
    {
        const quint32 size = u32(at);
        const quint32 rva = u32(at + 4);
        if (!fits(rva, size))
            fail(QStringLiteral("%1 outside the file").arg(QLatin1String(what)));
        return m_file.mid(rva, size);
    }

    // A length-prefixed UTF-16 string; empty with an error when broken.
    QString string(quint32 at, const QString& what)
    {
        const quint32 bytes = u32(at);
        // The length counts bytes without the closing zero unit, for which 2 more must be there. A
        // name of 3 units has the length 6 and takes 4 + 6 + 2 = 12 bytes in the file.
        if (bytes % 2 != 0 || !fits(quint64(at) + 4, quint64(bytes) + 2)) {
            fail(QStringLiteral("%1 broken").arg(what));
            return QString();
        }
        const QByteArray units = m_file.mid(at + 4, bytes);
        // The size is given in 16-bit units, not characters: a character beyond the basic plane,
        // as in the copied program's path, takes two.
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(units.constData()),
                                  units.size() / 2);
    }

    void threadList(quint32 at, quint32 size)
    {
        const quint32 count = u32(at);
        // A list without threads is an error, since first() below needs an entry. The size must
        // match the count exactly: two threads make 4 + 96 = 100 bytes.
        if (count == 0 || size != 4 + 48 * count)
            return void(fail(QStringLiteral("thread list of %1 bytes").arg(size)));
        for (quint32 i = 0; i < count; ++i) {
            const quint32 record = at + 4 + 48 * i;
            Minidump::Thread thread;
            thread.id = u32(record);
            thread.stackStart = u64(record + 24);
            thread.stack = location(record + 32, "stack");
            thread.context = location(record + 40, "thread context");
            // The location at 40 is the size followed by the offset, so the offset alone stands at
            // 44.
            thread.contextAt = u32(record + 44);
            // The register offsets used by the checks are fixed, so a context of another size must
            // not get into the result.
            if (thread.context.size() != 1232)
                return void(fail(QStringLiteral("context of %1 bytes").arg(thread.context.size())));
            m_dump.threads.append(thread);
        }
        // The writer puts the crashing or asking thread first, and its data becomes the dump's
        // own.
        const Minidump::Thread& first = m_dump.threads.first();
        m_dump.threadId = first.id;
        m_dump.stackStart = first.stackStart;
        m_dump.stack = first.stack;
        m_dump.context = first.context;
        m_dump.threadContextAt = first.contextAt;
    }

    void moduleList(quint32 at, quint32 size)
    {
        const quint32 count = u32(at);
        // A record has 108 bytes, so three modules make 4 + 324 = 328 bytes.
        if (size != 4 + 108 * count)
            return void(fail(QStringLiteral("module list of %1 bytes").arg(size)));
        for (quint32 i = 0; i < count; ++i) {
            const quint32 module = at + 4 + 108 * i;
            // The record holds only the offset of the name, which lies elsewhere in the file with
            // its own length. An error in it is kept by fail(), and the loop goes on to the next
            // module.
            const QString name = string(u32(module + 20), QStringLiteral("module name %1").arg(i));
            // "BpEL" and the build id.
            const QByteArray record = location(module + 76, "code record");
            const QByteArray buildId =
                record.startsWith("BpEL") ? record.mid(4) : QByteArray();
            m_dump.modules.append({u64(module), u32(module + 8), name, buildId});
        }
    }

    void memoryList(quint32 at, quint32 size)
    {
        const quint32 count = u32(at);
        if (size != 4 + 16 * count)
            return void(fail(QStringLiteral("memory list of %1 bytes").arg(size)));
        for (quint32 i = 0; i < count; ++i) {
            // A range is its start address in 8 bytes and then the size and offset of its bytes,
            // 16 in all.
            const quint32 range = at + 4 + 16 * i;
            m_dump.memory.append({u64(range), location(range + 8, "memory range")});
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
        // The context's location begins at 160 with its size; its offset follows here. Only the
        // offset is kept, to be compared with that of the first thread.
        m_dump.exceptionContextAt = u32(at + 164);
    }

    void systemInfo(quint32 at, quint32 size)
    {
        if (size != 56)
            return void(fail(QStringLiteral("system information of %1 bytes").arg(size)));
        m_dump.hasSystemInfo = true;
        m_dump.architecture = u16(at);
        m_dump.platform = u32(at + 20);
        m_dump.osText = string(u32(at + 24), QStringLiteral("system text"));
    }

    void miscInfo(quint32 at, quint32 size)
    {
        // The process id, when its flag is set.
        if (size < 12 || u32(at) != size)
            return void(fail(QStringLiteral("miscellaneous information of %1 bytes").arg(size)));
        // Without the flag the process id is left at 0, which no child has, so the comparison in
        // the tests fails.
        if (u32(at + 4) & 0x1)
            m_dump.processId = u32(at + 8);
    }

    const QByteArray& m_file;
    Minidump m_dump;
};

// The initial values stand for a child that could not be started: an exit code of -1 and a process
// id of 0 match nothing the tests expect.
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
                  const QString& folderB, bool report, const QString& option = QString())
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    // The options inherited from the environment are kept and these are put after them, since the
    // last value given for an option counts.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       sanitizer + QStringLiteral(":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:"
                                                  "handle_sigill=0:handle_abort=0"));
    // A copy of the program elsewhere finds the libraries of the build folder.
    const QString libraries = environment.value(QStringLiteral("LD_LIBRARY_PATH"));
    // The build folder goes first, so it is searched before inherited ones. The colon is added
    // only when something follows, as an empty entry would mean the current folder.
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"),
                       QStringLiteral(ZR_TEST_LIBRARY_FOLDER)
                           + (libraries.isEmpty() ? QString() : QLatin1Char(':') + libraries));
    child.setProcessEnvironment(environment);
    // The order is the one childMain() reads, from argv[1] to argv[6]. The option is passed even
    // when it is empty.
    child.start(program,
                {QString::fromLatin1(ChildArgument), action, folderA, folderB,
                 report ? QStringLiteral("report") : QStringLiteral("handle"), option});
    ChildRun run;
    if (!child.waitForStarted())
        return run;
    // Asked for now because QProcess gives 0 once the process has ended.
    run.pid = child.processId();
    // Thousands of threads take a while to stop on a busy machine.
    child.waitForFinished(240000);
    run.crashed = child.exitStatus() == QProcess::CrashExit;
    run.exitCode = child.exitCode();
    run.out = QString::fromLocal8Bit(child.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(child.readAllStandardError());
    return run;
}

// A number the child printed as "key=value"; 0 when there is none.
quint64 printedValue(const QString& out, const QString& key)
{
    // With the multiline option ^ and $ match at each line, so the value is found anywhere in the
    // output. The key goes into the pattern as it is and must hold no special characters.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^%1=(\\d+)$").arg(key), QRegularExpression::MultilineOption)
            .match(out);
    return match.hasMatch() ? match.captured(1).toULongLong() : 0;
}

QStringList dumpsIn(const QString& folder)
{
    // No filter on the names, so a leftover file of another kind also upsets the counts in the
    // tests. A folder that doesn't exist gives an empty list.
    return QDir(folder).entryList(QDir::Files);
}

// A folder no one can create files in, not even root: below a regular file.
QString unwritableFolder()
{
    QFile blocker(QStringLiteral("blocker"));
    blocker.open(QIODevice::WriteOnly);
    return QDir::current().filePath(QStringLiteral("blocker/dumps"));
}

// The state of folder A when the child starts: there and writable, not there but possible to make,
// impossible to make, or there with no write permission.
enum class Folder { Writable, Missing, BelowFile, ReadOnly };

// The folder given first (A) and the one given second (B).
struct DumpFolders
{
    explicit DumpFolders(bool writable) : DumpFolders(writable ? Folder::Writable : Folder::BelowFile)
    {
    }

    explicit DumpFolders(Folder kind)
        : dir(QDir::current().filePath(QStringLiteral("dumps-XXXXXX"))),
          a(kind == Folder::BelowFile ? unwritableFolder() : dir.filePath(QStringLiteral("A"))),
          b(dir.filePath(QStringLiteral("B")))
    {
        // Folder B always exists and can be written to, so an empty listing means that the handler
        // left it alone.
        QDir().mkpath(b);
        if (kind == Folder::Writable || kind == Folder::ReadOnly)
            QDir().mkpath(a);
        if (kind == Folder::ReadOnly) {
            // Reading and entering stay allowed, so the parent can still list the folder and see
            // that nothing was written.
            QFile::setPermissions(a, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                         | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        }
    }

    // Declared before a and b because their initialisers use it. The folder is deleted together
    // with this object, so dumps must be read while it lives.
    QTemporaryDir dir;
    QString a;
    QString b;
};

// The thread, its registers, its stack with the marker, and the modules.
// Past an overflow the stack pointer lies below the stack's mapping.
enum class Stack { Any, Copied, WithMarker, PastOverflow };
// How far below the copied stack the stack pointer may lie after an overflow.
constexpr quint64 MaxOverflowGap = 2 * 1024 * 1024;

// A failed check returns from this function only. A caller that goes on to use the dump has to ask
// currentTestFailed() first.
void checkThread(const Minidump& dump, const QString& program, quint32 threadId, Stack stack)
{
    QCOMPARE(dump.error, QString());
    // Only the low 16 bits are fixed by the format; the upper ones are left to the program that
    // writes the dump.
    QCOMPARE(dump.version & 0xFFFF, 0xA793u);
    QCOMPARE(dump.threadId, threadId);
    // All three bits of the mask must be set, and further ones may be.
    QCOMPARE(dump.contextFlags() & 0x00100003u, 0x00100003u);
    QVERIFY(dump.inModule(dump.rip()));
    if (stack == Stack::Copied || stack == Stack::WithMarker) {
        QVERIFY(dump.stackStart <= dump.rsp());
        QVERIFY(dump.rsp() < dump.stackStart + quint64(dump.stack.size()));
    }
    if (stack == Stack::WithMarker)
        QVERIFY(dump.stack.contains(StackMarker));
    if (stack == Stack::PastOverflow) {
        QVERIFY(!dump.stack.isEmpty());
        QVERIFY(dump.rsp() < dump.stackStart + quint64(dump.stack.size()));
        // Written as a sum because stackStart - rsp would wrap to a huge number if the pointer
        // were above the start. A pointer 4 KiB below the start passes, one 3 MiB below fails.
        QVERIFY(dump.stackStart <= dump.rsp() + MaxOverflowGap);
    }
    QVERIFY(std::any_of(dump.modules.cbegin(), dump.modules.cend(),
                        [&program](const Minidump::Module& m) { return m.name == program; }));
    QVERIFY(std::any_of(dump.modules.cbegin(), dump.modules.cend(), [](const Minidump::Module& m) {
        return ExtrasLibrary.match(m.name).hasMatch();
    }));
}

// The build id readelf finds in a file; empty when it finds none.
QByteArray buildIdOf(const QString& path)
{
    // Running readelf is slow and the same two files come up for dump after dump, so the answer is
    // kept for each path, an empty one too.
    static QHash<QString, QByteArray> known;
    if (!known.contains(path)) {
        QProcess readelf;
        readelf.start(QStringLiteral("readelf"), {QStringLiteral("-n"), path});
        readelf.waitForFinished(60000);
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("Build ID: ([0-9a-f]+)"))
                .match(QString::fromLatin1(readelf.readAllStandardOutput()));
        known.insert(path, match.hasMatch() ? QByteArray::fromHex(match.captured(1).toLatin1())
                                            : QByteArray());
    }
    return known.value(path);
}

// The four selectors that checkProcess() compares in each thread of a dump.
struct Segments
{
    quint16 cs, ds, es, ss;
};

// The child runs on the same kernel: its selectors are this process's.
Segments ownSegments()
{
    Segments s{};
    asm("mov %%cs, %0" : "=r"(s.cs));
    asm("mov %%ds, %0" : "=r"(s.ds));
    asm("mov %%es, %0" : "=r"(s.es));
    asm("mov %%ss, %0" : "=r"(s.ss));
    return s;
}

// What every dump holds beyond its first thread: each thread with its
// stack (also in the memory list) and real segment registers and flags,
// the system information, and the modules' build ids.
void checkProcess(const Minidump& dump, const QString& program, Stack firstStack)
{
    QCOMPARE(dump.error, QString());
    QVERIFY(dump.hasSystemInfo);
    QCOMPARE(dump.architecture, quint16(9));
    QCOMPARE(dump.platform, quint32(0x8201));
    // The child ran on this machine, so the text must contain the kernel version that Qt reports
    // here.
    QVERIFY2(dump.osText.contains(QSysInfo::kernelVersion()), qPrintable(dump.osText));

    const Segments own = ownSegments();
    QSet<quint32> ids;
    for (qsizetype i = 0; i < dump.threads.size(); ++i) {
        const Minidump::Thread& thread = dump.threads.at(i);
        ids.insert(thread.id);
        // The selectors are 2 bytes each in a row from 0x38. The two between es and ss, at 0x3E
        // and 0x40, are not compared.
        QCOMPARE(thread.segment(0x38), own.cs);
        QCOMPARE(thread.segment(0x3A), own.ds);
        QCOMPARE(thread.segment(0x3C), own.es);
        QCOMPARE(thread.segment(0x42), own.ss);
        // The reserved bit 1 and the interrupt flag are always set.
        QCOMPARE(thread.eflags() & 0x202u, 0x202u);
        // After an overflow the first thread's stack pointer may lie below its copied stack, so
        // neither check below is made for it. checkThread() has its own bounds for this case.
        if (i == 0 && firstStack == Stack::PastOverflow)
            continue;
        QVERIFY2(thread.stackHolds(thread.rsp()), qPrintable(QString::number(thread.id)));
        // The start address and the bytes must both be equal, so a range that merely overlaps the
        // stack doesn't count.
        QVERIFY(std::any_of(dump.memory.cbegin(), dump.memory.cend(),
                            [&thread](const Minidump::MemoryRange& range) {
                                return range.start == thread.stackStart
                                       && range.bytes == thread.stack;
                            }));
    }
    // The set drops repeated ids: three records with two equal ids leave 2 against 3, and the
    // check fails.
    QCOMPARE(ids.size(), dump.threads.size());

    // Done before the comparison with readelf, so an id missing on both sides can't pass as equal.
    for (const Minidump::Module& module : dump.modules)
        QVERIFY2(!module.buildId.isEmpty(), qPrintable(module.name));
    for (const Minidump::Module& module : dump.modules) {
        if (module.name == program || ExtrasLibrary.match(module.name).hasMatch())
            QCOMPARE(module.buildId.toHex(), buildIdOf(module.name).toHex());
    }
}

// What a crash row expects as the fault address: the constant 0x10, the one the child printed, the
// crashing thread's instruction pointer, zero, or no check at all.
enum class Address { Fixed, Printed, InstructionPointer, None, Any };

} // namespace

// Qt Test runs the slots in this order and takes the rows of a test from the slot with "_data"
// added to its name. This process never calls init(), which writeMinidumpBeforeInit() depends on;
// crashes and dumps are left to children.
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
    void crashesMeet_data();
    void crashesMeet();
    void debuggerReadsDump();
    void notice_data();
    void notice();
    void manyThreads_data();
    void manyThreads();
};

void tst_CrashHandler::instanceIsOne()
{
    Zr::ZrGoogleCrashHandler* first = Zr::ZrGoogleCrashHandler::instance();
    QVERIFY(first);
    QCOMPARE(Zr::ZrGoogleCrashHandler::instance(), first);
    // Each thread writes only its own element, and the array is read after all have been joined,
    // so no lock is needed.
    Zr::ZrGoogleCrashHandler* seen[4] = {};
    std::thread threads[4];
    for (int i = 0; i < 4; ++i)
        threads[i] = std::thread([&seen, i] { seen[i] = Zr::ZrGoogleCrashHandler::instance(); });
    for (std::thread& thread : threads)
        thread.join();
    for (Zr::ZrGoogleCrashHandler* other : seen)
        QCOMPARE(other, first);
    // Assigning the handler to itself must compile and give back the same object.
    QCOMPARE(&(*first = *first), first);
}

void tst_CrashHandler::writeMinidumpBeforeInit()
{
    // Must come before the call. The test fails if this exact warning does not appear.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(FailureMessage));
    QVERIFY(!Zr::ZrGoogleCrashHandler::instance()->writeMinidump());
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
    // A crash counts as handled when the process exits by itself. The rows show that reporting
    // changes this only when no dump could be written: the child then dies by its signal, while
    // with a dump it exits as handled either way.
    row("invalid write", "segv", SIGSEGV, false, true, true, Address::Fixed);
    row("invalid write on another thread", "thread", SIGSEGV, false, true, true, Address::Fixed);
    row("bus error", "bus", SIGBUS, false, true, true, Address::Printed);
    row("division by zero", "fpe", SIGFPE, false, true, true, Address::InstructionPointer);
    row("illegal instruction", "ill", SIGILL, false, true, true, Address::InstructionPointer);
    row("abort", "abort", SIGABRT, false, true, true, Address::None);
    row("stack overflow", "overflow", SIGSEGV, false, true, true, Address::Any);
    row("stack overflow on a pool thread", "pool-overflow", SIGSEGV, false, true, true,
        Address::Any);
    row("stack overflow on a file loader worker", "loader-overflow", SIGSEGV, false, true, true,
        Address::Any);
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
    // For SIGSEGV, which is 11, a handled crash exits with 128 + 11 = 139. A child killed by the
    // signal gives QProcess the plain 11.
    QCOMPARE(run.exitCode, handled ? 128 + signal : signal);
    QCOMPARE(dumpsIn(folderB), QStringList());
    if (!writable)
        return;

    const QStringList dumps = dumpsIn(folderA);
    QCOMPARE(dumps.size(), 1);
    QVERIFY2(DumpName.match(dumps.first()).hasMatch(), qPrintable(dumps.first()));
    const QString path = QDir(folderA).filePath(dumps.first());
    // A dump holds copies of the process's memory, so neither the group nor others may read it.
    QCOMPARE(QFile::permissions(path) & (QFile::ReadOther | QFile::ReadGroup),
             QFile::Permissions());
    const Minidump dump = MinidumpReader(fileBytes(path)).read();
    // The marker lies on the main thread's stack, far above an overflow.
    const bool onOtherThread = action == QLatin1String("thread")
                               || action == QLatin1String("pool-overflow")
                               || action == QLatin1String("loader-overflow");
    // The ending is tested first, so the overflows on a pool or loader thread count as overflows,
    // although they also happen on another thread.
    const Stack stack = action.endsWith(QLatin1String("overflow")) ? Stack::PastOverflow
                        : onOtherThread                            ? Stack::Copied
                                                                   : Stack::WithMarker;
    // The main thread's id is the process id. Any other thread has printed its own, and a missing
    // line gives 0, which the next check catches.
    const auto threadId = quint32(onOtherThread ? printedValue(run.out, QStringLiteral("thread"))
                                                : quint64(run.pid));
    QVERIFY(threadId != 0);
    checkThread(dump, program, threadId, stack);
    if (QTest::currentTestFailed())
        return;
    checkProcess(dump, program, stack);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(dump.processId, quint32(run.pid));
    if (onOtherThread) {
        // The crashing thread and the waiting main thread, in this order. A further thread in the
        // child would fail here.
        QCOMPARE(dump.threads.size(), 2);
        QCOMPARE(dump.threads.at(1).id, quint32(run.pid));
    }
    QVERIFY(dump.hasException);
    QCOMPARE(dump.exceptionThread, threadId);
    QCOMPARE(dump.signal, quint32(signal));
    QCOMPARE(dump.exceptionContextAt, dump.threadContextAt);
    switch (Address(address)) {
    case Address::Fixed:
        QCOMPARE(dump.faultAddress, quint64(0x10));
        // The code says that nothing is mapped at the address, unlike a write that a page's
        // protection refuses.
        QCOMPARE(dump.signalCode, quint32(SEGV_MAPERR));
        break;
    case Address::Printed:
        QCOMPARE(dump.faultAddress, printedValue(run.out, QStringLiteral("address")));
        QCOMPARE(dump.signalCode, quint32(BUS_ADRERR));
        break;
    case Address::InstructionPointer:
        // For these two signals the kernel gives the address of the instruction that trapped, and
        // the instruction pointer still stands on it.
        QCOMPARE(dump.faultAddress, dump.rip());
        break;
    case Address::None:
        // abort() raises its signal itself, so no address belongs to it.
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

    // The result is false only when no dump was written and reporting is on. With reporting off it
    // is true even without a dump, and the success message is expected with it.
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
        // QFile::copy() doesn't make folders. The copy finds its libraries through the search path
        // runChild() sets, and it goes away with the temporary folder.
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
    checkProcess(dump, program, Stack::WithMarker);
    QCOMPARE(dump.processId, quint32(run.pid));
    QVERIFY(!dump.hasException);
}

void tst_CrashHandler::crashesMeet_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("threads");

    // The number is the threads each dump must hold: main and two that crash, main and the writer,
    // and last the crashing thread alone, as the ended main thread is not counted.
    QTest::newRow("two threads crash at once") << QStringLiteral("twice") << 3;
    QTest::newRow("a crash while a dump is written") << QStringLiteral("while-writing") << 2;
    QTest::newRow("a crash after the main thread ended") << QStringLiteral("main-ended") << 1;
}

// The first crash writes one complete dump; the other waits for it and the
// process ends as handled. Several runs, as the timing varies.
void tst_CrashHandler::crashesMeet()
{
    QFETCH(QString, action);
    QFETCH(int, threads);

#if defined(ZR_ADDRESS_SANITIZER)
    // The sanitizer frees the ending main thread's signal stack as if it
    // were its own, and stops the child there.
    if (action == QLatin1String("main-ended"))
        QSKIP("not with the address sanitizer");
#endif
    const QString program = QCoreApplication::applicationFilePath();
    for (int attempt = 0; attempt < 5; ++attempt) {
        // New folders for each attempt, so that dumps of an earlier one aren't counted again.
        const DumpFolders folders(true);
        const ChildRun run = runChild(program, action, folders.a, folders.b, false);
        QVERIFY2(!run.crashed, qPrintable(run.err));
        QCOMPARE(run.exitCode, 128 + SIGSEGV);
        int crashDumps = 0;
        // Dumps written on request may lie here beside the crash dump. Each must be complete and
        // list the expected threads, even if the crash came while it was being written.
        for (const QString& name : dumpsIn(folders.a)) {
            const Minidump dump = MinidumpReader(fileBytes(QDir(folders.a).filePath(name))).read();
            QCOMPARE(dump.error, QString());
            QCOMPARE(dump.threads.size(), threads);
            QVERIFY(dump.inModule(dump.rip()));
            checkProcess(dump, program, Stack::Copied);
            if (QTest::currentTestFailed())
                return;
            // A dump without an exception was written on request and doesn't count as a crash
            // dump.
            if (!dump.hasException)
                continue;
            ++crashDumps;
            QCOMPARE(dump.exceptionThread, dump.threadId);
            QCOMPARE(dump.faultAddress, quint64(0x10));
        }
        QCOMPARE(crashDumps, 1);
    }
}

// Debian's debugger opens a dump of a crash on a second thread and shows
// both threads' calls down to main.
void tst_CrashHandler::debuggerReadsDump()
{
    const QString debugger = QStandardPaths::findExecutable(QStringLiteral("lldb"));
    if (debugger.isEmpty())
        QSKIP("lldb is not installed");
    const DumpFolders folders(true);
    const QString program = QCoreApplication::applicationFilePath();
    const ChildRun run = runChild(program, QStringLiteral("thread"), folders.a, folders.b, false);
    QCOMPARE(run.exitCode, 128 + SIGSEGV);
    const QStringList dumps = dumpsIn(folders.a);
    QCOMPARE(dumps.size(), 1);

    QProcess lldb;
    // Merged so that the search for "error:" below also covers what the debugger writes to
    // standard error.
    lldb.setProcessChannelMode(QProcess::MergedChannels);
    // Runs the one command and quits, and leaves out the user's own settings, which could change
    // the output searched below.
    lldb.start(debugger, {QStringLiteral("--batch"), QStringLiteral("--no-lldbinit"),
                          QStringLiteral("-c"), QDir(folders.a).filePath(dumps.first()), program,
                          QStringLiteral("-o"), QStringLiteral("bt all")});
    QVERIFY(lldb.waitForFinished(300000));
    const QString out = QString::fromLocal8Bit(lldb.readAll());
    QVERIFY2(!out.contains(QLatin1String("error:")), qPrintable(out));
    QVERIFY2(!out.contains(QLatin1String("Unable to retrieve process ID")), qPrintable(out));
    // The star marks the thread the debugger has selected, which should be the crashing one,
    // listed first.
    const qsizetype crashed = out.indexOf(QLatin1String("* thread #1, stop reason = signal SIGSEGV"));
    const qsizetype second = out.indexOf(QLatin1String("thread #2"));
    QVERIFY2(crashed >= 0 && second > crashed, qPrintable(out));
    // Each thread's backtrace: the crashing function, and main below the wait.
    QVERIFY2(out.indexOf(QLatin1String("writeToLowAddress")) > crashed, qPrintable(out));
    // The text between the two headings is the first thread's backtrace, so the function has to
    // appear after one and before the other.
    QVERIFY2(out.indexOf(QLatin1String("writeToLowAddress")) < second, qPrintable(out));
    QVERIFY2(out.indexOf(QLatin1String("crashOnAnotherThread()"), second) > second,
             qPrintable(out));
    // The debugger puts a backquote between the module and the function. The word boundary keeps
    // longer names that begin with "main" from matching.
    QVERIFY2(out.indexOf(QRegularExpression(QStringLiteral("`main\\b")), second) > second,
             qPrintable(out));
}

namespace {

// The whole line with its line end, so a notice with anything added after the path doesn't match.
QString writtenNotice(const QString& dumpPath)
{
    return QStringLiteral("BreakpadQt crash: minidump written: '%1'.\n").arg(dumpPath);
}

QString noDumpNotice(const QString& folder)
{
    return QStringLiteral("BreakpadQt crash: no minidump could be written in: '%1'!\n").arg(folder);
}

} // namespace

void tst_CrashHandler::notice_data()
{
    QTest::addColumn<int>("folder");
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("warning");

    QTest::newRow("written") << int(Folder::Writable) << QString() << true << QString();
    QTest::newRow("missing folder made") << int(Folder::Missing) << QString() << true << QString();
    QTest::newRow("folder cannot be made")
        << int(Folder::BelowFile) << QString() << false
        << QStringLiteral("Google-Breakpad: couldn't create dump folder: '%1'!");
    QTest::newRow("read-only folder")
        << int(Folder::ReadOnly) << QStringLiteral("read-only") << false
        << QStringLiteral("Google-Breakpad: dump folder: '%1' is not writable!");
    // No warning is expected, as the folder itself can be written to. The failure shows only when
    // the dump grows past the child's limit of 16 KiB.
    QTest::newRow("full folder") << int(Folder::Writable) << QStringLiteral("full") << false
                                 << QString();
}

// The crash notice names the dump, or says that there is none; a folder
// that cannot take one is warned about when the handler is installed.
void tst_CrashHandler::notice()
{
    QFETCH(int, folder);
    QFETCH(QString, option);
    QFETCH(bool, written);
    QFETCH(QString, warning);

    const DumpFolders folders{Folder(folder)};
    const ChildRun run = runChild(QCoreApplication::applicationFilePath(), QStringLiteral("segv"),
                                  folders.a, folders.b, false, option);
    QCOMPARE(run.exitCode, 128 + SIGSEGV);
    const QStringList dumps = dumpsIn(folders.a);
    // Without a dump the folder must be empty, so the full folder's row also fails if a cut-off
    // file is left behind.
    QCOMPARE(dumps.size(), written ? 1 : 0);
    const QString notice = written ? writtenNotice(QDir(folders.a).filePath(dumps.first()))
                                   : noDumpNotice(folders.a);
    const qsizetype noticeAt = run.err.indexOf(notice);
    QVERIFY2(noticeAt >= 0, qPrintable(run.err));
    QCOMPARE(run.err.count(CrashMessage), 1);
    if (warning.isEmpty()) {
        // The messages for a dump on request begin with this prefix too, so they must not appear
        // on a crash either.
        QVERIFY2(!run.err.contains(QLatin1String("Google-Breakpad:")), qPrintable(run.err));
    } else {
        const qsizetype warningAt = run.err.indexOf(warning.arg(folders.a));
        // The warning belongs to the installation and the notice to the crash, so they must appear
        // in this order.
        QVERIFY2(warningAt >= 0 && warningAt < noticeAt, qPrintable(run.err));
    }
}

void tst_CrashHandler::manyThreads_data()
{
    QTest::addColumn<int>("threads");

    QTest::newRow("601 threads") << 601;
    // 4096 + 100 = 4196 threads, so that at least 100 don't fit in.
    QTest::newRow("more than a dump holds") << MaxDumpThreads + 100;
}

// Every thread up to the bound is in the dump; the notice counts the rest.
void tst_CrashHandler::manyThreads()
{
    QFETCH(int, threads);

    const DumpFolders folders(true);
    const QString program = QCoreApplication::applicationFilePath();
    const ChildRun run = runChild(program, QStringLiteral("threads"), folders.a, folders.b, false,
                                  QString::number(threads));
    QCOMPARE(run.exitCode, 128 + SIGSEGV);
    // The process's own count: a sanitizer may add threads of its own.
    const auto listed = int(printedValue(run.out, QStringLiteral("threads")));
    QVERIFY2(listed >= threads, qPrintable(run.out));
    const QStringList dumps = dumpsIn(folders.a);
    QCOMPARE(dumps.size(), 1);
    const QString path = QDir(folders.a).filePath(dumps.first());
    // With 4196 threads listed, 4096 are recorded and the notice must say that 100 were left out.
    // With 601 all are recorded and the plain notice is expected.
    const int recorded = qMin(listed, MaxDumpThreads);
    const Minidump dump = MinidumpReader(fileBytes(path)).read();
    checkThread(dump, program, quint32(run.pid), Stack::WithMarker);
    checkProcess(dump, program, Stack::WithMarker);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(dump.threads.size(), recorded);
    const QString notice = listed > MaxDumpThreads
                               ? QStringLiteral("BreakpadQt crash: minidump written: '%1'; "
                                                "threads left out: %2!\n")
                                     .arg(path)
                                     .arg(listed - MaxDumpThreads)
                               : writtenNotice(path);
    QVERIFY2(run.err.contains(notice), qPrintable(run.err));

    const QString debugger = QStandardPaths::findExecutable(QStringLiteral("lldb"));
    // Skips only what follows; the checks above have been made by then.
    if (debugger.isEmpty())
        QSKIP("lldb is not installed");
    QProcess lldb;
    lldb.setProcessChannelMode(QProcess::MergedChannels);
    lldb.start(debugger, {QStringLiteral("--batch"), QStringLiteral("--no-lldbinit"),
                          QStringLiteral("-c"), path, program, QStringLiteral("-o"),
                          QStringLiteral("thread list")});
    QVERIFY(lldb.waitForFinished(240000));
    const QString out = QString::fromLocal8Bit(lldb.readAll());
    // Each thread's line starts with a star if it is selected and a space if not, so the number of
    // matches is the number of threads the debugger sees.
    const QRegularExpression threadLine(QStringLiteral("^[* ] thread #\\d+:"),
                                        QRegularExpression::MultilineOption);
    QCOMPARE(out.count(threadLine), recorded);
}

int main(int argc, char** argv)
{
    // Decided before the QCoreApplication is made, so the child runs without one and Qt Test never
    // sees the child's arguments.
    if (argc > 1 && qstrcmp(argv[1], ChildArgument) == 0)
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    tst_CrashHandler test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crashhandler.moc"
