/*
 * Times the matrix work behind a scene on the CPU: testing a box against a frustum, mapping the
 * same corners through one ready matrix as the floor, and rebuilding an object's and a camera's
 * matrix. Fixtures are set up before the loops. The two rebuild benchmarks turn their subject in
 * each pass before asking for its matrix, so a matrix kept from the pass before would not do.
 */
#include "zr3dcamera.h"
#include "zr3dfrustum.h"
#include "zr3dobject.h"
#include "zr3dprojection.h"

#include <benchmark/benchmark.h>

#include <QList>
#include <QMatrix4x4>
#include <QVector3D>

using namespace Zr;

namespace {

// A fixed count in place of the library's own choice, so the benchmarks here all make the same
// number of passes.
constexpr int kRuns = 100000;

// Bits 0, 1 and 2 of the index choose the sign of x, y and z: corner 5, binary 101, is (1, -1, 1).
QList<QVector3D> unitBox()
{
    QList<QVector3D> corners;
    for (int i = 0; i < 8; ++i)
        corners << QVector3D(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f);
    return corners;
}

// A frustum updated once from a perspective camera looking at a placed object.
struct Scene
{
    Zr3DProjection projection;
    Zr3DCamera camera;
    Zr3DObject item;
    Zr3DFrustum frustum;

    Scene()
    {
        camera.setPosition(0, 2, -10);
        camera.setRotation(10, 20, 0);
        item.setPosition(3, 0, 5);
        item.setRotation(0, 45, 0);
        item.setScale(2, 2, 2);
        // Comes after the camera is placed, as the frustum is built from the view matrix of that
        // moment.
        frustum.update(projection.toMatrix(), camera.toMatrix());
    }
};

void BM_FrustumBoxTest(benchmark::State& state)
{
    Scene scene;
    const QMatrix4x4 model = scene.item.toMatrix();
    const QList<QVector3D> corners = unitBox();
    // Room for the eight results, made once and passed to each test, so the loop does not build a
    // list of its own.
    QList<QVector3D> transformed(8);
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.frustum.isBoundingBoxInside(model, corners, transformed));
}
BENCHMARK(BM_FrustumBoxTest)->Iterations(kRuns);

// The floor: the same eight corners through one ready matrix.
void BM_EightCornersOneMatrix(benchmark::State& state)
{
    Scene scene;
    // Read from right to left: the object's matrix applies first, then the camera's, then the
    // projection. Another order would give other points.
    const QMatrix4x4 matrix =
            scene.projection.toMatrix() * scene.camera.toMatrix() * scene.item.toMatrix();
    const QList<QVector3D> corners = unitBox();
    QList<QVector3D> transformed(8);
    for (auto _ : state) {
        for (int i = 0; i < 8; ++i)
            transformed[i] = matrix.map(corners[i]);
        benchmark::DoNotOptimize(transformed.data());
    }
}
BENCHMARK(BM_EightCornersOneMatrix)->Iterations(kRuns);

void BM_ModelMatrixRebuild(benchmark::State& state)
{
    Zr3DObject object;
    object.setPosition(3, 0, 5);
    object.setScale(2, 2, 2);
    for (auto _ : state) {
        object.increaseRotation(1.0f, 2.0f, 3.0f);
        benchmark::DoNotOptimize(object.toMatrix().constData());
    }
}
BENCHMARK(BM_ModelMatrixRebuild)->Iterations(kRuns);

void BM_ViewMatrixRebuild(benchmark::State& state)
{
    Zr3DCamera camera;
    for (auto _ : state) {
        camera.yaw(1.0f);
        benchmark::DoNotOptimize(camera.toMatrix().constData());
    }
}
BENCHMARK(BM_ViewMatrixRebuild)->Iterations(kRuns);

} // namespace

BENCHMARK_MAIN();
