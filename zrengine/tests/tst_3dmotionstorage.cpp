/*
 * Writes motion files, loads them through the global movement storage and checks which movement a
 * base name yields and what state it gives at a time. The storage and the file loader are shared
 * by the whole run, so a loaded movement stays: a test that needs a first load must use a base
 * name not used before. Expected states come from literal tables or from a plain walk over the
 * frames. Messages are caught by a recording logger, which is emptied before each test row. The
 * evaluate tests run against the moving timeline clock and therefore accept a range of positions.
 */
#include "zr3dmotionstorage.h"
#include "zr3dobject.h"
#include "zrfileloader.h"
#include "zrtimeline.h"

#include "filebytes.h"
#include "recordinglogger.h"
#include "testutil3d.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <thread>
#include <vector>
#include <limits>

namespace {

using namespace Zr;

// One frame in scene coordinates, used both as input for motionText, which swaps the axes for the
// file, and as the expected state that bruteForceState returns.
struct Frame
{
    qint64 time;
    QVector3D position;
    QVector3D rotation;
};

QString number(float value)
{
    // Nine significant digits are enough to read any float back unchanged. The usual six would
    // shift the frames before the reader sees them.
    return QString::number(double(value), 'g', 9);
}

// Position-mode lines: the file's Y is the scene's z and its Z the scene's y.
QByteArray motionText(const QList<Frame>& frames)
{
    // A position of (1, 2, 3) is written as X:1;Y:3;Z:2, and the reader swaps it back. The first
    // frame has to be at time 0: the reader takes the first line's time off all others, so the
    // loaded times would differ from the list.
    QByteArray text;
    for (const Frame& f : frames) {
        text += QStringLiteral("TIME:%1;X:%2;Y:%3;Z:%4;PITCH:%5;HEADING:%6;ROLL:%7\r\n")
                    .arg(QString::number(f.time), number(f.position.x()),
                         number(f.position.z()), number(f.position.y()),
                         number(f.rotation.x()), number(f.rotation.y()),
                         number(f.rotation.z()))
                    .toUtf8();
    }
    return text;
}

// A path from 0 to maxTime whose x position is its time in milliseconds.
QByteArray spanText(qint64 maxTime)
{
    // A maxTime of 0 would put both frames at one time and leave too few to load. Floats hold
    // whole numbers exactly up to 2^24, so the spans used here, at most 100000, are not rounded.
    return motionText({{0, {}, {}}, {maxTime, QVector3D(float(maxTime), 0, 0), {}}});
}

bool writeMotionFile(const QString& path, const QByteArray& text)
{
    // The folder is made first, since writing a file does not create it; mkpath also succeeds when
    // the folder is already there.
    return QDir().mkpath(QFileInfo(path).path()) && writeFileBytes(path, text);
}

// The state between the two frames around the time, found by walking all frames.
Frame bruteForceState(const QList<Frame>& frames, qint64 time)
{
    // The list must not be empty and its times must ascend. Times outside it get the nearest end
    // frame, unchanged.
    if (time <= frames.first().time)
        return frames.first();
    if (time >= frames.last().time)
        return frames.last();
    // The time now lies strictly between the first and the last frame, so the walk stops within
    // the list and there is a frame before next.
    qsizetype next = 1;
    while (frames.at(next).time < time)
        ++next;
    const Frame& a = frames.at(next - 1);
    const Frame& b = frames.at(next);
    // An exact hit returns the stored frame, without any rounding from the arithmetic below.
    if (b.time == time)
        return b;
    const double k = double(time - a.time) / double(b.time - a.time);
    Frame state{time, {}, {}};
    for (int i = 0; i < 3; ++i) {
        state.position[i] = float(a.position[i] + (b.position[i] - a.position[i]) * k);
        // The turn goes the short way: from 350 to 10 the difference of -340 becomes 20, and a
        // quarter of the way gives 355. One correction is enough while the angles are less than a
        // turn apart. The result is not brought back into one turn.
        double turn = b.rotation[i] - a.rotation[i];
        if (turn > 180.0)
            turn -= 360.0;
        else if (turn < -180.0)
            turn += 360.0;
        state.rotation[i] = float(a.rotation[i] + turn * k);
    }
    return state;
}

// Empty when the angles agree up to whole turns.
QString angleMismatch(const QVector3D& actual, const QVector3D& expected, double tolerance)
{
    for (int i = 0; i < 3; ++i) {
        // remainder takes the nearest whole turn and returns a value from -180 to 180, so 355
        // against -5 gives 0. With fmod, 359.99 against 0 would count as a large difference.
        const double difference = std::remainder(double(actual[i] - expected[i]), 360.0);
        if (std::abs(difference) > tolerance) {
            return QStringLiteral("angle %1: actual %2, expected %3")
                .arg(i)
                .arg(actual[i])
                .arg(expected[i]);
        }
    }
    return QString();
}

class TestMotionStorage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void globalInstance();
    void firstFileOfABaseNameWins_data();
    void firstFileOfABaseNameWins();
    void laterCallDoesNotReplace();
    void concurrentAddsKeepTheFirst();
    void badFileBesideGoodOne_data();
    void badFileBesideGoodOne();
    void parametersReachTheReader();
    void stateByTime_data();
    void stateByTime();
    void stateByTimeAgainstBruteForce_data();
    void stateByTimeAgainstBruteForce();
    void evaluate_data();
    void evaluate();
    void evaluateLeavesObjectAlone_data();
    void evaluateLeavesObjectAlone();

private:
    Zr3DMovement* _load(const QString& path, const QByteArray& text);

