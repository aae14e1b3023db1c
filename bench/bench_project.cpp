// Import and export of the editor's default project.

#include "modfile.h"
#include "zrloggeriface.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTemporaryDir>

namespace {

class SilentLogger : public ZrLoggerIface
{
public:
    bool writeLog(const QString&, QtMsgType, const QString&, int, const QString&) override
    {
        return true;
    }
    bool writeLog(QtMsgType, const QMessageLogContext&, const QString&) override { return true; }
};

const QString kDefaultProject = QStringLiteral(":/zrHAEditor/res/hoard_atoll.xml");

void importDefaultProject(benchmark::State& state)
{
    SilentLogger logger;
    CHAModFile model;
    model.setLogger(&logger);
    for (auto _ : state) {
        if (!model.importFromXml(kDefaultProject))
            state.SkipWithError("import failed");
    }
}

void exportDefaultProject(benchmark::State& state)
{
    SilentLogger logger;
    CHAModFile model;
    model.setLogger(&logger);
    model.importFromXml(kDefaultProject);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("project.xml"));
    for (auto _ : state) {
        if (!model.exportToXml(file))
            state.SkipWithError("export failed");
    }
}

} // namespace

BENCHMARK(importDefaultProject)->Unit(benchmark::kMillisecond);
BENCHMARK(exportDefaultProject)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
