#include "descriptorlimit.h"
#include "filebytes.h"
#include "testutil_video.h"
#include "zravframesource.h"
#include "zrvideodecoderprocess.h"
#include "zrvideodecoderprotocol.h"
#include "zrvideomedium.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QThread>

#include <QScopeGuard>

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace Zr;

const qint64 budget = ZrAvFrameSource::Limits().maxBytes;
const int stallMs = ZrAvFrameSource::Limits().stallTimeoutMs;

// Gone and reaped: a zombie still has its folder.
bool processGone(qint64 pid)
{
    return !QFile::exists(QStringLiteral("/proc/%1/status").arg(pid));
}

qint64 parentOf(qint64 pid)
{
    const QRegularExpressionMatch parent =
        QRegularExpression(QStringLiteral("\nPPid:\t(\\d+)\n"))
            .match(QString::fromLatin1(fileBytes(QStringLiteral("/proc/%1/status").arg(pid))));
    return parent.hasMatch() ? parent.captured(1).toLongLong() : -1;
}

// Ended and reaped, or ended and waiting for whoever adopted it to reap it.
bool processEnded(qint64 pid)
{
    const QByteArray status = fileBytes(QStringLiteral("/proc/%1/status").arg(pid));
    return status.isEmpty() || status.contains("\nState:\tZ");
}

QSet<qint64> childrenOf(qint64 pid)
{
    QSet<qint64> children;
    const QByteArray list = fileBytes(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    for (const QByteArray& child : list.split(' '))
        if (!child.trimmed().isEmpty())
            children.insert(child.trimmed().toLongLong());
    return children;
}

// The application that is killed with starts queued: it stops its server,
// starts decoders on threads until the server's queue holds every start,
// tells the server's and its first decoder's numbers, and kills itself.
void queueStartsAndDie(const QString& clip)
{
    QFile file(clip);
    ZrVideoMedium medium;
    if (!file.open(QIODevice::ReadOnly) || !medium.copy(file).message().isEmpty())
        std::exit(EXIT_FAILURE);
    ZrVideoDecoderProcess first(budget, stallMs);
    if (!first.start(medium).message().isEmpty())
        std::exit(EXIT_FAILURE);
    const pid_t server = pid_t(parentOf(first.pid()));
    // Its end of the connection, to see what it holds unread.
    const int serverFd = int(syscall(SYS_pidfd_open, server, 0U));
    const int connection = int(syscall(SYS_pidfd_getfd, serverFd,
                                       VideoDecoderProtocol::connectionFd, 0U));
    if (connection < 0 || ::kill(server, SIGSTOP) != 0)
        std::exit(EXIT_FAILURE);
    const int starts = 50;
    for (int i = 0; i < starts; ++i)
        std::thread([&medium] { ZrVideoDecoderProcess(budget, stallMs).start(medium); }).detach();
    int queued = 0;
    while (ioctl(connection, FIONREAD, &queued) == 0
           && queued < starts * int(sizeof(VideoDecoderProtocol::StartRequest)))
        QThread::usleep(500);
    std::printf("server %d decoder %d\n", int(server), int(first.pid()));
    std::fflush(stdout);
    ::raise(SIGKILL);
}

// Descriptors sent over a socket that nobody reads: while it lives, more of
// this user's descriptors are in flight than its limit lets it send.
class DescriptorsInFlight
{
public:
    DescriptorsInFlight()
    {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_ends) != 0)
            return;
        m_sent = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int count = 200;
        const std::vector<int> fds(count, m_sent);
        alignas(cmsghdr) char space[CMSG_SPACE(count * sizeof(int))] = {};
        char byte = 0;
        iovec data = {&byte, 1};
        msghdr message = {};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = space;
        message.msg_controllen = sizeof(space);
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(count * sizeof(int));
        std::memcpy(CMSG_DATA(header), fds.data(), count * sizeof(int));
        while (sendmsg(m_ends[0], &message, MSG_DONTWAIT) == 1) {
        }
        m_error = errno;
    }
    ~DescriptorsInFlight()
    {
        for (const int fd : {m_ends[0], m_ends[1], m_sent})
            if (fd >= 0)
                ::close(fd);
    }
    DescriptorsInFlight(const DescriptorsInFlight&) = delete;
    DescriptorsInFlight& operator=(const DescriptorsInFlight&) = delete;

    // Why the last send failed: ETOOMANYREFS once the limit is passed.
    int error() const { return m_error; }