    // A member, so that it lives on through all tests after the storage is given its address.
    RecordingLogger m_logger;
    // The global instance, set in initTestCase. It is not owned here and must not be deleted.
    Zr3DMotionStorage* m_storage = nullptr;
};

void TestMotionStorage::initTestCase()
{
    m_storage = Zr3DMotionStorage::globalInstance();
    m_storage->setLogger(&m_logger);
    // The tests that load without a step, and the rows about slots, count on these 5 ms.
    QCOMPARE(ZrTimeline::globalInstance()->resolution(), 5);
}

void TestMotionStorage::init()
{
    // Qt Test calls this before each test function and each data row, but after the _data
    // function, so messages from loading done there are dropped too.
    m_logger.clear();
}

// Writes the text, loads it in position mode and returns the movement, or null if any of these
// steps fails. The lookup uses the name up to its first point. If that name is already loaded, the
// earlier movement comes back and the new text has no effect.
Zr3DMovement* TestMotionStorage::_load(const QString& path, const QByteArray& text)
{
    if (!writeMotionFile(path, text) || !m_storage->addMovementFromTXT(path, true))
        return nullptr;
    return m_storage->movement(QFileInfo(path).baseName());
}

void TestMotionStorage::globalInstance()
{
    QCOMPARE(Zr3DMotionStorage::globalInstance(), m_storage);
    QCOMPARE(m_storage->name(), QStringLiteral("Zr3DMotionStorageGlobal"));
    QCOMPARE(Zr3DMotionStorage::className(), QStringLiteral("Zr3DMotionStorage"));
    QCOMPARE(Zr3DMovement::className(), QStringLiteral("Zr3DMovement"));

    ZrFileLoader* loader = ZrFileLoader::globalInstance();
    QVERIFY(loader->loaderForType(QStringLiteral("Zr3DMovementTXT")));
    ZrFileReleaserFunc releaser = loader->releaserForType(QStringLiteral("Zr3DMovementTXT"));
    QVERIFY(releaser);
    // The record has entries in both kinds of map, so releasing it has real contents to free.
    auto* record = new ZrMovementFrames;
    record->frames.insert(0, Zr3DMovementData());
    record->frameIndices[0].insert(0, 0);
    // The releaser sets the caller's pointer to null, so it needs a void pointer variable and not
    // the typed one. The record must not be used after the call.
    void* data = record;
    releaser(data);
    QVERIFY(!data);
}

