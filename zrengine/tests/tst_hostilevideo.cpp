#include "childrun.h"
#include "filebytes.h"
#include "sanitizers.h"
#include "testutil_video.h"
#include "zravframesource.h"
#include "zrglimageext.h"
#include "zrlogger.h"
#include "zrvideodecoderprocess.h"
#include "zrvideoframesource.h"
#include "zrvideograbber.h"
#include "zrvideomedium.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace Zr;

const qint64 budget = ZrAvFrameSource::Limits().maxBytes;
const int loaderStallMs = ZrAvFrameSource::Limits().stallTimeoutMs;
const int grabberStallMs = 3000;

QByteArray oneKeyFrame()
{
    return mp4FullBox("stss", 0, mp4Words({1, 1}));
}

QByteArray fragmentDefaults()
{
    return mp4Box("mvex", mp4FullBox("trex", 0, mp4Words({1, 1, 1, 1, 0})));
}

// What the decoder that ended last used: no more than the budget and its
// own need, and, when known, the CPU time of two steps (opening, decoding)
// within the stall bound, and what a look every tenth of a second adds.
QString decoderUseOverLimit(int stallMs)
{
    const ZrVideoDecoderProcess::Usage usage = ZrVideoDecoderProcess::lastEnded();
    const qint64 limit = ZrVideoDecoderProcess::memoryLimit(budget);
    if (usage.peakBytes <= 0 || usage.peakBytes > limit)
        return QStringLiteral("peak of %1 bytes, limit %2").arg(usage.peakBytes).arg(limit);
    const qint64 cpuLimitMs = 2 * qint64(stallMs) + 1000;
    if (usage.cpuMs > cpuLimitMs)
        return QStringLiteral("%1 ms of CPU time, limit %2").arg(usage.cpuMs).arg(cpuLimitMs);
    return QString();
}

// Gone, or ended and waiting for whoever adopted it to reap it.
bool decoderProcessEnded(qint64 pid)
{
    const QByteArray status = fileBytes(QStringLiteral("/proc/%1/status").arg(pid));
    return status.isEmpty() || status.contains("\nState:\tZ");
}

// Whether this process has the capability in its effective set.
bool hasCapability(int capability)
{
    const QRegularExpressionMatch effective =
        QRegularExpression(QStringLiteral("\nCapEff:\t([0-9a-f]+)\n"))
            .match(QString::fromLatin1(fileBytes(QStringLiteral("/proc/self/status"))));
    return effective.hasMatch() && (effective.captured(1).toULongLong(nullptr, 16) >> capability) & 1;
}

// Whether the kernel runs i386 system calls: a child of this process
// makes one, which ends it with SIGSEGV where it does not (past the crash
// handler, which would report it).
bool kernelRunsI386Calls()
{
#ifdef __x86_64__
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGSEGV, SIG_DFL);
        long pid = 0;
        // getpid is 20 there.
        asm volatile("int $0x80" : "=a"(pid) : "a"(20L) : "r8", "r9", "r10", "r11", "memory");
        _exit(pid == long(getpid()) ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)
        && WEXITSTATUS(status) == 0;
#else
    return false;
#endif
}

