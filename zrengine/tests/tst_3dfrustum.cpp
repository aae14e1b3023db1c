/*
 * Compares the frustum's answers for points and boxes with answers worked out separately from clip
 * coordinates. The identity tests use the cube from -1 to 1, whose planes can be checked by hand.
 * The random tests use a RealView, which feeds the same camera and projection to the frustum and
 * to its own clip transform. Candidates are drawn in view space, taken back to model space and
 * judged both ways, and those close to a bound are skipped because the frustum's tolerance may
 * decide them differently.
 */
#include "zr3dcamera.h"
#include "zr3dfrustum.h"
#include "zr3dprojection.h"

#include <QRandomGenerator>
#include <QVector4D>
#include <QTest>

#include <algorithm>
#include <array>

namespace {

using namespace Zr;

QList<QVector3D> boxCorners(const QVector3D& low, const QVector3D& high)
{
    QList<QVector3D> corners;
    // The bits of i choose low or high for x, y and z in turn: i = 5 gives high x, low y, high z.
    // Each corner of the box appears once.
    for (int i = 0; i < 8; ++i)
        corners << QVector3D(i & 1 ? high.x() : low.x(), i & 2 ? high.y() : low.y(),
                             i & 4 ? high.z() : low.z());
    return corners;
}

float uniform(QRandomGenerator& random, double low, double high)
{
    // The double argument selects the overload of bounded that returns a real number from 0 up to
    // the given width, which low then shifts into place.
    return float(low + random.bounded(high - low));
}

// The six clip-space margins w - x, w + x, w - y, w + y, w - z, w + z of a scene
// point: all of them non-negative means inside the view volume.
std::array<float, 6> clipMargins(const QVector4D& clip)
{
    // In order these are the right, left, top, bottom, far and near bounds of clip space.
    // marginRates has to list its values in the same order, because undecided pairs the two by
    // index.
    return {clip.w() - clip.x(), clip.w() + clip.x(), clip.w() - clip.y(),
            clip.w() + clip.y(), clip.w() - clip.z(), clip.w() + clip.z()};
}

// How fast each margin grows per scene unit, to turn margins into scene distances.
std::array<float, 6> marginRates(const QMatrix4x4& projectionView)
{
    // A margin such as w - x is linear in the scene point, with the x, y and z parts of r3 - r0 as
    // its gradient. The length of that gradient is the growth per unit along the bound's normal;
    // the dropped fourth column is constant and adds no growth.
    const QVector3D r0 = projectionView.row(0).toVector3D();
    const QVector3D r1 = projectionView.row(1).toVector3D();
    const QVector3D r2 = projectionView.row(2).toVector3D();
    const QVector3D r3 = projectionView.row(3).toVector3D();
    return {(r3 - r0).length(), (r3 + r0).length(), (r3 - r1).length(),
            (r3 + r1).length(), (r3 - r2).length(), (r3 + r2).length()};
}

// Points closer than this (in scene units) to a bound lie near the planes'
// on-plane band and are left out.
constexpr float kUndecided = 0.05f;

bool undecided(const std::array<float, 6>& margins, const std::array<float, 6>& rates)
{
    for (int i = 0; i < 6; ++i) {
        // Margin divided by rate is the distance to the bound. Multiplying the limit by the rate
        // compares the same thing without a division.
        if (qAbs(margins[i]) < kUndecided * rates[i])
            return true;
    }
    return false;
}

// A perspective camera standing somewhere in the scene, looking along its angles,
// with a frustum updated from it and an object placed by a model matrix.
struct RealView
{
    Zr3DProjection projection;
    Zr3DCamera camera;
    Zr3DFrustum frustum;
    QMatrix4x4 model;
    QMatrix4x4 projectionView;
    QMatrix4x4 viewToModel;
    std::array<float, 6> rates;

    // The order matters: the camera and the model are set up first, since the frustum and the
    // matrices below are taken from them and do not follow later changes.
    RealView()
    {
        camera.setPosition(10, 5, -20);
        camera.setRotation(20, 135, 10);
        // These calls multiply from the right, so a model point is scaled first, then rotated,
        // then moved. The uneven scale makes model distances differ from scene distances.
        model.translate(3, -2, 1);
        model.rotate(30, 0.3f, 1, 0.2f);
        model.scale(2, 1, 0.5f);
        frustum.update(projection.toMatrix(), camera.toMatrix());
        projectionView = projection.toMatrix() * camera.toMatrix();
        // camera * model leads from model to view space, so its inverse turns a point picked in
        // front of the camera into the model point the frustum expects.
        viewToModel = (camera.toMatrix() * model).inverted();
        // Taken from the matrix without the model, so that kUndecided counts in scene units
        // whatever the model's scale.
        rates = marginRates(projectionView);
    }
    QVector4D clip(const QVector3D& modelPoint) const
    {
        return projectionView * QVector4D(model.map(modelPoint), 1.0f);
    }
};

// The frustum's device coordinates against the clip coordinates divided by w.
bool matchesDevice(const QVector3D& transformed, const QVector4D& clip)
{
    // Needs a w other than zero; the random tests pass points in front of the camera.
    const QVector3D device = clip.toVector3D() / clip.w();
    for (int i = 0; i < 3; ++i) {
        // The allowance is 0.001 up to a magnitude of 1 and grows with the value beyond that: a
        // coordinate of 50 may be off by 0.05.
        if (qAbs(transformed[i] - device[i]) > 1e-3f * qMax(1.0f, qAbs(device[i])))
            return false;
    }
    return true;
}

class Test3DFrustum : public QObject
{
    Q_OBJECT

private slots:
    void identityPlanes_data();
    void identityPlanes();
    void identityPoints_data();
    void identityPoints();
    void identityBoxes_data();
    void identityBoxes();
    void neverUpdatedAnswersTrue();
    void pointsMatchClipSpace();
    void boxesMatchClipSpace();
};

void Test3DFrustum::identityPlanes_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QVector3D>("normal");

