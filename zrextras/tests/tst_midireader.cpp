/*
 * Checks how Standard MIDI Files are loaded: header fields, decoded events, what survives a failed
 * load, behaviour on cut and corrupted bytes, and agreement with the csvmidi and midicsv tools.
 * Most tests assemble the bytes in memory with smf and chunk, write them to a file, load it and
 * compare the events as text. A load can return false and still keep the events decoded up to that
 * point, so the failure tests check both the result and what is left. Random changes come from a
 * fixed seed, so each run sees the same ones.
 */
#include "specialfiles.h"
#include "testutilmidi.h"
#include "zrmidifile.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

namespace {

using MidiTest::hex;
using MidiTest::smf;
using Zr::ZrMIDIFile;

// The division word is stored high byte first: 0x01E0 is 480 ticks per beat.
const QByteArray kPPQ480 = hex("01 E0");
// Delta time 0 followed by the end-of-track meta event, number 2F with a payload of 0 bytes.
const QByteArray kEnd = hex("00 FF 2F 00");

// Two tracks with every kind of event the reader stores.
QByteArray richFile()
{
    // The delta 83 60 is 3 * 128 + 96 = 480, so the second tempo comes one beat in. In the second
    // track, 60 3E 50 is a delta of 96 and a note that reuses the status 92 before it.
    return smf(1, kPPQ480,
               {hex("00 FF 03 04") + "Tune" + hex("00 FF 51 03 07 A1 20 83 60 FF 51 03 0F 42 40")
                    + kEnd,
                hex("00 C2 05 00 B2 07 64 00 92 3C 64 60 3E 50 60 92 3C 00 00 82 3E 40"
                    "10 E2 00 40 10 A2 3E 21 10 D2 15 10 F0 03 01 02 F7 00 F7 01 7E"
                    "10 FF 05 02 6C 61")
                    + kEnd});
}

class tst_MIDIReader : public QObject
{
    Q_OBJECT

private slots:
    void header_data();
    void header();
    void events_data();
    void events();
    void failures_data();
    void failures();
    void chunksMergeInTickOrder_data();
    void chunksMergeInTickOrder();
    void loadClearsFirst();
    void specialFilesAreRefused();
    void everyPrefixEndsInBounds();
    void mutatedFilesEndInBounds();
    void csvmidiFixtures_data();
    void csvmidiFixtures();
};

void tst_MIDIReader::header_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("divisionType");
    QTest::addColumn<int>("resolution");
    QTest::addColumn<QList<int>>("tracks");

    QTest::newRow("PPQ 480, two tracks") << smf(1, kPPQ480, {kEnd, kEnd}) << 1 << 0 << 480
                                         << QList<int>{0, 1};
    // The high byte is a negative frame rate, E7 being -25 as a signed byte, and the low byte is
    // the ticks per frame, 0x28 = 40. The low byte is unsigned, so FF further down gives 255.
    QTest::newRow("SMPTE 25") << smf(0, hex("E7 28"), {kEnd}) << 0 << -25 << 40 << QList<int>{0};
    // A header that declares no tracks is a complete file and loads with an empty track list.
    QTest::newRow("SMPTE 24") << smf(2, hex("E8 04"), {}) << 2 << -24 << 4 << QList<int>{};
    QTest::newRow("SMPTE 29") << smf(1, hex("E3 50"), {}) << 1 << -29 << 80 << QList<int>{};
    QTest::newRow("SMPTE 30") << smf(1, hex("E2 FF"), {}) << 1 << -30 << 255 << QList<int>{};
    // E4 would be -28, which is not a frame rate the reader takes, so the whole word counts as
    // 58369 ticks per beat.
    QTest::newRow("other high byte is PPQ") << smf(1, hex("E4 01"), {}) << 1 << 0 << 0xE401
                                            << QList<int>{};
    // The header length must be obeyed: the four bytes beyond the usual six are skipped, or they
    // would be taken for the tag of the next chunk.
    QTest::newRow("header of 10 bytes") << hex("4D546864 0000000A 0001 0001 0060 AABBCCDD")
            + MidiTest::chunk("MTrk", hex("00 90 3C 40") + kEnd)
                                        << 1 << 0 << 96 << QList<int>{0};
    // Neither size in the wrapper matches the bytes that follow, and the load succeeds all the
    // same.
    QTest::newRow("RIFF wrapper") << "RIFF" + hex("00000000") + "RMIDdata" + hex("12345678")
            + smf(1, kPPQ480, {kEnd})
                                  << 1 << 0 << 480 << QList<int>{0};
}

