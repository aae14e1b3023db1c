/*
 * Checks how a camera turns its angles, or an optional target object, into a view matrix. Setters
 * and movement change stored state; toMatrix works out the target position from it, and goAhead
 * and goBack steer by that stored point, so the movement tests call toMatrix first. Qt Test runs
 * the private slots one after another, and a slot with a `_data` partner runs once for each row of
 * that table. Each test builds its own camera, so no camera state passes between them.
 */
#include "zr3dcamera.h"

#include "testutil3d.h"

#include <QTest>

#include <memory>

namespace {

using namespace Zr;

class Test3DCamera : public QObject
{
    Q_OBJECT

private slots:
    void newCamera();
    void lookDirection_data();
    void lookDirection();
    void viewMatrix_data();
    void viewMatrix();
    void angleWriteBack_data();
    void angleWriteBack();
    void angleOperations();
    void goAheadUsesStoredTargetPosition();
    void goAheadStandingOnTarget();
    void goAheadTowardTarget();
    void followsMovingTarget();
    void droppingTargetReturnsToAngles();
    void slotsInvokableByName();
};

void Test3DCamera::newCamera()
{
    Zr3DCamera camera;
    // Until the first toMatrix the target position is a fixed starting value. That call replaces
    // it with the position plus the look direction, here (0, 0, 0) + (0, 0, 1).
    QCOMPARE(camera.targetPosition(), QVector3D(0, 0, -10));
    QVERIFY(camera.target() == nullptr);
    QVERIFY(camera.isDirty());
    const QMatrix4x4 view = camera.toMatrix();
    QCOMPARE(camera.targetPosition(), QVector3D(0, 0, 1));
    // Looking along +z: a point ahead lands on the view's -z axis.
    QCOMPARE(view.map(QVector3D(0, 0, 5)), QVector3D(0, 0, -5));
    // With +y as up, the view's right is (0, 0, 1) x (0, 1, 0) = (-1, 0, 0), so a point on +x
    // lands on the left.
    QCOMPARE(view.map(QVector3D(1, 0, 0)), QVector3D(-1, 0, 0));
    QCOMPARE(Zr3DCamera::className(), QStringLiteral("Zr3DCamera"));
}

void Test3DCamera::lookDirection_data()
{
    QTest::addColumn<QVector3D>("angles");
    QTest::addColumn<QVector3D>("direction");

    // The expected direction is the third row of Rx * Ry * Rz. Yaw 90 alone gives (-sin 90, 0, cos
    // 90) = (-1, 0, 0), and pitch 45 alone gives (0, sin 45, cos 45) = (0, h, h).
    const float h = float(M_SQRT1_2);
    QTest::newRow("straight") << QVector3D(0, 0, 0) << QVector3D(0, 0, 1);
    QTest::newRow("pitch 90 looks up") << QVector3D(90, 0, 0) << QVector3D(0, 1, 0);
    QTest::newRow("pitch 270 looks down") << QVector3D(270, 0, 0) << QVector3D(0, -1, 0);
    QTest::newRow("pitch 45") << QVector3D(45, 0, 0) << QVector3D(0, h, h);
    QTest::newRow("yaw 90") << QVector3D(0, 90, 0) << QVector3D(-1, 0, 0);
    QTest::newRow("yaw 180") << QVector3D(0, 180, 0) << QVector3D(0, 0, -1);
    QTest::newRow("yaw -90 wraps to 270") << QVector3D(0, -90, 0) << QVector3D(1, 0, 0);
    // Third row of Rx(90) Rz(30): (0, 1, 0) through Rz gives (sin 30, cos 30, 0).
    QTest::newRow("pitch 90 roll 30") << QVector3D(90, 0, 30) << QVector3D(0.5f, 0.8660254f, 0);
    // (-1, 0, 0) through Rz(45): minus Rz's first row (cos, -sin, 0).
    QTest::newRow("yaw 90 roll 45") << QVector3D(0, 90, 45) << QVector3D(-h, h, 0);
    // Roll turns about z and so leaves (0, 0, 1) in place.
    QTest::newRow("roll alone") << QVector3D(0, 0, 60) << QVector3D(0, 0, 1);
}

void Test3DCamera::lookDirection()
{
    QFETCH(QVector3D, angles);
    QFETCH(QVector3D, direction);

    Zr3DCamera camera;
    // Away from the origin, the target position has to be the eye plus the direction; subtracting
    // the eye again leaves the direction alone.
    camera.setPosition(1, 2, 3);
    camera.setRotation(angles);
    camera.toMatrix();
    ZR_COMPARE_NEAR(camera.targetPosition() - camera.position(), direction);
}

// The view matrix equals look-at toward the look direction with the world's up,
// except where the direction runs along that up: there the rotation's second row
// serves as up, so the view stays defined.
void Test3DCamera::viewMatrix_data()
{
    QTest::addColumn<QVector3D>("angles");
    QTest::addColumn<QVector3D>("direction");
    QTest::addColumn<QVector3D>("up");

    const QVector3D worldUp(0, 1, 0);
    QTest::newRow("straight") << QVector3D(0, 0, 0) << QVector3D(0, 0, 1) << worldUp;
    QTest::newRow("pitch 89") << QVector3D(89, 0, 0)
                              << QVector3D(0, std::sin(qDegreesToRadians(89.0f)),
                                           std::cos(qDegreesToRadians(89.0f)))
                              << worldUp;
    // Roll tilts the direction away from the vertical, so the choice of up has to follow the
    // resulting direction, not a pitch of 90.
    QTest::newRow("pitch 90 roll 30 keeps world up")
        << QVector3D(90, 0, 30) << QVector3D(0.5f, 0.8660254f, 0) << worldUp;
    // Rx(90) has second row (0, 0, -1); through Ry(30) that is (sin 30, 0, -cos 30).
    QTest::newRow("pitch 90") << QVector3D(90, 0, 0) << QVector3D(0, 1, 0)
                              << QVector3D(0, 0, -1);
    QTest::newRow("pitch 90 yaw 30") << QVector3D(90, 30, 0) << QVector3D(0, 1, 0)
                                     << QVector3D(0.5f, 0, -0.8660254f);
    // The second row of Rx(270) is (0, cos 270, -sin 270) = (0, 0, 1). A pitch of -90 is the same
    // turn and must give the same up.
    QTest::newRow("pitch 270") << QVector3D(270, 0, 0) << QVector3D(0, -1, 0)
                               << QVector3D(0, 0, 1);
    QTest::newRow("pitch -90") << QVector3D(-90, 0, 0) << QVector3D(0, -1, 0)
                               << QVector3D(0, 0, 1);
}

void Test3DCamera::viewMatrix()
{
    QFETCH(QVector3D, angles);
    QFETCH(QVector3D, direction);
    QFETCH(QVector3D, up);

    Zr3DCamera camera;
    const QVector3D eye(4, -1, 2);
    camera.setPosition(eye);
    camera.setRotation(angles);
    const QMatrix4x4 view = camera.toMatrix();

    QMatrix4x4 expected;
    expected.lookAt(eye, eye + direction, up);
    QVERIFY(fuzzyEqual(view, expected));
    // A determinant of 1 fits a rotation with a translation, free of scaling or mirroring. An up
    // vector parallel to the direction would collapse the axes and bring it to 0.
    QVERIFY(qAbs(view.determinant() - 1.0) < 1e-4);
    ZR_COMPARE_NEAR(view.map(eye + direction), QVector3D(0, 0, -1));
}

void Test3DCamera::angleWriteBack_data()
{
    QTest::addColumn<bool>("withTarget");
    QTest::addColumn<QVector3D>("angles");
    QTest::addColumn<QVector3D>("expected");

    QTest::newRow("no target, pitch 400") << false << QVector3D(400, 0, 0) << QVector3D(40, 0, 0);
    QTest::newRow("no target, yaw -90") << false << QVector3D(0, -90, 0) << QVector3D(0, 270, 0);
    // 725 - 2 * 360 = 5 and -30 + 360 = 330, but a pitch of -360 comes back as 360, not 0.
    QTest::newRow("no target, all three") << false << QVector3D(-360, 725, -30)
                                          << QVector3D(360, 5, 330);
    QTest::newRow("target, left alone") << true << QVector3D(400, -90, 725)
                                        << QVector3D(400, -90, 725);
}

void Test3DCamera::angleWriteBack()
{
    QFETCH(bool, withTarget);
    QFETCH(QVector3D, angles);
    QFETCH(QVector3D, expected);

    // Declared before the camera and therefore destroyed after it, so the pointer the camera is
    // given stays valid for the camera's whole life.
    Zr3DObject target;
    target.setPosition(0, 0, 10);
    Zr3DCamera camera;
    // With a target the direction no longer comes from the angles, and toMatrix leaves them as
    // they were set, even outside one turn.
    if (withTarget)
        camera.setTarget(&target);
    camera.setPitchAngle(angles.x());
    camera.setYawAngle(angles.y());
    camera.setRollAngle(angles.z());
    camera.toMatrix();
    QCOMPARE(QVector3D(camera.pitchAangle(), camera.yawAngle(), camera.rollAngle()), expected);
}

void Test3DCamera::angleOperations()
{
    Zr3DCamera camera;
    camera.setRollAngle(15);
    QCOMPARE(camera.rollAngle(), 15.0f);
    camera.setPitchAngle(5);
    QCOMPARE(camera.pitchAangle(), 5.0f);
    camera.setYawAngle(25);
    QCOMPARE(camera.yawAngle(), 25.0f);
    QCOMPARE(camera.rotation(), QVector3D(5, 25, 15));

    camera.toMatrix();
    // Relative turns add to the stored angles without wrapping: 5 + 400 = 405 and 25 - 30 = -5.
    // Bringing them back into one turn is left to toMatrix.
    camera.pitching(400);
    QVERIFY(camera.isDirty());
    camera.yaw(-30);
    camera.rolling(1);
    QCOMPARE(camera.rotation(), QVector3D(405, -5, 16));
}

// The direction comes from the target position that only toMatrix refreshes.
void Test3DCamera::goAheadUsesStoredTargetPosition()
{
    Zr3DCamera camera;
    camera.toMatrix();
    QCOMPARE(camera.targetPosition(), QVector3D(0, 0, 1));
    camera.goAhead(5);
    QCOMPARE(camera.position(), QVector3D(0, 0, 5));
    QVERIFY(camera.isDirty());
    // The stored point is still (0, 0, 1) while the camera stands at (0, 0, 5), so ahead now means
    // -z and the same call leads back to the origin.
    camera.goAhead(5);
    QCOMPARE(camera.position(), QVector3D(0, 0, 0));

    camera.toMatrix();
    camera.goBack(2);
    QCOMPARE(camera.position(), QVector3D(0, 0, -2));
    QCOMPARE(camera.targetPosition(), QVector3D(0, 0, 1));
}

void Test3DCamera::goAheadStandingOnTarget()
{
    Zr3DObject target;
    target.setPosition(2, 3, 4);
    Zr3DCamera camera;
    camera.setPosition(2, 3, 4);
    camera.setTarget(&target);
    camera.toMatrix();
    // Eye and target coincide, so the direction has no length. The camera must stay put and not
    // end up with undefined coordinates.
    camera.goAhead(5);
    QCOMPARE(camera.position(), QVector3D(2, 3, 4));
}

void Test3DCamera::goAheadTowardTarget()
{
    Zr3DObject target;
    target.setPosition(3, 0, 4);
    Zr3DCamera camera;
    camera.setTarget(&target);
    camera.toMatrix();
    QCOMPARE(camera.targetPosition(), QVector3D(3, 0, 4));

    // Moving the target changes nothing until toMatrix takes its position again.
    target.setPosition(0, 10, 0);
    // The direction to the stored (3, 0, 4) is (0.6, 0, 0.8) once divided by its length 5; times
    // 2.5 that makes (1.5, 0, 2).
    camera.goAhead(2.5f);
    QCOMPARE(camera.position(), QVector3D(1.5f, 0, 2));
    camera.toMatrix();
    QCOMPARE(camera.targetPosition(), QVector3D(0, 10, 0));
}

void Test3DCamera::followsMovingTarget()
{
    Zr3DObject target;
    target.setPosition(0, 0, 10);
    Zr3DCamera camera;
    camera.setPosition(1, 1, 1);
    camera.setTarget(&target);
    QCOMPARE(camera.target(), &target);
    camera.toMatrix();
    QVERIFY(!camera.isDirty());

    // Nothing is set on the camera between the two toMatrix calls, so it has to pick up the
    // target's move by itself. A matrix kept from the first call would still face (0, 0, 10).
    target.setPosition(10, 1, 1);
    const QMatrix4x4& view = camera.toMatrix();
    QCOMPARE(camera.targetPosition(), QVector3D(10, 1, 1));
    QCOMPARE(view.map(QVector3D(10, 1, 1)), QVector3D(0, 0, -9));
}

void Test3DCamera::droppingTargetReturnsToAngles()
{
    Zr3DObject target;
    target.setPosition(10, 0, 0);
    Zr3DCamera camera;
    camera.setTarget(&target);
    camera.toMatrix();
    camera.setTarget(nullptr);
    // Dropping the target has to count as a change, or a kept matrix would go on facing (10, 0,
    // 0).
    QVERIFY(camera.isDirty());
    camera.toMatrix();
    QCOMPARE(camera.targetPosition(), QVector3D(0, 0, 1));
}

void Test3DCamera::slotsInvokableByName()
{
    Zr3DCamera camera;
    camera.toMatrix();
    // invokeMethod returns false when no invokable method fits the name and argument types, so
    // renaming a slot or changing its float parameter fails here and not at compile time. The
    // camera lives in the calling thread, so the call has finished before the position is read.
    QVERIFY(QMetaObject::invokeMethod(&camera, "goAhead", Q_ARG(float, 3.0f)));
    QVERIFY(QMetaObject::invokeMethod(&camera, "setYawAngle", Q_ARG(float, 90.0f)));
    QCOMPARE(camera.position(), QVector3D(0, 0, 3));
    QCOMPARE(camera.yawAngle(), 90.0f);
    // Through the base class too: a camera's matrix is its view matrix.
    Zr3DObject& object = camera;
    // The call must reach the camera's own toMatrix: yaw 90 looks along -x, which from (0, 0, 3)
    // puts the target position at (-1, 0, 3).
    object.toMatrix();
    QCOMPARE(camera.targetPosition(), QVector3D(-1, 0, 3));
}

#include "tst_3dcamera.moc"

} // namespace

QTEST_GUILESS_MAIN(Test3DCamera)
