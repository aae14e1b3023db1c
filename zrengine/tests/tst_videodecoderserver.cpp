#include "filebytes.h"
#include "testutil_video.h"
#include "zravframesource.h"
#include "zrvideodecoderprocess.h"
#include "zrvideomedium.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QThread>

#include <sys/resource.h>

#include <csignal>
#include <memory>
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

class TestVideoDecoderServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void videoOutlivesItsServer_data();
    void videoOutlivesItsServer();
    void rejectedStartSaysWhy();
    void decoderLetGoOfTellsItsPeak();

private:
    // The server's number, seen from a decoder that has ended since, and
    // which the server has let go of.
    qint64 serverPid();

    TestClip m_clip;
    ZrVideoMedium m_medium;
};

void TestVideoDecoderServer::initTestCase()
{
    m_clip = makeTestClip();
    if (!m_clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(m_clip.unavailable)));
    QFile file(m_clip.path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(m_medium.copy(file), QString());
}

qint64 TestVideoDecoderServer::serverPid()
{
    qint64 decoderPid = -1;
    qint64 server = -1;
    {
        ZrVideoDecoderProcess decoder(budget, stallMs);
        if (!decoder.start(m_medium).isEmpty())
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
    const QString error = refused.start(m_medium);
    QCOMPARE(prlimit(pid_t(server), RLIMIT_NOFILE, &before, nullptr), 0);
    QCOMPARE(error, QStringLiteral("Video decoder server refused the decoder: it has no room "
                                   "for the descriptors of the request!"));
    // An answer, not silence: the same server goes on.
    ZrVideoDecoderProcess decoder(budget, stallMs);
    QCOMPARE(decoder.start(m_medium), QString());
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

#include "tst_videodecoderserver.moc"

} // namespace

QTEST_MAIN(TestVideoDecoderServer)