void TestMotionStorage::firstFileOfABaseNameWins_data()
{
    // Each row gives the files in loading order, ids that must all find the first one, and an id
    // that must find nothing. Ids match without regard to case and end at the first point:
    // jump.v2.txt is stored as jump.
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("lookups");
    QTest::addColumn<QString>("absent");

    // The n-th file of the list has a maxTime of n * 100: the first gives 100.
    QTest::newRow("other folder, other case")
        << QStringList{"a/walk.txt", "b/WALK.txt"} << QStringList{"walk", "WALK", "wAlK"}
        << "a/walk";
    QTest::newRow("points after the base name")
        << QStringList{"c/jump.txt", "c/jump.v2.txt", "c/Jump.slow.txt"}
        << QStringList{"JUMP", "jump"} << "jump.v2";
    QTest::newRow("dotted name first")
        << QStringList{"d/swim.slow.txt", "d/swim.txt"} << QStringList{"swim"} << "swim.slow";
    QTest::newRow("same file twice")
        << QStringList{"e/dive.txt", "e/dive.txt"} << QStringList{"DIVE"} << "dive.txt";
}

void TestMotionStorage::firstFileOfABaseNameWins()
{
    QFETCH(QStringList, paths);
    QFETCH(QStringList, lookups);
    QFETCH(QString, absent);

    for (qsizetype i = 0; i < paths.size(); ++i) {
        // A path listed twice must keep its first text. Written again for i = 1, the file would
        // span 200 ms and the expected 100 would be wrong.
        if (!QFileInfo::exists(paths.at(i)))
            QVERIFY(writeMotionFile(paths.at(i), spanText(100 * (i + 1))));
    }
    // Files whose base name is already taken do not make the call fail, nor may they leave a
    // problem in the log.
    QVERIFY(m_storage->addMovementsFromTXT(paths, true));

    QVERIFY(!m_storage->movement(absent));
    for (const QString& id : lookups) {
        Zr3DMovement* path = m_storage->movement(id);
        QVERIFY2(path, qPrintable(id));
        QCOMPARE(path->maxTime(), qint64(100));
        QCOMPARE(path->framesCount(), 2);
    }
    QVERIFY(m_logger.problems().isEmpty());
}

void TestMotionStorage::laterCallDoesNotReplace()
{
    QVERIFY(writeMotionFile(QStringLiteral("crawl.txt"), spanText(100)));
    QVERIFY(writeMotionFile(QStringLiteral("later/Crawl.txt"), spanText(200)));
    QVERIFY(m_storage->addMovementFromTXT(QStringLiteral("crawl.txt"), true));
    Zr3DMovement* first = m_storage->movement(QStringLiteral("CRAWL"));
    QVERIFY(first);
    // First the same path again, then another file with the same base name. Both calls succeed
    // without adding anything.
    QVERIFY(m_storage->addMovementFromTXT(QStringLiteral("crawl.txt"), true));
    QVERIFY(m_storage->addMovementFromTXT(QStringLiteral("later/Crawl.txt"), true));
    // The pointer handed out earlier must stay the current one. The length of 100 shows that the
    // contents were not swapped for the 200 ms of the later file.
    QCOMPARE(m_storage->movement(QStringLiteral("crawl")), first);
    QCOMPARE(first->maxTime(), qint64(100));
    QVERIFY(m_logger.problems().isEmpty());
}

// Callers adding one file at once all get, and keep, the movement that
// went in first: none is replaced behind another's back, or lost.
void TestMotionStorage::concurrentAddsKeepTheFirst()
{
    const int rounds = 100;
    const int callers = 4;
    for (int round = 0; round < rounds; ++round) {
        // A new name in each round makes every round a first load; a name already stored would
        // leave nothing to race for.
        const QString path = QStringLiteral("race/run%1.txt").arg(round);
        QVERIFY(writeMotionFile(path, spanText(100)));
        // The vector has its full size before the threads start and each thread writes only its
        // own element, so no lock is needed.
        std::vector<Zr3DMovement*> seen(callers, nullptr);
        std::vector<std::thread> threads;
        for (int i = 0; i < callers; ++i)
            threads.emplace_back([this, &seen, &path, i] {
                // The threads only record what they got, as the check macros would merely return
                // from the lambda. A failed add leaves null, which the comparison after the join
                // reports.
                if (m_storage->addMovementFromTXT(path, true))
                    seen[size_t(i)] = m_storage->movement(QFileInfo(path).baseName());
            });
        // All threads must be joined before seen is read and before path, which they hold by
        // reference, goes out of scope.
        for (std::thread& thread : threads)
            thread.join();
        Zr3DMovement* kept = m_storage->movement(QFileInfo(path).baseName());
        QVERIFY(kept);
        for (Zr3DMovement* movement : seen)
            QCOMPARE(movement, kept);
    }
    QVERIFY(m_logger.problems().isEmpty());
}

