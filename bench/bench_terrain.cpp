/*
 * Measures how long a terrain takes from the factory call to its first complete frame. The images
 * are made once and copied under new names for each run, before the clock starts. A run then
 * creates the terrain, connects to two window signals, adds the item and processes events until a
 * flag is set. The signal before rendering notes whether the terrain is ready, and the render
 * signal waits for GL and sets the flag. Afterwards the window is suspended again and the terrain
 * removed.
 */
#include "zr3dterrain.h"
#include "zrobjfactory.h"
#include "zropenglwindow.h"

#include "benchgl.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QOpenGLFunctions>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

using namespace Zr;

// Run under Xvfb with QT_QPA_PLATFORM=xcb: xvfb-run -a ./bench_terrain

namespace {

constexpr int kMapSize = 2048;

// Rolling hills as grey values.
QImage heightMap()
{
    QImage image(kMapSize, kMapSize, QImage::Format_Grayscale8);
    for (int y = 0; y < kMapSize; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < kMapSize; ++x) {
            // The sum stays within -1.5 and 1.5, so the grey value below stays between 60 and 240
            // and fits a byte without clipping.
            const double h = std::sin(x / 97.0) * std::cos(y / 131.0)
                             + 0.5 * std::sin((x + 2 * y) / 41.0);
            line[x] = uchar(std::lround(150.0 + 60.0 * h));
        }
    }
    return image;
}

QImage texture()
{
    QImage image(512, 512, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(90 + (x ^ y) % 40, 140 + (x * y) % 60, 60));
    }
    return image;
}

std::unique_ptr<ZrOpenGLWindow> shownWindow()
{
    auto window = std::make_unique<ZrOpenGLWindow>();
    window->setFormat(benchCoreFormat());
    window->resize(640, 480);
    window->RC().shaders().setVertexShader(benchShaderSource(QStringLiteral("terrain.vert")));
    window->RC().shaders().setFragmentShader(benchShaderSource(QStringLiteral("terrain.frag")));
    window->show();
    if (!waitForEvents([&]() { return window->isExposed() && window->isInitialized(); }))
        return nullptr;
    return window;
}

// From the factory call to the end of the first frame that draws the whole
// terrain. Each run has files of its own: the loader keeps what it loaded.
void BM_TerrainToFirstFullFrame(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString mapSource = folder.filePath(QStringLiteral("map.png"));
    const QString textureSource = folder.filePath(QStringLiteral("texture.png"));
    std::unique_ptr<ZrOpenGLWindow> window = shownWindow();
    // Tested from left to right: without a window neither image is computed or saved.
    if (!window || !heightMap().save(mapSource) || !texture().save(textureSource)) {
        state.SkipWithError("No window or no files");
        return;
    }
    int run = 0;
    qint64 frames = 0;
    for (auto _ : state) {
        const QString map = folder.filePath(QStringLiteral("map%1.png").arg(run));
        const QString tex = folder.filePath(QStringLiteral("texture%1.png").arg(run));
        ++run;
        // QFile::copy() does not overwrite, so the run number in the name is needed for the copy
        // as well as for the loader.
        QFile::copy(mapSource, map);
        QFile::copy(textureSource, tex);

        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<Zr3DTerrain> terrain(ZrObjFactory::globalInstance()->create3DTerrain(
                map, tex, 2048.0f, 2048.0f, 150.0f, QString(), nullptr));
        terrain->setPosition(-1024.0f, -90.0f, 20.0f);
        bool drawing = false;
        bool drawn = false;
        // The terrain is the context object of both connections, so they end when it is destroyed
        // at the end of the pass. Otherwise old lambdas would still run in later passes and refer
        // to variables that are gone.
        QObject::connect(window.get(), &ZrOpenGLWindow::evntBeforeRender, terrain.get(),
                         [&](ZrRenderCollection*) {
                             // Asked before the frame begins: a terrain that became ready during
                             // the frame might be missing from part of it, so that frame must not
                             // count.
                             drawing = terrain->isInitialized();
                             ++frames;
                         });
        QObject::connect(window.get(), &ZrOpenGLWindow::evntRender, terrain.get(),
                         [&](ZrRenderCollection* rc) {
                             if (!drawing)
                                 return;
                             // Blocks until the GPU has done the work issued so far, so the time
                             // covers the drawing and not just the issuing of commands.
                             rc->functions->glFinish();
                             drawn = true;
                         });
        window->addRenderItem(terrain.get());
        window->setSuspendRender(false);
        window->requestUpdate();
        const bool done = waitForEvents([&]() { return drawn; });
        // Taken before the clean-up, which is therefore not counted. The library expects seconds:
        // 1500000000 ns become 1.5.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        window->setSuspendRender(true);
        // Outside a paint the context has to be made current by hand for any GL work that the
        // removal brings. The removal must come before the end of the pass, where the terrain is
        // destroyed while the window lives on.
        window->RC().context->makeCurrent(window.get());
        window->removeRenderItem(terrain.get());
        // Checked after the clean-up, so a run that timed out also leaves the window suspended and
        // without the terrain.
        if (!done) {
            state.SkipWithError(qPrintable(terrain->lastErrorStr()));
            break;
        }
    }
    // Average frames begun per run, those before the terrain was ready included: 40 frames over 5
    // runs give 8.
    state.counters["frames"] = benchmark::Counter(double(frames) / double(run));
}
// Manual time takes the value set in the loop, leaving out the file copies. The fixed count also
// limits the files, as each run adds two to the folder.
BENCHMARK(BM_TerrainToFirstFullFrame)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runGuiBenchmarks(argc, argv);
}