void tst_MIDIReader::header()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, format);
    QFETCH(int, divisionType);
    QFETCH(int, resolution);
    QFETCH(QList<int>, tracks);
    ZrMIDIFile file;
    QVERIFY(file.load(MidiTest::writeFile("header.mid", bytes)));
    QCOMPARE(file.fileFormat(), format);
    QCOMPARE(file.divisionType(), divisionType);
    QCOMPARE(file.resolution(), resolution);
    QCOMPARE(file.tracks(), tracks);
}

void tst_MIDIReader::events_data()
{
    QTest::addColumn<QList<QByteArray>>("tracks");
    QTest::addColumn<QStringList>("events");

    // The reader turns a note-on of velocity 0 into a note-off of velocity 64.
    QTest::newRow("note on of velocity 0") << QList<QByteArray>{hex("00 93 3C 00") + kEnd}
                                           << QStringList{"0 0 off 3 60 64"};
    QTest::newRow("running status") << QList<QByteArray>{hex("00 90 3C 40 10 3E 40") + kEnd}
                                    << QStringList{"0 0 on 0 60 64", "0 16 on 0 62 64"};
    // The reader remembers FF as a running status too: 05 01 01 78 is a delta of 5, meta number 1,
    // a count of 1 and the letter x.
    QTest::newRow("meta as running status")
        << QList<QByteArray>{hex("00 FF 01 02 68 69 05 01 01 78") + kEnd}
        << QStringList{"0 0 meta 1 68 69", "0 5 meta 1 78"};
    // After an F0 event, 00 02 01 F7 is a delta of 0, a count of 2 and two bytes. The stored data
    // starts with F0, which the count does not include.
    QTest::newRow("sysex as running status")
        << QList<QByteArray>{hex("00 F0 01 F7 00 02 01 F7") + kEnd}
        << QStringList{"0 0 sysex f0 f7", "0 0 sysex f0 01 f7"};
    QTest::newRow("sysex") << QList<QByteArray>{hex("00 F0 03 01 02 F7") + kEnd}
                           << QStringList{"0 0 sysex f0 01 02 f7"};
    // Each byte gives its low seven bits, the first one being the low half: 00 40 is 64 * 128 =
    // 8192, and FF FF is 127 * 128 + 127 = 16383.
    QTest::newRow("pitch wheel") << QList<QByteArray>{hex("00 E0 00 40 00 E1 FF FF") + kEnd}
                                 << QStringList{"0 0 pitch 0 8192", "0 0 pitch 1 16383"};
    QTest::newRow("every channel kind")
        << QList<QByteArray>{hex("00 85 3C 40 01 A6 3C 07 01 B7 07 64 01 C8 0C 01 D9 15") + kEnd}
        << QStringList{"0 0 off 5 60 64", "0 1 key 6 60 7", "0 2 control 7 7 100",
                       "0 3 program 8 12", "0 4 pressure 9 21"};
    // Once a status is read, a following byte of 0x80 or more is still data, not a new status. It
    // is stored as a signed char, so 0x85 becomes -123.
    QTest::newRow("data bytes are signed") << QList<QByteArray>{hex("00 90 3C 85 00 FF 85 00") + kEnd}
                                           << QStringList{"0 0 on 0 60 -123", "0 0 meta -123 "};
    // F8 and F1 are passed over as single bytes, and the next byte is read as a delta time.
    QTest::newRow("system statuses skipped")
        << QList<QByteArray>{hex("00 F8 00 F1 00 90 3C 40") + kEnd}
        << QStringList{"0 0 on 0 60 64"};
    // A byte that cannot be a status is read again as a delta time. So 3C adds 60 ticks, the 00
    // after it adds none, and then 90 starts the note at tick 60.
    QTest::newRow("data byte before any status")
        << QList<QByteArray>{hex("00 3C 00 90 3C 40") + kEnd}
        << QStringList{"0 60 on 0 60 64"};
    // The reader accepts a fifth byte, although the format stops at four: 1 shifted left by 28
    // bits is 268435456.
    QTest::newRow("five-byte delta") << QList<QByteArray>{hex("81 80 80 80 00 90 3C 40") + kEnd}
                                     << QStringList{"0 268435456 on 0 60 64"};
    // The note after the end-of-track event is dropped. The next chunk is found from the chunk's
    // length and not from where reading stopped, which also makes the two overrun rows below work.
    QTest::newRow("end of track before the chunk's end")
        << QList<QByteArray>{kEnd + hex("00 90 3C 40"), hex("05 91 3C 40") + kEnd}
        << QStringList{"1 5 on 1 60 64"};
    // The payload takes bytes of the next chunk, which is read all the same.
    QTest::newRow("meta running past its chunk")
        << QList<QByteArray>{hex("00 FF 01 06 61 62"), hex("00 91 3C 40") + kEnd}
        << QStringList{"0 0 meta 1 61 62 4d 54 72 6b", "1 0 on 1 60 64"};
    QTest::newRow("sysex running past its chunk")
        << QList<QByteArray>{hex("00 F0 05 01 02"), hex("00 91 3C 40") + kEnd}
        << QStringList{"0 0 sysex f0 01 02 4d 54 72", "1 0 on 1 60 64"};
    // Reaching the end of the chunk ends the track as well, so a missing end-of-track event is no
    // failure.
    QTest::newRow("no end of track")
        << QList<QByteArray>{hex("00 90 3C 40"), hex("00 91 3C 40")}
        << QStringList{"0 0 on 0 60 64", "1 0 on 1 60 64"};
    // The second track counts from 0 again: 0x10 is tick 16, and 0x20 more gives 48.
    QTest::newRow("ticks restart per chunk, events sorted")
        << QList<QByteArray>{hex("20 90 3C 40") + kEnd, hex("10 90 3C 40 20 90 3E 40") + kEnd}
        << QStringList{"0 32 on 0 60 64", "1 16 on 0 60 64", "1 48 on 0 62 64"};
    QTest::newRow("tempo and meta events kept, end of track not")
        << QList<QByteArray>{hex("00 FF 51 03 07 A1 20 00 FF 58 04 04 02 18 08") + kEnd}
        << QStringList{"0 0 meta 81 07 a1 20", "0 0 meta 88 04 02 18 08"};
}