// Whether a process may have user and mount namespaces of its own, with
// a file system mounted there: a child of this process tries.
bool kernelGivesNamespaces()
{
    const pid_t child = fork();
    if (child == 0) {
        const int context = unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0
            ? fsopen("tmpfs", FSOPEN_CLOEXEC) : -1;
        _exit(context >= 0 && fsconfig(context, FSCONFIG_CMD_CREATE, nullptr, nullptr, 0) == 0
                  ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)
        && WEXITSTATUS(status) == 0;
}

// While it lives, this process's standard error goes to the file.
class StandardErrorToFile
{
public:
    explicit StandardErrorToFile(int file) : m_saved(dup(STDERR_FILENO))
    {
        dup2(file, STDERR_FILENO);
    }
    ~StandardErrorToFile()
    {
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
    }
    StandardErrorToFile(const StandardErrorToFile&) = delete;
    StandardErrorToFile& operator=(const StandardErrorToFile&) = delete;

private:
    const int m_saved;
};

QByteArray logBytes()
{
    return fileBytes(ZrLogger::globalInstance()->currentFile());
}

// Starts the decoder on the medium and asks it to open it: the text of the
// Failed reply it gives, or the error that ended it.
QString testDecoderReply(ZrVideoDecoderProcess& decoder, QByteArray content)
{
    QBuffer bytes(&content);
    ZrVideoMedium medium;
    if (!bytes.open(QIODevice::ReadOnly))
        return bytes.errorString();
    QString error = medium.copy(bytes).message();
    if (error.isEmpty())
        error = decoder.start(medium).message();
    VideoDecoderProtocol::Request request = {};
    request.type = VideoDecoderProtocol::RequestType::Open;
    if (error.isEmpty())
        error = decoder.send(request).message();
    VideoDecoderProtocol::Reply reply = {};
    if (error.isEmpty())
        error = decoder.receive(reply).message();
    if (!error.isEmpty())
        return error;
    if (reply.type != VideoDecoderProtocol::ReplyType::Failed)
        return QStringLiteral("reply of type %1").arg(int(reply.type));
    QByteArray text(int(reply.payloadSize), '\0');
    error = decoder.receivePayload(text.data(), text.size()).message();
    return error.isEmpty() ? QString::fromUtf8(text) : error;
}

// Bytes of a size it does not tell, as a device of the application's own
// may be: a copy of it cannot be weighed before it is made.
class DeviceOfUntoldSize : public QIODevice
{
public:
    explicit DeviceOfUntoldSize(const QByteArray& bytes) : m_bytes(bytes)
    {
        open(QIODevice::ReadOnly);
    }
    qint64 size() const override { return 0; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 size = qBound<qint64>(0, m_bytes.size() - pos(), maxSize);
        std::memcpy(data, m_bytes.constData() + pos(), size_t(size));
        return size;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray m_bytes;
};

class TestHostileVideo : public QObject
{
    Q_OBJECT

private slots:
    void loaderEndsWithinLimits_data();
    void loaderEndsWithinLimits();
    void grabberEndsWithinLimits_data();
    void grabberEndsWithinLimits();
    void crashedDecoderIsAFailure();
    void decoderEndsCleanly();
    void shippedDecoderHasNoTestSwitch();
    void decoderIsConfined();
    void decoderOutputGoesToTheLog();
    void sanitizerReportOfADecoderIsLogged();
    void foreignSystemCallsEndTheDecoder_data();
    void foreignSystemCallsEndTheDecoder();
    void frameAsLargeAsTheBudgetDecodes();
    void grabbersWithinTheDescriptorLimit();
    void killedApplicationLeavesNoDecoder();
    void longClipWithSoundGivesEveryFrame();
    void copyPastTheFileSizeLimitFails_data();
    void copyPastTheFileSizeLimitFails();

private:
    void addShapes();
};

void TestHostileVideo::addShapes()
{
    QTest::addColumn<QByteArray>("content");
    const QSize size(64, 48);
    Mp4Shape table{80000000, size, "jpeg"};
    QTest::newRow("80,000,000 samples") << mp4File(table);
    Mp4Shape hoov = table;
    hoov.movieType = "hoov";
    QTest::newRow("movie box typed hoov") << mp4File(hoov);
    Mp4Shape free = table;
    free.movieType = "free";
    QTest::newRow("movie box typed free") << mp4File(free);
    Mp4Shape compressed = table;
    compressed.compressed = true;
    QTest::newRow("compressed movie box") << mp4File(compressed);
    Mp4Shape sizes = table;
    sizes.sampleSize = 0;
    QTest::newRow("table of 80,000,000 sizes") << mp4File(sizes);
    QTest::newRow("PCM in chunks") << mp4File(Mp4Shape(80000000, size, "sowt"));
    Mp4Shape edits{1000000, size, "jpeg"};
    edits.trackExtra = mp4EditList(88, edits.samples, edits.samples);
    QTest::newRow("88 edits of all 1,000,000 samples") << mp4File(edits);
    Mp4Shape manyEdits{4000000, size, "jpeg"};
    manyEdits.trackExtra = mp4EditList(10000, manyEdits.samples, 1);
    manyEdits.sampleTableExtra = oneKeyFrame();
    QTest::newRow("10,000 edits in 4,000,000 samples, one key frame") << mp4File(manyEdits);
    Mp4Shape oneKey{1000000, size, "jpeg"};
    oneKey.sampleTableExtra = oneKeyFrame();
    QTest::newRow("1,000,000 samples, one key frame") << mp4File(oneKey);
    Mp4Shape fragmented{0, size, "jpeg"};
    fragmented.movieExtra = fragmentDefaults();
    fragmented.trailer = mp4Fragments(100000);
    QTest::newRow("a fragment a frame") << mp4File(fragmented);
}

void TestHostileVideo::loaderEndsWithinLimits_data()
{
    addShapes();
}

void TestHostileVideo::loaderEndsWithinLimits()
{
    QFETCH(QByteArray, content);
    void* data = nullptr;
    QString error;
    ZrGlImageExt::loaderForGlImages(QStringLiteral("hostile.mp4"), content, {}, data, error);
    auto* images = static_cast<QList<QImage*>*>(data);
    QVERIFY2(images ? !images->isEmpty() && error.isEmpty() : !error.isEmpty(),
             "neither frames nor a message");
    ZrGlImageExt::releaserForGlImages(data);
    const QString overLimit = decoderUseOverLimit(loaderStallMs);
    QVERIFY2(overLimit.isEmpty(), qPrintable(overLimit));
}

void TestHostileVideo::grabberEndsWithinLimits_data()
{
    addShapes();
}

void TestHostileVideo::grabberEndsWithinLimits()
{
    QFETCH(QByteArray, content);
    const QString fileName = QStringLiteral("hostile.mp4");
    QVERIFY(writeFileBytes(fileName, content));
    {
        ZrVideoGrabber grabber;
        QSignalSpy frames(&grabber, &ZrVideoGrabber::frameBuffered);
        if (grabber.loadFromFile(fileName, grabberStallMs)) {
            const bool grabbed = grabber.grab(300, 700);
            QVERIFY2(grabbed ? frames.size() > 0 : !grabber.lastErrorStr().isEmpty(),
                     "neither frames nor a message");
        } else {
            QVERIFY(!grabber.lastErrorStr().isEmpty());
        }
    }
    const QString overLimit = decoderUseOverLimit(grabberStallMs);
    QVERIFY2(overLimit.isEmpty(), qPrintable(overLimit));
}

void TestHostileVideo::crashedDecoderIsAFailure()
{
    const TestClip clip = makeTestClip();
    if (!clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(clip.unavailable)));
    const QString crashed =
        QStringLiteral("Video decoder crashed with signal %1 (%2)!")
            .arg(QString::number(SIGABRT), QString::fromLocal8Bit(strsignal(SIGABRT)));
    const QString fileName = QStringLiteral("abort.avi");
    const QByteArray aborting = testDecoderMedium("abort");
    QVERIFY(writeFileBytes(fileName, aborting));
    QString opened;
    ZrAvFrameSource source;
    ZrVideoGrabber grabber;
    bool loaded = true;
    {
        const TestDecoderProgram testDecoder;
        opened = source.open(aborting);
        loaded = grabber.loadFromFile(fileName, grabberStallMs);
    }
    QCOMPARE(opened, crashed);
    QCOMPARE(ZrVideoDecoderProcess::lastEnded().signal, SIGABRT);
    QVERIFY(!loaded);
    // The decoder failed, not the media: the cause comes first.
    QCOMPARE(grabber.lastErrorStr(),
             QStringLiteral("Couldn't set media: '%1'! %2").arg(fileName, crashed));
    // The next decoder works.
    QCOMPARE(source.open(fileBytes(clip.path)), QString());
    int frames = 0;
    QCOMPARE(source.playToEnd([&frames](const QImage&) { ++frames; }), QString());
    QCOMPARE(frames, 10);
}

void TestHostileVideo::decoderEndsCleanly()
{
    const TestClip clip = makeTestClip();
    if (!clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(clip.unavailable)));
    ZrAvFrameSource source;
    QCOMPARE(source.open(fileBytes(clip.path)), QString());
    // Stopped after the first frame, then played to the end, then again by
    // a decoder started on the kept copy.
    QCOMPARE(source.decode(0, [](qint64, const QImage&) { return false; }), QString());
    int frames = 0;
    QCOMPARE(source.playToEnd([&frames](const QImage&) { ++frames; }), QString());
    QCOMPARE(frames, 10);
    source.endDecoder();
    QCOMPARE(source.playToEnd([&frames](const QImage&) { ++frames; }), QString());
    QCOMPARE(frames, 20);
}