private:
    int m_ends[2] = {-1, -1};
    int m_sent = -1;
    int m_error = 0;
};

// A clip of 640x480 frames, each larger than a decoder's channel holds: one
// halfway through it still has frames to send.
const QString largeClip = QStringLiteral("large.avi");

// While one decoder is halfway through the clip, a start, then one in a
// shortage of descriptors (`free` of them left) or, with `free` below 0, of
// room for descriptors in flight, then one after it. What each got, in
// lines: the three starts' errors, the frames of the first decoder and its
// error. (The start before the shortage also readies the sanitizers'
// checks, which take a descriptor of their own the first time.)
QString startInShortage(const QByteArray& clip, int free)
{
    ZrAvFrameSource decoding;
    const QString opened = decoding.open(clip);
    if (!opened.isEmpty())
        return opened;
    QString before;
    QString starved = QStringLiteral("not tried");
    QString after;
    int frames = 0;
    const QString decoded = decoding.decode(0, [&](qint64, const QImage&) {
        if (++frames != 3)
            return true;
        before = ZrAvFrameSource().open(clip);
        {
            std::optional<DescriptorLimit> limit;
            std::optional<DescriptorsInFlight> inFlight;
            if (free >= 0) {
                limit.emplace(64);
                limit->takeAllBut(free);
            } else {
                inFlight.emplace();
                if (inFlight->error() != ETOOMANYREFS)
                    return false;
            }
            starved = ZrAvFrameSource().open(clip);
        }
        after = ZrAvFrameSource().open(clip);
        return true;
    });
    return QStringLiteral("%1\n%2\n%3\n%4 %5")
        .arg(before, starved, after, QString::number(frames), decoded);
}

class TestVideoDecoderServer : public QObject
{
    Q_OBJECT

public:
    // Child processes of the tests run in place of the tests.
    static void initMain();

private slots:
    void initTestCase();
    void videoOutlivesItsServer_data();
    void videoOutlivesItsServer();
    void rejectedStartSaysWhy();
    void decoderLetGoOfTellsItsPeak();
    void replacedServerLeavesItsDecoders();
    void killedApplicationForksNoMore();
    void startInShortageFailsAlone_data();
    void startInShortageFailsAlone();
    void shortageToldByItsKind_data();
    void shortageToldByItsKind();
    void startsWaitWhileTheServerTakesThem();

private:
    // The server's number, seen from a decoder that has ended since, and
    // which the server has let go of.
    qint64 serverPid();

    TestClip m_clip;
    ZrVideoMedium m_medium;
};

void TestVideoDecoderServer::initMain()
{
    const QString queueing = qEnvironmentVariable("ZR_TEST_QUEUE_STARTS_CLIP");
    if (!queueing.isEmpty())
        queueStartsAndDie(queueing);
    if (qEnvironmentVariableIsSet("ZR_TEST_START_WITH_DESCRIPTORS_IN_FLIGHT")) {
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly))
            std::exit(EXIT_FAILURE);
        const QByteArray clip = input.readAll();
        // Few to fill.
        rlimit limit = {};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = qMin<rlim_t>(256, limit.rlim_cur);
        setrlimit(RLIMIT_NOFILE, &limit);
        std::printf("%s\n", qPrintable(startInShortage(clip, -1)));
        std::exit(EXIT_SUCCESS);
    }
}

void TestVideoDecoderServer::initTestCase()
{
    m_clip = makeTestClip();
    if (!m_clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(m_clip.unavailable)));
    QFile file(m_clip.path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(m_medium.copy(file).message(), QString());
    QVERIFY(makeClip(largeClip, QStringLiteral("testsrc=duration=1:size=640x480:rate=10"),
                     {QStringLiteral("-c:v"), QStringLiteral("mjpeg")}));
}