void tst_MIDIReader::events()
{
    QFETCH(QList<QByteArray>, tracks);
    QFETCH(QStringList, events);
    ZrMIDIFile file;
    QVERIFY(file.load(MidiTest::writeFile("events.mid", smf(1, kPPQ480, tracks))));
    QCOMPARE(MidiTest::describeTracks(file), events);
    // The tracks interleave by tick in the file's one event list.
    for (int channel = -1; channel < 16; ++channel) {
        // Channel -1 is what events without a channel carry, so the loop starts there and not at
        // 0.
        const QList<Zr::ZrMIDIEvent*> inOrder = file.eventsForChannel(channel);
        QVERIFY(std::is_sorted(inOrder.cbegin(), inOrder.cend(), Zr::ZrMIDIEvent::isBefore));
    }
}

void tst_MIDIReader::failures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QList<int>>("tracks");

    const QByteArray good = MidiTest::chunk("MTrk", hex("00 90 3C 40") + kEnd);
    QTest::newRow("empty file") << QByteArray() << QStringList{} << QList<int>{};
    // The length 14 is needed because the literal contains zero bytes; without it the array would
    // end at the first one.
    QTest::newRow("not a MIDI file") << QByteArray("MThx\0\0\0\6\0\1\0\0\1\xE0", 14)
                                     << QStringList{} << QList<int>{};
    QTest::newRow("RIFF of another form") << "RIFF" + hex("00000000") + "WAVEdata" + hex("00000000")
            + smf(1, kPPQ480, {kEnd})
                                          << QStringList{} << QList<int>{};
    QTest::newRow("RIFF without data chunk") << "RIFF" + hex("00000000") + "RMIDLIST"
            + hex("00000000") + smf(1, kPPQ480, {kEnd})
                                             << QStringList{} << QList<int>{};
    // Bytes 10 and 11 hold the number of tracks, after 8 bytes of chunk header and 2 of format.
    // With 2 declared, the foreign chunk stands where the second track should be and ends the
    // load, so the good track behind it is not read.
    QTest::newRow("other chunk between tracks")
        << smf(1, kPPQ480, {hex("00 90 3C 40") + kEnd}).replace(8 + 2, 2, hex("0002"))
            + MidiTest::chunk("XFIH", "x") + good
        << QStringList{"0 0 on 0 60 64"} << QList<int>{0};
    QTest::newRow("fewer chunks than declared")
        << smf(1, kPPQ480, {hex("00 90 3C 40") + kEnd}).replace(8 + 2, 2, hex("0003"))
        << QStringList{"0 0 on 0 60 64"} << QList<int>{0};
    // Offset 18 is the length of the first track: 14 bytes of header chunk, then the 4-byte tag.
    // It now claims 16 bytes where 7 exist, so the end of the file and not of the chunk cuts the
    // second note.
    QTest::newRow("file ends inside an event")
        << smf(1, kPPQ480, {hex("00 90 3C 40 00 91 3C")}).replace(18, 4, hex("00000010"))
        << QStringList{"0 0 on 0 60 64"} << QList<int>{0};
    QTest::newRow("file ends inside a delta time")
        << smf(1, kPPQ480, {hex("00 90 3C 40 81 81")}) << QStringList{"0 0 on 0 60 64"}
        << QList<int>{0};
    // The count asks for 16 bytes and 6 are left in the file. Running into the next chunk is
    // accepted, running out of the file is not, and the event is dropped.
    QTest::newRow("meta count beyond the file")
        << smf(1, kPPQ480, {hex("00 90 3C 40 00 FF 01 10 61 62") + kEnd})
        << QStringList{"0 0 on 0 60 64"} << QList<int>{0};
    // FF FF FF 7F is a count of 268435455, with 5 bytes left. Track 0 is listed even though none
    // of its events could be read.
    QTest::newRow("sysex count of 256 MiB") << smf(1, kPPQ480, {hex("00 F0 FF FF FF 7F 01") + kEnd})
                                            << QStringList{} << QList<int>{0};
    QTest::newRow("sysex count beyond the file")
        << smf(1, kPPQ480, {hex("00 F0 08 01 02")}).replace(18, 4, hex("7FFFFFFF"))
        << QStringList{} << QList<int>{0};
}

