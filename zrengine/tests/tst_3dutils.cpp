/*
 * Pins the results of the stateless math helpers and the behaviour of the shared logger in
 * Zr3DUtils. The math tests mostly take rows of input and expected output, and the vector variants
 * check that each component is handled as the scalar version would handle it. Some helpers write
 * through a reference argument as well as returning a value, so both are compared. The logger is
 * state shared by the whole process: a test that sets one has to set it back to nullptr.
 */
#include "zr3dutils.h"
#include "zrobject.h"

#include "recordinglogger.h"

#include <QTest>

#include <thread>
#include <vector>

namespace {

using namespace Zr;

class Test3DUtils : public QObject
{
    Q_OBJECT

private slots:
    void normalizeAngle_data();
    void normalizeAngle();
    void adjustToGrid_data();
    void adjustToGrid();
    void adjustToGridVector();
    void degreeInterpolation_data();
    void degreeInterpolation();
    void interpolationVectors();
    void removeNoise_data();
    void removeNoise();
    void removeNoiseVectorWritesOnlyChangedComponents();
    void accelerationToPos_data();
    void accelerationToPos();
    void accelerationToPosVector();
    void barryCentric_data();
    void barryCentric();
    void surfaceNormals_data();
    void surfaceNormals();
    void triangleNormalIsNotNormalised();
    void logsThroughItsLogger();
    void loggerChangesWhileThreadsLog();
};

void Test3DUtils::normalizeAngle_data()
{
    QTest::addColumn<float>("angle");
    QTest::addColumn<float>("expected");

    QTest::newRow("360 wraps to 0") << 360.0f << 0.0f;
    QTest::newRow("725") << 725.0f << 5.0f;
    QTest::newRow("-30") << -30.0f << 330.0f;
    // A negative multiple of 360 ends at 360 and not at 0, so results run from 0 to 360 with both
    // ends possible. Positive input wraps to 0: 725 leaves 5 after two turns.
    QTest::newRow("-360 stays a full turn") << -360.0f << 360.0f;
    QTest::newRow("-720 stays a full turn") << -720.0f << 360.0f;
    QTest::newRow("-90") << -90.0f << 270.0f;
    QTest::newRow("450") << 450.0f << 90.0f;
    QTest::newRow("0 untouched") << 0.0f << 0.0f;
    QTest::newRow("359.5 untouched") << 359.5f << 359.5f;
}

void Test3DUtils::normalizeAngle()
{
    QFETCH(float, angle);
    QFETCH(float, expected);

    float stored = angle;
    // The angle is changed in place, and the returned reference must be the argument itself and
    // not a copy.
    float& result = Zr3DUtils::normalizeAngle(stored);
    QCOMPARE(&result, &stored);
    QCOMPARE(stored, expected);
}

void Test3DUtils::adjustToGrid_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<double>("resolution");
    QTest::addColumn<float>("expected");

    QTest::newRow("2.6 up") << 2.6f << 1.0 << 3.0f;
    // Only a remainder above half a step goes up. 2.5 has a remainder of exactly 0.5 and stays at
    // 2, while 2.6 goes to 3.
    QTest::newRow("exact half stays down") << 2.5f << 1.0 << 2.0f;
    // Whole steps are cut toward zero, and a negative remainder is never above half a step: -2.6
    // and -2.4 both give -2.
    QTest::newRow("-2.6 toward zero") << -2.6f << 1.0 << -2.0f;
    QTest::newRow("-2.4 toward zero") << -2.4f << 1.0 << -2.0f;
    QTest::newRow("on the grid") << 4.0f << 1.0 << 4.0f;
    // Half of this step is 0.25: 1.3 lies 0.3 above 1.0 and goes up to 1.5, and 1.2 lies 0.2 above
    // it and goes down.
    QTest::newRow("step 0.5 up") << 1.3f << 0.5 << 1.5f;
    QTest::newRow("step 0.5 down") << 1.2f << 0.5 << 1.0f;
    QTest::newRow("step 10") << 26.0f << 10.0 << 30.0f;
    // 1e30 steps do not fit a 64-bit integer, so a value this large has to come back unchanged.
    QTest::newRow("beyond 64-bit steps") << 1e30f << 1.0 << 1e30f;
    QTest::newRow("beyond 64-bit steps, negative") << -1e30f << 1.0 << -1e30f;
}