qint64 TestVideoDecoderServer::serverPid()
{
    qint64 decoderPid = -1;
    qint64 server = -1;
    {
        ZrVideoDecoderProcess decoder(budget, stallMs);
        if (!decoder.start(m_medium).message().isEmpty())
            return -1;
        decoderPid = decoder.pid();
        server = parentOf(decoderPid);
    }
    // Reaped, and its control closed with it.
    QDeadlineTimer deadline(30000);
    while (!processGone(decoderPid) && !deadline.hasExpired())
        QThread::msleep(10);
    return server;
}

void TestVideoDecoderServer::videoOutlivesItsServer_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("stopped") << int(SIGSTOP);
    QTest::newRow("killed") << int(SIGKILL);
}

void TestVideoDecoderServer::videoOutlivesItsServer()
{
    QFETCH(int, signal);
    const qint64 server = serverPid();
    QVERIFY(server > 0);
    QCOMPARE(::kill(pid_t(server), signal), 0);
    // A dead one is reaped at once, with no video to come.
    if (signal == SIGKILL)
        QTRY_VERIFY_WITH_TIMEOUT(processGone(server), 10000);
    // Videos on several threads at once, each to its last frame: none waits
    // for the server that is gone or stopped, none hangs.
    const QByteArray bytes = fileBytes(m_clip.path);
    const int threadCount = 8;
    std::vector<QString> results(threadCount);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back(QThread::create([&bytes, &results, i] {
            ZrAvFrameSource source;
            int frames = 0;
            QString error = source.open(bytes);
            if (error.isEmpty())
                error = source.playToEnd([&frames](const QImage&) { ++frames; });
            results[i] = error.isEmpty() ? QString::number(frames) : error;
        }));
        threads.back()->start();
    }
    for (const std::unique_ptr<QThread>& thread : threads)
        QVERIFY2(thread->wait(QDeadlineTimer(120000)), "a thread hangs");
    for (const QString& result : results)
        QCOMPARE(result, QStringLiteral("10"));
    // The stopped one was killed and reaped, not left behind.
    QTRY_VERIFY_WITH_TIMEOUT(processGone(server), 10000);
    const qint64 next = serverPid();
    QVERIFY(next > 0);
    QVERIFY(next != server);
}

void TestVideoDecoderServer::rejectedStartSaysWhy()
{
    const qint64 server = serverPid();
    QVERIFY(server > 0);
    // Room for one descriptor more: the control comes, the rest do not.
    QSet<int> open;
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(server));
    for (const QString& name :
         descriptors.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        open.insert(name.toInt());
    int lowestFree = 0;
    while (open.contains(lowestFree))
        ++lowestFree;
    rlimit before = {};
    QCOMPARE(prlimit(pid_t(server), RLIMIT_NOFILE, nullptr, &before), 0);
    const rlimit tight = {rlim_t(lowestFree + 1), before.rlim_max};
    QCOMPARE(prlimit(pid_t(server), RLIMIT_NOFILE, &tight, nullptr), 0);
    ZrVideoDecoderProcess refused(budget, stallMs);
    const ZrError error = refused.start(m_medium);
    QCOMPARE(prlimit(pid_t(server), RLIMIT_NOFILE, &before, nullptr), 0);
    QCOMPARE(error.message(), QStringLiteral("Video decoder server refused the decoder: it has "
                                             "no room for the descriptors of the request!"));
    QVERIFY(error.isShortage());
    // An answer, not silence: the same server goes on.
    ZrVideoDecoderProcess decoder(budget, stallMs);
    QCOMPARE(decoder.start(m_medium).message(), QString());
    QCOMPARE(parentOf(decoder.pid()), server);
}

// A decoder no longer wanted is not waited for: what it used is the peak
// seen of it after its replies, libav's code and tables at least, and no
// more than its limit.
void TestVideoDecoderServer::decoderLetGoOfTellsItsPeak()
{
    {
        ZrAvFrameSource source;
        QCOMPARE(source.open(fileBytes(m_clip.path)), QString());
        int frames = 0;
        QCOMPARE(source.decode(0, [&frames](qint64, const QImage&) { return ++frames < 1; }),
                 QString());
        QCOMPARE(frames, 1);
    }
    const ZrVideoDecoderProcess::Usage usage = ZrVideoDecoderProcess::lastEnded();
    QCOMPARE(usage.cpuMs, qint64(-1));
    QVERIFY2(usage.peakBytes > 4 * 1024 * 1024
                 && usage.peakBytes <= ZrVideoDecoderProcess::memoryLimit(budget),
             qPrintable(QString::number(usage.peakBytes)));
}