void TestHostileVideo::shippedDecoderHasNoTestSwitch()
{
    const TestClip clip = makeTestClip();
    if (!clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(clip.unavailable)));
    // Neither the environment nor a medium makes the shipped decoder do
    // anything but decode.
    qputenv("ZR_VIDEODECODER_TEST_ABORT", "1");
    qputenv("ZR_VIDEODECODER_TEST_PROBE", "1");
    ZrAvFrameSource source;
    const QString opened = source.open(fileBytes(clip.path));
    int frames = 0;
    const QString played = source.playToEnd([&frames](const QImage&) { ++frames; });
    qunsetenv("ZR_VIDEODECODER_TEST_ABORT");
    qunsetenv("ZR_VIDEODECODER_TEST_PROBE");
    QCOMPARE(opened, QString());
    QCOMPARE(played, QString());
    QCOMPARE(frames, 10);
    QCOMPARE(source.open(testDecoderMedium("abort")), ZrVideoFrameSource::notAVideoError());
}

void TestHostileVideo::decoderIsConfined()
{
    qputenv("ZR_VIDEODECODER_TEST_SECRET", "planted");
    // The decoder tries what code run in it could, against the server and
    // this application, and answers what it got.
    const TestDecoderProgram testDecoder;
    ZrVideoDecoderProcess decoder(budget, loaderStallMs);
    const QString attempts = testDecoderReply(
        decoder, testDecoderMedium("probe", {QByteArray::number(QCoreApplication::applicationPid()),
                                             QByteArray::number(getpgrp())}));
    QStringList expected;
    for (const char* name :
         {"open", "unlink", "rename", "chmod", "truncate", "socket", "fork", "execve",
          "kill-server", "kill-application", "kill-group", "kill-own-group", "kill-all", "tgkill",
          "tkill", "sigqueue", "ptrace", "process_vm_readv"})
        expected << QStringLiteral("%1:%2").arg(QLatin1String(name)).arg(EPERM);
    // What it may do with its channel and its limits: read them, and set
    // the channel's flags but O_ASYNC.
    expected << QStringLiteral("getfl:0") << QStringLiteral("setfl:0");
    for (const char* name : {"setown-application", "setown-server", "setown-group", "setown-ex",
                             "setsig", "async", "ioctl-setown", "ioctl-async", "dupfd"})
        expected << QStringLiteral("%1:%2").arg(QLatin1String(name)).arg(EPERM);
    expected << QStringLiteral("read-limit:0");
    for (const char* name : {"prlimit", "setrlimit"})
        expected << QStringLiteral("%1:%2").arg(QLatin1String(name)).arg(EPERM);
    const QStringList tried = attempts.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QCOMPARE(tried.mid(0, expected.size()), expected);

    // Seen from outside while it waits for the next request.
    const QString proc = QStringLiteral("/proc/%1/").arg(decoder.pid());
    const QByteArray status = fileBytes(proc + QStringLiteral("status"));
    QVERIFY2(status.contains("\nSeccomp:\t2\n"), status.constData());
    QVERIFY2(status.contains("\nNoNewPrivs:\t1\n"), status.constData());
    // No capabilities, whoever runs the application; none that it could
    // gain either where the application may take them away.
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
        QVERIFY2(status.contains(QByteArray("\n") + set + ":\t0000000000000000\n"),
                 status.constData());
    if (hasCapability(CAP_SETPCAP))
        QVERIFY2(status.contains("\nCapBnd:\t0000000000000000\n"), status.constData());
    QFile environment(proc + QStringLiteral("environ"));
    QVERIFY(environment.open(QIODevice::ReadOnly));
    // Nothing of the application's: only what binds every symbol as it starts.
    QCOMPARE(environment.readAll(), QByteArray("LD_BIND_NOW=1", 14));
    QCOMPARE(QFile::symLinkTarget(proc + QStringLiteral("cwd")), QStringLiteral("/"));
    const QByteArray limits = fileBytes(proc + QStringLiteral("limits"));
    QVERIFY2(!limits.contains(QByteArray("Max cpu time              unlimited")),
             limits.constData());
    QVERIFY2(limits.contains(QByteArray("Max processes             0                    0")),
             limits.constData());
    QVERIFY2(limits.contains(QByteArray("Max file size             0                    0")),
             limits.constData());
    // The first the kernel ends when memory runs out.
    QCOMPARE(fileBytes(proc + QStringLiteral("oom_score_adj")), QByteArray("1000\n"));
    qunsetenv("ZR_VIDEODECODER_TEST_SECRET");

    // No name leads anywhere, whether there is a file by it or not, and
    // what the filter stops stays stopped; its own medium it can still see.
    if (!kernelGivesNamespaces())
        QSKIP("This system gives a process no user and mount namespaces of its own");
    QStringList lookUps;
    for (const char* name : {"stat-file", "stat-missing", "stat-process"})
        lookUps << QStringLiteral("%1:%2").arg(QLatin1String(name)).arg(ENOENT);
    for (const char* name : {"statx", "access", "readlink"})
        lookUps << QStringLiteral("%1:%2").arg(QLatin1String(name)).arg(EPERM);
    lookUps << QStringLiteral("fstat-medium:0") << QStringLiteral("fstatat-medium:0");
    QCOMPARE(tried.mid(expected.size()), lookUps);
}

