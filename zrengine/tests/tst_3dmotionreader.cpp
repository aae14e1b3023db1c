/*
 * Calls the movement class's static text parser, slot index builder, noise filter and CSV exporter
 * directly and compares what they return with literal texts, bytes or a plain search. Parsed or
 * filtered frames are turned into one line of text for comparing, while inputs that need only
 * times come from a list of keys. The loader tests go one level up: they pass a parameter map and
 * receive either a heap record they must delete or an error text. The index expectations rest on a
 * timeline resolution of 5 ms, checked before the other tests run. Two of the export tests share
 * the name out.csv in the working directory.
 */
#include "zr3dmotionstorage.h"
#include "zrtimeline.h"

#include "filebytes.h"
#include "filesizelimit.h"
#include "pipewithreader.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using namespace Zr;

// Reaches the protected readers; never instantiated.
class MotionReader : public Zr3DMovement
{
public:
    using Zr3DMovement::buildIndicesForFrames;
    using Zr3DMovement::exportFramesToCSV;
    using Zr3DMovement::frameNoiseFilter;
    using Zr3DMovement::loadDataFromTXT;
    using Zr3DMovement::loaderForZrMovementTXT;
};

// "time:x,y,z/rx,ry,rz" per frame, frames joined by blanks.
QString framesText(const ZrMovementFrames& frames)
{
    // The map is sorted by time, so the text comes out in ascending time whatever the order of the
    // lines or insertions was.
    QStringList parts;
    for (auto it = frames.frames.cbegin(); it != frames.frames.cend(); ++it) {
        const QVector3D& p = it.value().position;
        const QVector3D& r = it.value().rotation;
        // This overload of arg takes strings only, hence each number is formatted first.
        // QString::number keeps six significant digits, so a fall of 4.903325 reads as 4.90333 in
        // the expected texts and float noise below that does not show.
        parts << QStringLiteral("%1:%2,%3,%4/%5,%6,%7")
                     .arg(QString::number(it.key()), QString::number(p.x()),
                          QString::number(p.y()), QString::number(p.z()),
                          QString::number(r.x()), QString::number(r.y()),
                          QString::number(r.z()));
    }
    return parts.join(u' ');
}

ZrMovementFrames framesAt(const QList<qint64>& times)
{
    // Only the map is filled: the frames hold default values and maxTime is not set, so this suits
    // just the tests that depend on the keys. A time given twice would collapse into one frame.
    ZrMovementFrames frames;
    for (const qint64 t : times)
        frames.frames.insert(t, Zr3DMovementData());
    return frames;
}

// Qt Test runs the private slots in the order of declaration, initTestCase first. A slot ending in
// _data fills the table for the slot of the same name, which then runs once per row.
class TestMotionReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void parse_data();
    void parse();
    void firstLineTimeIsTheOrigin();
    void constantAccelerationIsHalfTSquared();
    void slotTableExample();
    void slotTableAgainstBruteForce();
    void loaderReadsParameters();
    void loaderWrapsFailures_data();
    void loaderWrapsFailures();
    void twoHourPathIsIndexed();
    void noiseFilter_data();
    void noiseFilter();
    void noiseFilterRefusesShallowDepth();
    void noiseFilterOnSharedFrames();
    void csvGoldenBytes();
    void csvUnwritablePath();
    void csvFailureKeepsOldFile_data();
    void csvFailureKeepsOldFile();
    void csvReplacesOldFile();
};

// If this check fails, Qt Test runs none of the test functions. They need the 5 ms: it gives the
// slot keys 0, 5, 10 of the index example and the slot counts behind the memory sizes in the error
// texts.
void TestMotionReader::initTestCase()
{
    // The workers read the timeline: it exists before the first file.
    QCOMPARE(ZrTimeline::globalInstance()->resolution(), 5);
}

