/*
 * Checks the bytes that saving a MIDI file produces, and that other programs read them back as the
 * same events. Most tests build a file in memory, save it under a relative name in the working
 * directory and compare the result with bytes written out by hand. Others load and save again,
 * make a save fail over an existing file, or hand the saved file to midicsv and mido and compare
 * their listings with a description of the file in memory. Those last two are skipped when the
 * tool is not installed.
 */
#include "filebytes.h"
#include "filesizelimit.h"
#include "testutilmidi.h"
#include "zrmidifile.h"

#include <QFile>
#include <QTest>

#include <functional>

namespace {

using MidiTest::hex;
using Zr::ZrMIDIFile;

using Builder = std::function<void(ZrMIDIFile&)>;

// Format 1, one track, and a division of 0x01E0, which is 480 ticks per quarter note; a test using
// it must set that resolution.
const QByteArray kHeaderOneTrack = hex("4D546864 00000006 0001 0001 01E0");
const QByteArray kTrackEnd = hex("00 FF 2F 00");

// Overwrites the same file on each call. A failed save comes back as a text that no expected byte
// string equals, so the comparison in the caller fails.
QByteArray saved(ZrMIDIFile& file)
{
    if (!file.save(QStringLiteral("saved.mid")))
        return QByteArray("save failed");
    return fileBytes(QStringLiteral("saved.mid"));
}

// Every kind with values inside seven bits, so that other readers can be compared.
void buildEveryKind(ZrMIDIFile& file)
{
    // With the two tracks below, this gives the "1 2 96" that both reader tests expect: format,
    // track count, resolution.
    file.setResolution(96);
    file.createTrack();
    file.createTrack();
    file.createMetaEvent(0, 0, 0x03, "Atoll");
    file.createTempoEvent(0, 0, 120.0f);
    file.createTempoEvent(0, 384, 60.0f);
    file.createTimeSignatureEvent(0, 384, 6, 8);
    file.createProgramChangeEvent(1, 0, 2, 5);
    file.createControlChangeEvent(1, 0, 2, 7, 100);
    file.createNoteEvents(1, 0, 96, 2, 60, 100, 64);
    file.createKeyPressureEvent(1, 10, 2, 60, 33);
    file.createChannelPressureEvent(1, 20, 2, 21);
    file.createPitchWheelEvent(1, 30, 2, 8320);
    file.createSysExEvent(1, 200, hex("F0 01 02 F7"));
    file.createLyricEvent(1, 300, "la");
    // Follows the lyric at 300 by 19700 ticks, which is more than 16383 and so takes a delta time
    // of three bytes: 81 99 74.
    file.createMarkerEvent(1, 20000, "end");
}

class tst_MIDIWriter : public QObject
{
    Q_OBJECT

private slots:
    void header_data();
    void header();
    void trackListDecidesChunks();
    void eventBytes_data();
    void eventBytes();
    void variableLengthDeltas_data();
    void variableLengthDeltas();
    void readAndWrittenAgain();
    void failedSaveKeepsTheOldFile();
    void readByMidicsv();
    void readByMido();
};

void tst_MIDIWriter::header_data()
{
    QTest::addColumn<int>("divisionType");
    QTest::addColumn<int>("resolution");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("no tracks") << 0 << 0 << hex("4D546864 00000006 0001 0000 0000");
    QTest::newRow("PPQ 480") << 0 << 480 << hex("4D546864 00000006 0001 0000 01E0");
    // The high byte is the negative frame rate in two's complement, 256 - 25 = 231 = E7, and the
    // low byte the ticks per frame, 40 = 28.
    QTest::newRow("SMPTE 25") << -25 << 40 << hex("4D546864 00000006 0001 0000 E728");
    QTest::newRow("SMPTE 30") << -30 << 2 << hex("4D546864 00000006 0001 0000 E202");
}

void tst_MIDIWriter::header()
{
    QFETCH(int, divisionType);
    QFETCH(int, resolution);
    QFETCH(QByteArray, bytes);
    ZrMIDIFile file;
    file.setDivisionType(divisionType);
    file.setResolution(resolution);
    file.createNoteOnEvent(0, 0, 0, 60, 64); // on no listed track: not written
    // The expected bytes are the 14 of the header alone, so a track chunk written for the stray
    // note would show as a difference.
    QCOMPARE(saved(file), bytes);
}

// The list decides which chunks are written and in which order, repeats included.
void tst_MIDIWriter::trackListDecidesChunks()
{
    ZrMIDIFile file;
    file.setFileFormat(2);
    file.setResolution(480);
    for (int track = 0; track < 3; ++track) {
        file.createTrack();
        file.createNoteOnEvent(track, 0, track, 60, 64);
    }
    // Leaves tracks 1 and 2 in the list. The next track created is numbered 2 again, so the list
    // reads 1, 2, 2: the header counts three chunks, the note of track 2 is written twice and that
    // of track 0 not at all.
    file.removeTrack(0);
    QCOMPARE(file.createTrack(), 2);
    QCOMPARE(saved(file).toHex(' '),
             (hex("4D546864 00000006 0002 0003 01E0")
              + MidiTest::chunk("MTrk", hex("00 91 3C 40") + kTrackEnd)
              + MidiTest::chunk("MTrk", hex("00 92 3C 40") + kTrackEnd)
              + MidiTest::chunk("MTrk", hex("00 92 3C 40") + kTrackEnd))
                 .toHex(' '));
}

// The rows give only the events, each with its delta time in front; eventBytes() adds the headers
// and, where a row does not bring its own, the end of track.
void tst_MIDIWriter::eventBytes_data()
{
    QTest::addColumn<Builder>("build");
    QTest::addColumn<QByteArray>("events");

    QTest::newRow("note on") << Builder([](ZrMIDIFile& f) { f.createNoteOnEvent(0, 0, 2, 60, 100); })
                             << hex("00 92 3C 64");
    QTest::newRow("note off") << Builder([](ZrMIDIFile& f) { f.createNoteOffEvent(0, 0, 15, 60, 64); })
                              << hex("00 8F 3C 40");
    QTest::newRow("key pressure")
        << Builder([](ZrMIDIFile& f) { f.createKeyPressureEvent(0, 0, 3, 61, 7); }) << hex("00 A3 3D 07");
    QTest::newRow("channel pressure")
        << Builder([](ZrMIDIFile& f) { f.createChannelPressureEvent(0, 0, 1, 0x55); }) << hex("00 D1 55");
    QTest::newRow("control change")
        << Builder([](ZrMIDIFile& f) { f.createControlChangeEvent(0, 0, 0, 7, 100); }) << hex("00 B0 07 64");
    QTest::newRow("program change")
        << Builder([](ZrMIDIFile& f) { f.createProgramChangeEvent(0, 0, 9, 12); }) << hex("00 C9 0C");
    // The value is split into seven-bit halves, low one first: 8320 = 65 * 128 + 0 gives 00 41.
    QTest::newRow("pitch wheel")
        << Builder([](ZrMIDIFile& f) { f.createPitchWheelEvent(0, 0, 0, 8320); }) << hex("00 E0 00 41");
    // Channels keep four bits and data bytes seven: 0x12 becomes 2, 0xBC becomes 3C and -1 becomes
    // 7F. The meta type 0x81 in the next row becomes 01 in the same way.
    QTest::newRow("fields masked")
        << Builder([](ZrMIDIFile& f) { f.createNoteOnEvent(0, 0, 0x12, 0xBC, -1); }) << hex("00 92 3C 7F");
    QTest::newRow("meta") << Builder([](ZrMIDIFile& f) { f.createMetaEvent(0, 0, 0x81, "hi"); })
                          << hex("00 FF 01 02 68 69");
    // Stored as microseconds per quarter note in three bytes: 60000000 / 120 = 500000 = 07 A1 20.
    QTest::newRow("tempo") << Builder([](ZrMIDIFile& f) { f.createTempoEvent(0, 0, 120.0f); })
                           << hex("00 FF 51 03 07 A1 20");
    // The denominator is stored as its power of two, so 4 is written as 2, and 8 and 1 in the next
    // rows as 3 and 0.
    QTest::newRow("time signature")
        << Builder([](ZrMIDIFile& f) { f.createTimeSignatureEvent(0, 0, 3, 4); })
        << hex("00 FF 58 04 03 02 18 08");
    QTest::newRow("time signature of eighths")
        << Builder([](ZrMIDIFile& f) { f.createTimeSignatureEvent(0, 0, 6, 8); })
        << hex("00 FF 58 04 06 03 18 08");
    QTest::newRow("time signature of wholes")
        << Builder([](ZrMIDIFile& f) { f.createTimeSignatureEvent(0, 0, 2, 1); })
        << hex("00 FF 58 04 02 00 18 08");
    // A denominator of 6 is rounded down to 4, hence the exponent 2.
    QTest::newRow("time signature between powers of two")
        << Builder([](ZrMIDIFile& f) { f.createTimeSignatureEvent(0, 0, 5, 6); })
        << hex("00 FF 58 04 05 02 18 08");
    // The leading F0 serves as the status byte and is not counted: the length 3 covers 01 02 F7. A
    // packet that starts with F7 is handled alike in the next row.
    QTest::newRow("sysex") << Builder([](ZrMIDIFile& f) { f.createSysExEvent(0, 0, hex("F0 01 02 F7")); })
                           << hex("00 F0 03 01 02 F7");
    QTest::newRow("sysex packet") << Builder([](ZrMIDIFile& f) { f.createSysExEvent(0, 0, hex("F7 43")); })
                                  << hex("00 F7 01 43");
    // A length above 127 takes two bytes: 200 = 1 * 128 + 72 gives 81 48.
    QTest::newRow("long meta payload")
        << Builder([](ZrMIDIFile& f) { f.createMetaEvent(0, 0, 1, QByteArray(200, 'a')); })
        << hex("00 FF 01 81 48") + QByteArray(200, 'a');
    // The second delta is 200 - 10 = 190 = 1 * 128 + 62, written as 81 3E.
    QTest::newRow("deltas between events")
        << Builder([](ZrMIDIFile& f) {
               f.createNoteOnEvent(0, 10, 0, 60, 64);
               f.createNoteOffEvent(0, 200, 0, 60, 64);
           })
        << hex("0A 90 3C 40 81 3E 80 3C 40");
    // Neither can be written readably: left out, delta time included.
    QTest::newRow("event of no kind skipped")
        << Builder([](ZrMIDIFile& f) {
               // The note-off's delta runs from the last event written, 30 - 10 = 20 = 14 in hex,
               // so it still falls on tick 30.
               f.createNoteOnEvent(0, 10, 0, 60, 64);
               f.createEventFromMessage(0, 20, 0xF8);
               f.createNoteOffEvent(0, 30, 0, 60, 64);
           })
        << hex("0A 90 3C 40 14 80 3C 40");
    // The end of track comes 0A = 10 ticks after the note, at tick 20 where the skipped event
    // stood. The row spells it out because the usual ending has a delta of 0.
    QTest::newRow("empty sysex skipped, end of track keeps its tick")
        << Builder([](ZrMIDIFile& f) {
               f.createNoteOnEvent(0, 10, 0, 60, 64);
               f.createSysExEvent(0, 20, QByteArray());
           })
        << hex("0A 90 3C 40 0A FF 2F 00");
}

void tst_MIDIWriter::eventBytes()
{
    QFETCH(Builder, build);
    QFETCH(QByteArray, events);
    ZrMIDIFile file;
    file.setResolution(480);
    file.createTrack();
    build(file);
    // A row that already ends with an end of track is taken as it is; a second one would never
    // match.
    const QByteArray body = events.endsWith(hex("FF 2F 00")) ? events : events + kTrackEnd;
    QCOMPARE(saved(file).toHex(' '), (kHeaderOneTrack + MidiTest::chunk("MTrk", body)).toHex(' '));
}

void tst_MIDIWriter::variableLengthDeltas_data()
{
    QTest::addColumn<int>("tick");
    QTest::addColumn<QByteArray>("delta");

    // Seven bits go in each byte, highest group first, with the top bit set on all but the last.
    // The rows stand at the edges where a byte is added: 127 still fits in one, 128 needs 81 00.
    QTest::newRow("0") << 0 << hex("00");
    QTest::newRow("127") << 127 << hex("7F");
    QTest::newRow("128") << 128 << hex("81 00");
    QTest::newRow("16383") << 16383 << hex("FF 7F");
    QTest::newRow("2097152") << 2097152 << hex("81 80 80 00");
    QTest::newRow("2^28 - 1") << (1 << 28) - 1 << hex("FF FF FF 7F");
    QTest::newRow("2^28 keeps the low 28 bits") << (1 << 28) << hex("00");
    // The low 28 bits of -1 are all ones, which gives the same bytes as 2^28 - 1.
    QTest::newRow("-1") << -1 << hex("FF FF FF 7F");
}

void tst_MIDIWriter::variableLengthDeltas()
{
    QFETCH(int, tick);
    QFETCH(QByteArray, delta);
    ZrMIDIFile file;
    file.createTrack();
    file.createChannelPressureEvent(0, tick, 0, 1);
    // Skips the 14 bytes of the file header and the 8 of the track chunk's type and length, so the
    // comparison starts at the delta time.
    QCOMPARE(saved(file).mid(22).toHex(' '), (delta + hex("D0 01") + kTrackEnd).toHex(' '));
}

// Running status expanded, a zero-velocity note-on as a note-off of 64, system
// bytes gone, and the end of track right after the last event.
void tst_MIDIWriter::readAndWrittenAgain()
{
    // The second note has no status byte and takes over the 90 before it. The end of track stands
    // 0x50 ticks after the text here, and is expected back with a delta of 0.
    const QByteArray original = MidiTest::smf(
        0, hex("00 60"), {hex("00 90 3C 40 10 3E 40 00 F8 10 90 3C 00 05 FF 01 01 78 50 FF 2F 00")});
    ZrMIDIFile file;
    QVERIFY(file.load(MidiTest::writeFile("original.mid", original)));
    QCOMPARE(saved(file).toHex(' '),
             MidiTest::smf(0, hex("00 60"),
                           {hex("00 90 3C 40 10 90 3E 40 10 80 3C 40 05 FF 01 01 78") + kTrackEnd})
                 .toHex(' '));
}

void tst_MIDIWriter::failedSaveKeepsTheOldFile()
{
    ZrMIDIFile file;
    buildEveryKind(file);
    QVERIFY(!file.save(QString()));
    QVERIFY(!file.save(QStringLiteral("no/such/folder/x.mid")));

    const QByteArray old("old content");
    MidiTest::writeFile("kept.mid", old);
    bool result = true;
    {
        // The file needs more than 64 bytes: headers and ends of track take 38, and the four
        // events of track 0 another 32. The limit ends with this block, before the results are
        // checked and the file is saved again.
        const FileSizeLimit limit(64);
        result = file.save(QStringLiteral("kept.mid"));
    }

    QVERIFY(!result);
    QCOMPARE(fileBytes(QStringLiteral("kept.mid")), old);
    // The same file saves to the same path once the limit is gone, which ties the failure above to
    // the limit and not to the content.
    QVERIFY(file.save(QStringLiteral("kept.mid")));
    QVERIFY(fileBytes(QStringLiteral("kept.mid")).startsWith("MThd"));
}

void tst_MIDIWriter::readByMidicsv()
{
    const QString midicsv = MidiTest::program(QStringLiteral("midicsv"));
    if (midicsv.isEmpty())
        QSKIP("midicsv (Debian package midicsv) is not installed");
    ZrMIDIFile file;
    buildEveryKind(file);
    QVERIFY(file.save(QStringLiteral("ours.mid")));
    QString header;
    const QStringList events =
        MidiTest::midicsvEvents(MidiTest::run(midicsv, {QStringLiteral("ours.mid")}), &header);
    // Format, number of tracks and division, as set up by buildEveryKind().
    QCOMPARE(header, QStringLiteral("1 2 96"));
    QCOMPARE(events, MidiTest::describeTracks(file));
}

void tst_MIDIWriter::readByMido()
{
    // Debian's own interpreter: another one on the path may not see python3-mido.
    const QString python = QStringLiteral("/usr/bin/python3");
    // A successful import prints nothing, so any output counts as a missing module.
    if (!QFile::exists(python)
        || !MidiTest::run(python, {QStringLiteral("-c"), QStringLiteral("import mido")}).isEmpty())
        QSKIP("python3-mido is not installed");
    ZrMIDIFile file;
    buildEveryKind(file);
    QVERIFY(file.save(QStringLiteral("ours.mid")));
    QStringList lines = QString::fromLatin1(
                            MidiTest::run(python, {QStringLiteral(ZR_TEST_DATA "/mido_events.py"),
                                                   QStringLiteral("ours.mid")}))
                            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Must come before takeFirst(), which may not be called on an empty list. The script's first
    // line is the header, the rest are the events.
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.takeFirst(), QStringLiteral("1 2 96"));
    QCOMPARE(lines, MidiTest::describeTracks(file));
}

#include "tst_midiwriter.moc"

} // namespace

QTEST_GUILESS_MAIN(tst_MIDIWriter)