void TestHostileVideo::decoderOutputGoesToTheLog()
{
    QTemporaryFile standardError;
    QVERIFY(standardError.open());
    QString reply;
    {
        const StandardErrorToFile redirected(standardError.handle());
        // Its server starts anew now: a start of the shipped decoder ends
        // whichever server of the test decoder ran before.
        ZrVideoDecoderProcess shipped(budget, loaderStallMs);
        testDecoderReply(shipped, QByteArray("no video"));
        const TestDecoderProgram testDecoder;
        ZrVideoDecoderProcess decoder(budget, loaderStallMs);
        reply = testDecoderReply(decoder, testDecoderMedium("write-stderr"));
    }
    QCOMPARE(reply, QStringLiteral("written"));
    const QByteArray written = standardError.readAll();
    QVERIFY2(!written.contains('\x1b') && !written.contains("title"), written.constData());
    // Each line cleaned and cut as an error text is.
    const QByteArray cut = "Video decoder wrote: '" + QByteArray(300, 'x') + "'";
    QTRY_VERIFY(logBytes().contains("Video decoder wrote: '[31mred[0m ]0;title words'"));
    QTRY_VERIFY(logBytes().contains(cut));
    QVERIFY(!logBytes().contains('\x1b'));
}

void TestHostileVideo::sanitizerReportOfADecoderIsLogged()
{
#ifndef ZR_ADDRESS_SANITIZER
    QSKIP("Only the sanitizer build checks decoders for undefined behaviour");
#else
    const TestDecoderProgram testDecoder;
    ZrVideoDecoderProcess decoder(budget, loaderStallMs);
    const QString reply = testDecoderReply(decoder, testDecoderMedium("undefined"));
    QVERIFY2(reply != QStringLiteral("survived"), qPrintable(reply));
    QTRY_VERIFY(logBytes().contains("runtime error: signed integer overflow"));
#endif
}

