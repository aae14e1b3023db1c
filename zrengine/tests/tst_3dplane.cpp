/*
 * Tests a plane stored as a normal and an intercept, where the signed distance of a point is
 * dot(normal, point) + intercept. The remaining operations build on that form: classifying points,
 * building a plane from three points, normalising, intersecting three planes, interpolating and
 * negating. Unless a call normalises, distances scale with the length of the normal. The last test
 * covers the plane as a named, parented object and what a copy takes over.
 */
#include "zr3dplane.h"

#include <QTest>

namespace {

using namespace Zr;

class Test3DPlane : public QObject
{
    Q_OBJECT

private slots:
    void classifyPoint_data();
    void classifyPoint();
    void distance_data();
    void distance();
    void setFromPoints_data();
    void setFromPoints();
    void normalize_data();
    void normalize();
    void intersect3_data();
    void intersect3();
    void lerp();
    void operators();
    void copiesAreNewObjects();
};

// Side 0 means on the plane, 1 in front and 2 behind. The tolerance of 0.01 is inclusive, so the
// rows sit exactly on it and just beyond it on both sides.
void Test3DPlane::classifyPoint_data()
{
    QTest::addColumn<float>("distance");
    QTest::addColumn<int>("side");

    QTest::newRow("exactly 0.01 is on the plane") << 0.01f << 0;
    QTest::newRow("0.0101 in front") << 0.0101f << 1;
    QTest::newRow("-0.0101 behind") << -0.0101f << 2;
    QTest::newRow("exactly -0.01 is on the plane") << -0.01f << 0;
    QTest::newRow("-0.005 on the plane") << -0.005f << 0;
    QTest::newRow("far in front") << 100.0f << 1;
    QTest::newRow("far behind") << -100.0f << 2;
}

void Test3DPlane::classifyPoint()
{
    QFETCH(float, distance);
    QFETCH(int, side);

    // The plane z = 0 facing +z: the signed distance is the z coordinate.
    const Zr3DPlane plane(QVector3D(0, 0, 1), 0.0f);
    QCOMPARE(plane.classifyPoint(QVector3D(3, -7, distance)), side);
}

void Test3DPlane::distance_data()
{
    QTest::addColumn<QVector3D>("normal");
    QTest::addColumn<float>("intercept");
    QTest::addColumn<QVector3D>("point");
    QTest::addColumn<float>("expected");

    QTest::newRow("unit normal") << QVector3D(0, 1, 0) << -2.0f << QVector3D(9, 5, 9) << 3.0f;
    // 3 * 1 + 4 * 1 + 1 = 8. The result is not divided by the normal's length of 5, so it is a
    // true distance only for a unit normal.
    QTest::newRow("unnormalised normal") << QVector3D(0, 3, 4) << 1.0f << QVector3D(1, 1, 1)
                                         << 8.0f;
}

void Test3DPlane::distance()
{
    QFETCH(QVector3D, normal);
    QFETCH(float, intercept);
    QFETCH(QVector3D, point);
    QFETCH(float, expected);

    Zr3DPlane plane;
    plane.setNormal(normal);
    plane.setIntercept(intercept);
    QCOMPARE(plane.getDistance(point), expected);

    // Moves the plane through the point while keeping its normal. In the first row the intercept
    // goes from -2 to -5, and the distance of (9, 5, 9) becomes 0.
    plane.calculateIntercept(point);
    QCOMPARE(plane.getIntercept(), -QVector3D::dotProduct(normal, point));
    QCOMPARE(plane.getDistance(point), 0.0f);
}

// The normal is the cross product of p2 - p1 and p3 - p1, scaled to length 1, so the order of the
// points decides which way the plane faces.
void Test3DPlane::setFromPoints_data()
{
    QTest::addColumn<QVector3D>("p1");
    QTest::addColumn<QVector3D>("p2");
    QTest::addColumn<QVector3D>("p3");
    QTest::addColumn<QVector3D>("normal");
    QTest::addColumn<float>("intercept");
    QTest::addColumn<QVector3D>("inFront");

    QTest::newRow("xy plane") << QVector3D(0, 0, 0) << QVector3D(1, 0, 0) << QVector3D(0, 1, 0)
                              << QVector3D(0, 0, 1) << 0.0f << QVector3D(0, 0, 5);
    // The edges (2, 0, 0) and (0, 2, 0) give (0, 0, 4), which must be shortened to (0, 0, 1)
    // before the intercept is taken; otherwise that would be -8 rather than -2.
    QTest::newRow("z = 2, long edges") << QVector3D(0, 0, 2) << QVector3D(2, 0, 2)
                                       << QVector3D(0, 2, 2) << QVector3D(0, 0, 1) << -2.0f
                                       << QVector3D(0, 0, 3);
    QTest::newRow("clockwise faces away") << QVector3D(0, 0, 0) << QVector3D(0, 1, 0)
                                          << QVector3D(1, 0, 0) << QVector3D(0, 0, -1) << 0.0f
                                          << QVector3D(0, 0, -5);
    // (1,0,0) - (0,0,0) x (0,1,1) - (0,0,0) = (0,-1,1), normalised.
    QTest::newRow("slanted") << QVector3D(0, 0, 0) << QVector3D(1, 0, 0) << QVector3D(0, 1, 1)
                             << QVector3D(0, -float(M_SQRT1_2), float(M_SQRT1_2)) << 0.0f
                             << QVector3D(0, -1, 1);
}

void Test3DPlane::setFromPoints()
{
    QFETCH(QVector3D, p1);
    QFETCH(QVector3D, p2);
    QFETCH(QVector3D, p3);
    QFETCH(QVector3D, normal);
    QFETCH(float, intercept);
    QFETCH(QVector3D, inFront);

    Zr3DPlane plane;
    plane.setFromPoints(p1, p2, p3);
    QCOMPARE(plane.getNormal(), normal);
    QCOMPARE(plane.getIntercept(), intercept);
    QCOMPARE(plane.classifyPoint(inFront), 1);
}

void Test3DPlane::normalize_data()
{
    QTest::addColumn<QVector3D>("normal");
    QTest::addColumn<float>("intercept");
    QTest::addColumn<QVector3D>("expectedNormal");
    QTest::addColumn<float>("expectedIntercept");

    // Normal and intercept are both divided by 5. Scaling only the normal would move the plane.
    QTest::newRow("length 5") << QVector3D(0, 3, 4) << 10.0f << QVector3D(0, 0.6f, 0.8f) << 2.0f;
    QTest::newRow("unit stays") << QVector3D(1, 0, 0) << 3.0f << QVector3D(1, 0, 0) << 3.0f;
    // A zero normal has no direction, and dividing by its length would produce NaN, so the plane
    // has to stay as it was.
    QTest::newRow("zero normal left unchanged") << QVector3D(0, 0, 0) << 5.0f
                                                << QVector3D(0, 0, 0) << 5.0f;
}

void Test3DPlane::normalize()
{
    QFETCH(QVector3D, normal);
    QFETCH(float, intercept);
    QFETCH(QVector3D, expectedNormal);
    QFETCH(float, expectedIntercept);

    Zr3DPlane plane(normal, intercept);
    plane.normalize();
    QCOMPARE(plane.getNormal(), expectedNormal);
    QCOMPARE(plane.getIntercept(), expectedIntercept);
}

void Test3DPlane::intersect3_data()
{
    QTest::addColumn<QVector3D>("n1");
    QTest::addColumn<float>("c1");
    QTest::addColumn<QVector3D>("n2");
    QTest::addColumn<float>("c2");
    QTest::addColumn<QVector3D>("n3");
    QTest::addColumn<float>("c3");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QVector3D>("point");

    // Must equal the value that intersect3() puts in its result before the call. Rows without an
    // intersection expect it back, which shows that the output is written only on success.
    const QVector3D untouched(-7, -7, -7);
    // The plane x = 1 is stored with intercept -1, because points on it satisfy x - 1 = 0.
    QTest::newRow("x = 1, y = 2, z = 3")
        << QVector3D(1, 0, 0) << -1.0f << QVector3D(0, 1, 0) << -2.0f << QVector3D(0, 0, 1)
        << -3.0f << true << QVector3D(1, 2, 3);
    // x + y = 3, y = 1, z = 5.
    QTest::newRow("slanted") << QVector3D(1, 1, 0) << -3.0f << QVector3D(0, 1, 0) << -1.0f
                             << QVector3D(0, 0, 1) << -5.0f << true << QVector3D(2, 1, 5);
    QTest::newRow("two parallel planes")
        << QVector3D(1, 0, 0) << -1.0f << QVector3D(1, 0, 0) << -4.0f << QVector3D(0, 0, 1)
        << -3.0f << false << untouched;
    // No two of these planes are parallel, but the third normal is the sum of the other two. All
    // three contain the z axis, so there is no single point to return.
    QTest::newRow("three planes through one line")
        << QVector3D(1, 0, 0) << 0.0f << QVector3D(0, 1, 0) << 0.0f << QVector3D(1, 1, 0)
        << 0.0f << false << untouched;
}

void Test3DPlane::intersect3()
{
    QFETCH(QVector3D, n1);
    QFETCH(float, c1);
    QFETCH(QVector3D, n2);
    QFETCH(float, c2);
    QFETCH(QVector3D, n3);
    QFETCH(float, c3);
    QFETCH(bool, found);
    QFETCH(QVector3D, point);

    QVector3D result(-7, -7, -7);
    QCOMPARE(Zr3DPlane(n1, c1).intersect3(Zr3DPlane(n2, c2), Zr3DPlane(n3, c3), result), found);
    QCOMPARE(result, point);
}

void Test3DPlane::lerp()
{
    const Zr3DPlane a(QVector3D(1, 0, 0), 0.0f);
    const Zr3DPlane b(QVector3D(0, 1, 0), 2.0f);
    const Zr3DPlane half = a.lerp(b, 0.5f);
    // The blended normal (0.5, 0.5, 0) is brought back to length 1, while the intercept stays at
    // the plain average of 0 and 2 and is not rescaled with it.
    QCOMPARE(half.getNormal(), QVector3D(float(M_SQRT1_2), float(M_SQRT1_2), 0));
    QCOMPARE(half.getIntercept(), 1.0f);
    const Zr3DPlane end = a.lerp(b, 1.0f);
    QCOMPARE(end.getNormal(), QVector3D(0, 1, 0));
    QCOMPARE(end.getIntercept(), 2.0f);
}

void Test3DPlane::operators()
{
    const Zr3DPlane plane(QVector3D(0, 1, 0), -2.0f);
    // Negating flips both parts, so the same points lie on the plane but front and back swap: (0,
    // 5, 0) goes from distance 3 to -3.
    const Zr3DPlane negated = -plane;
    QCOMPARE(negated.getNormal(), QVector3D(0, -1, 0));
    QCOMPARE(negated.getIntercept(), 2.0f);

    const Zr3DPlane copy(plane);
    QVERIFY(plane == copy);
    QVERIFY(!(plane != copy));
    QVERIFY(plane != negated);
    QVERIFY(!(plane == negated));
    QVERIFY(+plane == plane);

    Zr3DPlane nudged(plane);
    // The normals still match, so this small change in the intercept alone must make the planes
    // unequal.
    nudged.setIntercept(-2.0001f);
    QVERIFY(plane != nudged);
}

// Copying takes over the geometry, but not the identity: the copy gets a generated name and no
// parent, and the source keeps both of its own.
void Test3DPlane::copiesAreNewObjects()
{
    // Declared before the plane so that it is destroyed after it. In the opposite order the owner
    // would try to delete a child that lives on the stack.
    QObject owner;
    const Zr3DPlane plane(QVector3D(0, 0, 1), 1.0f, QStringLiteral("PlaneUnderTest"), &owner);
    const Zr3DPlane copy(plane);
    // Only the prefix is compared, as the rest of a generated name depends on which names are in
    // use.
    QCOMPARE(copy.name().left(8), QStringLiteral("ZrObject"));
    QVERIFY(copy.parent() == nullptr);
    QCOMPARE(plane.parent(), &owner);
    QCOMPARE(plane.name(), QStringLiteral("PlaneUnderTest"));
    QCOMPARE(Zr3DPlane::className(), QStringLiteral("Zr3DPlane"));
}

#include "tst_3dplane.moc"

} // namespace

QTEST_GUILESS_MAIN(Test3DPlane)
