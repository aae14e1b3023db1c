// Generating the TVC binaries, ZX7 copies included, from the default project:
// the whole set, and each writer alone to show where the time goes.
#include "modfile.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>

namespace {

using Writer = std::function<bool(CHAModFile&, const QString&)>;

const Writer writeMainScreen = [](CHAModFile& model, const QString& folder) {
    return model.mainScreenToMSBin(folder + "/MAIN_SCREEN.msbin");
};
const Writer writeMapObjects = [](CHAModFile& model, const QString& folder) {
    return model.mapObjectsToMOBin(folder + "/OBJECTS.mobin");
};
const Writer writeModData = [](CHAModFile& model, const QString& folder) {
    return model.modDataToMDBin(folder + "/MODS.mdbin");
};
const Writer writeSounds = [](CHAModFile& model, const QString& folder) {
    return model.soundsDataToSOBin(folder + "/SOUNDS.sobin");
};
// This one gets the folder itself instead of a file path, so the file names are chosen by the
// model.
const Writer writeSprites = [](CHAModFile& model, const QString& folder) {
    return model.spritesToSPBins(folder);
};
// Runs the five writers in turn and stops at the first that fails. The list holds pointers because
// an initializer list of writers would copy each std::function.
const Writer writeAll = [](CHAModFile& model, const QString& folder) {
    for (const Writer* writer :
         {&writeMainScreen, &writeMapObjects, &writeModData, &writeSounds, &writeSprites}) {
        if (!(*writer)(model, folder))
            return false;
    }
    return true;
};

void BM_Generate(benchmark::State& state, const Writer& writer)
{
    // Each benchmark loads a model of its own before the loop, so parsing the XML is not timed.
    // The path starting with a colon refers to a Qt resource built into the program.
    CHAModFile model;
    if (!model.importFromXml(":/zrHAEditor/res/hoard_atoll.xml")) {
        state.SkipWithError("the default project did not load");
        return;
    }
    const QTemporaryDir dir;
    for (auto _ : state) {
        // Each iteration writes to the same folder, so from the second one on the files already
        // exist.
        if (!writer(model, dir.path())) {
            state.SkipWithError("a writer failed");
            return;
        }
    }
}

// The captured name becomes part of the benchmark's name, as in BM_Generate/wholeSet, and can be
// used to filter. Wall-clock time is used so that waiting for the disk counts.
BENCHMARK_CAPTURE(BM_Generate, wholeSet, writeAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Generate, mainScreen, writeMainScreen)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Generate, mapObjects, writeMapObjects)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Generate, modData, writeModData)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Generate, sounds, writeSounds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Generate, sprites, writeSprites)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Marker pictures are drawn with a font, which needs a GUI application.
int main(int argc, char** argv)
{
    // Has to be set before the application object is constructed, since that is when Qt picks its
    // platform plugin. With offscreen no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
