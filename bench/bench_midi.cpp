/*
 * Times loading, saving and converting MIDI files, with the midicsv program as a yardstick for
 * loading. The inputs are generated byte by byte into the temporary folder before the timed loops
 * start. One is a large regular file shared by the load, save and midicsv benchmarks; others
 * strain a single aspect each, such as notes that stay open, a great many tracks, or a tempo
 * change before each note. The benchmarks pass these files by path to ZrMIDIFile or
 * ZrMIDIConverter.
 */
#include "zrmidiconverter.h"
#include "zrmidifile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <benchmark/benchmark.h>

namespace {

constexpr int kNoteEvents = 1000000;
constexpr int kTracks = 8;

// MIDI files store numbers high byte first: 6 becomes 00 00 00 06.
void appendUInt32(QByteArray& out, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

// A melody per track and channel, every event with its own status byte.
QString generatedFile(int noteEvents, int tracks, const QString& name)
{
    QByteArray bytes("MThd");
    appendUInt32(bytes, 6);
    // The length is given because the literal contains a zero byte, at which a plain append would
    // stop.
    bytes.append("\x00\x01", 2);
    bytes.append(char(tracks >> 8)).append(char(tracks & 0xFF));
    bytes.append("\x01\xE0", 2);
    // A note takes two events, on and off: 1000000 / 2 / 8 gives 62500 notes a track.
    const int notesPerTrack = noteEvents / 2 / tracks;
    for (int track = 0; track < tracks; ++track) {
        QByteArray body;
        for (int note = 0; note < notesPerTrack; ++note) {
            // 110 ticks of a note, 10 of rest before the next.
            const char key = char(48 + note % 24);
            // The track number is added to the status byte as its channel, so there may be at most
            // 16 tracks. Times stay below 128 and thus fit in one byte.
            body.append(char(10)).append(char(0x90 + track)).append(key).append(char(100));
            body.append(char(110)).append(char(0x80 + track)).append(key).append(char(64));
        }
        body.append("\x00\xFF\x2F\x00", 4);
        bytes.append("MTrk");
        // The chunk header carries the length of the body, so the body has to be complete first.
        appendUInt32(bytes, quint32(body.size()));
        bytes.append(body);
    }
    const QString path = QDir::temp().filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

QString writtenFile(const QByteArray& bytes, const QString& name)
{
    const QString path = QDir::temp().filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// The track count has 16 bits: 50000 is written as C3 50, and 65535 is the limit.
QByteArray header(int format, int tracks)
{
    QByteArray bytes("MThd");
    appendUInt32(bytes, 6);
    bytes.append(char(0)).append(char(format));
    bytes.append(char(tracks >> 8)).append(char(tracks & 0xFF));
    bytes.append("\x01\xE0", 2);
    return bytes;
}

// One track of note-ons under running status that no note-off ever ends.
QString unendedNotesFile(int notes)
{
    // The first note carries the status byte 0x90; the later ones leave it out and take three
    // bytes each. Their velocity must not be zero, since that would make them note-offs. Keys
    // repeat every 128 notes, so about 390 notes pile up on each key.
    QByteArray body("\x00\x90\x3C\x40", 4);
    for (int note = 1; note < notes; ++note)
        body.append(char(10)).append(char(note % 128)).append(char(100));
    body.append("\x00\xFF\x2F\x00", 4);
    QByteArray bytes = header(0, 1) + "MTrk";
    appendUInt32(bytes, quint32(body.size()));
    return writtenFile(bytes + body, QStringLiteral("zrbench_unended.mid"));
}

// Every track one note, each on the channel of its number.
QString oneNoteTracksFile(int tracks)
{
    QByteArray bytes = header(1, tracks);
    for (int track = 0; track < tracks; ++track) {
        // Channels wrap after 16, so track 17 uses channel 1, with the status bytes 0x91 and 0x81.
        const char channel = char(track % 16);
        const char body[] = {0, char(0x90 + channel), 0x3C, 0x40, 0x60, char(0x80 + channel),
                             0x3C, 0x40, 0, char(0xFF), 0x2F, 0};
        bytes.append("MTrk");
        appendUInt32(bytes, quint32(sizeof body));
        bytes.append(body, sizeof body);
    }
    return writtenFile(bytes, QStringLiteral("zrbench_onenotetracks.mid"));
}

// One track in which every note follows a tempo change of its own.
QString tempoChangesFile(int notes)
{
    QByteArray body;
    for (int note = 0; note < notes; ++note) {
        // The tempo runs from 0x07A120, or 500000 microseconds a quarter note, to 500063 and
        // starts again, so each change really differs from the one before.
        const char tempo[] = {0, char(0xFF), 0x51, 3, 0x07, char(0xA1), char(0x20 + note % 64)};
        const char key = char(48 + note % 24);
        const char events[] = {0, char(0x90), key, 100, 10, char(0x80), key, 64};
        body.append(tempo, sizeof tempo).append(events, sizeof events);
    }
    body.append("\x00\xFF\x2F\x00", 4);
    QByteArray bytes = header(0, 1) + "MTrk";
    appendUInt32(bytes, quint32(body.size()));
    return writtenFile(bytes + body, QStringLiteral("zrbench_tempochanges.mid"));
}

// Each iteration uses a new converter, so nothing is carried over from the last. The caller has
// written the file before the loop starts.
void convertAll(benchmark::State& state, const QString& path)
{
    for (auto _ : state) {
        Zr::ZrMIDIConverter converter;
        converter.setFilename(path);
        benchmark::DoNotOptimize(converter.possibleChannels());
    }
}

void BM_MIDIConvert50000UnendedNotes(benchmark::State& state)
{
    convertAll(state, unendedNotesFile(50000));
}

void BM_MIDIConvert50000OneNoteTracks(benchmark::State& state)
{
    convertAll(state, oneNoteTracksFile(50000));
}

void BM_MIDIConvert50000NotesAfterTempoChanges(benchmark::State& state)
{
    convertAll(state, tempoChangesFile(50000));
}

const QString& millionNotes()
{
    // Written on first use and then shared, so any of its benchmarks can run alone, and the loader
    // and midicsv read the same bytes.
    static const QString path = generatedFile(kNoteEvents, kTracks, "zrbench_million.mid");
    return path;
}

void BM_MIDILoadMillionNoteEvents(benchmark::State& state)
{
    const QString path = millionNotes();
    for (auto _ : state) {
        Zr::ZrMIDIFile file;
        if (!file.load(path))
            state.SkipWithError("load failed");
    }
}

// The reference: Debian's midicsv reading the same file, its text thrown away.
void BM_MidicsvMillionNoteEvents(benchmark::State& state)
{
    const QString midicsv = QStandardPaths::findExecutable("midicsv");
    if (midicsv.isEmpty()) {
        state.SkipWithError("midicsv is not installed");
        return;
    }
    const QString path = millionNotes();
    // Each iteration also pays for starting a process, which the in-process load does not.
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(midicsv, {path});
        if (!process.waitForFinished(-1) || process.exitCode() != 0)
            state.SkipWithError("midicsv failed");
    }
}

void BM_MIDISaveMillionNoteEvents(benchmark::State& state)
{
    Zr::ZrMIDIFile file;
    file.load(millionNotes());
    const QString path = QDir::temp().filePath("zrbench_saved.mid");
    for (auto _ : state) {
        if (!file.save(path))
            state.SkipWithError("save failed");
    }
}

void BM_MIDIConvertTrackOf10000Notes(benchmark::State& state)
{
    // 20000 events make 10000 notes, all on channel 0, the one asked for below.
    const QString path = generatedFile(20000, 1, "zrbench_10000.mid");
    for (auto _ : state) {
        Zr::ZrMIDIConverter converter;
        converter.setFilename(path);
        benchmark::DoNotOptimize(converter.channelVoices(0));
    }
}

} // namespace

BENCHMARK(BM_MIDILoadMillionNoteEvents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MidicsvMillionNoteEvents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MIDISaveMillionNoteEvents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MIDIConvertTrackOf10000Notes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MIDIConvert50000UnendedNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MIDIConvert50000OneNoteTracks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MIDIConvert50000NotesAfterTempoChanges)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
