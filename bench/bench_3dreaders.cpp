/*
 * Times three file readers and the terrain tile generator, with tinyobjloader as the yardstick for
 * the OBJ reader. Inputs are prepared before the timed loops: the levels come out of a game
 * archive and are cached, the OBJ grid is built once and shared by both OBJ benchmarks, and the
 * motion text and height map are made in memory. The readers hand back heap objects which the
 * benchmarks delete inside the loop, so their times cover parsing and release. The terrain
 * benchmark spreads its tiles over the global thread pool and waits for them in each iteration.
 */
#include "zr3dbsp.h"
#include "zr3dmotionstorage.h"
#include "zr3dwavefrontobj.h"
#include "zrfilestorageitem.h"
#include "zrfilestorages.h"
#include "zrrunnableforterraingen.h"
#include "zrtimeline.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>

#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>

using namespace Zr;

namespace {

// Reach the protected readers; never instantiated.
class BspReader : public Zr3DBsp
{
public:
    using Zr3DBsp::buildBSPWireframe;
};

class ObjReader : public Zr3DWavefrontObj
{
public:
    using Zr3DWavefrontObj::loaderForZr3DWavefrontObj;
};

class MotionReader : public Zr3DMovement
{
public:
    using Zr3DMovement::loaderForZrMovementTXT;
};

const QString kPak = QStringLiteral("/usr/share/games/openarena/baseoa/pak1-maps.pk3");

// The 50 levels of Debian's openarena-081-maps, read once through an archive store.
const QList<QByteArray>& levels()
{
    // Static like the contents below, so the folder handed to the global store is not removed when
    // this function returns.
    static QTemporaryDir extract;
    // The lambda runs on the first call only. A failure is cached as well: the list stays empty,
    // and the caller's check of the size turns that into a skipped benchmark.
    static const QList<QByteArray> contents = [] {
        QList<QByteArray> result;
        ZrFileStorages* storages = ZrFileStorages::globalInstace();
        if (!storages->addArchive(QStringLiteral("/virtual/bench"), kPak, extract.path(), false,
                                  false))
            return result;
        // The -Z1 option prints bare entry names, one a line. If unzip cannot be started the
        // output is empty and no level is found.
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), kPak});
        unzip.waitForFinished();
        // The text after the last newline is an empty string, which the suffix test drops along
        // with the entries that are not levels.
        for (const QString& name : QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n')) {
            if (!name.endsWith(QLatin1String(".bsp")))
                continue;
            QString path = QStringLiteral("/virtual/bench/") + name;
            if (ZrFileStorageItem* item = storages->find(path, Qt::CaseSensitive))
                result.append(item->content());
        }
        return result;
    }();
    return contents;
}

void BM_BspWireframeAllLevels(benchmark::State& state)
{
    const QList<QByteArray>& contents = levels();
    // A different number of levels would give times that cannot be compared between machines, so
    // the run is refused instead.
    if (contents.size() != 50) {
        state.SkipWithError("the 50 OpenArena levels are not there");
        return;
    }
    qint64 bytes = 0;
    for (const QByteArray& content : contents)
        bytes += content.size();
    for (auto _ : state) {
        for (const QByteArray& content : contents) {
            // The containers are new for each level because the reader fills them with heap
            // objects that are deleted below; reusing them would leave dangling pointers in the
            // lists.
            ZrBSP_HEADER header;
            QList<ZrBSP_TEXTURE*> textures;
            QList<ZrBSP_VERTEX*> vertices;
            QList<ZrBSP_POLYGON_FACE*> polygons;
            QList<ZrBSP_PATCH_FACE*> patches;
            QList<ZrBSP_MESH_FACE*> meshes;
            QList<ZrBSP_LIGHTMAP*> lightmaps;
            QList<QString> files;
            QList<QString> missing;
            QString error;
            if (!BspReader::buildBSPWireframe(content, header, textures, vertices, polygons,
                                            patches, meshes, lightmaps,
                                            QStringLiteral("/nowhere"), files, missing, error))
                state.SkipWithError(qPrintable(error));
            qDeleteAll(textures);
            qDeleteAll(vertices);
            qDeleteAll(polygons);
            qDeleteAll(patches);
            qDeleteAll(meshes);
            qDeleteAll(lightmaps);
        }
    }
    state.counters["MB"] = double(bytes) / 1e6;
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_BspWireframeAllLevels)->Unit(benchmark::kMillisecond);

// A 256 by 256 grid of positions, each with its texture coordinate and normal.
const QByteArray& objModel()
{
    static const QByteArray text = [] {
        QByteArray result;
        const int side = 256;
        for (int z = 0; z < side; ++z) {
            for (int x = 0; x < side; ++x) {
                result += "v " + QByteArray::number(x * 0.25, 'f', 6) + ' '
                          + QByteArray::number((x * z) % 97 * 0.125, 'f', 6) + ' '
                          + QByteArray::number(z * 0.25, 'f', 6) + '\n';
            }
        }
        // Dividing by 255, the last index of a side, makes the coordinates run from 0 to exactly
        // 1.
        for (int i = 0; i < side * side; ++i) {
            result += "vt " + QByteArray::number((i % side) / 255.0, 'f', 6) + ' '
                      + QByteArray::number((i / side) / 255.0, 'f', 6) + '\n';
        }
        for (int i = 0; i < side * side; ++i)
            result += "vn 0.000000 1.000000 0.000000\n";
        // Positions are written row by row and OBJ indices start at 1, so starting x and z at 1
        // yields valid indices directly. The first cell has a = 1, b = 257, c = 2 and d = 258; the
        // last has d = 255 * 256 + 256 = 65536, the final position. One number serves for
        // position, texture coordinate and normal because there are equally many of each.
        for (int z = 1; z < side; ++z) {
            for (int x = 1; x < side; ++x) {
                const QByteArray a = QByteArray::number((z - 1) * side + x);
                const QByteArray b = QByteArray::number(z * side + x);
                const QByteArray c = QByteArray::number((z - 1) * side + x + 1);
                const QByteArray d = QByteArray::number(z * side + x + 1);
                result += "f " + a + '/' + a + '/' + a + ' ' + b + '/' + b + '/' + b + ' ' + c
                          + '/' + c + '/' + c + '\n';
                // The second triangle shares the edge from b to c with the first and keeps the
                // same winding.
                result += "f " + c + '/' + c + '/' + c + ' ' + b + '/' + b + '/' + b + ' ' + d
                          + '/' + d + '/' + d + '\n';
            }
        }
        return result;
    }();
    return text;
}