void TestHostileVideo::foreignSystemCallsEndTheDecoder_data()
{
    QTest::addColumn<QByteArray>("architecture");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("native") << QByteArray("native") << QString::number(EPERM);
    const QString killed = QStringLiteral("Video decoder crashed with signal %1 (%2)!")
                               .arg(QString::number(SIGSYS),
                                    QString::fromLocal8Bit(strsignal(SIGSYS)));
    QTest::newRow("i386") << QByteArray("i386") << killed;
    QTest::newRow("x32") << QByteArray("x32") << killed;
}

void TestHostileVideo::foreignSystemCallsEndTheDecoder()
{
#ifndef __x86_64__
    QSKIP("The other architectures' calls are those of x86-64");
#endif
    QFETCH(QByteArray, architecture);
    QFETCH(QString, outcome);
    if (architecture == "i386" && !kernelRunsI386Calls())
        QSKIP("This kernel runs no i386 system calls");
    // What a decoder that got through would kill.
    QProcess target;
    target.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(target.waitForStarted());
    const TestDecoderProgram testDecoder;
    ZrVideoDecoderProcess decoder(budget, loaderStallMs);
    QCOMPARE(testDecoderReply(decoder, testDecoderMedium("foreign-kill",
                                                         {architecture,
                                                          QByteArray::number(target.processId())})),
             outcome);
    QVERIFY(!target.waitForFinished(0));
    QCOMPARE(target.state(), QProcess::Running);
    target.kill();
    QVERIFY(target.waitForFinished());
}