void TestMotionReader::parse_data()
{
    // Each row has either expected frames, in the form framesText writes, or an error text. An
    // empty error marks a row that must succeed.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("isPosition");
    QTest::addColumn<int>("resolution");
    QTest::addColumn<double>("posGrid");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("error");

    QTest::newRow("no TIME: steps of the resolution")
        << QByteArray("X:1\nX:2\nX:3") << true << 10 << 0.0
        << "0:1,0,0/0,0,0 10:2,0,0/0,0,0 20:3,0,0/0,0,0" << QString();
    QTest::newRow("file Y is scene z, file Z is scene y")
        << QByteArray("Y:2;Z:3\nY:4;Z:5\n") << true << 5 << 0.0
        << "0:0,3,2/0,0,0 5:0,5,4/0,0,0" << QString();
    // Just one turn is added to a negative angle: -30 becomes 330, but -400 becomes -40 and stays
    // negative. Roll lands in z, pitch in x and heading in y. The second line has no pitch or
    // heading and gets 0, not the values of the line before.
    QTest::newRow("negative angles get one turn")
        << QByteArray("ROLL:-30;PITCH:-400;HEADING:10\nROLL:1") << true << 5 << 0.0
        << "0:0,0,0/-40,10,330 5:0,0,0/0,0,1" << QString();
    QTest::newRow("keys upper-cased and trimmed, blanks around colon")
        << QByteArray(" x : 1.5 ;time:0\n\tTiMe\t:5") << true << 5 << 0.0
        << "0:1.5,0,0/0,0,0 5:0,0,0/0,0,0" << QString();
    // U+0131 upper-cases to a plain I, so both spellings name TIME. The first line's 1000 is the
    // origin, which puts 1040 at 40.
    QTest::newRow("dotless i upper-cases to TIME")
        << QString::fromUtf8("t\u0131me:1000;X:1\nT\u0131ME :1040").toUtf8() << true << 5 << 0.0
        << "0:1,0,0/0,0,0 40:0,0,0/0,0,0" << QString();
    QTest::newRow("later key wins, unknown key ignored")
        << QByteArray("X:1;X:2;SPEED:7\nX:3") << true << 5 << 0.0
        << "0:2,0,0/0,0,0 5:3,0,0/0,0,0" << QString();
    // Lines without any part do not advance the counter: the second X stands at 5, one step after
    // the first, although an empty line lies between them.
    QTest::newRow("empty lines and semicolons skipped, CR LF")
        << QByteArray("\r\n;;\r\nX:1\r\n\r\nX:2\r\n") << true << 5 << 0.0
        << "0:1,0,0/0,0,0 5:2,0,0/0,0,0" << QString();
    // Values go to the nearest multiple of the grid: 1.3 / 0.5 = 2.6 rounds to 3 and gives 1.5,
    // while 1.2 / 0.5 = 2.4 rounds to 2 and gives 1.
    QTest::newRow("grid of 0.5") << QByteArray("X:1.3;Y:1.2\nX:1") << true << 5 << 0.5
                                 << "0:1.5,0,1/0,0,0 5:1,0,0/0,0,0" << QString();
    QTest::newRow("position mode keeps Z")
        << QByteArray("Z:9.5\nZ:1") << true << 5 << 0.0 << "0:0,9.5,0/0,0,0 5:0,1,0/0,0,0"
        << QString();
    // In acceleration mode gravity, 9.80665, is taken off the file's Z, so a sensor at rest has no
    // acceleration left and does not move.
    QTest::newRow("resting accelerometer stays put")
        << QByteArray("Z:9.80665\nZ:9.80665\nZ:9.80665") << false << 1000 << 0.0
        << "0:0,0,0/0,0,0 1000:0,0,0/0,0,0 2000:0,0,0/0,0,0" << QString();
    // A line's acceleration acts over the step that leads to it. In the first second the fall is
    // 9.80665 / 2 = 4.903325. The last line has no Z and so no acceleration: the speed stays
    // 9.80665 and the position reaches -14.709975. Reading the absent Z as 0 would let it fall
    // faster.
    QTest::newRow("Z 0 falls, no Z does not")
        << QByteArray("Z:0\nZ:0\nX:0") << false << 1000 << 0.0
        << "0:0,0,0/0,0,0 1000:0,-4.90333,0/0,0,0 2000:0,-14.71,0/0,0,0" << QString();
    // No step leads to the first line, so its acceleration of 5 has no effect; the second line is
    // at rest and the path stays at 0.
    QTest::newRow("first acceleration frame at origin")
        << QByteArray("X:5;Y:5;Z:5\nX:0;Z:9.80665") << false << 1000 << 0.0
        << "0:0,0,0/0,0,0 1000:0,0,0/0,0,0" << QString();
    QTest::newRow("TIME below origin uses the counter")
        << QByteArray("TIME:1000\nTIME:1040\nTIME:500") << true << 7 << 0.0
        << "0:0,0,0/0,0,0 14:0,0,0/0,0,0 40:0,0,0/0,0,0" << QString();

    QTest::newRow("only empty lines") << QByteArray("\n;\n\n") << true << 5 << 0.0 << QString()
                                      << "Movement frames count must be at least 2!";
    QTest::newRow("one frame line") << QByteArray("X:1\n") << true << 5 << 0.0 << QString()
                                    << "Movement frames count must be at least 2!";
    // A resolution of 0 puts both lines at time 0, where they share one map entry. Distinct times
    // count towards the minimum of two, not lines.
    QTest::newRow("same time twice") << QByteArray("X:1\nX:2") << true << 0 << 0.0 << QString()
                                     << "Movement frames count must be at least 2!";
    QTest::newRow("blanks alone") << QByteArray("\nX:1\n   \nX:2") << true << 5 << 0.0
                                  << QString() << "Invalid line part: '   ' in line: 1!";
    QTest::newRow("two colons") << QByteArray("X:1\n;X:1:2") << true << 5 << 0.0 << QString()
                                << "Invalid line part: 'X:1:2' in line: 1!";
    QTest::newRow("empty value") << QByteArray("X:") << true << 5 << 0.0 << QString()
                                 << "Invalid line part: 'X:' in line: 0!";
    QTest::newRow("not a number") << QByteArray("x : abc ") << true << 5 << 0.0 << QString()
                                  << "The value: 'abc' is invalid in line: 0!";
    QTest::newRow("infinity is no number") << QByteArray("X:1\nX:1\nTIME:inf") << true << 5
                                           << 0.0 << QString()
                                           << "The value: 'inf' is invalid in line: 2!";
}

