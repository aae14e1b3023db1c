/*
 * Checks that a projection keeps its display size, field of view and planes in step with the
 * values derived from them. The setters test is table driven: each row hands over an operation,
 * the number of signals it must cause and the state it must leave, and one body runs it on a fresh
 * projection. The expected matrix comes from a formula written here, so an error in the class is
 * not copied into the expectation. The other tests cover a new object, a display without height
 * and calls through Qt's meta-object system.
 */
#include "zr3dprojection.h"

#include "testutil3d.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <functional>

namespace {

using namespace Zr;

using ProjectionOperation = std::function<void(Zr3DProjection&)>;

// The OpenGL perspective matrix written out by hand.
QMatrix4x4 perspective(float fovY, float aspect, float nearPlane, float farPlane)
{
    // The cotangent of half the vertical angle: at 90 degrees tan 45 is 1, so f is 1, and a wider
    // angle gives a smaller f.
    const float f = 1.0f / std::tan(qDegreesToRadians(fovY) / 2.0f);
    // The constructor takes its values row by row. With planes 1 and 101 the third row ends in
    // -1.02 and -2.02; after the division by -z the depth is -1 on the near plane and 1 on the far
    // plane.
    return QMatrix4x4(f / aspect, 0, 0, 0,
                      0, f, 0, 0,
                      0, 0, (farPlane + nearPlane) / (nearPlane - farPlane),
                      2 * farPlane * nearPlane / (nearPlane - farPlane),
                      0, 0, -1, 0);
}

class Test3DProjection : public QObject
{
    Q_OBJECT

private slots:
    void newProjection();
    void setters_data();
    void setters();
    void zeroHeightKeepsAspect();
    void slotsInvokableByName();
};

void Test3DProjection::newProjection()
{
    Zr3DProjection projection;
    QCOMPARE(projection.displayWidth(), 1024);
    QCOMPARE(projection.displayHeight(), 768);
    QCOMPARE(projection.fovY(), 70.0f);
    QCOMPARE(projection.nearPlane(), 0.01f);
    QCOMPARE(projection.farPlane(), 3000.0f);
    QCOMPARE(projection.aspectRatio(), 1024.0f / 768.0f);
    QCOMPARE(projection.frustumLength(), 2999.99f);
    // tan 35 degrees = 0.7002075.
    QCOMPARE(projection.scaleY(), (1024.0f / 768.0f) / 0.7002075f);
    // The aspect ratio enters scaleY and not scaleX: about 1.904 against 1.428.
    QCOMPARE(projection.scaleX(), 1.0f / 0.7002075f);
    QVERIFY(fuzzyEqual(projection.toMatrix(), perspective(70, 4.0f / 3.0f, 0.01f, 3000)));
    QCOMPARE(Zr3DProjection::className(), QStringLiteral("Zr3DProjection"));
}

// Every setter recomputes and signals once, also when nothing changed.
void Test3DProjection::setters_data()
{
    QTest::addColumn<ProjectionOperation>("operation");
    QTest::addColumn<int>("emitted");
    QTest::addColumn<QSize>("display");
    QTest::addColumn<float>("fovY");
    QTest::addColumn<float>("nearPlane");
    QTest::addColumn<float>("farPlane");

    const QSize display(1024, 768);
    QTest::newRow("display size") << ProjectionOperation([](Zr3DProjection& p) {
        p.setDisplaySize(800, 600);
    }) << 1 << QSize(800, 600) << 70.0f << 0.01f << 3000.0f;
    // Each setter signals for itself, so two calls give two signals, where setDisplaySize changes
    // both sides with one.
    QTest::newRow("width then height") << ProjectionOperation([](Zr3DProjection& p) {
        p.setDisplayWidth(800);
        p.setDisplayHeight(500);
    }) << 2 << QSize(800, 500) << 70.0f << 0.01f << 3000.0f;
    QTest::newRow("same field of view")
        << ProjectionOperation([](Zr3DProjection& p) { p.setFovY(70); }) << 1 << display << 70.0f
        << 0.01f << 3000.0f;
    QTest::newRow("field of view")
        << ProjectionOperation([](Zr3DProjection& p) { p.setFovY(90); }) << 1 << display << 90.0f
        << 0.01f << 3000.0f;
    // Both planes move with a single signal, and the frustum length becomes 101 - 1 = 100.
    QTest::newRow("planes")
        << ProjectionOperation([](Zr3DProjection& p) { p.setPlanes(1, 101); }) << 1 << display
        << 70.0f << 1.0f << 101.0f;
    QTest::newRow("near plane")
        << ProjectionOperation([](Zr3DProjection& p) { p.setNearPlane(0.5f); }) << 1 << display
        << 70.0f << 0.5f << 3000.0f;
    QTest::newRow("far plane")
        << ProjectionOperation([](Zr3DProjection& p) { p.setFarPlane(500); }) << 1 << display
        << 70.0f << 0.01f << 500.0f;
    QTest::newRow("resize slot") << ProjectionOperation([](Zr3DProjection& p) {
        p._onResizeDisplay(640, 480);
    }) << 1 << QSize(640, 480) << 70.0f << 0.01f << 3000.0f;
}

void Test3DProjection::setters()
{
    QFETCH(ProjectionOperation, operation);
    QFETCH(int, emitted);
    QFETCH(QSize, display);
    QFETCH(float, fovY);
    QFETCH(float, nearPlane);
    QFETCH(float, farPlane);

    Zr3DProjection projection;
    // The spy is attached after construction, so it counts only what the operation emits.
    QSignalSpy spy(&projection, &Zr3DProjection::evntProjectionChanged);
    operation(projection);
    // This check has to come before spy.last(), which needs a non-empty list: a wrong count leaves
    // the test here.
    QCOMPARE(spy.count(), emitted);
    QCOMPARE(spy.last().at(0).value<Zr3DProjection*>(), &projection);

    QCOMPARE(projection.displayWidth(), display.width());
    QCOMPARE(projection.displayHeight(), display.height());
    QCOMPARE(projection.fovY(), fovY);
    QCOMPARE(projection.nearPlane(), nearPlane);
    QCOMPARE(projection.farPlane(), farPlane);
    // The casts come before the division, since 800 / 600 in integers would be 1.
    const float aspect = float(display.width()) / float(display.height());
    QCOMPARE(projection.aspectRatio(), aspect);
    QCOMPARE(projection.frustumLength(), farPlane - nearPlane);
    const float tangent = std::tan(qDegreesToRadians(fovY) / 2.0f);
    QCOMPARE(projection.scaleY(), aspect / tangent);
    QCOMPARE(projection.scaleX(), 1.0f / tangent);
    QVERIFY(fuzzyEqual(projection.toMatrix(), perspective(fovY, aspect, nearPlane, farPlane)));
}

// A minimised window reports a height of 0: the last aspect ratio and matrix stay.
void Test3DProjection::zeroHeightKeepsAspect()
{
    Zr3DProjection projection;
    projection.setDisplaySize(800, 400);
    const QMatrix4x4 before = projection.toMatrix();
    QSignalSpy spy(&projection, &Zr3DProjection::evntProjectionChanged);

    // The height 0 is stored and signalled like any other, but it must not reach the division: the
    // ratio stays 800 / 400 = 2.
    projection.setDisplaySize(0, 0);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(projection.displayHeight(), 0);
    QCOMPARE(projection.aspectRatio(), 2.0f);
    QCOMPARE(projection.toMatrix(), before);
    QVERIFY(std::isfinite(projection.scaleX()));

    // A recompute while the height is still 0 works with the kept ratio 2. The next usable size
    // then replaces it: 900 / 300 = 3.
    projection.setFovY(90);
    QVERIFY(fuzzyEqual(projection.toMatrix(), perspective(90, 2.0f, 0.01f, 3000)));

    projection.setDisplaySize(900, 300);
    QCOMPARE(projection.aspectRatio(), 3.0f);
}

void Test3DProjection::slotsInvokableByName()
{
    Zr3DProjection projection;
    QSignalSpy spy(&projection, &Zr3DProjection::evntProjectionChanged);
    // The method is looked up by name and argument types at run time, so a rename or a changed
    // parameter type still compiles and fails only here. The object lives in the calling thread,
    // so the call runs at once and the spy can be read straight after it.
    QVERIFY(QMetaObject::invokeMethod(&projection, "_onResizeDisplay", Q_ARG(int, 1280),
                                      Q_ARG(int, 720)));
    QVERIFY(QMetaObject::invokeMethod(&projection, "setFovY", Q_ARG(float, 60.0f)));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(projection.aspectRatio(), 1280.0f / 720.0f);
    QCOMPARE(projection.fovY(), 60.0f);
}

#include "tst_3dprojection.moc"

} // namespace

QTEST_GUILESS_MAIN(Test3DProjection)
