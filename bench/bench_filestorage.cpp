/*
 * Measures the file stores against plain loops doing the same job with QuaZip and the file system.
 * One group reads a real game archive, on one thread and on eight, and looks up its names ignoring
 * case. Another writes archives of one-byte entries and times extracting them, reading them on
 * demand from a second thread, and the memory a store needs for them. The comparisons on those
 * archives return their own seconds to againstPeer and are registered with manual time, so setup
 * and clean-up stay out of the figures.
 */
#include "benchpeer.h"
#include "zrfilestorages.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <unistd.h>

namespace {
const QString pakPath = QStringLiteral("/usr/share/games/openarena/baseoa/pak1-maps.pk3");
constexpr int poolThreads = 8;

// Returns the names in the archive's order, or an empty list if it cannot be opened.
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
    // Both statics are initialised on the first call, and the thread making that call becomes the
    // creator. The pool benchmark therefore calls this before it starts any task.
    static Zr::ZrFileStorages storages;
    static const bool added = storages.addArchive(QStringLiteral("baseoa"), pakPath,
                                                  QDir::tempPath() + QStringLiteral("/zrbench"),
                                                  false, false);
    Q_UNUSED(added)
    return storages;
}

// Reads each step-th entry beginning at first, which splits the list among tasks without overlap:
// with a step of 8, task 3 takes entries 3, 11, 19 and so on. A first of 0 with a step of 1 reads
// them all.
qint64 readThroughStores(Zr::ZrFileStorages& storages, const QStringList& names, int first,
                         int step)
{
    qint64 bytes = 0;
    for (int i = first; i < names.size(); i += step) {
        QString path = QStringLiteral("baseoa/") + names.at(i);
        bytes += storages.content(path).size();
        // Freed right after its size was taken, so that a pass does not leave its contents behind
        // for the next one.
        storages.freeContent(path);
    }
    return bytes;
}

qint64 readPlainly(int first, int step)
{
    // Each call opens an archive handle of its own, since a handle has one current entry and
    // cannot be shared between threads.
    QuaZip archive(pakPath);
    if (!archive.open(QuaZip::mdUnzip))
        return 0;
    qint64 bytes = 0;
    int index = 0;
    // The index moves on in the loop header, so skipped entries count too. Each task walks the
    // whole directory but unpacks only its share, the same one that readThroughStores would take.
    for (bool more = archive.goToFirstFile(); more; more = archive.goToNextFile(), ++index) {
        if (index < first || (index - first) % step != 0)
            continue;
        // Opens whichever entry the archive currently points at. It is destroyed, and thereby
        // closed, before the archive moves on.
        QuaZipFile file(&archive);
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll().size();
    }
    return bytes;
}

// Runs read(task, 8) for tasks 0 to 7 on a pool of its own and returns the sum of the results.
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
    // The bytes were summed over the iterations already, so they are not multiplied by the
    // iteration count.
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
        // The text is 11 bytes long; a shorter write counts as a failure.
        if (!file.open(QIODevice::WriteOnly) || file.write("small file\n") != 11)
            state.SkipWithError("cannot write the folder");
    }
    for (auto _ : state) {
        // The store is created and destroyed in each iteration, so both are part of the time.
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
    // The whole virtual path is put in upper case, folders included, so a name containing
    // lower-case letters can only be found by ignoring case.
    for (const QString& name : pakEntries())
        upperNames.append(QDir(QStringLiteral("baseoa")).absoluteFilePath(name).toUpper());
    qint64 found = 0;
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            for (const QString& name : std::as_const(upperNames)) {
                // The lookup gets a copy, so the prepared list stays the same for the next pass.
                QString path = name;
                found += storages.find(path, Qt::CaseInsensitive) ? 1 : 0;
            }
        }
    }
    // Only lookups that found something count as items, so misses would show as a lower rate.
    state.SetItemsProcessed(found);
}

// Pads to at least five digits: 7 gives f00007 and 123456 gives f123456. Longer numbers are not
// cut, so the names stay distinct for the largest count used here.
QString oneByteEntryName(int index)
{
    return QStringLiteral("f%1").arg(index, 5, 10, QLatin1Char('0'));
}

// Written with the zip library itself, stored, one byte an entry.
bool writeOneByteEntries(const QString& archivePath, int count)
{
    QuaZip archive(archivePath);
    if (!archive.open(QuaZip::mdCreate))
        return false;
    for (int i = 0; i < count; ++i) {
        QuaZipFile entry(&archive);
        // The last argument is the compression method, where 0 means stored.
        if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(oneByteEntryName(i)), nullptr, 0, 0)
            || entry.write("x", 1) != 1)
            return false;
        // An archive can have only one entry open for writing, so this one is closed before the
        // next is opened.
        entry.close();
    }
    // Closing writes the archive's directory, so the error is only conclusive afterwards.
    archive.close();
    return archive.getZipError() == UNZ_OK;
}