void TestMotionReader::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, isPosition);
    QFETCH(int, resolution);
    QFETCH(double, posGrid);
    QFETCH(QString, expected);
    QFETCH(QString, error);

    ZrMovementFrames frames;
    frames.maxTime = 99;
    // A leftover text must be gone after success: the comparison with the empty error below fails
    // if the reader writes the message only on failure.
    QString message = QStringLiteral("stale");
    const bool ok = MotionReader::loadDataFromTXT(text, &frames, isPosition, resolution, posGrid,
                                                  0.0, message);
    QCOMPARE(message, error);
    QCOMPARE(ok, error.isEmpty());
    if (ok) {
        QCOMPARE(framesText(frames), expected);
        // Parsing does not fill the slot index; that is the separate step of
        // buildIndicesForFrames.
        QCOMPARE(frames.frameIndices[0].size(), 0);
    }
}

void TestMotionReader::firstLineTimeIsTheOrigin()
{
    ZrMovementFrames frames;
    bool isPosition = true;
    QString error;
    // The first line's 1000 is taken off each time, so 1040 and 1020 become 40 and 20. The last
    // two numbers are the position grid and the rotation grid; a roll of 2 lies on a grid of 2 and
    // is kept.
    QVERIFY(MotionReader::loadDataFromTXT("TIME:1000;ROLL:2\nTIME:1040\nTIME:1020", &frames,
                                          isPosition, 5, 0.0, 2.0, error));
    QCOMPARE(frames.frames.keys(), (QList<qint64>{0, 20, 40}));
    // The largest time, not the last line's.
    QCOMPARE(frames.maxTime, 40);
    QCOMPARE(frames.frames.value(0).rotation.z(), 2.0f);
}

