/*
 * Builds small MIDI files byte by byte and turns events into lines of text for comparison. The
 * lines come from two sides, the events of a ZrMIDIFile through describe() and a midicsv dump
 * through midicsvEvents(), and both use the same wording, so equal lists mean that the two readers
 * agree. A change to the wording on one side has to be made on the other. The remaining helpers
 * write test files and find and run programs.
 */
#include "testutilmidi.h"

#include "filebytes.h"
#include "testutil.h"

#include "zrmidievent.h"
#include "zrmidifile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtEndian>
#include <QTest>

namespace MidiTest {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The length is big-endian and counts the body alone: 5 bytes give 00 00 00 05. The id is taken as
// given and has to be four bytes to form a valid chunk.
QByteArray chunk(const QByteArray& id, const QByteArray& body)
{
    char length[4];
    qToBigEndian<quint32>(quint32(body.size()), length);
    return id + QByteArray(length, 4) + body;
}

// The division is passed as raw bytes: format 1, two tracks and 01 E0 make the header body 00 01
// 00 02 01 E0. Track bodies are not completed, so each brings its own end-of-track event.
QByteArray smf(int format, const QByteArray& division, const QList<QByteArray>& trackBodies)
{
    char header[4];
    qToBigEndian<quint16>(quint16(format), header);
    qToBigEndian<quint16>(quint16(trackBodies.size()), header + 2);
    QByteArray file = chunk("MThd", QByteArray(header, 4) + division);
    for (const QByteArray& body : trackBodies)
        file += chunk("MTrk", body);
    return file;
}

QString writeFile(const QString& name, const QByteArray& bytes)
{
    // Truncating a file makes the file system flush it on closing: a new file is not flushed.
    QFile::remove(name);
    // Ends the whole test program, since a test that went on would read a missing or partial file.
    if (!writeFileBytes(name, bytes))
        qFatal("Couldn't write test file %s", qPrintable(name));
    return name;
}

// Each line starts with track and tick. Data bytes are lowercase hex with spaces, so a tempo of
// 500000 at the start of track 0 reads "0 0 meta 81 07 a1 20".
QString describe(const Zr::ZrMIDIEvent& event)
{
    const QString head = QStringLiteral("%1 %2 ").arg(event.track()).arg(event.tick());
    switch (event.type()) {
    case Zr::NoteOn:
        return head + QStringLiteral("on %1 %2 %3").arg(event.channel()).arg(event.note()).arg(event.velocity());
    case Zr::NoteOff:
        return head + QStringLiteral("off %1 %2 %3").arg(event.channel()).arg(event.note()).arg(event.velocity());
    case Zr::KeyPressure:
        return head + QStringLiteral("key %1 %2 %3").arg(event.channel()).arg(event.note()).arg(event.amount());
    case Zr::ChannelPressure:
        return head + QStringLiteral("pressure %1 %2").arg(event.channel()).arg(event.amount());
    case Zr::ControlChange:
        return head + QStringLiteral("control %1 %2 %3").arg(event.channel()).arg(event.number()).arg(event.value());
    case Zr::ProgramChange:
        return head + QStringLiteral("program %1 %2").arg(event.channel()).arg(event.number());
    case Zr::PitchWheel:
        return head + QStringLiteral("pitch %1 %2").arg(event.channel()).arg(event.value());
    case Zr::Meta:
        return head + QStringLiteral("meta %1 %2").arg(event.number()).arg(QString::fromLatin1(event.data().toHex(' ')));
    case Zr::SysEx:
        return head + QStringLiteral("sysex %1").arg(QString::fromLatin1(event.data().toHex(' ')));
    default:
        return head + QStringLiteral("unset");
    }
}

QStringList describe(const QList<Zr::ZrMIDIEvent*>& events)
{
    QStringList lines;
    for (const Zr::ZrMIDIEvent* event : events)
        lines.append(describe(*event));
    return lines;
}

// Goes track by track rather than merging by tick, the order in which midicsv prints its lines.
QStringList describeTracks(const Zr::ZrMIDIFile& file)
{
    QStringList lines;
    for (const int track : file.tracks())
        lines += describe(file.eventsForTrack(track));
    return lines;
}

namespace {

QString hexOf(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

// Turns midicsv's decimal fields into bytes: "126" becomes 7e. A field that is no number becomes
// 0.
QByteArray bytesOf(const QStringList& decimals)
{
    QByteArray bytes;
    for (const QString& value : decimals)
        bytes.append(char(value.toInt()));
    return bytes;
}

// Highest byte first: 500000 in 3 bytes takes shifts of 16, 8 and 0 and gives 07 A1 20.
QByteArray bigEndian(quint32 value, int size)
{
    QByteArray bytes;
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xFF));
    return bytes;
}

// The names midicsv gives to text events, with the meta type number that describe() prints for
// them.
const QMap<QString, int>& textMetaTypes()
{
    static const QMap<QString, int> types{{"Text_t", 1},       {"Copyright_t", 2},
                                          {"Title_t", 3},      {"Instrument_name_t", 4},
                                          {"Lyric_t", 5},      {"Marker_t", 6},
                                          {"Cue_point_t", 7}};
    return types;
}

} // namespace