void TestVideoDecoderServer::replacedServerLeavesItsDecoders()
{
    // A decoder halfway through a clip when its server stops answering,
    // and a start is due: the start gets a new server, and the decoder,
    // which answers, goes on to its last frame.
    const qint64 server = serverPid();
    QVERIFY(server > 0);
    const QByteArray clip = fileBytes(largeClip);
    ZrAvFrameSource decoding;
    QCOMPARE(decoding.open(clip), QString());
    int frames = 0;
    QString started = QStringLiteral("not tried");
    const QString decoded = decoding.decode(0, [&](qint64, const QImage&) {
        if (++frames == 3 && ::kill(pid_t(server), SIGSTOP) == 0)
            started = ZrAvFrameSource().open(clip);
        return true;
    });
    QCOMPARE(started, QString());
    QCOMPARE(decoded, QString());
    QCOMPARE(frames, 10);
    // Its last decoder done with, the retired one is killed and reaped.
    QVERIFY(!processGone(server));
    decoding.endDecoder();
    QTRY_VERIFY_WITH_TIMEOUT(processGone(server), 10000);
}

void TestVideoDecoderServer::killedApplicationForksNoMore()
{
    // The stopped server is adopted here, in this session: the kernel
    // would end one left stopped in a group that no parent in the session
    // looks after. Its decoders are adopted too, and reaped here.
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1UL), 0);
    const auto adopted = qScopeGuard([] { prctl(PR_SET_CHILD_SUBREAPER, 0UL); });
    QProcess application;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZR_TEST_QUEUE_STARTS_CLIP"), m_clip.path);
    application.setProcessEnvironment(environment);
    application.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("tst_videodecoderserver")});
    QVERIFY(application.waitForFinished(120000));
    const QByteArray told = application.readAllStandardOutput();
    const QRegularExpressionMatch numbers =
        QRegularExpression(QStringLiteral("^server (\\d+) decoder (\\d+)\n$"))
            .match(QString::fromLatin1(told));
    QVERIFY2(numbers.hasMatch(), application.readAllStandardError().constData());
    QCOMPARE(application.exitStatus(), QProcess::CrashExit);
    const qint64 server = numbers.captured(1).toLongLong();
    const qint64 decoder = numbers.captured(2).toLongLong();
    // Stopped with every start queued, it gets on after the application's end.
    const QSet<qint64> atTheEnd = childrenOf(server);
    QVERIFY(atTheEnd.contains(decoder));
    QCOMPARE(::kill(pid_t(server), SIGCONT), 0);
    QSet<qint64> started;
    const QDeadlineTimer deadline(30000);
    while (!processEnded(server) && !deadline.hasExpired())
        started += childrenOf(server) - atTheEnd;
    QVERIFY(processEnded(server));
    QVERIFY2(started.isEmpty(),
             qPrintable(QStringLiteral("%1 decoders started for no one").arg(started.size())));
    QTRY_VERIFY_WITH_TIMEOUT(processEnded(decoder), 10000);
    for (const qint64 pid : started + QSet<qint64>{server, decoder})
        waitpid(pid_t(pid), nullptr, WNOHANG);
}

void TestVideoDecoderServer::startInShortageFailsAlone_data()
{
    QTest::addColumn<int>("free");
    QTest::addColumn<QString>("starved");
    const QString tooMany = QString::fromLocal8Bit(std::strerror(EMFILE));
    QTest::newRow("no descriptor")
        << 0
        << QRegularExpression::escape(QStringLiteral("Couldn't make a copy of the video! ")
                                      + tooMany);
    for (int free = 1; free <= 4; ++free)
        QTest::newRow(qPrintable(QStringLiteral("%1 descriptors").arg(free)))
            << free
            << QRegularExpression::escape(QStringLiteral("Couldn't start the video decoder! ")
                                          + tooMany);
    QTest::newRow("5 descriptors") << 5 << QString();
    // Counted against the limit of a user without privileges only.
    QTest::newRow("descriptors in flight")
        << -1
        << QStringLiteral("Couldn't start the video decoder '.*'! ")
               + QRegularExpression::escape(QString::fromLocal8Bit(std::strerror(ETOOMANYREFS)));
}

