/*
 * Converts a channel event to and from a packed 32-bit MIDI message, and reads the beats per
 * minute out of a tempo event. For data bytes of seven bits, message() and setMessage() undo each
 * other. Both use only the fields of the event's own kind and leave its tick and track alone.
 */
#include "zrmidievent.h"

namespace Zr {

namespace {

// A field still at -1 comes out as 0xFF.
quint32 byteOf(int value)
{
    return quint32(value) & 0xFFu;
}

} // namespace

float ZrMIDIEvent::tempo() const
{
    if (!isTempo())
        return -1.0f;
    // A short payload reads its missing bytes as 0.
    quint32 microseconds = 0;
    // The bytes run from high to low: 07 A1 20 is 500000 microseconds a beat, which gives 120.
    for (int i = 0; i < 3; ++i)
        microseconds = (microseconds << 8) | (i < m_data.size() ? quint8(m_data.at(i)) : 0u);
    return float(60000000.0 / double(microseconds));
}

quint32 ZrMIDIEvent::message() const
{
    quint32 status = 0;
    quint32 first = 0;
    quint32 second = 0;
    switch (m_type) {
    case NoteOn:
    case NoteOff:
        status = m_type == NoteOn ? 0x90 : 0x80;
        first = byteOf(m_note);
        second = byteOf(m_velocity);
        break;
    case KeyPressure:
        status = 0xA0;
        first = byteOf(m_note);
        second = byteOf(m_amount);
        break;
    case ChannelPressure:
        status = 0xD0;
        first = byteOf(m_amount);
        break;
    case ControlChange:
        status = 0xB0;
        first = byteOf(m_number);
        second = byteOf(m_value);
        break;
    case ProgramChange:
        status = 0xC0;
        first = byteOf(m_number);
        break;
    case PitchWheel:
        status = 0xE0;
        // The 14-bit value goes out low seven bits first, so 8192 becomes 0x00 and 0x40.
        first = quint32(m_value) & 0x7Fu;
        second = (quint32(m_value) >> 7) & 0x7Fu;
        break;
    default:
        return 0;
    }
    // The channel must be 0 to 15, as higher bits would run into the status. Note 60 at velocity
    // 100 on channel 2 gives 0x643C92.
    return (byteOf(m_channel) | status) | (first << 8) | (second << 16);
}

void ZrMIDIEvent::setMessage(quint32 message)
{
    const quint32 status = message & 0xFFu;
    const int first = int((message >> 8) & 0xFFu);
    const int second = int((message >> 16) & 0xFFu);
    // Below 0x80 there is no status byte, and from 0xF0 up the messages carry no channel; the
    // event then stays unchanged.
    if (status < 0x80 || status >= 0xF0)
        return;
    m_channel = int(status & 0x0Fu);
    switch (status & 0xF0u) {
    case 0x80:
        m_type = NoteOff;
        m_note = first;
        m_velocity = second;
        break;
    case 0x90:
        m_type = NoteOn;
        m_note = first;
        m_velocity = second;
        break;
    case 0xA0:
        m_type = KeyPressure;
        m_note = first;
        m_amount = second;
        break;
    case 0xB0:
        m_type = ControlChange;
        m_number = first;
        m_value = second;
        break;
    case 0xC0:
        m_type = ProgramChange;
        m_number = first;
        break;
    case 0xD0:
        m_type = ChannelPressure;
        m_amount = first;
        break;
    default:
        m_type = PitchWheel;
        m_value = (second << 7) | first;
        break;
    }
}

} // namespace Zr
