/*
 * Checks the in-memory MIDI file: its track list, its events ordered by tick, adding and removing
 * events, the conversions between ticks, seconds and beats, and the split of a format 0 file into
 * separate tracks. The tests build small files with the create functions and read them back as
 * text with MidiTest::describe. Tempo events on track 0 steer the time conversions, so several
 * tests add or remove one and then look at timeFromTick. Nothing here touches the disk.
 */
#include "testutilmidi.h"
#include "zrmidifile.h"

#include <QTest>

#include <memory>

namespace {

using Zr::ZrMIDIEvent;
using Zr::ZrMIDIFile;

class tst_MIDIFile : public QObject
{
    Q_OBJECT

private slots:
    void newAndClearedFile();
    void equalTicksKeepTheirOrder();
    void creationFunctions();
    void eventFromMessage();
    void tempoEventsOnlyFromTrackZero();
    void removeEventKeepsItAlive();
    void removeEventAfterItsFieldsChanged();
    void tracks();
    void queries();
    void conversions_data();
    void conversions();
    void toFormat1();
};

void tst_MIDIFile::newAndClearedFile()
{
    ZrMIDIFile file;
    QVERIFY(file.tracks().isEmpty());
    QCOMPARE(file.divisionType(), 0);
    QCOMPARE(file.resolution(), 0);
    // An empty file counts as format 1, not 0, and clear() must bring that back along with the
    // zero division and resolution.
    QCOMPARE(file.fileFormat(), 1);
    QCOMPARE(file.createTrack(), 0);
    QCOMPARE(file.createTrack(), 1);

    file.setDivisionType(-25);
    file.setResolution(40);
    file.setFileFormat(0);
    // Gives clear() an event to drop, so the empty result for track 0 below proves something.
    file.createTempoEvent(0, 0, 90.0f);
    file.clear();
    QVERIFY(file.tracks().isEmpty());
    QVERIFY(file.eventsForTrack(0).isEmpty());
    QCOMPARE(file.divisionType(), 0);
    QCOMPARE(file.resolution(), 0);
    QCOMPARE(file.fileFormat(), 1);
    QCOMPARE(file.createTrack(), 0);
}

void tst_MIDIFile::equalTicksKeepTheirOrder()
{
    ZrMIDIFile file;
    // The value tells the events apart: 1 goes in first at tick 10, then 2 and 3 at tick 5. A new
    // event must land after those already at its tick, or 3 would come before 2.
    file.createControlChangeEvent(0, 10, 0, 1, 1);
    file.createControlChangeEvent(0, 5, 0, 2, 2);
    file.createControlChangeEvent(0, 5, 0, 3, 3);
    QCOMPARE(MidiTest::describe(file.eventsForTrack(0)),
             QStringList({"0 5 control 0 2 2", "0 5 control 0 3 3", "0 10 control 0 1 1"}));

    // Equal start and end: the note-off was added first and stays first.
    file.clear();
    // The pointer returned is the note-on, although the note-off is added before it. The last
    // argument is the velocity of the note-off.
    const ZrMIDIEvent* on = file.createNoteEvents(0, 7, 7, 1, 60, 100, 0);
    QCOMPARE(MidiTest::describe(*on), QStringLiteral("0 7 on 1 60 100"));
    QCOMPARE(MidiTest::describe(file.eventsForTrack(0)),
             QStringList({"0 7 off 1 60 0", "0 7 on 1 60 100"}));
}

void tst_MIDIFile::creationFunctions()
{
    // Track 1 is used without a createTrack call. Ticks rise by one per call, so the list keeps
    // the order of the calls.
    ZrMIDIFile file;
    file.createNoteOnEvent(1, 0, 2, 60, 100);
    file.createNoteOffEvent(1, 1, 2, 60, 64);
    file.createKeyPressureEvent(1, 2, 3, 61, 7);
    file.createChannelPressureEvent(1, 3, 4, 8);
    file.createControlChangeEvent(1, 4, 5, 7, 100);
    file.createProgramChangeEvent(1, 5, 6, 12);
    file.createPitchWheelEvent(1, 6, 7, 8192);
    file.createMetaEvent(1, 7, 0x01, "text");
    file.createLyricEvent(1, 8, "la");
    file.createMarkerEvent(1, 9, "A");
    file.createSysExEvent(1, 10, MidiTest::hex("F0 01 F7"));
    // The lower number of the signature is stored as a power of two: 3/4 becomes 03 02, since 2 to
    // the power 2 is 4.
    file.createTimeSignatureEvent(1, 11, 3, 4);
    // 120 beats per minute is stored as 500000 microseconds, 07 A1 20, and must read back as
    // exactly 120.
    const ZrMIDIEvent* tempo = file.createTempoEvent(1, 12, 120.0f);
    QCOMPARE(MidiTest::describe(file.eventsForTrack(1)),
             QStringList({"1 0 on 2 60 100", "1 1 off 2 60 64", "1 2 key 3 61 7",
                          "1 3 pressure 4 8", "1 4 control 5 7 100", "1 5 program 6 12",
                          "1 6 pitch 7 8192", "1 7 meta 1 74 65 78 74", "1 8 meta 5 6c 61",
                          "1 9 meta 6 41", "1 10 sysex f0 01 f7", "1 11 meta 88 03 02 18 08",
                          "1 12 meta 81 07 a1 20"}));
    QCOMPARE(tempo->tempo(), 120.0f);
}

void tst_MIDIFile::eventFromMessage()
{
    ZrMIDIFile file;
    file.createEventFromMessage(2, 4, 0x00643C92u);
    // Not a channel message: added all the same, with no type and no channel.
    const ZrMIDIEvent* blank = file.createEventFromMessage(2, 9, 0x000000F8u);
    QCOMPARE(blank->type(), -1);
    QCOMPARE(blank->channel(), -1);
    QCOMPARE(MidiTest::describe(file.eventsForTrack(2)),
             QStringList({"2 4 on 2 60 100", "2 9 unset"}));
}

void tst_MIDIFile::tempoEventsOnlyFromTrackZero()
{
    ZrMIDIFile file;
    file.setResolution(480);
    file.createTempoEvent(1, 0, 60.0f);
    // Tick 960 is two beats, which take 1 second at the default tempo of 120. Had the tempo of 60
    // on track 1 counted, the result would be 2 seconds.
    QCOMPARE(file.timeFromTick(960), 1.0f);

    const ZrMIDIEvent* tempo = file.createTempoEvent(0, 0, 120.0f);
    QCOMPARE(tempo->data(), MidiTest::hex("07 A1 20"));
    // The first beat takes 0.5 seconds at 120 and the second takes 1 second at 60, so tick 960
    // falls at 1.5.
    file.createTempoEvent(0, 480, 60.0f);
    QCOMPARE(file.timeFromTick(960), 1.5f);
}

void tst_MIDIFile::removeEventKeepsItAlive()
{
    ZrMIDIFile file;
    file.setResolution(480);
    // A plain meta event numbered 0x51 on track 0 counts as a tempo change just like one from
    // createTempoEvent.
    file.createMetaEvent(0, 480, 0x51, MidiTest::hex("0F 42 40"));
    QCOMPARE(file.timeFromTick(960), 1.5f);

    // removeEvent takes the event out of the file without deleting it, and from then on the caller
    // owns it. If the file freed it too, it would be deleted twice.
    std::unique_ptr<ZrMIDIEvent> removed(file.eventsForTrack(0).first());
    file.removeEvent(removed.get());
    QVERIFY(file.eventsForTrack(0).isEmpty());
    QCOMPARE(file.timeFromTick(960), 1.0f);
    QCOMPARE(removed->tempo(), 60.0f);
}

// Its new owner may free the event: the conversions must no longer see it.
void tst_MIDIFile::removeEventAfterItsFieldsChanged()
{
    ZrMIDIFile file;
    file.setResolution(480);
    ZrMIDIEvent* tempo = file.createTempoEvent(0, 480, 60.0f);
    // The event now claims track 1 although it was added to track 0. Removal must still find it
    // among the tempo events; a lookup that relied on its current track would leave a dangling
    // pointer behind.
    tempo->setTrack(1);
    file.removeEvent(tempo);
    delete tempo;
    QCOMPARE(file.timeFromTick(960), 1.0f);
    // Both directions are checked, because each of them walks the tempo changes.
    QCOMPARE(file.tickFromTime(1.0f), 960);
}

void tst_MIDIFile::tracks()
{
    ZrMIDIFile file;
    for (int i = 0; i < 3; ++i)
        file.createTrack();
    file.removeTrack(1);
    // Removing a track that does not exist changes nothing.
    file.removeTrack(7);
    QCOMPARE(file.tracks(), QList<int>({0, 2}));
    // The next number is the list's length, even when it is taken already.
    QCOMPARE(file.createTrack(), 2);
    QCOMPARE(file.tracks(), QList<int>({0, 2, 2}));
}

void tst_MIDIFile::queries()
{
    ZrMIDIFile file;
    // The events go in out of tick order and spread over two tracks, so each query has to filter
    // and still return rising ticks.
    file.createNoteOnEvent(0, 30, 9, 36, 90);
    file.createNoteOnEvent(1, 10, 0, 60, 90);
    file.createNoteOffEvent(1, 20, 0, 60, 64);
    file.createNoteOffEvent(0, 40, 9, 36, 64);
    QCOMPARE(MidiTest::describe(file.eventsForChannel(9)),
             QStringList({"0 30 on 9 36 90", "0 40 off 9 36 64"}));
    QCOMPARE(MidiTest::describe(file.eventsForTrack(1)),
             QStringList({"1 10 on 0 60 90", "1 20 off 0 60 64"}));
    QCOMPARE(file.trackEndTick(0), 40);
    QCOMPARE(file.trackEndTick(1), 20);
    QVERIFY(file.eventsForTrack(5).isEmpty());
    // An unknown track ends at 0, the same answer as for a track whose last event is at tick 0.
    QCOMPARE(file.trackEndTick(5), 0);
}

void tst_MIDIFile::conversions_data()
{
    QTest::addColumn<int>("divisionType");
    QTest::addColumn<int>("resolution");
    QTest::addColumn<QByteArray>("tempo"); // data of a tempo event at tick 480, if any
    QTest::addColumn<int>("tick");
    QTest::addColumn<float>("seconds");
    QTest::addColumn<float>("beat");

    // 960 ticks at 480 per beat are 2 beats, and at 120 beats per minute these last 1 second.
    QTest::newRow("PPQ at 120") << 0 << 480 << QByteArray() << 960 << 1.0f << 2.0f;
    // The tempo change sits at tick 480 itself, so it does not yet affect the time of that tick,
    // which stays at 0.5.
    QTest::newRow("PPQ before a change") << 0 << 480 << MidiTest::hex("0F 42 40") << 480 << 0.5f
                                         << 1.0f;
    QTest::newRow("PPQ after a change") << 0 << 480 << MidiTest::hex("0F 42 40") << 960 << 1.5f
                                        << 2.0f;
    // With SMPTE, ticks per second are frame rate times resolution: 24 * 10 is 240, so tick 480 is
    // at 2 seconds. The beat is the tick divided by the frame rate, 480 / 24 = 20.
    QTest::newRow("SMPTE 24") << -24 << 10 << QByteArray() << 480 << 2.0f << 20.0f;
    QTest::newRow("SMPTE 25") << -25 << 40 << QByteArray() << 1000 << 1.0f << 40.0f;
    QTest::newRow("SMPTE 30") << -30 << 2 << QByteArray() << 600 << 10.0f << 20.0f;
    // Type -29 stands for 29.97 frames per second, not 29: 29.97 * 100 gives 2997 ticks per
    // second.
    QTest::newRow("SMPTE drop frame") << -29 << 100 << QByteArray() << 2997 << 1.0f
                                      << float(2997 / 29.97);
    QTest::newRow("unknown division") << 7 << 480 << QByteArray() << -1 << -1.0f << -1.0f;
}

void tst_MIDIFile::conversions()
{
    QFETCH(int, divisionType);
    QFETCH(int, resolution);
    QFETCH(QByteArray, tempo);
    QFETCH(int, tick);
    QFETCH(float, seconds);
    QFETCH(float, beat);

    ZrMIDIFile file;
    file.setDivisionType(divisionType);
    file.setResolution(resolution);
    if (!tempo.isEmpty())
        file.createMetaEvent(0, 480, 0x51, tempo);
    // A tick of -1 marks the row whose division type is unknown. Each of the four conversions must
    // then return -1, whatever its input.
    if (tick < 0) {
        QCOMPARE(file.timeFromTick(960), -1.0f);
        QCOMPARE(file.tickFromTime(1.0f), -1);
        QCOMPARE(file.beatFromTick(960), -1.0f);
        QCOMPARE(file.tickFromBeat(2.0f), -1);
        return;
    }
    QCOMPARE(file.timeFromTick(tick), seconds);
    // The way back must hit the exact tick, even though the seconds have passed through a float.
    QCOMPARE(file.tickFromTime(seconds), tick);
    QCOMPARE(file.beatFromTick(tick), beat);
    QCOMPARE(file.tickFromBeat(beat), tick);
}

void tst_MIDIFile::toFormat1()
{
    ZrMIDIFile file;
    // A file that is not format 0 has nothing to split, and the result is null.
    QVERIFY(!file.toFormat1());

    file.setFileFormat(0);
    file.setDivisionType(-25);
    file.setResolution(40);
    file.createTrack();
    file.createMetaEvent(0, 0, 0x03, "Song");
    file.createTempoEvent(0, 0, 100.0f);
    file.createNoteOnEvent(0, 0, 9, 36, 90);
    file.createNoteOnEvent(0, 5, 0, 60, 80);
    file.createSysExEvent(0, 6, MidiTest::hex("F0 7E F7"));
    file.createNoteOffEvent(0, 8, 9, 36, 64);

    // The caller owns the new file.
    std::unique_ptr<ZrMIDIFile> split(file.toFormat1());
    QVERIFY(split);
    QCOMPARE(split->fileFormat(), 1);
    QCOMPARE(split->divisionType(), -25);
    QCOMPARE(split->resolution(), 40);
    // Track 0 takes the tempo. The channels follow in the order they first occur, not by number:
    // channel 9 starts at tick 0 and gets track 1, channel 0 starts at tick 5 and gets track 2.
    QCOMPARE(split->tracks(), QList<int>({0, 1, 2, 3}));
    // 100 beats per minute is 600000 microseconds per beat, which is 09 27 C0.
    QCOMPARE(MidiTest::describe(split->eventsForTrack(0)), QStringList({"0 0 meta 81 09 27 c0"}));
    // The song name has no channel, yet it belongs on track 1 beside the first channel and not on
    // the tempo track.
    QCOMPARE(MidiTest::describe(split->eventsForTrack(1)),
             QStringList({"1 0 meta 3 53 6f 6e 67", "1 0 on 9 36 90", "1 8 off 9 36 64"}));
    QCOMPARE(MidiTest::describe(split->eventsForTrack(2)), QStringList({"2 5 on 0 60 80"}));
    // A sysex event has no channel: it gets a track of its own.
    QCOMPARE(MidiTest::describe(split->eventsForTrack(3)), QStringList({"3 6 sysex f0 7e f7"}));
    // The tempo copy counts in the new file's time conversions.
    QCOMPARE(split->timeFromTick(0), 0.0f);

    // The original is unchanged.
    QCOMPARE(file.tracks(), QList<int>({0}));
    // The events are copied, not moved, so the six created above still belong to the original.
    QCOMPARE(file.eventsForTrack(0).size(), 6);
}

#include "tst_midifile.moc"

} // namespace

QTEST_GUILESS_MAIN(tst_MIDIFile)