void Test3DUtils::adjustToGrid()
{
    QFETCH(float, value);
    QFETCH(double, resolution);
    QFETCH(float, expected);

    QCOMPARE(Zr3DUtils::adjustToGrid(value, resolution), expected);
}

void Test3DUtils::adjustToGridVector()
{
    QCOMPARE(Zr3DUtils::adjustToGrid(QVector3D(2.6f, 2.5f, -2.6f), 1.0),
             QVector3D(3.0f, 2.0f, -2.0f));
}

void Test3DUtils::degreeInterpolation_data()
{
    QTest::addColumn<float>("a");
    QTest::addColumn<float>("b");
    QTest::addColumn<float>("t");
    QTest::addColumn<float>("expected");

    // The larger angle is brought down by 360 when the two are more than 180 apart: 350 counts as
    // -10, and a quarter of the way from 10 to -10 is 5.
    QTest::newRow("10 to 350 through 0") << 10.0f << 350.0f << 0.25f << 5.0f;
    // From -10 to 10 a quarter of the way is -5. The result is not brought back into 0 to 360, so
    // callers can get a negative angle.
    QTest::newRow("350 to 10 through 0") << 350.0f << 10.0f << 0.25f << -5.0f;
    // At exactly 180 neither angle is shifted, so the path runs up through 90.
    QTest::newRow("difference of exactly 180") << 0.0f << 180.0f << 0.5f << 90.0f;
    QTest::newRow("plain path") << 20.0f << 60.0f << 0.25f << 30.0f;
    QTest::newRow("t beyond 1 unclamped") << 0.0f << 100.0f << 1.5f << 150.0f;
    QTest::newRow("350 to 10 at the end") << 350.0f << 10.0f << 1.0f << 10.0f;
}

void Test3DUtils::degreeInterpolation()
{
    QFETCH(float, a);
    QFETCH(float, b);
    QFETCH(float, t);
    QFETCH(float, expected);

    QCOMPARE(Zr3DUtils::linearInterpolationForDegree(a, b, t), expected);
}

void Test3DUtils::interpolationVectors()
{
    QCOMPARE(Zr3DUtils::linearInterpolation(2.0f, 6.0f, 0.25f), 3.0f);
    QCOMPARE(Zr3DUtils::linearInterpolation(QVector3D(0, 10, -4), QVector3D(4, 20, 4), 0.5f),
             QVector3D(2, 15, 0));
    // Each component chooses its own way round: 10 to 350 gives 5, 350 to 10 gives -5, and 0 to
    // 180 goes straight to 45.
    QCOMPARE(Zr3DUtils::linearInterpolationForDegree(QVector3D(10, 350, 0),
                                                     QVector3D(350, 10, 180), 0.25f),
             QVector3D(5, -5, 45));
}

void Test3DUtils::removeNoise_data()
{
    QTest::addColumn<float>("previous");
    QTest::addColumn<float>("current");
    QTest::addColumn<float>("next");
    QTest::addColumn<float>("expected");
    QTest::addColumn<bool>("changed");

    // Times 0, 1 and 4: the current frame lies a quarter of the way.
    QTest::newRow("rising, above the range") << 0.0f << 5.0f << 4.0f << 1.0f << true;
    QTest::newRow("falling, above the range") << 4.0f << 5.0f << 0.0f << 3.0f << true;
    QTest::newRow("rising, inside") << 0.0f << 1.0f << 4.0f << 1.0f << false;
    // The bounds belong to the range: a value equal to a neighbour is kept, even though the line
    // would give 1.
    QTest::newRow("rising, on the bound") << 0.0f << 4.0f << 4.0f << 4.0f << false;
    QTest::newRow("falling, below the range") << 4.0f << -1.0f << 0.0f << 3.0f << true;
    QTest::newRow("flat, off") << 3.0f << 2.0f << 3.0f << 3.0f << true;
    QTest::newRow("flat, on") << 3.0f << 3.0f << 3.0f << 3.0f << false;
}

