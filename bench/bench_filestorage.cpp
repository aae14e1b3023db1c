#include "zrfilestorages.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <atomic>

namespace {

const QString pakPath = QStringLiteral("/usr/share/games/openarena/baseoa/pak1-maps.pk3");
constexpr int poolThreads = 8;

QStringList pakEntries()
{
    QuaZip archive(pakPath);
    if (!archive.open(QuaZip::mdUnzip))
        return {};
    return archive.getFileNameList();
}

// The archive store every content benchmark reads, added once on the main
// thread (its creator thread).
Zr::ZrFileStorages& pakStorages()
{
    static Zr::ZrFileStorages storages;
    static const bool added = storages.addArchive(QStringLiteral("baseoa"), pakPath,
                                                  QDir::tempPath() + QStringLiteral("/zrbench"),
                                                  false, false);
    Q_UNUSED(added)
    return storages;
}

qint64 readThroughStores(Zr::ZrFileStorages& storages, const QStringList& names, int first,
                         int step)
{
    qint64 bytes = 0;
    for (int i = first; i < names.size(); i += step) {
        QString path = QStringLiteral("baseoa/") + names.at(i);
        bytes += storages.content(path).size();
        storages.freeContent(path);
    }
    return bytes;
}

qint64 readPlainly(int first, int step)
{
    QuaZip archive(pakPath);
    if (!archive.open(QuaZip::mdUnzip))
        return 0;
    qint64 bytes = 0;
    int index = 0;
    for (bool more = archive.goToFirstFile(); more; more = archive.goToNextFile(), ++index) {
        if (index < first || (index - first) % step != 0)
            continue;
        QuaZipFile file(&archive);
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll().size();
    }
    return bytes;
}

template<typename Read>
qint64 onPool(Read read)
{
    QThreadPool pool;
    pool.setMaxThreadCount(poolThreads);
    std::atomic<qint64> bytes{0};
    for (int task = 0; task < poolThreads; ++task)
        pool.start([&, task] { bytes += read(task, poolThreads); });
    pool.waitForDone();
    return bytes;
}

void BM_PakContentCreatorThread(benchmark::State& state)
{
    Zr::ZrFileStorages& storages = pakStorages();
    const QStringList names = pakEntries();
    qint64 bytes = 0;
    for (auto _ : state)
        bytes += readThroughStores(storages, names, 0, 1);
    state.SetBytesProcessed(bytes);
}

void BM_PakPlainQuaZipLoop(benchmark::State& state)
{
    qint64 bytes = 0;
    for (auto _ : state)
        bytes += readPlainly(0, 1);
    state.SetBytesProcessed(bytes);
}

void BM_PakContentPoolThreads(benchmark::State& state)
{
    Zr::ZrFileStorages& storages = pakStorages();
    const QStringList names = pakEntries();
    qint64 bytes = 0;
    for (auto _ : state)
        bytes += onPool([&](int first, int step) {
            return readThroughStores(storages, names, first, step);
        });
    state.SetBytesProcessed(bytes);
}

void BM_PakPlainQuaZipPoolThreads(benchmark::State& state)
{
    qint64 bytes = 0;
    for (auto _ : state)
        bytes += onPool([](int first, int step) { return readPlainly(first, step); });
    state.SetBytesProcessed(bytes);
}

void BM_AddFolderOf10000Files(benchmark::State& state)
{
    QTemporaryDir dir;
    for (int i = 0; i < 10000; ++i) {
        QFile file(dir.filePath(QStringLiteral("f%1.txt").arg(i)));
        if (!file.open(QIODevice::WriteOnly) || file.write("small file\n") != 11)
            state.SkipWithError("cannot write the folder");
    }
    for (auto _ : state) {
        Zr::ZrFileStorages storages;
        if (!storages.addFolder(QStringLiteral("v"), dir.path()))
            state.SkipWithError("addFolder failed");
    }
}

// A level's texture lookups: every name of the archive asked in upper case,
// twice, as the BSP reader asks for its two extensions.
void BM_PakFindIgnoringCase(benchmark::State& state)
{
    Zr::ZrFileStorages& storages = pakStorages();
    QStringList upperNames;
    for (const QString& name : pakEntries())
        upperNames.append(QDir(QStringLiteral("baseoa")).absoluteFilePath(name).toUpper());
    qint64 found = 0;
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            for (const QString& name : std::as_const(upperNames)) {
                QString path = name;
                found += storages.find(path, Qt::CaseInsensitive) ? 1 : 0;
            }
        }
    }
    state.SetItemsProcessed(found);
}

} // namespace

BENCHMARK(BM_PakFindIgnoringCase)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PakContentCreatorThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PakPlainQuaZipLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PakContentPoolThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PakPlainQuaZipPoolThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddFolderOf10000Files)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