void TestMotionReader::constantAccelerationIsHalfTSquared()
{
    // There are 101 lines, 100 ms apart, with an acceleration of 1 along x. Z cancels gravity, so
    // only x may move.
    QByteArray text;
    for (int k = 0; k <= 100; ++k)
        text += QStringLiteral("TIME:%1;X:1;Z:9.80665\n").arg(k * 100).toLatin1();
    ZrMovementFrames frames;
    bool isPosition = false;
    QString error;
    QVERIFY(MotionReader::loadDataFromTXT(text, &frames, isPosition, 5, 0.0, 0.0, error));
    QCOMPARE(frames.frames.size(), 101);
    for (auto it = frames.frames.cbegin(); it != frames.frames.cend(); ++it) {
        // Keys are milliseconds while the formula needs seconds. The tolerance below is 1e-5
        // absolute as long as x is at most 1 and relative beyond that, so 50 may be off by 0.0005.
        const double t = double(it.key()) / 1000.0;
        // The trapezoid rule is exact for a constant acceleration: only float rounding is left.
        QVERIFY2(qAbs(it.value().position.x() - 0.5 * t * t) <= 1e-5 * qMax(1.0, 0.5 * t * t),
                 qPrintable(QStringLiteral("t %1: x %2").arg(t).arg(it.value().position.x())));
        // QCOMPARE's tolerance for floats is relative, so against 0 only an exact 0 passes:
        // gravity has to cancel without a remainder.
        QCOMPARE(it.value().position.y(), 0.0f);
        QCOMPARE(it.value().position.z(), 0.0f);
    }
    QCOMPARE(frames.frames.last().position.x(), 50.0f);
}

void TestMotionReader::slotTableExample()
{
    // The first map names the latest frame at or before a slot, the second the earliest at or
    // after it. Slot 5 lies between 0 and 7, slot 10 between 7 and 12. There is no slot 15, as it
    // would lie beyond the last frame.
    ZrMovementFrames frames = framesAt({0, 7, 12});
    QString error = QStringLiteral("stale");
    QVERIFY(MotionReader::buildIndicesForFrames(&frames, error));
    QVERIFY(error.isEmpty());
    QCOMPARE(frames.frameIndices[0], (QMap<qint64, qint64>{{0, 0}, {5, 0}, {10, 7}}));
    QCOMPARE(frames.frameIndices[1], (QMap<qint64, qint64>{{0, 0}, {5, 7}, {10, 12}}));
}

void TestMotionReader::slotTableAgainstBruteForce()
{
    // The fixed seed repeats the same times on each run, so a failing round can be reproduced.
    QRandomGenerator random(20);
    for (int round = 0; round < 20; ++round) {
        QList<qint64> times{0};
        const int count = 2 + int(random.bounded(60));
        // Odd rounds step by 1 to 3 ms, which puts several frames into one slot; even rounds step
        // by 1 to 40 ms, which leaves slots without a frame. The added 1 keeps the times distinct
        // and ascending, as the search below needs.
        for (int i = 0; i < count; ++i)
            times.append(times.last() + 1 + random.bounded(round % 2 ? 3 : 40));
        ZrMovementFrames frames = framesAt(times);
        QString error;
        QVERIFY(MotionReader::buildIndicesForFrames(&frames, error));

        QList<qint64> slotTimes;
        for (qint64 s = 0; s <= times.last(); s += 5)
            slotTimes.append(s);
        QCOMPARE(frames.frameIndices[0].keys(), slotTimes);
        QCOMPARE(frames.frameIndices[1].keys(), slotTimes);
        for (const qint64 s : slotTimes) {
            // The times ascend, so below ends at the last one not after the slot, and the test for
            // above < 0 keeps the first one not before it. The list starts at 0 and no slot passes
            // its end, so both are found for each slot. A frame exactly on the slot is both.
            qint64 below = -1;
            qint64 above = -1;
            for (const qint64 t : times) {
                if (t <= s)
                    below = t;
                if (t >= s && above < 0)
                    above = t;
            }
            QCOMPARE(frames.frameIndices[0].value(s), below);
            QCOMPARE(frames.frameIndices[1].value(s), above);
        }
    }
}

