/*
 * Checks one MIDI event as a plain value: its unset state, copying, ordering by tick, packing into
 * and out of a 32-bit message, and tempo decoding. Two helpers build events through the setters,
 * so the packing tests do not lean on the unpacking code. Rows from the data functions reach the
 * test bodies through QFETCH. Several expectations are text from MidiTest::describe, which starts
 * with track and tick and shows -1 for a number that is not set.
 */
#include "testutilmidi.h"
#include "zrmidievent.h"

#include <QTest>

#include <cmath>

namespace {

using Zr::ZrMIDIEvent;

// Routes two plain numbers to the setters that the type uses, so one row layout serves every type.
// Channel pressure, program change and the default case drop the second number. The default serves
// the pitch wheel and also the rows with type Meta or -1, where the value must not reach the
// packed message.
ZrMIDIEvent channelEvent(int type, int channel, int first, int second)
{
    ZrMIDIEvent event;
    event.setType(type);
    event.setChannel(channel);
    switch (type) {
    case Zr::NoteOn:
    case Zr::NoteOff:
        event.setNote(first);
        event.setVelocity(second);
        break;
    case Zr::KeyPressure:
        event.setNote(first);
        event.setAmount(second);
        break;
    case Zr::ChannelPressure:
        event.setAmount(first);
        break;
    case Zr::ControlChange:
        event.setNumber(first);
        event.setValue(second);
        break;
    case Zr::ProgramChange:
        event.setNumber(first);
        break;
    default:
        event.setValue(first);
        break;
    }
    return event;
}

ZrMIDIEvent metaEvent(int number, const QByteArray& data)
{
    ZrMIDIEvent event;
    event.setType(Zr::Meta);
    event.setNumber(number);
    event.setData(data);
    return event;
}

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows for the slot
// of the same name.
class tst_MIDIEvent : public QObject
{
    Q_OBJECT

private slots:
    void newEventIsUnsetAndCopiesWhole();
    void packedMessage_data();
    void packedMessage();
    void unpackedMessage_data();
    void unpackedMessage();
    void tempo_data();
    void tempo();
};

void tst_MIDIEvent::newEventIsUnsetAndCopiesWhole()
{
    const ZrMIDIEvent blank;
    QCOMPARE(MidiTest::describe(blank), QStringLiteral("-1 -1 unset"));
    // Unset is -1 and not 0, because 0 is a valid channel, note, tick or track.
    for (int field : {blank.channel(), blank.note(), blank.velocity(), blank.amount(),
                      blank.number(), blank.value(), blank.tick(), blank.type(), blank.track()})
        QCOMPARE(field, -1);
    QVERIFY(blank.data().isEmpty());

    ZrMIDIEvent event = metaEvent(0x51, MidiTest::hex("07 A1 20"));
    event.setTrack(3);
    event.setTick(96);
    const ZrMIDIEvent copy(event);
    QCOMPARE(MidiTest::describe(copy), QStringLiteral("3 96 meta 81 07 a1 20"));

    // The order is strict: tick 5 comes before tick 96, and an event is not before itself.
    // Standard sort algorithms need this of a comparator.
    ZrMIDIEvent early;
    early.setTick(5);
    QVERIFY(ZrMIDIEvent::isBefore(&early, &copy));
    QVERIFY(!ZrMIDIEvent::isBefore(&copy, &early));
    QVERIFY(!ZrMIDIEvent::isBefore(&early, &early));
}

void tst_MIDIEvent::packedMessage_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<quint32>("message");

    // The status byte is lowest and the data bytes follow upwards: note-on for channel 2 is 0x92,
    // note 60 is 0x3C, velocity 100 is 0x64, giving 0x00643C92.
    QTest::newRow("note on") << int(Zr::NoteOn) << 2 << 60 << 100 << 0x00643C92u;
    QTest::newRow("note off") << int(Zr::NoteOff) << 9 << 38 << 64 << 0x00402689u;
    QTest::newRow("key pressure") << int(Zr::KeyPressure) << 3 << 64 << 7 << 0x000740A3u;
    QTest::newRow("channel pressure") << int(Zr::ChannelPressure) << 1 << 0x55 << 0 << 0x000055D1u;
    QTest::newRow("control change") << int(Zr::ControlChange) << 0 << 7 << 100 << 0x006407B0u;
    QTest::newRow("program change") << int(Zr::ProgramChange) << 15 << 5 << 0 << 0x000005CFu;
    // The 14-bit value is split into seven-bit halves, low half first: 8192 is 64 * 128, so the
    // bytes are 00 and 40; 8320 is 65 * 128, so they are 00 and 41.
    QTest::newRow("pitch wheel centre") << int(Zr::PitchWheel) << 0 << 8192 << 0 << 0x004000E0u;
    QTest::newRow("pitch wheel 8320") << int(Zr::PitchWheel) << 0 << 8320 << 0 << 0x004100E0u;
    // Low eight bits of every field, channel included, ORed into the status.
    QTest::newRow("wide fields") << int(Zr::NoteOn) << 0x12 << 300 << 0x1FF << 0x00FF2C92u;
    QTest::newRow("meta") << int(Zr::Meta) << 0 << 1 << 2 << 0u;
    QTest::newRow("unset") << -1 << 0 << 1 << 2 << 0u;
}

