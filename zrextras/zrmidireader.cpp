/*
 * Decodes Standard MIDI File bytes into a ZrMIDIFile by moving one cursor, m_position, forward
 * through them. read takes the header first, which sets format and timing and gives the track
 * count, then one chunk per declared track; each event goes through _readEvent, and channel
 * messages on to _readChannelEvent. Tick, running status and the end flag are shared by these
 * methods and start afresh with each track. The small readers at the end return false when bytes
 * run out, and that travels up as Broken. The cursor is not rewound, so a reader serves for one
 * read.
 */
#include "zrmidireader.h"

#include "zrmidifile.h"

namespace Zr {

namespace {

// The chunk identifier of the optional wrapper and of the two chunk kinds.
const QByteArray kRiff("RIFF");
const QByteArray kRmid("RMID");
const QByteArray kRiffData("data");
const QByteArray kHeader("MThd");
const QByteArray kTrack("MTrk");

constexpr int kMetaEndOfTrack = 0x2F;

// The four SMPTE rates are stored as negative signed bytes: 0xE8 gives -24, 0xE7 -25, 0xE3 -29 and
// 0xE2 -30. Any other first byte gives 0, and the caller then takes both bytes as one tick count.
int divisionTypeOf(quint8 firstByte)
{
    switch (firstByte) {
    case 0xE2:
    case 0xE3:
    case 0xE7:
    case 0xE8:
        return int(qint8(firstByte));
    default:
        return 0;
    }
}

} // namespace

// Both arguments are kept as references, so the bytes and the file must outlive the reader.
ZrMIDIReader::ZrMIDIReader(const QByteArray& bytes, ZrMIDIFile& file)
    : m_bytes(bytes), m_file(file)
{
}

ZrMIDIReader::Result ZrMIDIReader::read()
{
    quint16 trackCount = 0;
    const Result header = _readHeader(trackCount);
    if (header != Complete)
        return header;
    // Bytes after the last declared track are not looked at. A track that fails midway leaves the
    // events it has already created in the file.
    for (int i = 0; i < trackCount; ++i) {
        if (!_readTrack())
            return Broken;
    }
    return Complete;
}

ZrMIDIReader::Result ZrMIDIReader::_readHeader(quint16& trackCount)
{
    QByteArray id;
    quint32 length = 0;
    if (!_readId(id) || !_readUInt32(length))
        return Broken;
    // The two RIFF lengths are read only to step over them. The last read here replaces id and
    // length with those of the MIDI header, so the code below is the same for bare and wrapped
    // files.
    if (id == kRiff) {
        QByteArray form;
        if (!_readId(form))
            return Broken;
        if (form != kRmid)
            return Refused;
        if (!_readId(id) || !_readUInt32(length))
            return Broken;
        if (id != kRiffData)
            return Refused;
        if (!_readId(id) || !_readUInt32(length))
            return Broken;
    }
    if (id != kHeader)
        return Refused;
    // Longer headers carry more: the first track chunk follows the declared length.
    const qint64 end = m_position + length;

    quint16 format = 0;
    quint8 division[2] = {};
    if (!_readUInt16(format) || !_readUInt16(trackCount) || !_readByte(division[0])
        || !_readByte(division[1]))
        return Broken;
    // The file is first touched here, after every header field has been read, so a refused or
    // cut-off header leaves it as it was.
    m_file.setFileFormat(format);
    const int divisionType = divisionTypeOf(division[0]);
    m_file.setDivisionType(divisionType);
    // Division bytes 0x01 0xE0 give type 0 and 480 ticks per beat; 0xE8 0x28 give type -24 and 40
    // ticks per frame.
    m_file.setResolution(divisionType == 0 ? (division[0] << 8) | division[1] : division[1]);
    m_position = end;
    return Complete;
}

bool ZrMIDIReader::_readTrack()
{
    QByteArray id;
    quint32 length = 0;
    if (!_readId(id) || !_readUInt32(length) || id != kTrack)
        return false;
    // The sum is 64-bit, so a length near the 32-bit limit cannot wrap. It may point past the
    // bytes: the next read then fails its bounds check.
    const qint64 chunkEnd = m_position + length;
    const int track = m_file.createTrack();
    m_tick = 0;
    m_runningStatus = 0;
    m_endOfTrack = false;
    // Each pass consumes at least one delta byte or fails, so the loop ends whatever the chunk
    // holds.
    while (m_position < chunkEnd && !m_endOfTrack) {
        if (!_readEvent(track))
            return false;
    }
    // An early end of track skips the rest; an overlong last event does not shift the next chunk.
    m_position = chunkEnd;
    return true;
}

bool ZrMIDIReader::_readEvent(int track)
{
    quint32 delta = 0;
    quint8 status = 0;
    if (!_readVariable(delta) || !_readByte(status))
        return false;
    // Deltas add up even for events that are then ignored, which keeps later events at their right
    // ticks.
    m_tick += delta;
    // Any byte from 0x80 on is kept as running status, meta and sysex bytes included.
    if (status >= 0x80) {
        m_runningStatus = status;
    } else {
        // A byte below 0x80 is already the first data byte of a message that reuses the last
        // status, so the cursor steps back for it to be read again.
        status = m_runningStatus;
        --m_position;
    }
    const int tick = int(m_tick);

    // A status still below 0x80 means that none has come in this track yet. The event is passed
    // over with only its delta consumed, and the byte just given back starts the next delta.
    // Statuses from 0xF0 on that match no branch below are likewise passed over, without a
    // payload.
    if (status < 0xF0)
        return status < 0x80 || _readChannelEvent(track, status);
    if (status == 0xF0 || status == 0xF7) {
        QByteArray payload;
        if (!_readPayload(payload))
            return false;
        // The status byte is put in front of the payload because the writer takes it from there to
        // tell 0xF0 from 0xF7.
        m_file.createSysExEvent(track, tick, char(status) + payload);
    } else if (status == 0xFF) {
        int type = 0;
        QByteArray payload;
        if (!_readDataByte(type) || !_readPayload(payload))
            return false;
        // The end mark is not stored as an event; the writer adds its own from trackEndTick.
        if (type == kMetaEndOfTrack)
            m_endOfTrack = true;
        else
            m_file.createMetaEvent(track, tick, type, payload);
    }
    return true;
}

bool ZrMIDIReader::_readChannelEvent(int track, quint8 status)
{
    const int channel = status & 0x0F;
    const int tick = int(m_tick);
    int first = 0;
    int second = 0;
    if (!_readDataByte(first))
        return false;
    // These two messages have a single data byte. They must return before the second read, which
    // would otherwise swallow the next event's delta.
    switch (status & 0xF0) {
    case 0xC0:
        m_file.createProgramChangeEvent(track, tick, channel, first);
        return true;
    case 0xD0:
        m_file.createChannelPressureEvent(track, tick, channel, first);
        return true;
    default:
        break;
    }
    if (!_readDataByte(second))
        return false;
    switch (status & 0xF0) {
    case 0x80:
        m_file.createNoteOffEvent(track, tick, channel, first, second);
        break;
    case 0x90:
        // By MIDI convention a note-on with velocity 0 is a note-off. It carries no release
        // velocity, so the middle value 64 is used.
        if (second == 0)
            m_file.createNoteOffEvent(track, tick, channel, first, 64);
        else
            m_file.createNoteOnEvent(track, tick, channel, first, second);
        break;
    case 0xA0:
        m_file.createKeyPressureEvent(track, tick, channel, first, second);
        break;
    case 0xB0:
        m_file.createControlChangeEvent(track, tick, channel, first, second);
        break;
    default:
        // Only 0xE0 gets here. The low seven bits come first: bytes 0x00 0x40 give 64 * 128 + 0 =
        // 8192, the centre. The masks undo the sign that _readDataByte may have given.
        m_file.createPitchWheelEvent(track, tick, channel, (second & 0x7F) * 128 + (first & 0x7F));
        break;
    }
    return true;
}

// A payload may run past its chunk (the next chunk is still read from the
// chunk's declared end), but not past the file: that count is refused before
// anything is allocated.
bool ZrMIDIReader::_readPayload(QByteArray& payload)
{
    quint32 count = 0;
    if (!_readVariable(count))
        return false;
    if (qint64(count) > m_bytes.size() - m_position)
        return false;
    payload = m_bytes.mid(m_position, count);
    m_position += count;
    return true;
}

bool ZrMIDIReader::_readByte(quint8& value)
{
    if (m_position < 0 || m_position >= m_bytes.size())
        return false;
    value = quint8(m_bytes.at(m_position++));
    return true;
}

// Data bytes are kept as signed bytes: one from 0x80 on becomes negative.
bool ZrMIDIReader::_readDataByte(int& value)
{
    quint8 byte = 0;
    if (!_readByte(byte))
        return false;
    value = qint8(byte);
    return true;
}

// MIDI numbers are big-endian: 0x01 0xE0 is 480.
bool ZrMIDIReader::_readUInt16(quint16& value)
{
    quint8 high = 0;
    quint8 low = 0;
    if (!_readByte(high) || !_readByte(low))
        return false;
    value = quint16((high << 8) | low);
    return true;
}

bool ZrMIDIReader::_readUInt32(quint32& value)
{
    quint16 high = 0;
    quint16 low = 0;
    if (!_readUInt16(high) || !_readUInt16(low))
        return false;
    value = (quint32(high) << 16) | low;
    return true;
}

bool ZrMIDIReader::_readId(QByteArray& id)
{
    if (m_position < 0 || m_bytes.size() - m_position < 4)
        return false;
    id = m_bytes.mid(m_position, 4);
    m_position += 4;
    return true;
}

// As many bytes as come; bits pushed out at the top are lost.
bool ZrMIDIReader::_readVariable(quint32& value)
{
    value = 0;
    // The starting value only lets the loop run once. Each byte adds seven bits while its top bit
    // is set: 0x81 0x48 gives 1 * 128 + 72 = 200.
    quint8 byte = 0x80;
    while (byte & 0x80) {
        if (!_readByte(byte))
            return false;
        value = (value << 7) | (byte & 0x7Fu);
    }
    return true;
}

} // namespace Zr