void TestHostileVideo::frameAsLargeAsTheBudgetDecodes()
{
    // One 8192 by 8192 frame: as RGB exactly the default budget of 256 MiB.
    const QString fileName = QStringLiteral("large.avi");
    if (!runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc2=size=8192x8192:rate=1"), QStringLiteral("-frames:v"),
                    QStringLiteral("1"), QStringLiteral("-c:v"), QStringLiteral("mjpeg"),
                    QStringLiteral("-pix_fmt"), QStringLiteral("yuvj420p"), fileName}))
        QSKIP("ffmpeg could not make the clip");
    const QSize size(8192, 8192);
    QCOMPARE(qint64(size.width()) * size.height() * 4, budget);
    QImage first;
    {
        void* data = nullptr;
        QString error;
        ZrGlImageExt::loaderForGlImages(fileName, fileBytes(fileName), {}, data, error);
        auto* images = static_cast<QList<QImage*>*>(data);
        QCOMPARE(error, QString());
        QVERIFY(images);
        QCOMPARE(images->size(), 1);
        QCOMPARE(images->first()->size(), size);
        first = images->first()->copy(0, 0, 64, 64);
        ZrGlImageExt::releaserForGlImages(data);
    }
    ZrVideoGrabber grabber;
    QSignalSpy frames(&grabber, &ZrVideoGrabber::frameBuffered);
    // Decoding, converting and passing on 256 MiB takes seconds on a busy machine.
    QVERIFY2(grabber.loadFromFile(fileName, loaderStallMs), qPrintable(grabber.lastErrorStr()));
    QVERIFY2(grabber.grab(), qPrintable(grabber.lastErrorStr()));
    QCOMPARE(frames.size(), 1);
    const QImage grabbed = frames.first().at(1).value<QImage>();
    QCOMPARE(grabbed.size(), size);
    QCOMPARE(grabbed.copy(0, 0, 64, 64), first);
}

void TestHostileVideo::grabbersWithinTheDescriptorLimit()
{
    const TestClip clip = makeTestClip();
    if (!clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(clip.unavailable)));
    rlimit before = {};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &before), 0);
    const rlimit limited = {qMin<rlim_t>(256, before.rlim_max), before.rlim_max};
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &limited), 0);
    // All loaded first: each idle one holds its copy of the clip, one
    // descriptor, and no decoder; the rest is left to this process.
    const int count = 224;
    std::vector<std::unique_ptr<ZrVideoGrabber>> grabbers;
    QString error;
    for (int i = 0; i < count && error.isEmpty(); ++i) {
        grabbers.push_back(std::make_unique<ZrVideoGrabber>());
        if (!grabbers.back()->loadFromFile(clip.path, grabberStallMs))
            error = QStringLiteral("load %1: %2").arg(i).arg(grabbers.back()->lastErrorStr());
    }
    // Every tenth grabs while all are loaded: each grab forks a decoder.
    const int step = 10;
    int grabbed = 0;
    for (int i = step - 1; i < int(grabbers.size()) && error.isEmpty(); i += step) {
        QSignalSpy frames(grabbers[i].get(), &ZrVideoGrabber::frameBuffered);
        if (!grabbers[i]->grab())
            error = QStringLiteral("grab %1: %2").arg(i).arg(grabbers[i]->lastErrorStr());
        else if (frames.size() == 10)
            ++grabbed;
    }
    grabbers.clear();
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &before), 0);
    QCOMPARE(error, QString());
    QCOMPARE(grabbed, count / step);
}

