// Import and export of the editor's default project, the import of a
// project of many sprite characters, and the refusal of a deeply nested one.

#include "modfile.h"
#include "zrloggeriface.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <QXmlStreamWriter>

namespace {

// Drops each message and reports it as written, which keeps log output out of the timings. The
// models hold its address, so each benchmark declares the logger before the model and it is
// destroyed later.
class SilentLogger : public ZrLoggerIface
{
public:
    bool writeLog(const QString&, QtMsgType, const QString&, int, const QString&) override
    {
        return true;
    }
    bool writeLog(QtMsgType, const QMessageLogContext&, const QString&) override { return true; }
};

// The ":/" prefix names a Qt resource, so the project must be built into the executable for the
// import to succeed.
const QString kDefaultProject = QStringLiteral(":/zrHAEditor/res/hoard_atoll.xml");

void importDefaultProject(benchmark::State& state)
{
    SilentLogger logger;
    CHAModFile model;
    model.setLogger(&logger);
    // One model takes all the imports, so from the second pass on it already holds the content of
    // the pass before. importManyCharacters() starts each pass with a new model instead.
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
    // Fills the model once, untimed, so that the loop measures the export alone.
    model.importFromXml(kDefaultProject);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("project.xml"));
    // The path stays the same, so from the second pass on the export meets an existing file.
    for (auto _ : state) {
        if (!model.exportToXml(file))
            state.SkipWithError("export failed");
    }
}

// A project of many sprite characters, each with one movement of one frame.
bool writeManyCharacters(const QString& file, int count)
{
    QImage frame(2, 2, QImage::Format_RGB32);
    frame.fill(Qt::blue);
    QByteArray bmp;
    // The buffer writes straight into bmp, which holds the whole image once save() returns. Every
    // character then shares this one encoded frame.
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    frame.save(&buffer, "BMP");
    const QString frameText = QString::fromLatin1(bmp.toBase64());

    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(QStringLiteral("C%1").arg(i));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("Hoard_Atoll_MOD"));
    xml.writeTextElement(QStringLiteral("Sprite_Characters"), names.join(QLatin1Char(';')));
    // For a count of 2 the list reads C0;C1, followed by C0_Movements, C0_Walk_01, C1_Movements
    // and C1_Walk_01. The element names are built from the listed names, so the two must agree.
    for (const QString& name : std::as_const(names)) {
        xml.writeTextElement(name + QStringLiteral("_Movements"), QStringLiteral("Walk:1"));
        xml.writeTextElement(name + QStringLiteral("_Walk_01"), frameText);
    }
    xml.writeTextElement(QStringLiteral("Screen_Count"), QStringLiteral("64"));
    // Also closes the root element, which is still open at this point.
    xml.writeEndDocument();
    // Leaving the function destroys the file object, which flushes and closes it before the caller
    // imports the file.
    return true;
}

void importManyCharacters(benchmark::State& state)
{
    SilentLogger logger;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("characters.xml"));
    if (!writeManyCharacters(file, int(state.range(0)))) {
        state.SkipWithError("fixture not written");
        return;
    }
    for (auto _ : state) {
        // A new model for each pass keeps earlier characters out of the import; its construction
        // and destruction are part of the time.
        CHAModFile model;
        model.setLogger(&logger);
        if (!model.importFromXml(file))
            state.SkipWithError("import failed");
    }
}

// Elements nested the given levels deep after an element of an undeclared
// prefix: a hostile file, refused at the nesting bound.
void refuseDeeplyNested(benchmark::State& state)
{
    SilentLogger logger;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("nested.xml"));
    const auto levels = qsizetype(state.range(0));
    // The file object stays open until its size is read at the end, so the explicit flush is what
    // lets the import see the complete text. The conditions run in order and stop at the first
    // failed write.
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly)
        || out.write("<Hoard_Atoll_MOD><Header><Info></Info><q:x/>") < 0
        || out.write(QByteArray("<a>").repeated(levels)) < 0
        || out.write(QByteArray("</a>").repeated(levels)) < 0
        || out.write("</Header></Hoard_Atoll_MOD>") < 0 || !out.flush()) {
        state.SkipWithError("fixture not written");
        return;
    }
    for (auto _ : state) {
        CHAModFile model;
        model.setLogger(&logger);
        // Here success is the error: the benchmark is valid only while the import returns false.
        if (model.importFromXml(file))
            state.SkipWithError("a hostile file was opened");
    }
    // Each level adds 7 bytes, 3 to open and 4 to close, so 200000 levels make about 1.4 MB. The
    // rate counts the full file, however early the import gives up.
    state.SetBytesProcessed(state.iterations() * out.size());
}

} // namespace

BENCHMARK(refuseDeeplyNested)->Arg(5000)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(importManyCharacters)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(importDefaultProject)->Unit(benchmark::kMillisecond);
BENCHMARK(exportDefaultProject)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Must come before the application object, which picks its platform plugin when constructed.
    // The offscreen one needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