// The steady clock cannot jump when the system time is adjusted.
double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The peer: the same files, each through a new file beside it and a rename.
double writeOneByteFilesPlainly(benchmark::State& state, int count)
{
    const QTemporaryDir folder;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        const QString path = folder.filePath(oneByteEntryName(i));
        const QString temporary = folder.filePath(QStringLiteral(".%1.part").arg(i));
        QFile file(temporary);
        // NewOnly fails if the file exists, and Unbuffered hands the byte to the system at once,
        // so a failed write shows here and not at close.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)
            || file.write("x", 1) != 1) {
            state.SkipWithError("cannot write a file");
            break;
        }
        file.close();
        std::error_code error;
        // The overload taking an error code reports a failure without throwing.
        std::filesystem::rename(QFile::encodeName(temporary).toStdString(),
                                QFile::encodeName(path).toStdString(), error);
        if (error) {
            state.SkipWithError("cannot rename a file");
            break;
        }
    }
    // The elapsed time is computed before the folder's destructor runs, so deleting the files is
    // not included.
    return secondsSince(start);
}

// Adding the store deletes nothing; destroying it deletes the copies, untimed.
double extractToFiles(benchmark::State& state, const QString& archivePath)
{
    // Declared before the store so that it is destroyed after it: the store can still delete its
    // copies while the folder exists.
    const QTemporaryDir folder;
    auto storages = std::make_unique<Zr::ZrFileStorages>();
    const auto start = std::chrono::steady_clock::now();
    // The last argument asks for extraction to files; the on-demand benchmarks pass false there.
    if (!storages->addArchive(QStringLiteral("v"), archivePath, folder.path(), false, true))
        state.SkipWithError("addArchive failed");
    return secondsSince(start);
}

// One-byte entries extracted to files, next to a plain loop writing the same
// files; "ratio" is the store's time over the loop's.
void BM_ExtractOneByteEntriesToFiles(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QTemporaryDir folder;
    const QString archivePath = folder.filePath(QStringLiteral("entries.zip"));
    if (!writeOneByteEntries(archivePath, count)) {
        state.SkipWithError("cannot write the archive");
        return;
    }
    // Each callable returns the seconds it measured itself. Both work on the same count of
    // entries, so the two times can be set against each other.
    againstPeer(
            state, [&] { return extractToFiles(state, archivePath); },
            [&] { return writeOneByteFilesPlainly(state, count); }, "plain_ms", 1000);
    state.SetItemsProcessed(state.iterations() * count);
}

// The peer of reads on demand: every entry read in the archive's order
// through one handle.
double readEveryEntryPlainly(benchmark::State& state, const QString& archivePath)
{
    // The clock starts before the archive is opened, so reading its directory counts towards the
    // plain loop.
    const auto start = std::chrono::steady_clock::now();
    QuaZip archive(archivePath);
    if (!archive.open(QuaZip::mdUnzip))
        state.SkipWithError("cannot open the archive");
    qint64 bytes = 0;
    for (bool more = archive.goToFirstFile(); more; more = archive.goToNextFile()) {
        QuaZipFile file(&archive);
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll().size();
    }
    // The sum has no other use; this keeps the compiler from treating the reads as unneeded.
    benchmark::DoNotOptimize(bytes);
    return secondsSince(start);
}

// The peer of copies on demand: every entry read in order and written
// through a new file beside it and a rename.
double copyEveryEntryPlainly(benchmark::State& state, const QString& archivePath)
{
    const QTemporaryDir folder;
    const auto start = std::chrono::steady_clock::now();
    QuaZip archive(archivePath);
    if (!archive.open(QuaZip::mdUnzip))
        state.SkipWithError("cannot open the archive");
    // Used only for the temporary names; the final name comes from the archive.
    int index = 0;
    for (bool more = archive.goToFirstFile(); more; more = archive.goToNextFile(), ++index) {
        QuaZipFile entry(&archive);
        if (!entry.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot read an entry");
            break;
        }
        const QByteArray bytes = entry.readAll();
        const QString temporary = folder.filePath(QStringLiteral(".%1.part").arg(index));
        QFile file(temporary);
        // An empty entry passes as well, since 0 bytes written equals its size of 0.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)
            || file.write(bytes) != bytes.size()) {
            state.SkipWithError("cannot write a file");
            break;
        }
        file.close();
        std::error_code error;
        // Entry names must not contain a folder, because no subfolders are created here. The names
        // from oneByteEntryName() meet this.
        std::filesystem::rename(QFile::encodeName(temporary).toStdString(),
                                QFile::encodeName(folder.filePath(archive.getCurrentFileName()))
                                    .toStdString(),
                                error);
        if (error) {
            state.SkipWithError("cannot rename a file");
            break;
        }
    }
    return secondsSince(start);
}