void BM_ObjOurReader(benchmark::State& state)
{
    const QByteArray& text = objModel();
    for (auto _ : state) {
        void* data = nullptr;
        QString error;
        ObjReader::loaderForZr3DWavefrontObj(QStringLiteral("grid.obj"), text, {}, data, error);
        if (!data)
            state.SkipWithError("the model did not load");
        // The cast restores the real type: deleting through a void pointer would not run the
        // list's destructor.
        delete static_cast<QList<Zr3DWavefrontObjData>*>(data);
    }
    state.counters["MB"] = double(text.size()) / 1e6;
}
BENCHMARK(BM_ObjOurReader)->Unit(benchmark::kMillisecond);

void BM_ObjTinyObjLoader(benchmark::State& state)
{
    const std::string text = objModel().toStdString();
    for (auto _ : state) {
        // Copying the text into a stream is not parsing, so it is kept off the clock. The results
        // are destroyed after timing resumes, which matches the timed delete in the benchmark of
        // our reader.
        state.PauseTiming();
        std::istringstream stream(text);
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warn;
        std::string err;
        state.ResumeTiming();
        // No material reader is passed, and triangulation is off since the faces are triangles
        // already.
        if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &stream, nullptr, false))
            state.SkipWithError("tinyobjloader failed");
        benchmark::DoNotOptimize(attrib.vertices.data());
    }
}
BENCHMARK(BM_ObjTinyObjLoader)->Unit(benchmark::kMillisecond);

void BM_MotionMillionLines(benchmark::State& state)
{
    // Called for its effect alone, ahead of the loop, so that the first iteration does not pay for
    // it.
    ZrTimeline::globalInstance();
    QByteArray text;
    for (int i = 0; i < 1000000; ++i) {
        text += "TIME:" + QByteArray::number(i) + ";X:0.01;Y:-0.02;Z:9.81;ROLL:-1.5;PITCH:2;"
                "HEADING:" + QByteArray::number(i % 360) + '\n';
    }
    for (auto _ : state) {
        void* data = nullptr;
        QString error;
        MotionReader::loaderForZrMovementTXT(QStringLiteral("long.txt"), text, {}, data, error);
        if (!data)
            state.SkipWithError(qPrintable(error));
        delete static_cast<ZrMovementFrames*>(data);
    }
}
BENCHMARK(BM_MotionMillionLines)->Unit(benchmark::kMillisecond);

void BM_TerrainTiles2048(benchmark::State& state)
{
    QImage map(2048, 2048, QImage::Format_RGB32);
    for (int y = 0; y < map.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(map.scanLine(y));
        for (int x = 0; x < map.width(); ++x)
            line[x] = qRgb(x % 256, y % 256, (x + y) % 256);
    }
    const int cols = 8;
    const int rows = 8;
    QThreadPool* pool = QThreadPool::globalInstance();
    for (auto _ : state) {
        std::vector<std::unique_ptr<ZrRunnableForTerrainGen>> pieces;
        for (int row = 0; row < rows; ++row) {
            for (int col = 0; col < cols; ++col) {
                // Every tile but the last of its row or column overlaps the next by a pixel.
                const int width = qMin(257, map.width() - col * 256);
                // In the last row 2048 - 7 * 256 = 256 pixels remain, so the minimum is 256 there
                // and 257 elsewhere.
                const int height = qMin(257, map.height() - row * 256);
                // The tile is a view into the map without a copy: the offset is 4 bytes a pixel,
                // and the stride is that of the whole map. The map must therefore outlive the
                // tiles.
                auto* tile = new QImage(map.constScanLine(row * 256) + col * 256 * 4, width,
                                        height, map.bytesPerLine(), QImage::Format_RGB32);
                pieces.push_back(std::make_unique<ZrRunnableForTerrainGen>(
                    col, row, cols, rows, tile, 256.0f, 256.0f, 100.0f));
                // The unique_ptr owns the runnable. With auto-deletion left on, the pool would
                // delete it a second time, so this has to precede start().
                pieces.back()->setAutoDelete(false);
                pool->start(pieces.back().get());
            }
        }
        // The pool holds raw pointers into pieces, which is destroyed at the end of the iteration,
        // so the wait must come first.
        pool->waitForDone();
    }
    state.counters["threads"] = pool->maxThreadCount();
}
// The work is done on pool threads, so wall-clock time is measured rather than the main thread's
// CPU time.
BENCHMARK(BM_TerrainTiles2048)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