void TestVideoDecoderServer::startInShortageFailsAlone()
{
    QFETCH(int, free);
    QFETCH(QString, starved);
    const QByteArray clip = fileBytes(largeClip);
    QString outcome;
    if (free >= 0) {
        outcome = startInShortage(clip, free);
    } else {
        // Descriptors in flight count for every process of the user: the
        // child runs as one whose processes are no other test's.
        if (geteuid() != 0)
            QSKIP("Running as a user of its own needs root");
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZR_TEST_START_WITH_DESCRIPTORS_IN_FLIGHT"),
                           QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setWorkingDirectory(QStringLiteral("/"));
        child.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                     QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                     QStringLiteral("tst_videodecoderserver")});
        QVERIFY(child.waitForStarted());
        child.write(clip);
        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(120000));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 child.readAllStandardError().constData());
        outcome = QString::fromLocal8Bit(child.readAllStandardOutput()).chopped(1);
    }
    const QStringList lines = outcome.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QString());
    QVERIFY2(QRegularExpression(QStringLiteral("^%1$").arg(starved)).match(lines.at(1)).hasMatch(),
             qPrintable(lines.at(1)));
    // The shortage over, a start works; the decoder that was halfway, on
    // the server that took them all, went on to its last frame.
    QCOMPARE(lines.at(2), QString());
    QCOMPARE(lines.at(3), QStringLiteral("10 "));
}

// A caller that would try again later tells a shortage by its kind and
// code, not by its words.
void TestVideoDecoderServer::shortageToldByItsKind_data()
{
    QTest::addColumn<bool>("copy");
    QTest::addColumn<QString>("words");
    QTest::newRow("copy of the video") << true << "Couldn't make a copy of the video! ";
    QTest::newRow("decoder's sockets") << false << "Couldn't start the video decoder! ";
}

void TestVideoDecoderServer::shortageToldByItsKind()
{
    QFETCH(bool, copy);
    QFETCH(QString, words);
    QBuffer clip;
    clip.setData(fileBytes(m_clip.path));
    QVERIFY(clip.open(QIODevice::ReadOnly));
    ZrVideoMedium medium;
    // Once in plenty, which also readies the sanitizers' checks.
    QCOMPARE(medium.copy(clip).message(), QString());
    ZrVideoDecoderProcess decoder(budget, stallMs);
    ZrError error;
    {
        DescriptorLimit limit(64);
        limit.takeAllBut(0);
        error = copy ? ZrVideoMedium().copy(clip) : decoder.start(medium);
    }
    QCOMPARE(error.message(), words + QString::fromLocal8Bit(std::strerror(EMFILE)));
    QCOMPARE(error.systemCode(), EMFILE);
    QVERIFY(error.isShortage());
}

// A server that gets a tenth of a busy core takes starts slowly, yet one
// after another: more starts at once than its queue holds (a few hundred)
// wait, the last of them far longer than its stall bound, and every one
// gets its decoder.
void TestVideoDecoderServer::startsWaitWhileTheServerTakesThem()
{
    const int starts = 450;
    const qint64 server = serverPid();
    QVERIFY(server > 0);
    std::vector<QString> results(starts);
    {
        const BusyCore core;
        QVERIFY(core.starve(pid_t(server), 10));
        std::vector<std::thread> threads;
        for (int i = 0; i < starts; ++i)
            threads.emplace_back([this, &results, i] {
                ZrVideoDecoderProcess decoder(budget, stallMs);
                results[i] = decoder.start(m_medium).message();
            });
        for (std::thread& thread : threads)
            thread.join();
        // Back to the cores and priority it had, for the tests after.
        cpu_set_t all;
        CPU_ZERO(&all);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            CPU_SET(cpu, &all);
        sched_setaffinity(pid_t(server), sizeof(all), &all);
        setpriority(PRIO_PROCESS, id_t(server), 0);
    }
    for (const QString& result : results)
        QCOMPARE(result, QString());
}

#include "tst_videodecoderserver.moc"

} // namespace

QTEST_MAIN(TestVideoDecoderServer)