// Every entry of a store added without extraction on this thread, read on
// another one as the file loader's workers read, through content() or
// file(); the store is added and destroyed untimed.
double readEveryEntryOnAnotherThread(benchmark::State& state, const QString& archivePath,
                                     int count, bool toFile)
{
    const QTemporaryDir folder;
    Zr::ZrFileStorages storages;
    if (!storages.addArchive(QStringLiteral("v"), archivePath, folder.path(), false, false))
        state.SkipWithError("addArchive failed");
    // Entries are asked for by absolute virtual path, so the store's name is resolved against the
    // current folder as it would be for a real one.
    const QString virtualFolder = QDir(QStringLiteral("v")).absolutePath() + QLatin1Char('/');
    // Set inside the thread, so starting and joining it are not timed. Reading them afterwards is
    // free of races because join() comes first.
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point end;
    std::thread reader([&] {
        start = std::chrono::steady_clock::now();
        qint64 read = 0;
        for (int i = 0; i < count; ++i) {
            QString path = virtualFolder + oneByteEntryName(i);
            // Both branches add 1 for an entry that was read, since each holds one byte: file()
            // counts a path that is not empty, content() its size. The total must therefore equal
            // the count.
            if (toFile) {
                read += storages.file(path).isEmpty() ? 0 : 1;
            } else {
                read += storages.content(path).size();
            }
        }
        end = std::chrono::steady_clock::now();
        if (read != count)
            state.SkipWithError("an entry was not read");
    });
    reader.join();
    return std::chrono::duration<double>(end - start).count();
}

// Reads on demand from a thread other than the store's creator, next to a
// plain in-order loop over the archive (and, for copies, writing them);
// "ratio" is the store's time over the loop's.
void BM_EveryEntryOnDemandFromAnotherThread(benchmark::State& state)
{
    const int count = int(state.range(0));
    // The second argument of the registration selects the call: 0 for content(), 1 for file().
    const bool toFile = state.range(1) != 0;
    const QTemporaryDir folder;
    const QString archivePath = folder.filePath(QStringLiteral("entries.zip"));
    if (!writeOneByteEntries(archivePath, count)) {
        state.SkipWithError("cannot write the archive");
        return;
    }
    state.SetLabel(toFile ? "file()" : "content()");
    againstPeer(
            state, [&] { return readEveryEntryOnAnotherThread(state, archivePath, count, toFile); },
            [&] {
                // The counterpart has to do equal work, so it writes files only when the store
                // does.
                return toFile ? copyEveryEntryPlainly(state, archivePath)
                              : readEveryEntryPlainly(state, archivePath);
            },
            "plain_ms", 1000);
    state.SetItemsProcessed(state.iterations() * count);
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The second field of statm is the resident size in pages, hence the multiplication by the
    // page size. A missing field converts to 0.
    return statm.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

// Adding without extraction reads the archive's directory only; the
// counters give what the store keeps of an entry next to what the archive
// holds of it.
void BM_AddOneByteEntriesOnDemand(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QTemporaryDir folder;
    const QString archivePath = folder.filePath(QStringLiteral("entries.zip"));
    if (!writeOneByteEntries(archivePath, count)) {
        state.SkipWithError("cannot write the archive");
        return;
    }
    double kept = 0;
    for (auto _ : state) {
        Zr::ZrFileStorages storages;
        // Taken after the store object exists, so that the difference shows only what adding the
        // archive costs.
        const qint64 before = residentBytes();
        if (!storages.addArchive(QStringLiteral("v"), archivePath, folder.path(), false, false))
            state.SkipWithError("addArchive failed");
        // Read while the store is still alive; at the end of the iteration its memory would be
        // released.
        kept += double(residentBytes() - before);
    }
    // The sum is divided by the iterations first and then by the entries, giving bytes per entry.
    state.counters["resident_per_entry"] = kept / double(state.iterations()) / count;
    state.counters["archive_per_entry"] = double(QFileInfo(archivePath).size()) / count;
}

} // namespace

// Once: a second store would reuse what the first one freed.
BENCHMARK(BM_AddOneByteEntriesOnDemand)->Arg(200000)->Iterations(1)->Unit(benchmark::kMillisecond);
// Iterations are fixed at 4, because a run with 200,000 files is too costly to repeat until the
// library finds its timing stable. Manual time makes it use the seconds reported by the callables.
BENCHMARK(BM_ExtractOneByteEntriesToFiles)
        ->Arg(20000)
        ->Arg(60000)
        ->Arg(200000)
        ->Iterations(4)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
// The same 60,000 entries are read twice, first through content() and then through file().
BENCHMARK(BM_EveryEntryOnDemandFromAnotherThread)
        ->Args({60000, 0})
        ->Args({60000, 1})
        ->Iterations(4)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
BENCHMARK(BM_PakFindIgnoringCase)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PakContentCreatorThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PakPlainQuaZipLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall-clock time is essential for the pool variants, whose main thread mostly waits; the others
// use it so that the figures compare.
BENCHMARK(BM_PakContentPoolThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PakPlainQuaZipPoolThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddFolderOf10000Files)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