void Test3DUtils::removeNoise()
{
    QFETCH(float, previous);
    QFETCH(float, current);
    QFETCH(float, next);
    QFETCH(float, expected);
    QFETCH(bool, changed);

    // A true result means that current was overwritten, so the value has to be compared after the
    // call.
    QCOMPARE(Zr3DUtils::removeNoise(previous, current, next, 0.0f, 1.0f, 4.0f), changed);
    QCOMPARE(current, expected);
}

void Test3DUtils::removeNoiseVectorWritesOnlyChangedComponents()
{
    // x = 5 is above 0 to 4 and becomes 1, y = 1 is inside and stays, and z = 2 is off the flat 3
    // and becomes 3. One changed component is enough for true.
    QVector3D current(5.0f, 1.0f, 2.0f);
    QVERIFY(Zr3DUtils::removeNoise(QVector3D(0, 0, 3), current, QVector3D(4, 4, 3), 0.0f, 1.0f,
                                   4.0f));
    QCOMPARE(current, QVector3D(1.0f, 1.0f, 3.0f));

    // All three are inside their range. Writing the interpolated value anyway would turn y and z
    // into 1, which the last comparison would catch.
    QVector3D calm(1.0f, 2.0f, 3.0f);
    QVERIFY(!Zr3DUtils::removeNoise(QVector3D(0, 0, 0), calm, QVector3D(4, 4, 4), 0.0f, 1.0f,
                                    4.0f));
    QCOMPARE(calm, QVector3D(1.0f, 2.0f, 3.0f));
}

void Test3DUtils::accelerationToPos_data()
{
    QTest::addColumn<float>("position");
    QTest::addColumn<float>("velocity");
    QTest::addColumn<float>("acceleration");
    QTest::addColumn<float>("dt");
    QTest::addColumn<float>("expectedPosition");
    QTest::addColumn<float>("expectedVelocity");

    // Velocity goes from 0 to 2, and the position moves by the mean of both: (0 + 2) * 1 / 2 = 1.
    QTest::newRow("from rest") << 0.0f << 0.0f << 2.0f << 1.0f << 1.0f << 2.0f;
    // v 3 -> 3 - 1 * 2 = 1; position 10 + (3 + 1) * 2 / 2 = 14.
    QTest::newRow("braking") << 10.0f << 3.0f << -1.0f << 2.0f << 14.0f << 1.0f;
    QTest::newRow("coasting") << 1.0f << 2.0f << 0.0f << 0.5f << 2.0f << 2.0f;
}

void Test3DUtils::accelerationToPos()
{
    QFETCH(float, position);
    QFETCH(float, velocity);
    QFETCH(float, acceleration);
    QFETCH(float, dt);
    QFETCH(float, expectedPosition);
    QFETCH(float, expectedVelocity);

    // The call also replaces velocity with its new value, so the second comparison must follow it.
    QCOMPARE(Zr3DUtils::accelerationToPos(position, velocity, acceleration, dt),
             expectedPosition);
    QCOMPARE(velocity, expectedVelocity);
}

void Test3DUtils::accelerationToPosVector()
{
    // The y component brakes from 3 to 2 and moves 10 + (3 + 2) / 2 = 12.5; z coasts from 1 to 3.
    QVector3D velocity(0.0f, 3.0f, 2.0f);
    const QVector3D result = Zr3DUtils::accelerationToPos(QVector3D(0, 10, 1), velocity,
                                                          QVector3D(2, -1, 0), 1.0f);
    QCOMPARE(result, QVector3D(1.0f, 12.5f, 3.0f));
    QCOMPARE(velocity, QVector3D(2.0f, 2.0f, 2.0f));
}

void Test3DUtils::barryCentric_data()
{
    QTest::addColumn<QVector2D>("position");
    QTest::addColumn<float>("expected");

    // Corners (0, 1, 0), (1, 3, 0), (0, 5, 1): a plane of height 1 + 2x + 4z.
    QTest::newRow("first corner") << QVector2D(0, 0) << 1.0f;
    QTest::newRow("second corner") << QVector2D(1, 0) << 3.0f;
    QTest::newRow("third corner") << QVector2D(0, 1) << 5.0f;
    // 1 + 2 * 0.25 + 4 * 0.5 = 3.5. The second number of the position is z, as y is the height
    // being looked up.
    QTest::newRow("inside") << QVector2D(0.25f, 0.5f) << 3.5f;
}