void TestMotionStorage::badFileBesideGoodOne_data()
{
    QTest::addColumn<QString>("badPath");
    QTest::addColumn<QByteArray>("badText");
    // The type the file loader has the path under before the storage asks for it.
    QTest::addColumn<QString>("queuedAs");

    // A null text leaves the path without a file.
    QTest::newRow("missing") << "bad/missing.txt" << QByteArray() << QString();
    // An empty array is not null: the file is written with no bytes in it, unlike in the row
    // without a file.
    QTest::newRow("empty") << "bad/empty.txt" << QByteArray("") << QString();
    // The test function creates a folder of this name, and the null text keeps it from writing a
    // file there.
    QTest::newRow("a folder") << "bad/folder.txt" << QByteArray() << QString();
    // The text is valid, but a movement needs at least two frames.
    QTest::newRow("one frame line") << "bad/single.txt" << QByteArray("TIME:0;X:1\n") << QString();
    QTest::newRow("not a number") << "bad/word.txt" << QByteArray("X:1\nX:abc\n") << QString();

    // A real picture is needed, so that the file loader succeeds in loading it under the other
    // type.
    QByteArray png;
    QBuffer buffer(&png);
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
    QTest::newRow("loaded as an image") << "bad/picture.png" << png << "QImage";
}

void TestMotionStorage::badFileBesideGoodOne()
{
    QFETCH(QString, badPath);
    QFETCH(QByteArray, badText);
    QFETCH(QString, queuedAs);

    // The row's name makes the good file new each time. With a shared name the movement of an
    // earlier row would be found and hide a failed load.
    const QString goodPath = QStringLiteral("good/beside ") + QTest::currentDataTag() + ".txt";
    QVERIFY(writeMotionFile(goodPath, spanText(40)));
    QVERIFY(QDir().mkpath(QStringLiteral("bad/folder.txt")));
    if (!badText.isNull())
        QVERIFY(writeMotionFile(badPath, badText));
    if (!queuedAs.isEmpty()) {
        // The path is fully loaded as an image before the storage asks for it as a movement. The
        // storage has to report that as a failure and not take the image data for frames.
        ZrFileLoader::globalInstance()->load(badPath, queuedAs, {});
        QVERIFY(ZrFileLoader::globalInstance()->waitForLoading({badPath}));
    }

    // The call returns true although one file fails: the caller learns of it only from the absent
    // movement and the log. The bad path comes first, so it must not stop the good one.
    QVERIFY(m_storage->addMovementsFromTXT({badPath, goodPath}, true));
    QVERIFY(!m_storage->movement(QFileInfo(badPath).baseName()));
    Zr3DMovement* good = m_storage->movement(QFileInfo(goodPath).baseName());
    QVERIFY(good);
    QCOMPARE(good->maxTime(), qint64(40));
    // Exactly one critical message is expected, naming the bad path and not the good one.
    QCOMPARE(m_logger.messages(QtCriticalMsg),
             QStringList{QStringLiteral("Couldn't load movement file: '%1'!").arg(badPath)});
}