// Takes one record a line: track, time, kind, then fields that depend on the kind. The order of
// the dump is kept, and header is written only when a Header record turns up, so it must not be
// null then.
QStringList midicsvEvents(const QByteArray& dump, QString* header)
{
    QStringList lines;
    for (const QByteArray& raw : dump.split('\n')) {
        // Latin-1 maps each byte to one character, so that text events can be turned back into the
        // same bytes below.
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.isEmpty())
            continue;
        // The quoted text is cut off before the split, because it may hold commas of its own. The
        // closing quote is taken to be the last character of the line.
        const qsizetype quote = line.indexOf(QLatin1Char('"'));
        const QString text = quote < 0 ? QString() : line.mid(quote + 1).chopped(1);
        const QStringList f = (quote < 0 ? line : line.left(quote)).split(QLatin1Char(','));
        QStringList v;
        for (const QString& field : f)
            v.append(field.trimmed());
        // value() gives an empty string for a field that is not there, so a short line cannot read
        // past the end.
        const QString kind = v.value(2);
        // midicsv numbers tracks from 1, describe() from 0.
        const QString head = QStringLiteral("%1 %2 ").arg(v.value(0).toInt() - 1).arg(v.value(1));
        const auto tail = [&v](int from) { return v.mid(from).join(QLatin1Char(' ')); };
        if (kind == QLatin1String("Header")) {
            *header = tail(3);
        } else if (kind == QLatin1String("Note_on_c") && v.value(5) == QLatin1String("0")) {
            // midicsv prints a note-on of velocity 0 as it stands, while the lines compared with
            // it have a note-off of velocity 64: "1, 96, Note_on_c, 0, 60, 0" becomes "0 96 off 0
            // 60 64". This case has to come before the general note-on.
            lines.append(head + QStringLiteral("off %1 %2 64").arg(v.value(3), v.value(4)));
        } else if (kind == QLatin1String("Note_on_c")) {
            lines.append(head + QStringLiteral("on ") + tail(3));
        } else if (kind == QLatin1String("Note_off_c")) {
            lines.append(head + QStringLiteral("off ") + tail(3));
        } else if (kind == QLatin1String("Poly_aftertouch_c")) {
            lines.append(head + QStringLiteral("key ") + tail(3));
        } else if (kind == QLatin1String("Channel_aftertouch_c")) {
            lines.append(head + QStringLiteral("pressure ") + tail(3));
        } else if (kind == QLatin1String("Control_c")) {
            lines.append(head + QStringLiteral("control ") + tail(3));
        } else if (kind == QLatin1String("Program_c")) {
            lines.append(head + QStringLiteral("program ") + tail(3));
        } else if (kind == QLatin1String("Pitch_bend_c")) {
            lines.append(head + QStringLiteral("pitch ") + tail(3));
        } else if (kind == QLatin1String("System_exclusive")) {
            // The dump leaves out the status byte, so it is put back, and field 3, the length, is
            // skipped: "3, 126, 127, 247" becomes "f0 7e 7f f7".
            lines.append(head + QStringLiteral("sysex ")
                         + hexOf('\xF0' + bytesOf(v.mid(4))));
        } else if (kind == QLatin1String("System_exclusive_packet")) {
            lines.append(head + QStringLiteral("sysex ")
                         + hexOf('\xF7' + bytesOf(v.mid(4))));
        } else if (kind == QLatin1String("Tempo")) {
            // The dump gives the tempo as one number, the event as three bytes.
            lines.append(head + QStringLiteral("meta 81 ")
                         + hexOf(bigEndian(v.value(3).toUInt(), 3)));
        } else if (kind == QLatin1String("Time_signature")) {
            lines.append(head + QStringLiteral("meta 88 ")
                         + hexOf(bytesOf(v.mid(3))));
        } else if (kind == QLatin1String("Unknown_meta_event")) {
            // Field 3 is the meta type and field 4 the length, which describe() does not print.
            lines.append(head + QStringLiteral("meta %1 ").arg(v.value(3))
                         + hexOf(bytesOf(v.mid(5))));
        } else if (textMetaTypes().contains(kind)) {
            lines.append(head
                         + QStringLiteral("meta %1 ").arg(textMetaTypes().value(kind))
                         + hexOf(text.toLatin1()));
        } else if (kind != QLatin1String("Start_track") && kind != QLatin1String("End_track")
                   && kind != QLatin1String("End_of_file")) {
            // Track and file boundaries are dropped, but a kind not handled above leaves a line
            // that describe() never writes, so a comparison shows it instead of passing over it.
            lines.append(head + QStringLiteral("not compared: ") + kind);
        }
    }
    return lines;
}

// Empty when the program is not on the search path, which lets a caller tell that it is not
// installed.
QString program(const QString& name)
{
    return QStandardPaths::findExecutable(name);
}

// A failure only warns and gives empty output; a program that succeeds without printing gives the
// same result, but no warning.
QByteArray run(const QString& program, const QStringList& arguments)
{
    bool ok = false;
    const QByteArray output = runProgram(program, arguments, QDir::currentPath(), &ok);
    if (!ok)
        qWarning("%s %s failed", qPrintable(program), qPrintable(arguments.join(QLatin1Char(' '))));
    return output;
}

} // namespace MidiTest