void Test3DUtils::barryCentric()
{
    QFETCH(QVector2D, position);
    QFETCH(float, expected);

    QCOMPARE(Zr3DUtils::barryCentric(QVector3D(0, 1, 0), QVector3D(1, 3, 0), QVector3D(0, 5, 1),
                                     position),
             expected);
}

void Test3DUtils::surfaceNormals_data()
{
    QTest::addColumn<QList<quint16>>("indices");
    QTest::addColumn<QList<float>>("expected");

    // Vertices 0 (0,0,0), 1 (1,0,0), 2 (0,1,0), 3 (0,0,1), 4 (2,0,0).
    // (0,1,2): (1,0,0) x (0,1,0) = (0,0,1).
    // (2,3,4): (0,-1,1) x (2,-1,0) = (1,2,2).
    QTest::newRow("no index") << QList<quint16>() << QList<float>();
    QTest::newRow("two indices") << QList<quint16>{0, 1} << QList<float>();
    QTest::newRow("three indices") << QList<quint16>{0, 1, 2} << QList<float>{0, 0, 1};
    // Triples start at every second index and need two more after it. Four indices hold only the
    // triple at 0; five also hold the one at 2.
    QTest::newRow("four indices, one normal")
        << QList<quint16>{0, 1, 2, 3} << QList<float>{0, 0, 1};
    QTest::newRow("five indices step by two")
        << QList<quint16>{0, 1, 2, 3, 4} << QList<float>{0, 0, 1, 1, 2, 2};
}

void Test3DUtils::surfaceNormals()
{
    QFETCH(QList<quint16>, indices);
    QFETCH(QList<float>, expected);

    // Three floats for each of the five vertices; the indices count vertices, not floats.
    const QList<float> vertices{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0};
    QCOMPARE(Zr3DUtils::calculateSurfaceNormal(indices, vertices), expected);
}

void Test3DUtils::triangleNormalIsNotNormalised()
{
    // (2, 0, 0) x (0, 3, 0) = (0, 0, 6): the length is twice the triangle's area of 3, so callers
    // that need a unit vector must normalise it.
    QCOMPARE(Zr3DUtils::calculateSurfaceNormal(QVector3D(0, 0, 0), QVector3D(2, 0, 0),
                                               QVector3D(0, 3, 0)),
             QVector3D(0, 0, 6));
}

void Test3DUtils::logsThroughItsLogger()
{
    RecordingLogger logger;
    Zr3DUtils::setLogger(&logger);
    QVERIFY(Zr3DUtils::writeLog(QStringLiteral("hello"), QtWarningMsg, ZR_SOURCE_POS));
    // The logger is a local object, so it has to be unset before the function ends. Without one,
    // writeLog still reports success, and the message must not turn up in the old logger.
    Zr3DUtils::setLogger(nullptr);
    QVERIFY(Zr3DUtils::writeLog(QStringLiteral("to debug output"), QtWarningMsg, ZR_SOURCE_POS));
    QCOMPARE(logger.messages(QtWarningMsg), QStringList{QStringLiteral("hello")});
    QVERIFY(Zr3DUtils::lastError().isEmpty());
}

// Swaps two loggers while four threads write, and expects each of the 4 * 200 = 800 messages in
// one of them, none lost and none doubled.
void Test3DUtils::loggerChangesWhileThreadsLog()
{
    RecordingLogger first;
    RecordingLogger second;
    Zr3DUtils::setLogger(&first);
    constexpr int threadCount = 4;
    constexpr int messagesPerThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < messagesPerThread; ++i)
                Zr3DUtils::writeLog(QStringLiteral("m"), QtWarningMsg, ZR_SOURCE_POS);
        });
    }
    // Only the two loggers take turns here. A nullptr in between would send messages elsewhere and
    // break the sum.
    for (int i = 0; i < 100; ++i)
        Zr3DUtils::setLogger(i % 2 ? &first : &second);
    // All writers must have ended before the logger is unset and the messages are counted.
    for (std::thread& thread : threads)
        thread.join();
    Zr3DUtils::setLogger(nullptr);
    QCOMPARE(first.messages(QtWarningMsg).size() + second.messages(QtWarningMsg).size(),
             threadCount * messagesPerThread);
}

#include "tst_3dutils.moc"

} // namespace

QTEST_GUILESS_MAIN(Test3DUtils)
