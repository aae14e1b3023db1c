/*
 * Encodes a ZrMIDIFile as Standard MIDI File bytes and saves them. save has _bytes build the whole
 * image in memory, header first and then one chunk per track from _appendTrack, before handing it
 * to ZrSaveFile. Within a track, _isWritable has to pass an event before _appendEvent encodes it,
 * since the latter relies on that check. Numbers go out big-endian, and delta times and payload
 * lengths in the variable-length form of _appendVariable.
 */
#include "zrmidiwriter.h"

#include "zrmidifile.h"
#include "zrsavefile.h"

namespace Zr {

namespace {

// The mask keeps the channel from spilling into the message kind: channel 16 becomes 0.
char statusOf(int base, int channel)
{
    return char(base + (channel & 0x0F));
}

// Data bytes must have a clear top bit or a reader would take them for a status. Higher bits are
// dropped, so -1 becomes 127.
char dataOf(int value)
{
    return char(value & 0x7F);
}

} // namespace

ZrMIDIWriter::ZrMIDIWriter(const ZrMIDIFile& file) : m_file(file) {}

bool ZrMIDIWriter::save(const QString& fileName) const
{
    if (fileName.isEmpty())
        return false;
    ZrSaveFile file(fileName);
    // The chain stops at the first failure, so commit is not reached after a failed open or a
    // failed write.
    return file.open() && file.write(_bytes()) && file.commit();
}

QByteArray ZrMIDIWriter::_bytes() const
{
    const QList<int> tracks = m_file.tracks();
    QByteArray out("MThd");
    _appendUInt32(out, 6);
    _appendUInt16(out, quint32(m_file.fileFormat()));
    _appendUInt16(out, quint32(tracks.size()));
    // Mirrors the reader's split: type -24 is written as 0xE8 followed by ticks per frame, while
    // type 0 uses both bytes for ticks per beat.
    if (m_file.divisionType() != 0) {
        out.append(char(m_file.divisionType() & 0xFF));
        out.append(char(m_file.resolution() & 0xFF));
    } else {
        _appendUInt16(out, quint32(m_file.resolution()));
    }
    for (const int track : tracks)
        _appendTrack(out, track);
    return out;
}

void ZrMIDIWriter::_appendTrack(QByteArray& out, int track) const
{
    out.append("MTrk");
    // The length is unknown until the events are written, so four zero bytes hold its place. An
    // offset is kept rather than a pointer because appending may move the buffer.
    const qsizetype lengthPosition = out.size();
    _appendUInt32(out, 0);
    const qsizetype start = out.size();

    // Deltas in 32-bit unsigned arithmetic: any two ticks give a defined difference.
    quint32 last = 0;
    for (const ZrMIDIEvent* event : m_file.eventsForTrack(track)) {
        // A skipped event leaves last alone, so its time passes to the next one: ticks 0, 10
        // (skipped) and 30 give deltas 0 and 30.
        if (!_isWritable(*event))
            continue;
        _appendVariable(out, quint32(event->tick()) - last);
        _appendEvent(out, *event);
        last = quint32(event->tick());
    }
    _appendVariable(out, quint32(m_file.trackEndTick(track)) - last);
    // The explicit count is needed because the literal contains a zero byte, at which a plain
    // append would stop.
    out.append("\xFF\x2F\x00", 3);

    QByteArray length;
    // The chunk length counts from after the length field to the end mark, that mark included.
    _appendUInt32(length, quint32(out.size() - start));
    out.replace(lengthPosition, 4, length);
}

// Events of no known kind and sysex events without a status byte would leave
// the chunk unreadable: they are left out, delta time included.
bool ZrMIDIWriter::_isWritable(const ZrMIDIEvent& event)
{
    switch (event.type()) {
    case NoteOn:
    case NoteOff:
    case KeyPressure:
    case ChannelPressure:
    case ControlChange:
    case ProgramChange:
    case PitchWheel:
    case Meta:
        return true;
    case SysEx:
        return !event.data().isEmpty();
    default:
        return false;
    }
}

void ZrMIDIWriter::_appendEvent(QByteArray& out, const ZrMIDIEvent& event)
{
    switch (event.type()) {
    case NoteOn:
    case NoteOff:
        out.append(statusOf(event.type() == NoteOn ? 0x90 : 0x80, event.channel()));
        out.append(dataOf(event.note()));
        out.append(dataOf(event.velocity()));
        break;
    case KeyPressure:
        out.append(statusOf(0xA0, event.channel()));
        out.append(dataOf(event.note()));
        out.append(dataOf(event.amount()));
        break;
    case ChannelPressure:
        out.append(statusOf(0xD0, event.channel()));
        out.append(dataOf(event.amount()));
        break;
    case ControlChange:
        out.append(statusOf(0xB0, event.channel()));
        out.append(dataOf(event.number()));
        out.append(dataOf(event.value()));
        break;
    case ProgramChange:
        out.append(statusOf(0xC0, event.channel()));
        out.append(dataOf(event.number()));
        break;
    case PitchWheel:
        // The low seven bits go first: 8192 becomes 0x00 0x40, which the reader joins again.
        out.append(statusOf(0xE0, event.channel()));
        out.append(dataOf(event.value()));
        out.append(dataOf(event.value() >> 7));
        break;
    case Meta: {
        const QByteArray data = event.data();
        out.append(char(0xFF));
        out.append(dataOf(event.number()));
        _appendVariable(out, quint32(data.size()));
        out.append(data);
        break;
    }
    // Only sysex reaches this branch, with at least one byte, thanks to _isWritable. The status
    // byte is not part of the counted payload: F0 7E F7 is written as F0 02 7E F7.
    default: {
        const QByteArray data = event.data();
        out.append(data.front());
        _appendVariable(out, quint32(data.size() - 1));
        out.append(data.mid(1));
        break;
    }
    }
}

void ZrMIDIWriter::_appendUInt16(QByteArray& out, quint32 value)
{
    out.append(char((value >> 8) & 0xFF));
    out.append(char(value & 0xFF));
}

void ZrMIDIWriter::_appendUInt32(QByteArray& out, quint32 value)
{
    _appendUInt16(out, value >> 16);
    _appendUInt16(out, value & 0xFFFF);
}

// Seven bits a byte, most significant first, at most four bytes: the low 28 bits.
void ZrMIDIWriter::_appendVariable(QByteArray& out, quint32 value)
{
    value &= 0x0FFFFFFFu;
    char groups[4];
    int count = 0;
    // Groups are collected lowest first and written in reverse, with the top bit set on all but
    // the last: 200 becomes 0x81 0x48. The do-while gives zero its one byte, and the mask above
    // keeps the count within the four slots.
    do {
        groups[count++] = char(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1)
        out.append(char(groups[--count] | 0x80));
    out.append(groups[0]);
}

} // namespace Zr
