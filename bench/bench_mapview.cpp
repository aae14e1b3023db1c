// Start-up to a drawn map, and single mouse events on the map view; every
// map event hands the whole 1,560 x 1,560 picture to the map button again.
#include "cmapbutton.h"
#include "zrhaeditor.h"

#include <QApplication>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Map positions of two neighbouring cells, 11 pixels into the button.
const QPointF firstCell(2 + 5 + 11, 2 + 5 + 11);
// Cells are 24 pixels apart: x goes from 18 to 42 while y stays at 18.
const QPointF secondCell(2 + 24 + 5 + 11, 2 + 5 + 11);

// The event is delivered directly rather than queued, so its handlers have finished when this
// returns and the caller's timing covers them. As Qt expects, "held" is the state after the event:
// a press includes its own button, a release does not.
void sendMouse(CMapButton* button, QEvent::Type type, const QPointF& pos,
               Qt::MouseButton changed, Qt::MouseButtons held)
{
    QMouseEvent event(type, pos, button->mapToGlobal(pos), changed, held, Qt::NoModifier);
    QApplication::sendEvent(button, &event);
}

// Returns null when init() fails; the window is then already destroyed. Pending events are
// processed before returning, so that the first drawing belongs to the start-up and not to the
// first mouse event timed later.
std::unique_ptr<zrHAEditor> startedEditor()
{
    auto window = std::make_unique<zrHAEditor>();
    window->show();
    if (!window->init())
        return nullptr;
    QCoreApplication::processEvents();
    return window;
}

void BM_StartUpToDrawnMap(benchmark::State& state)
{
    for (auto _ : state) {
        auto window = startedEditor();
        if (!window)
            state.SkipWithError("initialisation failed");
        // Tearing the window down is not part of the start-up, so it is left out of the time.
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartUpToDrawnMap)->Unit(benchmark::kMillisecond);

void BM_HoverMove(benchmark::State& state)
{
    auto window = startedEditor();
    if (!window) {
        state.SkipWithError("initialisation failed");
        return;
    }
    // The button belongs to the window, which must stay alive until the loop ends.
    auto* button = window->findChild<CMapButton*>();
    bool first = true;
    for (auto _ : state) {
        sendMouse(button, QEvent::MouseMove, first ? firstCell : secondCell, Qt::NoButton,
                  Qt::NoButton);
        // Each move lands in the other cell, so no two in a row point at the same one.
        first = !first;
    }
}
BENCHMARK(BM_HoverMove)->Unit(benchmark::kMillisecond);

void BM_CellPlacement(benchmark::State& state)
{
    auto window = startedEditor();
    if (!window) {
        state.SkipWithError("initialisation failed");
        return;
    }
    auto* button = window->findChild<CMapButton*>();
    bool mirrored = false;
    for (auto _ : state) {
        // Left and right alternate, so every press changes the cell.
        const Qt::MouseButton pressed = mirrored ? Qt::RightButton : Qt::LeftButton;
        sendMouse(button, QEvent::MouseButtonPress, secondCell, pressed, pressed);
        // The release is sent untimed. It is still needed, so that the next press starts with no
        // button down.
        state.PauseTiming();
        sendMouse(button, QEvent::MouseButtonRelease, secondCell, pressed, Qt::NoButton);
        state.ResumeTiming();
        mirrored = !mirrored;
    }
}
BENCHMARK(BM_CellPlacement)->Unit(benchmark::kMillisecond);

// A one-cell stroke: the press paints, the release compares the whole
// project with its saved digest.
void BM_PaintStroke(benchmark::State& state)
{
    auto window = startedEditor();
    if (!window) {
        state.SkipWithError("initialisation failed");
        return;
    }
    auto* button = window->findChild<CMapButton*>();
    bool mirrored = false;
    // Press and release are both timed here, so the difference from BM_CellPlacement is roughly
    // the cost of the release.
    for (auto _ : state) {
        const Qt::MouseButton pressed = mirrored ? Qt::RightButton : Qt::LeftButton;
        sendMouse(button, QEvent::MouseButtonPress, secondCell, pressed, pressed);
        sendMouse(button, QEvent::MouseButtonRelease, secondCell, pressed, Qt::NoButton);
        mirrored = !mirrored;
    }
}
BENCHMARK(BM_PaintStroke)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform when the application object is built, so the variable must be set
    // before that. A value given by the caller is kept, which allows a run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets need a QApplication, hence a main of its own. It must outlive the benchmarks, each
    // of which creates and destroys its editor windows.
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