void tst_MIDIReader::failures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, kept);
    QFETCH(QList<int>, tracks);
    ZrMIDIFile file;
    QVERIFY(!file.load(MidiTest::writeFile("bad.mid", bytes)));
    // After a failed load the file may still hold tracks and events, so a caller must not take
    // false to mean empty.
    QCOMPARE(MidiTest::describeTracks(file), kept);
    QCOMPARE(file.tracks(), tracks);
}

void tst_MIDIReader::chunksMergeInTickOrder_data()
{
    QTest::addColumn<int>("chunks");
    QTest::newRow("three chunks") << 3;
    QTest::newRow("two thousand chunks") << 2000;
}

// Events of equal tick stay in file order, chunk after chunk, however many
// chunks there are.
void tst_MIDIReader::chunksMergeInTickOrder()
{
    QFETCH(int, chunks);
    QList<QByteArray> bodies;
    QList<QPair<int, QString>> expected;
    for (int track = 0; track < chunks; ++track) {
        // Stays below 128, because a larger byte would come back from the reader as a negative
        // number.
        const int number = track % 128;
        QByteArray body;
        int tick = 0;
        int value = 0;
        // Track 1 gets ticks 1, 4, 4 and 7. The delta of 0 makes two events share a tick within a
        // chunk, and tracks three apart share all their ticks. The rising value tells the events
        // of one track apart.
        for (const int delta : {track % 3, 3, 0, 3}) {
            tick += delta;
            body += char(delta) + hex("B0") + char(number) + char(value);
            expected.append({tick, QStringLiteral("%1 %2 control 0 %3 %4")
                                       .arg(track)
                                       .arg(tick)
                                       .arg(number)
                                       .arg(value)});
            ++value;
        }
        bodies.append(body + kEnd);
    }
    // The list is in file order before the sort, and a stable sort keeps that order among equal
    // ticks. With std::sort the expected order of ties would be unspecified.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList lines;
    for (const auto& [tick, line] : std::as_const(expected))
        lines.append(line);

    ZrMIDIFile file;
    QVERIFY(file.load(MidiTest::writeFile("chunks.mid", smf(1, kPPQ480, bodies))));
    // Every event uses channel 0, so this query returns the events of all tracks merged into one
    // list.
    QCOMPARE(MidiTest::describe(file.eventsForChannel(0)), lines);
}

