#ifndef ZRMIDIEVENT_H
#define ZRMIDIEVENT_H

#include "zrextras_global.h"
#include "zrmidieventtype.h"

#include <QByteArray>

namespace Zr {

// One timed event of a MIDI file. Fields a kind does not use stay -1.
class ZREXTRAS_EXPORT ZrMIDIEvent
{
public:
    static constexpr int MetaTempo = 0x51;

    int channel() const { return m_channel; }
    int note() const { return m_note; }
    int velocity() const { return m_velocity; }
    int amount() const { return m_amount; }
    int number() const { return m_number; }
    int value() const { return m_value; }
    int tick() const { return m_tick; }
    int type() const { return m_type; }
    int track() const { return m_track; }
    QByteArray data() const { return m_data; }

    void setChannel(int channel) { m_channel = channel; }
    void setNote(int note) { m_note = note; }
    void setVelocity(int velocity) { m_velocity = velocity; }
    void setAmount(int amount) { m_amount = amount; }
    void setNumber(int number) { m_number = number; }
    void setValue(int value) { m_value = value; }
    void setNumerator(int numerator) { m_numerator = numerator; }
    void setDenominator(int denominator) { m_denominator = denominator; }
    void setTick(int tick) { m_tick = tick; }
    void setType(int type) { m_type = type; }
    void setTrack(int track) { m_track = track; }
    void setData(QByteArray data) { m_data = std::move(data); }

    bool isTempo() const { return m_type == Meta && m_number == MetaTempo; }
    // Beats per minute of a tempo event, -1 for any other event.
    float tempo() const;

    // Status in bits 0-7, data bytes in bits 8-15 and 16-23; 0 unless a channel event.
    quint32 message() const;
    void setMessage(quint32 message);

    static bool isBefore(const ZrMIDIEvent* first, const ZrMIDIEvent* second)
    {
        return first->m_tick < second->m_tick;
    }

private:
    int m_channel = -1;
    int m_note = -1;
    int m_velocity = -1;
    int m_amount = -1;
    int m_number = -1;
    int m_value = -1;
    int m_numerator = -1;
    int m_denominator = -1;
    QByteArray m_data;
    int m_tick = -1;
    int m_type = -1;
    int m_track = -1;
};

} // namespace Zr

#endif