void TestMotionStorage::parametersReachTheReader()
{
    // Acceleration mode with frames every 20 ms and a grid of 0.5: a resting
    // recording stays at the origin, rotations snap.
    QVERIFY(writeMotionFile(QStringLiteral("rest.txt"),
                            "Z:9.80665;HEADING:10.2\nZ:9.80665;HEADING:10.3\n"));
    // The arguments after the path are acceleration mode, the step of 20 ms, the position grid and
    // the rotation grid.
    QVERIFY(m_storage->addMovementFromTXT(QStringLiteral("rest.txt"), false, 20, 0.5, 0.5));
    Zr3DMovement* path = m_storage->movement(QStringLiteral("rest"));
    QVERIFY(path);
    QCOMPARE(path->maxTime(), qint64(20));
    Zr3DMovementData state;
    QVERIFY(path->stateByTime(20, state));
    ZR_COMPARE_NEAR(state.position, QVector3D());
    // The time 20 is the second line, whose heading of 10.3 goes to 10.5, the nearest multiple of
    // 0.5. The first line's 10.2 would go to 10.
    ZR_COMPARE_NEAR(state.rotation, QVector3D(0, 10.5f, 0));

    // Without a step the timeline's resolution spaces the frames.
    QVERIFY(writeMotionFile(QStringLiteral("stride.txt"), "X:1\nX:2\nX:3\n"));
    QVERIFY(m_storage->addMovementFromTXT(QStringLiteral("stride.txt"), true));
    // Three lines at the timeline's 5 ms stand at 0, 5 and 10.
    QCOMPARE(m_storage->movement(QStringLiteral("stride"))->maxTime(), qint64(10));
}

void TestMotionStorage::stateByTime_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<QVector3D>("position");
    QTest::addColumn<QVector3D>("rotation");

    // The headings lie on both sides of 0, with a short way of 20 degrees and a long one of 340.
    const QByteArray crossing = "TIME:0;HEADING:350\nTIME:100;X:10;HEADING:10\n";
    QTest::newRow("time 0 is the first frame")
        << crossing << qint64(0) << QVector3D() << QVector3D(0, 350, 0);
    QTest::newRow("negative time is the first frame")
        << crossing << qint64(-40) << QVector3D() << QVector3D(0, 350, 0);
    QTest::newRow("maxTime is the last frame")
        << crossing << qint64(100) << QVector3D(10, 0, 0) << QVector3D(0, 10, 0);
    QTest::newRow("beyond maxTime is the last frame")
        << crossing << qint64(5000) << QVector3D(10, 0, 0) << QVector3D(0, 10, 0);
    // A quarter of the way from 350 to 10 is 5 degrees on. Counted from -10, which is the same
    // direction as 350, that gives -5, and the caller gets it as it is, not as 355.
    QTest::newRow("across 0 the short way, not brought back")
        << crossing << qint64(25) << QVector3D(2.5f, 0, 0) << QVector3D(0, -5, 0);
    QTest::newRow("heading 10 to 50 halfway")
        << QByteArray("TIME:0;HEADING:10\nTIME:100;HEADING:50\n") << qint64(50) << QVector3D()
        << QVector3D(0, 30, 0);

    // Resolution 5: slot 5 names the frames at 6 and 9, so 8 is passed over.
    const QByteArray crowded = "TIME:0\n"
                               "TIME:6;X:6;HEADING:60\n"
                               "TIME:8;X:100;HEADING:200\n"
                               "TIME:9;X:9;HEADING:90\n"
                               "TIME:12;X:12;HEADING:120\n";
    // Time 7 is a third of the way from 6 to 9, so x is 7 and the heading 70. Using the frame at 8
    // instead would give an x of 53.
    QTest::newRow("inner frame of a slot passed over")
        << crowded << qint64(7) << QVector3D(7, 0, 0) << QVector3D(0, 70, 0);
    // A time that hits a frame exactly gives that frame, even though interpolation around it
    // passes it over.
    QTest::newRow("exact inner frame unchanged")
        << crowded << qint64(8) << QVector3D(100, 0, 0) << QVector3D(0, 200, 0);
    // Two thirds of the way from 9 to 12: x is 9 + 2 = 11 and the heading 90 + 20 = 110.
    QTest::newRow("between the last two")
        << crowded << qint64(11) << QVector3D(11, 0, 0) << QVector3D(0, 110, 0);
    // Halfway between the frames at 0 and 6.
    QTest::newRow("before the first slot frame")
        << crowded << qint64(3) << QVector3D(3, 0, 0) << QVector3D(0, 30, 0);
}