void tst_MIDIReader::loadClearsFirst()
{
    ZrMIDIFile file;
    QVERIFY(file.load(MidiTest::writeFile("rich.mid", richFile())));
    QVERIFY(!MidiTest::describeTracks(file).isEmpty());
    // The old content must go even when the new file cannot be opened.
    QVERIFY(!file.load(QStringLiteral("missing.mid")));
    QVERIFY(file.tracks().isEmpty());
    QVERIFY(file.eventsForTrack(0).isEmpty() && file.eventsForTrack(1).isEmpty());
    QCOMPARE(file.resolution(), 0);

    // Fills the object again, so that the directory in the next load also has something to clear.
    QVERIFY(file.load(MidiTest::writeFile("rich.mid", richFile())));
    QVERIFY(!file.load(QStringLiteral(".")));
    QVERIFY(file.tracks().isEmpty());
}

// None of these may block or read without end.
void tst_MIDIReader::specialFilesAreRefused()
{
    const auto specialFiles = makeSpecialFiles(QDir::currentPath(), QStringLiteral("tune.mid"));
    // With an empty list the loop below would pass without checking anything.
    QVERIFY(!specialFiles.isEmpty());
    for (const auto& [kind, path] : specialFiles) {
        ZrMIDIFile file;
        QVERIFY2(!file.load(path), qPrintable(kind));
        QVERIFY(file.tracks().isEmpty());
    }
}

// A cut file loads what it can: the events of a track are always the first
// ones of that track in the whole file, and no read leaves the file.
void tst_MIDIReader::everyPrefixEndsInBounds()
{
    // The second form puts the wrapper's 20 bytes in front, so cuts inside the RIFF header are
    // tried as well.
    for (const QByteArray& whole : {richFile(), "RIFF" + hex("00000000") + "RMIDdata"
                                                    + hex("00000000") + richFile()}) {
        ZrMIDIFile complete;
        QVERIFY(complete.load(MidiTest::writeFile("whole.mid", whole)));
        // Starts at the empty file and stops one byte short of the whole one. Even that last cut
        // must fail, since it takes away the count byte of the final end-of-track event.
        for (qsizetype size = 0; size < whole.size(); ++size) {
            ZrMIDIFile file;
            QVERIFY2(!file.load(MidiTest::writeFile("prefix.mid", whole.left(size))),
                     qPrintable(QString::number(size)));
            for (const int track : file.tracks()) {
                const QStringList events = MidiTest::describe(file.eventsForTrack(track));
                // If the cut file held more events than the whole one, mid() would return a
                // shorter list and the comparison would fail.
                QCOMPARE(events, MidiTest::describe(complete.eventsForTrack(track)).mid(0, events.size()));
            }
        }
    }
}

