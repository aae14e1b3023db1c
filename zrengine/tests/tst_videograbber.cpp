#include "filebytes.h"
#include "testutil.h"
#include "testutil_video.h"
#include "zrvideograbber.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace Zr;

namespace {

const QString notInitialized = QStringLiteral("Video grabber is not initialized yet!");
const qint64 loadTimeout = 5000;

} // namespace

class TestVideoGrabber : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void grabBeforeLoading();
    void failedLoadLeavesGrabberUninitialised_data();
    void failedLoadLeavesGrabberUninitialised();
    void grabsWholeClipInOrder_data();
    void grabsWholeClipInOrder();
    void grabStopsAfterEnd();

private:
    TestClip m_clip;
};

void TestVideoGrabber::initTestCase()
{
    m_clip = makeTestClip();
}

void TestVideoGrabber::grabBeforeLoading()
{
    ZrVideoGrabber grabber;
    QVERIFY(!grabber.grab());
    QCOMPARE(grabber.lastErrorStr(), notInitialized);
    QVERIFY(!grabber.waitingForState(QMediaPlayer::PlayingState, 10));
    QCOMPARE(grabber.lastErrorStr(), notInitialized);
}

void TestVideoGrabber::failedLoadLeavesGrabberUninitialised_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("missing file") << QStringLiteral("gone.avi") << QByteArray();
    QTest::newRow("junk bytes") << QStringLiteral("junk.avi") << QByteArray(4000, '\x5a');
    QTest::newRow("text file") << QStringLiteral("notes.txt")
                               << QByteArray("No video in here.\n");
}

void TestVideoGrabber::failedLoadLeavesGrabberUninitialised()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    if (!content.isEmpty()) {
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    ZrVideoGrabber grabber;
    QVERIFY(!grabber.loadFromFile(fileName, loadTimeout));
    QVERIFY2(grabber.lastErrorStr().startsWith(
                 QStringLiteral("Couldn't set media: '%1'! ").arg(fileName)),
             qPrintable(grabber.lastErrorStr()));
    QVERIFY(!grabber.grab(0, 100));
    QCOMPARE(grabber.lastErrorStr(), notInitialized);
}

void TestVideoGrabber::grabsWholeClipInOrder_data()
{
    QTest::addColumn<QSize>("scale");
    QTest::addColumn<QSize>("frameSize");
    QTest::newRow("own size") << QSize(0, 0) << QSize(64, 48);
    QTest::newRow("scaled width") << QSize(32, 0) << QSize(32, 48);
}

void TestVideoGrabber::grabsWholeClipInOrder()
{
    QFETCH(QSize, scale);
    QFETCH(QSize, frameSize);
    if (!m_clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(m_clip.unavailable)));
    ZrVideoGrabber grabber;
    QVERIFY2(grabber.loadFromFile(m_clip.path, loadTimeout), qPrintable(grabber.lastErrorStr()));
    // Twice: every grab starts its ids at 0.
    for (int round = 0; round < 2; ++round) {
        QSignalSpy frames(&grabber, &ZrVideoGrabber::frameBuffered);
        QSignalSpy percents(&grabber, &ZrVideoGrabber::percentChanged);
        QVERIFY2(grabber.grab(scale), qPrintable(grabber.lastErrorStr()));

        QVERIFY2(frames.size() >= 1 && frames.size() <= 10, qPrintable(QString::number(frames.size())));
        for (int i = 0; i < frames.size(); ++i) {
            QCOMPARE(frames.at(i).at(0).toInt(), i);
            QCOMPARE(frames.at(i).at(1).value<QImage>().size(), frameSize);
        }
        QVERIFY(!percents.isEmpty());
        int last = -1;
        for (const QList<QVariant>& percent : percents) {
            QCOMPARE(percent.at(0).toLongLong(), 0);
            QCOMPARE(percent.at(1).toLongLong(), grabber.mediaPlayer().duration());
            QVERIFY2(percent.at(3).toInt() > last, qPrintable(percent.at(3).toString()));
            last = percent.at(3).toInt();
        }
        if (scale.isNull()) {
            const double difference = meanColorDifference(
                frames.first().at(1).value<QImage>(), QImage(m_clip.firstFramePath));
            QVERIFY2(difference < 8.0, qPrintable(QString::number(difference)));
        }
    }
}

void TestVideoGrabber::grabStopsAfterEnd()
{
    if (!m_clip.unavailable.isEmpty())
        QSKIP(qPrintable(QStringLiteral("No video test: %1.").arg(m_clip.unavailable)));
    ZrVideoGrabber grabber;
    QVERIFY2(grabber.loadFromFile(m_clip.path, loadTimeout), qPrintable(grabber.lastErrorStr()));
    QSignalSpy frames(&grabber, &ZrVideoGrabber::frameBuffered);
    QSignalSpy percents(&grabber, &ZrVideoGrabber::percentChanged);
    QVERIFY2(grabber.grab(200, 500), qPrintable(grabber.lastErrorStr()));

    QVERIFY(!percents.isEmpty());
    QCOMPARE(percents.first().at(0).toLongLong(), 200);
    QCOMPARE(percents.first().at(1).toLongLong(), 500);
    QVERIFY(percents.first().at(3).toInt() >= 0);
    // The loop ends at the first position past the end, which it reports.
    QVERIFY2(percents.last().at(2).toLongLong() > 500,
             qPrintable(percents.last().at(2).toString()));
    QVERIFY2(frames.size() >= 1 && frames.size() < 10, qPrintable(QString::number(frames.size())));
    QCOMPARE(grabber.mediaPlayer().playbackState(), QMediaPlayer::StoppedState);
}

QTEST_MAIN(TestVideoGrabber)
#include "tst_videograbber.moc"
