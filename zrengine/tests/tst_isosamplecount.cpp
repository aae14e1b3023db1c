/*
 * Checks the number of samples that an ISO media file claims to hold, taken from its stsz and trun
 * boxes. Each row builds a file out of nested boxes in memory, and declared() compares the sum
 * that comes back and checks that the device is left where it stood.
 */
#include "testutil_video.h"
#include "zrisosamplecount.h"

#include <QBuffer>
#include <QtTest>

using Zr::ZrIsoSampleCount;

class TestIsoSampleCount : public QObject
{
    Q_OBJECT

private slots:
    void declared_data();
    void declared();
};

void TestIsoSampleCount::declared_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("samples");

    const QByteArray sizes = mp4FullBox("stsz", 0, mp4Words({0, 5}));
    const QByteArray run = mp4FullBox("trun", 0, mp4Words({7}));
    // A box whose first word, read as a count, would be 0xFFFFFFFF.
    const QByteArray next = mp4Box("free", QByteArray(8, '\xff')).replace(0, 4, "\xff\xff\xff\xff");
    QTest::newRow("sample tables of two tracks")
        << mp4Box("moov", mp4Box("trak", mp4Box("mdia", mp4Box("minf", mp4Box("stbl", sizes))))
                              + mp4Box("trak", mp4Box("mdia", mp4Box("minf", mp4Box("stbl", sizes)))))
        << qint64(10);
    QTest::newRow("runs of two fragments")
        << mp4Box("moof", mp4Box("traf", run)) + mp4Box("moof", mp4Box("traf", run)) << qint64(14);
    // Sums 5 from the stbl, 7 from the traf and 5 from the stsz that stands outside any container,
    // which gives 17.
    QTest::newRow("tables and runs at every level")
        << mp4Box("stbl", sizes) + mp4Box("traf", run) + sizes << qint64(17);
    QTest::newRow("sizes box ending before its count")
        << mp4Box("stbl", mp4FullBox("stsz", 0, mp4Words({0})) + next) << qint64(0);
    QTest::newRow("run ending before its count")
        << mp4Box("traf", mp4FullBox("trun", 0, {}) + next) << qint64(0);
    QTest::newRow("no boxes") << QByteArray("not a video at all") << qint64(0);
}

void TestIsoSampleCount::declared()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, samples);

    QBuffer buffer(&content);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    // Starts away from the beginning, so a count taken from the current position, or one that
    // leaves the device moved, fails.
    QVERIFY(buffer.seek(3));
    QCOMPARE(ZrIsoSampleCount::declared(buffer), samples);
    QCOMPARE(buffer.pos(), qint64(3));
}

QTEST_GUILESS_MAIN(TestIsoSampleCount)

#include "tst_isosamplecount.moc"