// Random bytes changed, chunk lengths and counts that lie: every load ends,
// and what it kept is written as a file that loads again.
void tst_MIDIReader::mutatedFilesEndInBounds()
{
    struct Sample
    {
        QByteArray bytes;
        QList<int> sizeFields; // offsets of the 32-bit sizes
    };
    const QByteArray bare = richFile();
    // Offset 4 is the size of the header chunk and 18 that of the first track. In the wrapped
    // form, 4 and 16 are the RIFF and data sizes, and the other two move by 20 to 24 and 38.
    const QList<Sample> samples{
        {bare, {4, 18}},
        {"RIFF" + hex("00000000") + "RMIDdata" + hex("00000000") + bare, {4, 16, 24, 38}}};
    const QList<QByteArray> lies{hex("FFFFFFFF"), hex("7FFFFFFF"), hex("00000000"),
                                 hex("80000000"), hex("0000000C")};
    QRandomGenerator random(23);
    for (int round = 0; round < 2000; ++round) {
        const Sample& sample = samples.at(round % 2);
        QByteArray bytes = sample.bytes;
        // One round in three gets a false size. The samples alternate by round % 2, so both of
        // them receive such sizes.
        if (round % 3 == 0) {
            const int field = sample.sizeFields.at(random.bounded(int(sample.sizeFields.size())));
            bytes.replace(field, 4, lies.at(random.bounded(int(lies.size()))));
        }
        // The upper bound is exclusive, so between 1 and 4 bytes change. A change may also hit the
        // size just replaced.
        for (int changes = random.bounded(1, 5); changes > 0; --changes)
            bytes[random.bounded(int(bytes.size()))] = char(random.bounded(256));
        ZrMIDIFile file;
        // The result is ignored because a changed file may load or fail; what matters is that the
        // call returns.
        file.load(MidiTest::writeFile("mutated.mid", bytes));
        // Saving syncs the file to disk: a sample of the rounds keeps the run short.
        if (round % 50 != 0)
            continue;
        // Saving has to work on whatever is left in the object, even after a failed load, and the
        // result must then load without error.
        QVERIFY(file.save(QStringLiteral("again.mid")));
        ZrMIDIFile again;
        // Prints the changed bytes, so that a failing round can be rebuilt by hand.
        QVERIFY2(again.load(QStringLiteral("again.mid")), qPrintable(bytes.toHex(' ')));
    }
}

void tst_MIDIReader::csvmidiFixtures_data()
{
    QTest::addColumn<QString>("csv");
    // ZR_TEST_DATA has to be a string literal, since it is joined to the file name at compile
    // time.
    QTest::newRow("every kind, two tracks") << QStringLiteral(ZR_TEST_DATA "/midi_kinds.csv");
    QTest::newRow("format 0, running status") << QStringLiteral(ZR_TEST_DATA "/midi_format0.csv");
}

// csvmidi writes running status; midicsv's dump of the same file is the reference.
void tst_MIDIReader::csvmidiFixtures()
{
    QFETCH(QString, csv);
    const QString csvmidi = MidiTest::program(QStringLiteral("csvmidi"));
    const QString midicsv = MidiTest::program(QStringLiteral("midicsv"));
    // An empty path means the tool was not found. The test is then skipped instead of failing on
    // machines without it.
    if (csvmidi.isEmpty() || midicsv.isEmpty())
        QSKIP("csvmidi and midicsv (Debian package midicsv) are not installed");
    // The first tool turns the CSV text into fixture.mid, and the second dumps that same file. The
    // dump, not the CSV text, is what the loaded events must match.
    MidiTest::run(csvmidi, {csv, QStringLiteral("fixture.mid")});
    QString header;
    const QStringList expected =
        MidiTest::midicsvEvents(MidiTest::run(midicsv, {QStringLiteral("fixture.mid")}), &header);
    // Guards against a dump that yields no events, which would match a load that stored none.
    QVERIFY(!expected.isEmpty());

    ZrMIDIFile file;
    QVERIFY(file.load(QStringLiteral("fixture.mid")));
    // The header text holds the format, the number of tracks and the resolution, in that order.
    QCOMPARE(QStringLiteral("%1 %2 %3")
                 .arg(file.fileFormat())
                 .arg(file.tracks().size())
                 .arg(file.resolution()),
             header);
    QCOMPARE(MidiTest::describeTracks(file), expected);
}

#include "tst_midireader.moc"

} // namespace

QTEST_GUILESS_MAIN(tst_MIDIReader)