void tst_MIDIEvent::packedMessage()
{
    QFETCH(int, type);
    QFETCH(int, channel);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(quint32, message);
    QCOMPARE(channelEvent(type, channel, first, second).message(), message);
}

void tst_MIDIEvent::unpackedMessage_data()
{
    QTest::addColumn<quint32>("message");
    QTest::addColumn<QString>("event");

    // A raw message keeps its note-on of velocity 0. The file reader differs: it stores such a
    // note as a note-off.
    QTest::newRow("note on of velocity 0 stays") << 0x00004090u << "-1 -1 on 0 64 0";
    QTest::newRow("note off") << 0x00402689u << "-1 -1 off 9 38 64";
    QTest::newRow("key pressure") << 0x000740A3u << "-1 -1 key 3 64 7";
    QTest::newRow("control, bytes not masked") << 0x00FF80B0u << "-1 -1 control 0 128 255";
    QTest::newRow("program") << 0x00FF05CFu << "-1 -1 program 15 5";
    QTest::newRow("channel pressure") << 0x000055D1u << "-1 -1 pressure 1 85";
    QTest::newRow("pitch wheel") << 0x004100E0u << "-1 -1 pitch 0 8320";
    QTest::newRow("top byte ignored") << 0xFF004090u << "-1 -1 on 0 64 0";
    QTest::newRow("system status") << 0x000102F0u << "-1 -1 unset";
    QTest::newRow("data byte as status") << 0x00010240u << "-1 -1 unset";
}

void tst_MIDIEvent::unpackedMessage()
{
    QFETCH(quint32, message);
    QFETCH(QString, event);
    ZrMIDIEvent decoded;
    decoded.setMessage(message);
    QCOMPARE(MidiTest::describe(decoded), event);
    // A rejected status must not leave a channel behind, so the channel is -1 exactly when the
    // event is unset.
    QCOMPARE(decoded.channel() == -1, event.endsWith(QLatin1String("unset")));
}

void tst_MIDIEvent::tempo_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("number");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<float>("bpm");

    // The three bytes are microseconds per quarter note, high byte first: 0x07A120 is 500000, and
    // 60000000 / 500000 is 120.
    QTest::newRow("120") << int(Zr::Meta) << 0x51 << MidiTest::hex("07 A1 20") << 120.0f;
    QTest::newRow("60") << int(Zr::Meta) << 0x51 << MidiTest::hex("0F 42 40") << 60.0f;
    QTest::newRow("extra bytes ignored") << int(Zr::Meta) << 0x51 << MidiTest::hex("07 A1 20 FF")
                                         << 120.0f;
    QTest::newRow("short: missing bytes are 0")
        << int(Zr::Meta) << 0x51 << MidiTest::hex("07") << float(60000000.0 / 0x070000);
    QTest::newRow("slowest") << int(Zr::Meta) << 0x51 << MidiTest::hex("FF FF FF")
                             << float(60000000.0 / 0xFFFFFF);
    QTest::newRow("other meta") << int(Zr::Meta) << 0x58 << MidiTest::hex("07 A1 20") << -1.0f;
    QTest::newRow("not meta") << int(Zr::ControlChange) << 0x51 << MidiTest::hex("07 A1 20")
                              << -1.0f;
}

void tst_MIDIEvent::tempo()
{
    QFETCH(int, type);
    QFETCH(int, number);
    QFETCH(QByteArray, data);
    QFETCH(float, bpm);
    ZrMIDIEvent event = metaEvent(number, data);
    // metaEvent has set the type to Meta; overriding it afterwards lets the "not meta" row keep a
    // valid tempo number and payload.
    event.setType(type);
    QCOMPARE(event.tempo(), bpm);
    QCOMPARE(event.isTempo(), bpm > 0.0f);

    // No payload at all reads as 0 microseconds: the division gives no finite tempo.
    QVERIFY(std::isinf(metaEvent(0x51, QByteArray()).tempo()));
}

#include "tst_midievent.moc"

} // namespace

QTEST_GUILESS_MAIN(tst_MIDIEvent)
