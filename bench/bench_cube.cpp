#include "zr3dcube.h"
#include "zrobjfactory.h"
#include "zropenglwindow.h"

#include "benchgl.h"

#include <benchmark/benchmark.h>

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QTemporaryDir>

#include <memory>
#include <vector>

using namespace Zr;

// Run under Xvfb with QT_QPA_PLATFORM=xcb: xvfb-run -a ./bench_cube
// Every cube binds a texture of its own. Mesa's llvmpipe copies its fragment
// state into fresh frame memory at each texture switch, and glibc gives that
// memory back after every frame, so the page faults dominate; with
// GLIBC_TUNABLES=glibc.malloc.trim_threshold=1073741824:glibc.malloc.mmap_threshold=33554432
// the memory stays and the cubes' own cost shows.

namespace {

constexpr int kSize = 256;
constexpr int kCubes = 100;

// The frame rate of the empty loop, measured first in the same run.
double glb_emptyFps = 0.0;

// A shown engine window on the texturing test shaders, rendering, counting
// its frames.
class CountingWindow
{
public:
    CountingWindow()
    {
        window.setFormat(benchCoreFormat());
        window.resize(kSize, kSize);
        ZrShaderProgram& shaders = window.RC().shaders();
        shaders.setVertexShader(benchShaderSource(QStringLiteral("cubesky.vert")));
        shaders.setFragmentShader(benchShaderSource(QStringLiteral("cubesky.frag")));
        QObject::connect(&window, &ZrOpenGLWindow::evntAfterRender,
                         [this](ZrRenderCollection*) { ++frames; });
        window.show();
        ready = waitForEvents([this]() { return window.isExposed() && window.isInitialized(); });
        if (!ready)
            return;
        // The cube map sampler may not share unit 0 with the 2D one.
        window.RC().context->makeCurrent(&window);
        shaders.program().bind();
        shaders.program().setUniformValue("uniCubeMap", 1);
        window.setSuspendRender(false);
        window.requestUpdate();
    }

    ZrOpenGLWindow window;
    quint64 frames = 0;
    bool ready = false;
};

// One iteration is one frame: the event loop runs until the count moves.
// Returns the frames per second.
double runFrames(benchmark::State& state, const quint64& frames)
{
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        const quint64 before = frames;
        while (frames == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const double fps = static_cast<double>(state.iterations()) * 1e9
        / static_cast<double>(timer.nsecsElapsed());
    state.counters["fps"] = fps;
    return fps;
}

void BM_EmptyFrames(benchmark::State& state)
{
    CountingWindow counting;
    if (!counting.ready) {
        state.SkipWithError("No engine window");
        return;
    }
    glb_emptyFps = runFrames(state, counting.frames);
}
BENCHMARK(BM_EmptyFrames)->UseRealTime()->MinTime(3.0);

void BM_TexturedCubeFrames(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString texture = folder.filePath(QStringLiteral("cells.png"));
    QImage image(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor::fromHsv((x / 32 + 3 * (y / 32)) * 60, 255, 255));
    }
    CountingWindow counting;
    if (!image.save(texture) || !counting.ready) {
        state.SkipWithError("No engine window or texture");
        return;
    }
    // Adding initialises and removing tears down: both need the context.
    counting.window.RC().context->makeCurrent(&counting.window);
    ZrObjFactory* factory = ZrObjFactory::globalInstance();
    std::vector<std::unique_ptr<Zr3DCube>> cubes;
    for (int i = 0; i < state.range(0); ++i) {
        cubes.emplace_back(factory->create3DCube(texture, QString(), nullptr));
        cubes.back()->setPosition(QVector3D(float(i % 10 - 5) * 3.0f, float(i / 10 - 5) * 3.0f,
                                            40.0f));
        cubes.back()->setRotation(QVector3D(float(i) * 7.0f, float(i) * 11.0f, 0.0f));
        if (counting.window.addRenderItem(cubes.back().get()) < 1) {
            state.SkipWithError("A cube was refused");
            return;
        }
    }
    const auto allInitialized = [&]() {
        for (const auto& cube : cubes) {
            if (!cube->isInitialized())
                return false;
        }
        return true;
    };
    if (!waitForEvents(allInitialized)) {
        state.SkipWithError("The cubes did not initialise");
        return;
    }
    const double fps = runFrames(state, counting.frames);
    state.counters["ofEmptyFps"] = glb_emptyFps > 0.0 ? fps / glb_emptyFps : 0.0;
    counting.window.RC().context->makeCurrent(&counting.window);
    for (const auto& cube : cubes)
        counting.window.removeRenderItem(cube.get());
}
BENCHMARK(BM_TexturedCubeFrames)->Arg(kCubes)->UseRealTime()->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    return runGuiBenchmarks(argc, argv);
}