void TestMotionReader::loaderReadsParameters()
{
    // The old value is no usable address: the loader must overwrite it and not read or delete what
    // it points to.
    void* data = reinterpret_cast<void*>(1);
    QString error = QStringLiteral("stale");
    // The step of 20 times the lines at 0, 20 and 40, and the rotation grid of 10 turns heading 14
    // into 10.
    const QMap<QString, QVariant> params{{QStringLiteral("ISPOSITION"), true},
                                         {QStringLiteral("TIMERESOLUTION"), 20},
                                         {QStringLiteral("ROTGRIDRES"), 10.0}};
    MotionReader::loaderForZrMovementTXT(QStringLiteral("walk.txt"), "X:2;HEADING:14\nX:3\nX:4",
                                         params, data, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // On success the caller owns the record and has to delete it as ZrMovementFrames. The error is
    // checked first, so the smart pointer never takes over the dummy address set above.
    std::unique_ptr<ZrMovementFrames> frames(static_cast<ZrMovementFrames*>(data));
    QVERIFY(frames);
    QCOMPARE(framesText(*frames), "0:2,0,0/0,10,0 20:3,0,0/0,0,0 40:4,0,0/0,0,0");
    QCOMPARE(frames->maxTime, 40);
    QCOMPARE(frames->frameIndices[0].lastKey(), 40);
    // Slot 15 lies between the frames at 0 and 20 and has to name the later one here.
    QCOMPARE(frames->frameIndices[1].value(15), 20);
}

void TestMotionReader::loaderWrapsFailures_data()
{
    // Bad text and bad settings are reported with the file name, a refused index with its own
    // prefix. Times beyond the 64-bit range have to saturate and not wrap: the row with -1e19 and
    // 1e19 expects an end time of 2^63 - 1.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("resolution");
    QTest::addColumn<QString>("error");

    QTest::newRow("bad value")
        << QByteArray("X:1\nY:?") << 5 << "Couldn't load file: 'walk.txt'! The value: '?' is invalid in line: 1!";
    QTest::newRow("too few frames")
        << QByteArray("X:1") << 5 << "Couldn't load file: 'walk.txt'! Movement frames count must be at least 2!";
    // Two map entries of 64 bytes per 5 ms slot: 200,000,001 slots.
    QTest::newRow("index beyond the memory limit")
        << QByteArray("TIME:0\nTIME:1000000000") << 5
        << "Error on build indices for frames! Movement time index from 0 ms to 1000000000 ms "
           "would need 24415 MiB, more than 1024 MiB!";
    QTest::newRow("index of steps beyond the memory limit")
        << QByteArray("X:1\nX:2\nX:3\nX:4\nX:5\nX:6\nX:7\nX:8\nX:9\nX:10\nX:11\nX:12\nX:13")
        << 3600000
        << "Error on build indices for frames! Movement time index from 0 ms to 43200000 ms "
           "would need 1055 MiB, more than 1024 MiB!";
    // (2^63 - 1) / 5 + 1 slots of 128 bytes, in MiB, rounded up.
    QTest::newRow("times at the 64-bit limits")
        << QByteArray("TIME:-1e19\nTIME:1e19") << 5
        << "Error on build indices for frames! Movement time index from 0 ms to "
           "9223372036854775807 ms would need 225179981368525 MiB, more than 1024 MiB!";
    // The %1 stays open here and each row fills in its own resolution. Both ends of the range are
    // allowed.
    const QString badResolution = QStringLiteral(
        "Couldn't load file: 'walk.txt'! Invalid time resolution: %1 ms! It must be between 0 "
        "and 3600000 ms.");
    QTest::newRow("negative resolution")
        << QByteArray("TIME:1e19\nX:1\nX:2") << -5 << badResolution.arg(-5);
    QTest::newRow("resolution beyond an hour")
        << QByteArray("X:1\nX:2") << 3600001 << badResolution.arg(3600001);
    // This is the largest 32-bit int: two steps of it, 4294967294, would no longer fit an int.
    QTest::newRow("largest resolution")
        << QByteArray("TIME:1e19\nX:1\nX:2") << 2147483647 << badResolution.arg(2147483647);
}

void TestMotionReader::loaderWrapsFailures()
{
    QFETCH(QByteArray, text);
    QFETCH(int, resolution);
    QFETCH(QString, error);

    void* data = nullptr;
    QString message;
    const QMap<QString, QVariant> params{{QStringLiteral("TIMERESOLUTION"), resolution}};
    MotionReader::loaderForZrMovementTXT(QStringLiteral("walk.txt"), text, params, data, message);
    QCOMPARE(message, error);
    // A failed load hands over no record, so the caller has nothing to delete.
    QVERIFY(!data);
}

// One frame a second over two hours, with the step of frames without a time.
void TestMotionReader::twoHourPathIsIndexed()
{
    // These are 7201 lines with 1440001 slots behind them, about 176 MiB by the 128 bytes per slot
    // of the error texts, and so well within the limit.
    QByteArray text;
    for (int second = 0; second <= 7200; ++second)
        text += "X:" + QByteArray::number(second) + '\n';
    void* data = nullptr;
    QString error;
    const QMap<QString, QVariant> params{{QStringLiteral("ISPOSITION"), true},
                                         {QStringLiteral("TIMERESOLUTION"), 1000}};
    MotionReader::loaderForZrMovementTXT(QStringLiteral("long.txt"), text, params, data, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const std::unique_ptr<ZrMovementFrames> frames(static_cast<ZrMovementFrames*>(data));
    QCOMPARE(frames->maxTime, 7200000);
    QCOMPARE(frames->frameIndices[0].size(), 7200000 / 5 + 1);
    // Slot 7199995 is the last one before the final frame: its neighbours are the frames at
    // 7199000 and 7200000.
    QCOMPARE(frames->frameIndices[0].value(7199995), 7199000);
    QCOMPARE(frames->frameIndices[1].value(7199995), 7200000);
}

void TestMotionReader::noiseFilter_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<QList<float>>("xs");
    QTest::addColumn<QList<float>>("headings");
    QTest::addColumn<QList<float>>("expectedXs");
    QTest::addColumn<QList<float>>("expectedHeadings");

    // Frames inside a window are put on the line from its first to its last frame. With depth 3,
    // indices 0 to 2 turn 50 into 10, and the next window starts at index 3, not at the shared
    // index 2, and turns 0 into 40.
    QTest::newRow("windows of three do not overlap")
        << 3 << QList<float>{0, 50, 20, 30, 0, 50} << QList<float>{0, 0, 0, 0, 0, 0}
        << QList<float>{0, 10, 20, 30, 40, 50} << QList<float>{0, 0, 0, 0, 0, 0};
    // The middle of 350 and 5 is taken as 177.5, not as an angle near 0. The positions already lie
    // on their line here, so the rotation is the part that changes.
    QTest::newRow("angles are plain numbers")
        << 3 << QList<float>{1, 1, 1} << QList<float>{350, 355, 5} << QList<float>{1, 1, 1}
        << QList<float>{350, 177.5f, 5};
    // The middle x moves from 99 to 10, and the frame then keeps its heading of 999, although that
    // is far off the line too.
    QTest::newRow("changed position keeps its rotation")
        << 3 << QList<float>{0, 99, 20} << QList<float>{0, 999, 0} << QList<float>{0, 10, 20}
        << QList<float>{0, 999, 0};
    // The line runs from index 0 to index 4, from 0 to 40, and the 90 at index 5 stays as it was.
    QTest::newRow("short window lacking only the last frame")
        << 10 << QList<float>{0, 90, 90, 90, 40, 90} << QList<float>{0, 0, 0, 0, 0, 0}
        << QList<float>{0, 10, 20, 30, 40, 90} << QList<float>{0, 0, 0, 0, 0, 0};
    QTest::newRow("shorter window untouched")
        << 10 << QList<float>{0, 90, 20} << QList<float>{0, 0, 0} << QList<float>{0, 90, 20}
        << QList<float>{0, 0, 0};
}

void TestMotionReader::noiseFilter()
{
    QFETCH(int, depth);
    QFETCH(QList<float>, xs);
    QFETCH(QList<float>, headings);
    QFETCH(QList<float>, expectedXs);
    QFETCH(QList<float>, expectedHeadings);

    ZrMovementFrames frames;
    // The frames are evenly spaced, so a line over time and a line over the index give the same
    // values.
    for (int i = 0; i < xs.size(); ++i) {
        Zr3DMovementData frame;
        frame.position.setX(xs.at(i));
        frame.rotation.setY(headings.at(i));
        frames.frames.insert(qint64(i) * 10, frame);
    }
    QString error = QStringLiteral("stale");
    QVERIFY(MotionReader::frameNoiseFilter(&frames, depth, error));
    QVERIFY(error.isEmpty());
    QList<float> actualXs;
    QList<float> actualHeadings;
    // Without as_const, the range loop would call the non-const begin, which may detach a shared
    // map.
    for (const Zr3DMovementData& frame : std::as_const(frames.frames)) {
        actualXs.append(frame.position.x());
        actualHeadings.append(frame.rotation.y());
    }
    QCOMPARE(actualXs, expectedXs);
    QCOMPARE(actualHeadings, expectedHeadings);
}

void TestMotionReader::noiseFilterRefusesShallowDepth()
{
    // A window of two frames has no frame between its ends to replace. Depth 3, which the other
    // filter tests use, has one.
    ZrMovementFrames frames = framesAt({0, 10, 20});
    QString error;
    QVERIFY(!MotionReader::frameNoiseFilter(&frames, 2, error));
    QCOMPARE(error, QStringLiteral("Depth value should be bigger than 3!"));
}

// The filter stores frames while it walks them: a map still shared with a
// copy detaches then, and the copy keeps its frames.
void TestMotionReader::noiseFilterOnSharedFrames()
{
    ZrMovementFrames frames;
    const QList<float> xs{0, 50, 20, 30, 0, 50};
    for (int i = 0; i < xs.size(); ++i) {
        Zr3DMovementData frame;
        frame.position.setX(xs.at(i));
        frames.frames.insert(qint64(i) * 10, frame);
    }
    const ZrMovementFrames copy = frames;
    QString error;
    QVERIFY(MotionReader::frameNoiseFilter(&frames, 3, error));
    QCOMPARE(framesText(frames),
             "0:0,0,0/0,0,0 10:10,0,0/0,0,0 20:20,0,0/0,0,0 30:30,0,0/0,0,0 40:40,0,0/0,0,0 "
             "50:50,0,0/0,0,0");
    // Times 10 and 40 are the two frames the filter changes; the copy must still have their old
    // values, 50 and 0.
    QCOMPARE(copy.frames.value(10).position.x(), 50.0f);
    QCOMPARE(copy.frames.value(40).position.x(), 0.0f);
}

void TestMotionReader::csvGoldenBytes()
{
    ZrMovementFrames frames;
    Zr3DMovementData first;
    // The values cover both notations of six-digit formatting: 1234567 is rounded to 1.23457e+06,
    // while 0.1 stays plain.
    first.position = QVector3D(0.1f, 1234567.0f, -2.5f);
    // The columns Roll, Pitch and Yaw hold z, x and y, so this rotation is written as 30;10;20.
    first.rotation = QVector3D(10.0f, 20.0f, 30.0f);
    Zr3DMovementData second;
    // The exponent form begins below 0.0001 and from a million on: 0.0001 and 100000 are written
    // plainly, 0.00001 as 1e-05.
    second.position = QVector3D(0.0001f, 0.00001f, 100000.0f);
    // The later frame goes in first; the rows must still come out in ascending time.
    frames.frames.insert(40, second);
    frames.frames.insert(0, first);
    QString error = QStringLiteral("stale");
    QVERIFY(MotionReader::exportFramesToCSV(&frames, QStringLiteral("out.csv"), error));
    QVERIFY(error.isEmpty());
    QCOMPARE(fileBytes(QStringLiteral("out.csv")),
             QByteArray("Time;X;Y;Z;Roll;Pitch;Yaw\r\n"
                        "0;0.1;1.23457e+06;-2.5;30;10;20\r\n"
                        "40;0.0001;1e-05;100000;0;0;0\r\n"));
}

void TestMotionReader::csvUnwritablePath()
{
    ZrMovementFrames frames = framesAt({0, 5});
    QString error;
    QVERIFY(!MotionReader::exportFramesToCSV(&frames, QStringLiteral("no/such/dir/out.csv"),
                                             error));
    QVERIFY2(error.startsWith(
                 QStringLiteral("Couldn't open CSV file: 'no/such/dir/out.csv' for write! ")),
             qPrintable(error));
    // The fixed part of the message is 57 characters long, so this demands that a reason follows
    // it. Its wording comes from elsewhere and is not compared.
    QVERIFY(error.size() > 60);
}

// The export is written aside and renamed into place: whatever fails, the
// old file keeps its bytes and no new file is left.
void TestMotionReader::csvFailureKeepsOldFile_data()
{
    // What stands at the target name before the export; empty means an old regular file. The %1 in
    // the error is filled in by the test, since the folder is known only then.
    QTest::addColumn<QString>("inTheWay");
    QTest::addColumn<QString>("error");
    QTest::newRow("disk full")
        << QString() << "Couldn't write CSV file: '%1'! File too large";
    // Renaming a file onto a pipe would succeed and replace it, so the kind of file has to be
    // checked beforehand.
    QTest::newRow("pipe at the name")
        << "pipe" << "Couldn't open CSV file: '%1' for write! It is not a regular file.";
    QTest::newRow("folder at the name")
        << "folder" << "Couldn't open CSV file: '%1' for write! It is not a regular file.";
}

void TestMotionReader::csvFailureKeepsOldFile()
{
    QFETCH(QString, inTheWay);
    QFETCH(QString, error);
    // Each row gets a fresh folder, so the listing at the end sees only what this row left there.
    // The pipe is declared later and so is destroyed before the folder is removed.
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("out.csv"));
    const QByteArray old("Time;X;Y;Z;Roll;Pitch;Yaw\r\n0;1;2;3;4;5;6\r\n");
    std::unique_ptr<PipeWithReader> pipe;
    if (inTheWay == QLatin1String("pipe")) {
        pipe = std::make_unique<PipeWithReader>(file);
        QVERIFY(pipe->isValid());
    } else if (inTheWay == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(file));
    } else {
        QVERIFY(writeFileBytes(file, old));
    }
    // Each of the 5000 rows takes at least 15 bytes, over 75000 in all, far beyond the limit of
    // 1000 set below.
    QList<qint64> times;
    for (qint64 t = 0; t < 5000; ++t)
        times.append(t * 5);
    ZrMovementFrames frames = framesAt(times);
    QString message;
    {
        // The inner scope ends the limit before the checks that follow.
        const FileSizeLimit limit(1000);
        QVERIFY(!MotionReader::exportFramesToCSV(&frames, file, message));
    }
    QCOMPARE(message, error.arg(file));
    if (pipe)
        QVERIFY(pipe->isUntouched());
    else if (inTheWay.isEmpty())
        QCOMPARE(fileBytes(file), old);
    // Hidden and System are needed to list a leftover with a leading dot and the pipe itself.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                           | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("out.csv")});
}

// A good export replaces the old file.
void TestMotionReader::csvReplacesOldFile()
{
    // The old file is much longer than the new 42 bytes: writing over it without cutting it off
    // would leave old bytes at the end.
    QVERIFY(writeFileBytes(QStringLiteral("out.csv"), QByteArray(10000, 'o')));
    // A single frame is enough for the export; the minimum of two is a rule of the reader.
    ZrMovementFrames frames = framesAt({0});
    QString error;
    QVERIFY(MotionReader::exportFramesToCSV(&frames, QStringLiteral("out.csv"), error));
    QCOMPARE(fileBytes(QStringLiteral("out.csv")),
             QByteArray("Time;X;Y;Z;Roll;Pitch;Yaw\r\n0;0;0;0;0;0;0\r\n"));
}

#include "tst_3dmotionreader.moc"

} // namespace

// Creates main with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestMotionReader)