    // The normals point into the volume, so normal * point + intercept is positive inside. For the
    // right plane, x = 2 gives -2 + 1 = -1, which is outside.
    QTest::newRow("left") << int(Zr3DFrustum::Left) << QVector3D(1, 0, 0);
    QTest::newRow("right") << int(Zr3DFrustum::Right) << QVector3D(-1, 0, 0);
    QTest::newRow("top") << int(Zr3DFrustum::Top) << QVector3D(0, -1, 0);
    QTest::newRow("bottom") << int(Zr3DFrustum::Bottom) << QVector3D(0, 1, 0);
    QTest::newRow("near") << int(Zr3DFrustum::Near) << QVector3D(0, 0, 1);
    QTest::newRow("far") << int(Zr3DFrustum::Far) << QVector3D(0, 0, -1);
}

void Test3DFrustum::identityPlanes()
{
    QFETCH(int, index);
    QFETCH(QVector3D, normal);

    Zr3DFrustum frustum;
    frustum.update(QMatrix4x4(), QMatrix4x4());
    const Zr3DPlane& plane = frustum.plane(Zr3DFrustum::PlaneIndex(index));
    QCOMPARE(plane.getNormal(), normal);
    QCOMPARE(plane.getIntercept(), 1.0f);
}

void Test3DFrustum::identityPoints_data()
{
    QTest::addColumn<QVector3D>("point");
    QTest::addColumn<bool>("inside");

    QTest::newRow("inside") << QVector3D(0.5f, 0, 0) << true;
    QTest::newRow("outside on x") << QVector3D(2, 0, 0) << false;
    // The distance is 1 - 1.005 = -0.005, slightly outside, yet it counts as inside. The next row,
    // at -0.0101, does not, so the tolerance ends between the two.
    QTest::newRow("-0.005 from the right plane") << QVector3D(1.005f, 0, 0) << true;
    QTest::newRow("-0.0101 from the right plane") << QVector3D(1.0101f, 0, 0) << false;
    QTest::newRow("beyond the far plane") << QVector3D(0, 0, -1.5f) << false;
    QTest::newRow("below the bottom plane") << QVector3D(0, -1.5f, 0) << false;
    // A distance of exactly 0 to three planes still counts as inside.
    QTest::newRow("corner of the cube") << QVector3D(1, 1, 1) << true;
}

void Test3DFrustum::identityPoints()
{
    QFETCH(QVector3D, point);
    QFETCH(bool, inside);

    Zr3DFrustum frustum;
    frustum.update(QMatrix4x4(), QMatrix4x4());
    QVector3D transformed;
    QCOMPARE(frustum.isPointInside(QMatrix4x4(), point, transformed), inside);
    // Identity matrices keep w at 1, so the device coordinates equal the input.
    QCOMPARE(transformed, point);
}

void Test3DFrustum::identityBoxes_data()
{
    QTest::addColumn<QList<QVector3D>>("corners");
    QTest::addColumn<bool>("inside");

    QTest::newRow("all corners right of the cube")
        << boxCorners(QVector3D(2, -0.5f, -0.5f), QVector3D(3, 0.5f, 0.5f)) << false;
    // A box is rejected only when all eight corners lie outside the same plane. Here each plane
    // has four corners on its outer side, so the box is kept although no corner is in the cube.
    QTest::newRow("box around the cube, no corner inside")
        << boxCorners(QVector3D(-2, -2, -2), QVector3D(2, 2, 2)) << true;
    QTest::newRow("one corner at the origin")
        << boxCorners(QVector3D(0, 0, 0), QVector3D(3, 3, 3)) << true;
    // Every corner is outside the cube, but no plane has all eight beyond it: only (2, 0, 0) and
    // (2, 2, 2) are past the right one.
    QTest::newRow("corners outside on different sides")
        << QList<QVector3D>{{2, 0, 0}, {-2, 0, 0}, {0, 2, 0}, {0, -2, 0},
                            {0, 0, 2}, {0, 0, -2}, {2, 2, 2}, {-2, -2, -2}}
        << true;
    QTest::newRow("all corners beyond the far plane")
        << boxCorners(QVector3D(-0.5f, -0.5f, -4), QVector3D(0.5f, 0.5f, -3)) << false;
}