void TestMotionStorage::stateByTime()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, time);
    QFETCH(QVector3D, position);
    QFETCH(QVector3D, rotation);

    // Each row loads a file of its own, named after the row. A point in a row's name would cut the
    // base name short and could make two rows share a movement.
    const QString file = QStringLiteral("state%1.txt").arg(QTest::currentDataTag())
                             .remove(u' ').remove(u',');
    Zr3DMovement* path = _load(file, text);
    QVERIFY(path);
    Zr3DMovementData state;
    // The preset shows a call that returns true without writing the position.
    state.position = QVector3D(-1, -1, -1);
    QVERIFY(path->stateByTime(time, state));
    ZR_COMPARE_NEAR(state.position, position);
    ZR_COMPARE_NEAR(state.rotation, rotation);
}

void TestMotionStorage::stateByTimeAgainstBruteForce_data()
{
    // The gaps must not go below the resolution of 5. With two frames in one slot the storage may
    // pass over an inner frame, which the plain walk does not, and the two results would differ.
    QTest::addColumn<int>("minGap");
    QTest::addColumn<int>("maxGap");

    // Frames at least one resolution step apart: no slot holds two of them.
    QTest::newRow("on the grid") << 5 << 5;
    QTest::newRow("off the grid") << 5 << 23;
    QTest::newRow("long gaps") << 40 << 400;
}

void TestMotionStorage::stateByTimeAgainstBruteForce()
{
    QFETCH(int, minGap);
    QFETCH(int, maxGap);

    // The seed comes from the row, such as 5023 for gaps of 5 to 23, so each row repeats its own
    // frames.
    QRandomGenerator random(quint32(minGap * 1000 + maxGap));
    const auto value = [&](double low, double high) {
        return float(low + (high - low) * random.generateDouble());
    };
    QList<Frame> frames;
    qint64 time = 0;
    for (int i = 0; i < 40; ++i) {
        // Angles from 0 to 359 are not changed by the reader, which adds a turn only to negative
        // ones, and two of them are always less than a turn apart.
        frames.append({time, QVector3D(value(-50, 50), value(-50, 50), value(-50, 50)),
                       QVector3D(value(0, 359), value(0, 359), value(0, 359))});
        // The upper bound of bounded is exclusive, hence the 1: gaps of 5 to 5 need bounded(5, 6).
        time += random.bounded(minGap, maxGap + 1);
    }
    const QString file = QStringLiteral("random%1to%2.txt").arg(minGap).arg(maxGap);
    Zr3DMovement* path = _load(file, motionText(frames));
    QVERIFY(path);
    QCOMPARE(path->framesCount(), int(frames.size()));
    QCOMPARE(path->maxTime(), frames.last().time);

    // Each millisecond is checked, with three more at both ends where the state has to stay at the
    // first or last frame.
    for (qint64 t = -3; t <= path->maxTime() + 3; ++t) {
        Zr3DMovementData state;
        QVERIFY(path->stateByTime(t, state));
        const Frame expected = bruteForceState(frames, t);
        const QString at = QStringLiteral(" at %1 ms").arg(t);
        const QString position = nearMismatch(state.position, expected.position, 1e-3f);
        QVERIFY2(position.isEmpty(), qPrintable(position + at));
        // Compared up to whole turns, because the two calculations may give the same direction as
        // -5 and 355.
        const QString rotation = angleMismatch(state.rotation, expected.rotation, 1e-2);
        QVERIFY2(rotation.isEmpty(), qPrintable(rotation + at));
    }
}

void TestMotionStorage::evaluate_data()
{
    // The start counts only without loop. With it, the expected path time is the clock itself
    // modulo the length, so all three loop rows expect the same.
    QTest::addColumn<bool>("loop");
    QTest::addColumn<qint64>("startOffset");

    // startOffset: the start time relative to the clock before the call.
    QTest::newRow("loop, start now") << true << qint64(0);
    QTest::newRow("loop, start in the past") << true << qint64(-123456);
    QTest::newRow("loop, start at the lowest time")
        << true << std::numeric_limits<qint64>::min();
    QTest::newRow("no loop, start before") << false << qint64(-50000);
    QTest::newRow("no loop, start ahead") << false << qint64(1000000);
    // The path ended long ago, so the object has to stand at the last frame.
    QTest::newRow("no loop, path long over") << false << qint64(-1000000000);
}

