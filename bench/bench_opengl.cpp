/*
 * Measures what a frame costs: a bare Qt window as the floor, the engine's window with its event
 * loop, and the engine's scene drawing alone. The first two process events until a frame counter
 * moves, raised in paintGL() or by the after-render signal. The third makes the context current
 * and calls drawScene() itself. A window that is not ready in time makes the benchmark skip with
 * an error.
 */
#include "zropenglwindow.h"
#include "zrrenderqueueitem.h"

#include "benchgl.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWindow>

#include <memory>
#include <vector>

using namespace Zr;

// Run under Xvfb with QT_QPA_PLATFORM=xcb: xvfb-run -a ./bench_opengl

namespace {

constexpr int kSize = 256;
constexpr int kItems = 1000;

// The floor: a window that only clears and swaps, one update request a frame.
class BareWindow : public QOpenGLWindow
{
public:
    quint64 frames = 0;

protected:
    void paintGL() override
    {
        context()->functions()->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ++frames;
        // Asks for the next frame from within this one. Without it the counter would stop and
        // runFrames() would wait without end.
        update();
    }
};

// Sets the initialized flag and creates no GL resources, so that the cost measured is the engine's
// own handling of an item.
class IdleItem : public ZrRenderQueueItem
{
protected:
    void initialize(ZrRenderCollection*) override { m_initialized = true; }
};

// The using declaration makes drawScene() callable from the benchmark, whatever its access in the
// base class.
class SceneWindow : public ZrOpenGLWindow
{
public:
    using ZrOpenGLWindow::drawScene;
};

std::unique_ptr<SceneWindow> shownEngineWindow()
{
    auto window = std::make_unique<SceneWindow>();
    window->setFormat(benchCoreFormat());
    window->resize(kSize, kSize);
    // Format and shaders are set before show(), because the context is created and the window
    // initialized once it is shown.
    window->RC().shaders().setVertexShader(benchShaderSource(QStringLiteral("core.vert")));
    window->RC().shaders().setFragmentShader(benchShaderSource(QStringLiteral("core.frag")));
    window->show();
    if (!waitForEvents([&]() { return window->isExposed() && window->isInitialized(); }))
        return nullptr;
    return window;
}

// One iteration is one frame: the event loop runs until the count moves.
template <typename Count>
void runFrames(benchmark::State& state, Count count)
{
    for (auto _ : state) {
        // The test is for a changed count, not for one more: if a single pass over the events
        // delivers two frames, they still count as one iteration.
        const quint64 before = count();
        while (count() == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
}

void BM_BareWindowFrames(benchmark::State& state)
{
    BareWindow window;
    window.setFormat(benchCoreFormat());
    window.resize(kSize, kSize);
    window.show();
    if (!waitForEvents([&]() { return window.isExposed(); })) {
        state.SkipWithError("No window");
        return;
    }
    runFrames(state, [&]() { return window.frames; });
}
// Real time is needed here: the loop mostly sleeps while waiting for events, and CPU time would
// leave that out and inflate the fps rate.
BENCHMARK(BM_BareWindowFrames)->UseRealTime()->MinTime(2.0);

void BM_EngineWindowFrames(benchmark::State& state)
{
    std::unique_ptr<SceneWindow> window = shownEngineWindow();
    if (!window) {
        state.SkipWithError("No engine window");
        return;
    }
    quint64 frames = 0;
    QObject::connect(window.get(), &ZrOpenGLWindow::evntAfterRender,
                     [&](ZrRenderCollection*) { ++frames; });
    // The counter is connected first, then the suspension is lifted and a first frame requested,
    // so no frame goes uncounted.
    window->setSuspendRender(false);
    window->requestUpdate();
    runFrames(state, [&]() { return frames; });
}
BENCHMARK(BM_EngineWindowFrames)->UseRealTime()->MinTime(2.0);

// The window's drawing of a frame, the collection's updates and the queue walk,
// over items that draw nothing: no swap. The window stays suspended, so that
// its own frames do not run in between.
void BM_FrameUpdatesAndWalk(benchmark::State& state)
{
    std::unique_ptr<SceneWindow> window = shownEngineWindow();
    if (!window) {
        state.SkipWithError("No engine window");
        return;
    }
    ZrRenderCollection& rc = window->RC();
    // drawScene() is called outside paintGL(), where Qt has not made the context current.
    rc.context->makeCurrent(window.get());
    std::vector<std::unique_ptr<IdleItem>> items;
    for (int i = 0; i < state.range(0); ++i) {
        items.push_back(std::make_unique<IdleItem>());
        // Item 3 stands at (3, 0, -3), so no two items share a place or a depth.
        items.back()->setPosition(float(i), 0.0f, float(-i));
        window->addRenderItem(items.back().get());
    }
    for (auto _ : state)
        window->drawScene();
    // Waits for the GL commands still under way. It stands after the loop, so this wait is not in
    // the measured time.
    rc.context->functions()->glFinish();
    // The window was given raw pointers, and the items, declared after it, are destroyed before
    // it. They must leave the queue first.
    for (auto& item : items)
        window->removeRenderItem(item.get());
}
BENCHMARK(BM_FrameUpdatesAndWalk)->Arg(kItems)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runGuiBenchmarks(argc, argv);
}