void Test3DFrustum::identityBoxes()
{
    QFETCH(QList<QVector3D>, corners);
    QFETCH(bool, inside);

    Zr3DFrustum frustum;
    frustum.update(QMatrix4x4(), QMatrix4x4());
    // The result list gets its eight entries before the call, one for each corner.
    QList<QVector3D> transformed(8);
    QCOMPARE(frustum.isBoundingBoxInside(QMatrix4x4(), corners, transformed), inside);
    QCOMPARE(transformed, corners);
}

void Test3DFrustum::neverUpdatedAnswersTrue()
{
    Zr3DFrustum frustum;
    QVector3D transformed;
    // Before the first update there are no planes to fail, so nothing may be culled, however far
    // away it is.
    QVERIFY(frustum.isPointInside(QMatrix4x4(), QVector3D(1e6f, -1e6f, 5), transformed));
    QList<QVector3D> box = boxCorners(QVector3D(100, 100, 100), QVector3D(200, 200, 200));
    QList<QVector3D> boxTransformed(8);
    QVERIFY(frustum.isBoundingBoxInside(QMatrix4x4(), box, boxTransformed));
}

// Random points in front of a perspective camera: inside exactly when the clip
// coordinates satisfy |x|, |y|, |z| <= w, and handed back divided by w.
void Test3DFrustum::pointsMatchClipSpace()
{
    const RealView view;
    // The fixed seed repeats the same number sequence on each run, so a failure can be reproduced.
    QRandomGenerator random(18);
    int insideCount = 0;
    int checked = 0;
    for (int i = 0; i < 4000; ++i) {
        // View space: the camera looks along -z; spread a little wider than the view.
        const float depth = float(std::pow(10.0, uniform(random, -1.5, 3.6)));
        const QVector3D inView(uniform(random, -1.6, 1.6) * depth,
                               uniform(random, -1.2, 1.2) * depth, -depth);
        const QVector3D point = view.viewToModel.map(inView);
        const QVector4D clip = view.clip(point);
        const std::array<float, 6> margins = clipMargins(clip);
        if (undecided(margins, view.rates))
            continue;
        const bool expected =
                std::all_of(margins.cbegin(), margins.cend(), [](float m) { return m >= 0; });

        QVector3D transformed;
        QCOMPARE(view.frustum.isPointInside(view.model, point, transformed), expected);
        QVERIFY(matchesDevice(transformed, clip));
        insideCount += expected;
        ++checked;
    }
    // Most points decided, both answers often.
    QVERIFY2(checked > 3000 && insideCount > checked / 5 && insideCount < checked * 4 / 5,
             qPrintable(QStringLiteral("%1 of %2 inside").arg(insideCount).arg(checked)));
}

// Random boxes: outside exactly when all eight corners break the same clip bound.
void Test3DFrustum::boxesMatchClipSpace()
{
    const RealView view;
    QRandomGenerator random(1818);
    int outsideCount = 0;
    int checked = 0;
    QList<QVector3D> transformed(8);
    for (int i = 0; i < 2000; ++i) {
        const float depth = uniform(random, 1.0, 200.0);
        const QVector3D centre = view.viewToModel.map(QVector3D(
                uniform(random, -2.5, 2.5) * depth, uniform(random, -2.0, 2.0) * depth,
                -depth));
        // The half sizes grow with depth, so near and far boxes look similar in size, and they are
        // measured along the model's axes.
        const QVector3D half(uniform(random, 0.1, 0.3) * depth,
                             uniform(random, 0.1, 0.3) * depth,
                             uniform(random, 0.1, 0.3) * depth);
        const QList<QVector3D> corners = boxCorners(centre - half, centre + half);

        // Counts for each bound how many corners break it. Eight at one index means the whole box
        // lies beyond that bound.
        std::array<int, 6> broken{};
        bool skip = false;
        for (const QVector3D& corner : corners) {
            const QVector4D clip = view.clip(corner);
            // Corners behind the camera divide by a negative w; keep boxes in front.
            skip = skip || clip.w() <= 0.0f;
            const std::array<float, 6> margins = clipMargins(clip);
            // One corner near a bound is enough to drop the box, as that corner could tip the
            // count between seven and eight.
            skip = skip || undecided(margins, view.rates);
            for (int p = 0; p < 6; ++p)
                broken[p] += margins[p] < 0;
        }
        if (skip)
            continue;
        const bool expected = std::none_of(broken.cbegin(), broken.cend(),
                                           [](int count) { return count == 8; });
        QCOMPARE(view.frustum.isBoundingBoxInside(view.model, corners, transformed), expected);
        // Results must keep the order of the corners, as entry c is compared with corner c.
        for (int c = 0; c < 8; ++c)
            QVERIFY(matchesDevice(transformed[c], view.clip(corners[c])));
        outsideCount += !expected;
        ++checked;
    }
    QVERIFY2(checked > 1000 && outsideCount > checked / 5 && outsideCount < checked * 4 / 5,
             qPrintable(QStringLiteral("%1 of %2 outside").arg(outsideCount).arg(checked)));
}

#include "tst_3dfrustum.moc"

} // namespace

QTEST_GUILESS_MAIN(Test3DFrustum)