void TestMotionStorage::evaluate()
{
    QFETCH(bool, loop);
    QFETCH(qint64, startOffset);

    // The path lasts 100 seconds, so the few milliseconds between two clock readings rarely
    // straddle its end.
    constexpr qint64 span = 100000;
    QVERIFY(_load(QStringLiteral("glide.txt"), spanText(span)));
    ZrTimeline* timeline = ZrTimeline::globalInstance();
    Zr3DObject object;
    // The path has no rotation, so this one must be replaced by zero, while the scale set below
    // must survive.
    object.setRotation(QVector3D(1, 2, 3));
    object.setScale(QVector3D(2, 2, 2));

    // The clock runs on: the state must lie between the path times at the
    // clock readings just before and just after the call.
    qint64 before = 0;
    qint64 after = 0;
    qint64 low = 0;
    qint64 high = 0;
    // In a loop the clock can pass the end of the path between the readings: 99999 before and 2
    // after make an empty range, and the call is tried again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        before = timeline->exactTime();
        // The lowest time is passed on as it is; an offset to the clock would no longer be that
        // value.
        const qint64 start = startOffset == std::numeric_limits<qint64>::min()
            ? startOffset
            : before + startOffset;
        m_storage->evaluate(QStringLiteral("GLIDE"), object, start, loop);
        after = timeline->exactTime();
        low = loop ? before % span : qBound<qint64>(0, before - start, span);
        high = loop ? after % span : qBound<qint64>(0, after - start, span);
        if (low <= high)
            break;
    }
    QVERIFY2(low <= high, "the loop wrapped during every attempt");
    // The 0.05 allows for float rounding: near 100000, neighbouring floats are about 0.008 apart.
    QVERIFY2(object.positionX() >= float(low) - 0.05f && object.positionX() <= float(high) + 0.05f,
             qPrintable(QStringLiteral("%1 not in [%2, %3]")
                            .arg(object.positionX()).arg(low).arg(high)));
    QCOMPARE(object.positionY(), 0.0f);
    QCOMPARE(object.positionZ(), 0.0f);
    QCOMPARE(object.rotation(), QVector3D());
    QCOMPARE(object.scale(), QVector3D(2, 2, 2));
}

void TestMotionStorage::evaluateLeavesObjectAlone_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("loop");
    QTest::addColumn<QVector3D>("position");

    // Times 0, 100, then 0 again: two frames, and the path ends at the later one.
    QVERIFY(writeMotionFile(QStringLiteral("back.txt"),
                            "TIME:100;X:1\nTIME:200;X:2\nTIME:100;X:3\n"));
    QVERIFY(m_storage->addMovementFromTXT(QStringLiteral("back.txt"), true));
    QCOMPARE(m_storage->movement(QStringLiteral("back"))->maxTime(), qint64(100));

    // An id that finds no movement must leave the object as it was and write nothing to the log.
    QTest::newRow("unknown id") << "nowhere" << true << QVector3D(7, 8, 9);
    // The last line of the file goes back to time 0, but the end state must be that of the frame
    // at 100, with x = 2.
    QTest::newRow("past the end of a path going back") << "back" << false << QVector3D(2, 0, 0);
}

void TestMotionStorage::evaluateLeavesObjectAlone()
{
    QFETCH(QString, id);
    QFETCH(bool, loop);
    QFETCH(QVector3D, position);

    Zr3DObject object;
    object.setPosition(QVector3D(7, 8, 9));
    object.setRotation(QVector3D(1, 2, 3));
    // With a start of 0 the path time is the clock itself, which has to be past 100 ms for the
    // second row.
    m_storage->evaluate(id, object, 0, loop);
    QCOMPARE(object.position(), position);
    // The loop flag also tells the two rows apart: the unknown id keeps the rotation, while the
    // path that ran out sets it to zero.
    QCOMPARE(object.rotation(), loop ? QVector3D(1, 2, 3) : QVector3D());
    QVERIFY(m_logger.problems().isEmpty());
}

#include "tst_3dmotionstorage.moc"

} // namespace

// Runs on a QCoreApplication, which is enough here: QImage and the vector types need no window
// system.
QTEST_GUILESS_MAIN(TestMotionStorage)