void TestHostileVideo::killedApplicationLeavesNoDecoder()
{
    const QByteArray holderClip = qgetenv("ZR_TEST_DECODER_HOLDER");
    if (!holderClip.isEmpty()) {
        // The application that is killed: it tells its decoder's number and waits.
        QFile file(QString::fromLocal8Bit(holderClip));
        QVERIFY(file.open(QIODevice::ReadOnly));
        ZrVideoMedium medium;
        QCOMPARE(medium.copy(file).message(), QString());
        ZrVideoDecoderProcess decoder(budget, loaderStallMs);
        QCOMPARE(decoder.start(medium).message(), QString());
        std::printf("decoder %d\n", int(decoder.pid()));
        std::fflush(stdout);
        QThread::sleep(60);
        return;
    }
    const TestClip clip = makeTestClip();
    if (!clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(clip.unavailable)));
    QProcess application;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZR_TEST_DECODER_HOLDER"),
                       QFileInfo(clip.path).absoluteFilePath());
    application.setProcessEnvironment(environment);
    application.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("tst_hostilevideo"),
                       QStringLiteral("killedApplicationLeavesNoDecoder")});
    QVERIFY(application.waitForStarted());
    const QRegularExpression told(QStringLiteral("\ndecoder (\\d+)\n"));
    QByteArray output;
    QRegularExpressionMatch match;
    while (!(match = told.match(QString::fromLatin1(output))).hasMatch()
           && application.waitForReadyRead(30000))
        output += application.readAllStandardOutput();
    QVERIFY2(match.hasMatch(), output.constData());
    const qint64 decoder = match.captured(1).toLongLong();
    const QByteArray status = fileBytes(QStringLiteral("/proc/%1/status").arg(decoder));
    const QRegularExpressionMatch parent =
        QRegularExpression(QStringLiteral("\nPPid:\t(\\d+)\n")).match(QString::fromLatin1(status));
    QVERIFY2(parent.hasMatch(), status.constData());
    const qint64 server = parent.captured(1).toLongLong();
    QVERIFY(server != application.processId());
    QVERIFY(!decoderProcessEnded(server));
    application.kill();
    QVERIFY(application.waitForFinished());
    QTRY_VERIFY_WITH_TIMEOUT(decoderProcessEnded(decoder) && decoderProcessEnded(server), 10000);
}

void TestHostileVideo::longClipWithSoundGivesEveryFrame()
{
    // 100 s of MJPEG at 25 frames a second with 48 kHz PCM sound: 4,801,000
    // samples in its tables, 2,500 frames of 160x120.
    const QString fileName = QStringLiteral("long.mov");
    if (!runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc2=size=160x120:rate=25:duration=100"),
                    QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("sine=frequency=440:sample_rate=48000:duration=100"),
                    QStringLiteral("-c:v"), QStringLiteral("mjpeg"), QStringLiteral("-q:v"),
                    QStringLiteral("20"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"),
                    fileName}))
        QSKIP("ffmpeg could not make the clip");
    const int expected = 2500;
    void* data = nullptr;
    QString error;
    ZrGlImageExt::loaderForGlImages(fileName, fileBytes(fileName), {}, data, error);
    auto* images = static_cast<QList<QImage*>*>(data);
    QCOMPARE(error, QString());
    QVERIFY(images);
    QCOMPARE(images->size(), expected);
    ZrGlImageExt::releaserForGlImages(data);

    ZrVideoGrabber grabber;
    QSignalSpy frames(&grabber, &ZrVideoGrabber::frameBuffered);
    QVERIFY2(grabber.loadFromFile(fileName, grabberStallMs), qPrintable(grabber.lastErrorStr()));
    QVERIFY2(grabber.grab(QSize(16, 12)), qPrintable(grabber.lastErrorStr()));
    QCOMPARE(frames.size(), expected);
}

