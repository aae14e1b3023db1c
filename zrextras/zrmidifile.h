/*
 * Holds a MIDI song between decoding and encoding, and turns its ticks into seconds and beats.
 * ZrMIDIReader fills it from outside: it sets the format and timing, calls createTrack for each
 * chunk and passes the number returned to the create functions. ZrMIDIWriter goes the other way
 * through tracks, eventsForTrack and trackEndTick, while ZrMIDITempoMap walks events to add up
 * tempo changes. Those users count on tick order and on timing fields that agree with each other.
 */
#ifndef ZRMIDIFILE_H
#define ZRMIDIFILE_H

#include "zrextras_global.h"
#include "zrmidievent.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace Zr {

// A Standard MIDI File in memory: events of every track in one list, kept in
// tick order, with the file's timing. The file owns its events.
class ZREXTRAS_EXPORT ZrMIDIFile
{
public:
    ZrMIDIFile();
    ~ZrMIDIFile();

    // The list holds plain pointers to owned events, so a member-by-member copy would give two
    // files the same events to delete.
    ZrMIDIFile(const ZrMIDIFile&) = delete;
    ZrMIDIFile& operator=(const ZrMIDIFile&) = delete;

    void clear();

    bool load(QString fileName);
    bool save(QString fileName);

    int divisionType() const { return m_divisionType; }
    int resolution() const { return m_resolution; }
    int fileFormat() const { return m_fileFormat; }
    void setDivisionType(int divisionType) { m_divisionType = divisionType; }
    void setResolution(int resolution) { m_resolution = resolution; }
    void setFileFormat(int fileFormat) { m_fileFormat = fileFormat; }

    // The writer emits one chunk per entry, in this order, and takes the header's track count from
    // the list's size.
    QList<int> tracks() const { return m_tracks; }
    int createTrack();
    void removeTrack(int track);

    void addEvent(int tick, ZrMIDIEvent* event);
    // The caller owns the event afterwards.
    void removeEvent(ZrMIDIEvent* event);
    void sortEvents();

    // Every event, in tick order.
    const QList<ZrMIDIEvent*>& events() const { return m_events; }
    QList<ZrMIDIEvent*> eventsForTrack(int track) const;
    QList<ZrMIDIEvent*> eventsForChannel(int channel) const;
    // The writer puts the end-of-track mark here as an unsigned distance from the last event
    // written, so this must not lie before that event.
    int trackEndTick(int track) const;

    // ZrMIDITempoMap repeats this sum in the same float steps, so a change to the arithmetic here
    // has to be made there too.
    float timeFromTick(int tick) const;
    int tickFromTime(float seconds) const;
    float beatFromTick(int tick) const;
    int tickFromBeat(float beat) const;

    // One track per channel from a format-0 file; the caller owns the result.
    ZrMIDIFile* toFormat1() const;

    ZrMIDIEvent* createNoteOnEvent(int track, int tick, int channel, int note, int velocity);
    ZrMIDIEvent* createNoteOffEvent(int track, int tick, int channel, int note, int velocity);
    ZrMIDIEvent* createNoteEvents(int track, int startTick, int endTick, int channel, int note,
                                  int velocity, int offVelocity);
    ZrMIDIEvent* createKeyPressureEvent(int track, int tick, int channel, int note, int amount);
    ZrMIDIEvent* createChannelPressureEvent(int track, int tick, int channel, int amount);
    ZrMIDIEvent* createControlChangeEvent(int track, int tick, int channel, int number,
                                          int value);
    ZrMIDIEvent* createProgramChangeEvent(int track, int tick, int channel, int number);
    // The value is the unsigned 14-bit form, 0 to 16383 with 8192 as the centre.
    ZrMIDIEvent* createPitchWheelEvent(int track, int tick, int channel, int value);
    ZrMIDIEvent* createMetaEvent(int track, int tick, int number, QByteArray data);
    ZrMIDIEvent* createLyricEvent(int track, int tick, QByteArray data);
    ZrMIDIEvent* createMarkerEvent(int track, int tick, QByteArray data);
    ZrMIDIEvent* createTempoEvent(int track, int tick, float bpm);
    ZrMIDIEvent* createTimeSignatureEvent(int track, int tick, int numerator, int denominator);
    // The data starts with the status byte, 0xF0 or 0xF7; the writer leaves out an event whose
    // data is empty.
    ZrMIDIEvent* createSysExEvent(int track, int tick, QByteArray data);
    ZrMIDIEvent* createEventFromMessage(int track, int tick, quint32 message);

private:
    ZrMIDIEvent* _createEvent(int track, int tick, int type);
    ZrMIDIEvent* _createNoteEvent(int type, int track, int tick, int channel, int note,
                                  int velocity);
    double _framesPerSecond() const;

    QList<ZrMIDIEvent*> m_events;
    QList<ZrMIDIEvent*> m_tempoEvents;
    QList<int> m_tracks;
    // Zero means that m_resolution counts ticks per beat. Otherwise this is a negative SMPTE frame
    // rate, such as -24, and m_resolution counts ticks per frame.
    int m_divisionType = 0;
    int m_resolution = 0;
    int m_fileFormat = 1;
    bool m_sortSuspended = false;
};

} // namespace Zr

#endif