void TestHostileVideo::copyPastTheFileSizeLimitFails_data()
{
    QTest::addColumn<QString>("use");
    // The application holds the limit's signal in its thread meanwhile.
    QTest::addColumn<bool>("held");
    // The limit, and what the copy writes: the clip's size when 0.
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<qint64>("written");
    QTest::addColumn<QString>("error");
    const QString tooLarge = QStringLiteral("Couldn't make a copy of the video! %1")
                                 .arg(QString::fromLocal8Bit(std::strerror(EFBIG)));
    // Weighed first, and not written at all.
    QTest::newRow("loader") << "loader" << false << qint64(10000) << qint64(0)
                            << QStringLiteral("Couldn't loaded gl images file: 'clip.avi'! "
                                              "Format: 'avi'. %1")
                                   .arg(tooLarge);
    QTest::newRow("device of an untold size")
        << "device" << false << qint64(10000) << qint64(10000) << tooLarge;
    QTest::newRow("device of an untold size, the signal held")
        << "device" << true << qint64(10000) << qint64(10000) << tooLarge;
    QTest::newRow("copy as large as the limit")
        << "medium" << false << qint64(0) << qint64(0) << QString();
}

// The copy of a video is a file in memory, which the file-size limit bounds
// as any other. One that the limit does not allow fails with the reason;
// the limit's signal, whose default ends the process, ends nothing, and
// none is left pending. Each runs in a child process, which the signal
// would end.
void TestHostileVideo::copyPastTheFileSizeLimitFails()
{
    QFETCH(QString, use);
    QFETCH(bool, held);
    QFETCH(qint64, limit);
    QFETCH(qint64, written);
    QFETCH(QString, error);
    // Made once for every row.
    static const TestClip clip = makeTestClip();
    if (!clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(clip.unavailable)));
    const QByteArray bytes = fileBytes(clip.path);
    QVERIFY(bytes.size() > 20000);
    if (limit == 0)
        limit = written = bytes.size();
    const ChildRun run = runInChild([&]() -> QByteArray {
        std::signal(SIGXFSZ, SIG_DFL);
        sigset_t signal;
        sigemptyset(&signal);
        sigaddset(&signal, SIGXFSZ);
        if (held)
            pthread_sigmask(SIG_BLOCK, &signal, nullptr);
        rlimit small = {};
        getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = rlim_t(limit);
        if (setrlimit(RLIMIT_FSIZE, &small) != 0)
            return "no limit";
        const qint64 before = processIoCount("wchar");
        QString result;
        if (use == QLatin1String("loader")) {
            void* data = nullptr;
            ZrGlImageExt::loaderForGlImages(QStringLiteral("clip.avi"), bytes, {}, data, result);
            ZrGlImageExt::releaserForGlImages(data);
        } else if (use == QLatin1String("device")) {
            DeviceOfUntoldSize device(bytes);
            result = ZrAvFrameSource().openDevice(&device);
        } else {
            QBuffer device;
            device.setData(bytes);
            ZrVideoMedium medium;
            result = device.open(QIODevice::ReadOnly) ? medium.copy(device).message()
                                                      : device.errorString();
        }
        const qint64 after = processIoCount("wchar");
        // A signal left pending would end the process here.
        pthread_sigmask(SIG_UNBLOCK, &signal, nullptr);
        return result.toUtf8() + '\n' + QByteArray::number(after - before);
    });
    QCOMPARE(run.signal, 0);
    const QList<QByteArray> lines = run.output.split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(QString::fromUtf8(lines.first()), error);
    // What else the process writes meanwhile, waking a thread or a
    // sanitizer's own, is far less than a page.
    const qint64 copied = lines.last().toLongLong();
    QVERIFY2(copied >= written && copied < written + 4096, lines.last().constData());
}

#include "tst_hostilevideo.moc"

} // namespace

QTEST_MAIN(TestHostileVideo)
