/*
 * Keeps the events of a MIDI file in tick order, loads and saves them through the reader and
 * writer, and converts between ticks, seconds and beats. The create functions fill in an event and
 * pass it to addEvent, which takes ownership and sorts. A second list points at the tempo events
 * of track 0, and the time conversions walk it, so both lists must stay sorted. Loading and
 * toFormat1 suspend the sorting while they add events and sort once at the end.
 */
#include "zrmidifile.h"

#include "zrmidireader.h"
#include "zrmidiwriter.h"
#include "zrprocessend.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace Zr {

namespace {

// Truncates toward zero; values no tick can hold end at the nearest bound.
int truncatedTick(double value)
{
    // NaN would pass through the clamp, and converting it to int is undefined, as it is for a
    // value out of range.
    if (std::isnan(value))
        return 0;
    const double low = double(std::numeric_limits<int>::min());
    const double high = double(std::numeric_limits<int>::max());
    return int(std::clamp(value, low, high));
}

float beatsPerSecond(float bpm)
{
    return bpm / 60.0f;
}

// A stable sort by tick. Bulk fillers append one run in tick order per track,
// so merging the runs pairwise costs a pass per doubling of the runs where a
// full sort would cost one per doubling of the events.
void sortByTick(QList<ZrMIDIEvent*>& list)
{
    // Past this many runs the list is hardly presorted, and one full sort replaces the merging.
    constexpr qsizetype kMaxRuns = 1024;
    std::vector<qsizetype> bounds{0};
    for (qsizetype i = 1; i < list.size(); ++i) {
        // Only a strictly smaller tick starts a new run, so events at equal ticks stay in the
        // order they were added. Ticks 0, 10, 5, 20, 3 give the bounds 0, 2, 4 and, with the end,
        // 5.
        if (ZrMIDIEvent::isBefore(list.at(i), list.at(i - 1))) {
            if (qsizetype(bounds.size()) == kMaxRuns) {
                std::stable_sort(list.begin(), list.end(), ZrMIDIEvent::isBefore);
                return;
            }
            bounds.push_back(i);
        }
    }
    bounds.push_back(list.size());
    // Two bounds mean a single run, which is sorted; an empty list gets there at once with 0 and
    // 0. The bounds 0, 2, 4, 5 shrink to 0, 4, 5 and then to 0, 5.
    while (bounds.size() > 2) {
        std::vector<qsizetype> merged{0};
        for (std::size_t run = 0; run + 2 < bounds.size(); run += 2) {
            std::inplace_merge(list.begin() + bounds[run], list.begin() + bounds[run + 1],
                               list.begin() + bounds[run + 2], ZrMIDIEvent::isBefore);
            merged.push_back(bounds[run + 2]);
        }
        // With an odd number of runs the last has no partner and waits for the next pass.
        if (merged.back() != bounds.back())
            merged.push_back(bounds.back());
        bounds = std::move(merged);
    }
}

} // namespace

ZrMIDIFile::ZrMIDIFile()
{
    clear();
}

ZrMIDIFile::~ZrMIDIFile()
{
    const ZrProcessEnd::Destruction destruction(this);
    clear();
}

void ZrMIDIFile::clear()
{
    // Only this list owns the events. The tempo list holds some of the same pointers, so deleting
    // through it as well would free them twice. Pointers returned by the create functions dangle
    // from here on.
    qDeleteAll(m_events);
    m_events.clear();
    m_tempoEvents.clear();
    m_tracks.clear();
    m_divisionType = 0;
    m_resolution = 0;
    m_fileFormat = 1;
}

bool ZrMIDIFile::load(QString fileName)
{
    const ZrProcessEnd::Work work(this);
    // Clearing comes before every early return, so a load that fails there leaves the file empty
    // instead of holding the previous contents.
    clear();
    if (work.isRefused())
        return false;
    // Only a regular file is read, and no more of it than its size: a pipe
    // would block the open and a device would never end.
    const QFileInfo info(fileName);
    if (!info.isFile())
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.read(info.size());
    file.close();

    // Without this, each event added during the read would scan the whole list again.
    m_sortSuspended = true;
    const ZrMIDIReader::Result result = ZrMIDIReader(bytes, *this).read();
    m_sortSuspended = false;
    // Only a refused read empties the file. Any other result short of Complete also returns false,
    // but keeps the events read so far, sorted.
    if (result == ZrMIDIReader::Refused) {
        clear();
        return false;
    }
    sortEvents();
    return result == ZrMIDIReader::Complete;
}

bool ZrMIDIFile::save(QString fileName)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused())
        return false;
    return ZrMIDIWriter(*this).save(fileName);
}

int ZrMIDIFile::createTrack()
{
    const int track = int(m_tracks.size());
    m_tracks.append(track);
    return track;
}

void ZrMIDIFile::removeTrack(int track)
{
    m_tracks.removeOne(track);
}

// The event belongs to the file from here on, and clear() deletes it. Its track, type and number
// must be set before the call, because they decide here whether it joins the tempo list; tempo
// events on other tracks don't affect the time conversions.
void ZrMIDIFile::addEvent(int tick, ZrMIDIEvent* event)
{
    event->setTick(tick);
    m_events.append(event);
    if (event->track() == 0 && event->isTempo())
        m_tempoEvents.append(event);
    sortEvents();
}

// Takes the event out without deleting it, so the caller has to free it.
void ZrMIDIFile::removeEvent(ZrMIDIEvent* event)
{
    m_events.removeOne(event);
    // Its fields may have changed since it was added: look it up, whatever they say now.
    m_tempoEvents.removeOne(event);
}

void ZrMIDIFile::sortEvents()
{
    if (m_sortSuspended)
        return;
    sortByTick(m_events);
    sortByTick(m_tempoEvents);
}

QList<ZrMIDIEvent*> ZrMIDIFile::eventsForTrack(int track) const
{
    QList<ZrMIDIEvent*> result;
    for (ZrMIDIEvent* event : m_events) {
        if (event->track() == track)
            result.append(event);
    }
    return result;
}

QList<ZrMIDIEvent*> ZrMIDIFile::eventsForChannel(int channel) const
{
    QList<ZrMIDIEvent*> result;
    for (ZrMIDIEvent* event : m_events) {
        if (event->channel() == channel)
            result.append(event);
    }
    return result;
}

int ZrMIDIFile::trackEndTick(int track) const
{
    // The list is in tick order, so the first match from the back has the track's highest tick. A
    // track without events ends at 0.
    for (auto it = m_events.crbegin(); it != m_events.crend(); ++it) {
        if ((*it)->track() == track)
            return (*it)->tick();
    }
    return 0;
}

double ZrMIDIFile::_framesPerSecond() const
{
    // The division type is the negated frame rate, with -29 standing for 29.97. The 0.0 for any
    // other value is what callers test for before they return -1.
    switch (m_divisionType) {
    case -24:
        return 24.0;
    case -25:
        return 25.0;
    case -29:
        return 29.97;
    case -30:
        return 30.0;
    default:
        return 0.0;
    }
}

// Adds up the seconds of each stretch of constant tempo, starting at 120 beats per minute. With a
// resolution of 480 and a tempo of 60 set at tick 960, tick 1440 is 960/480/2 = 1 s plus 480/480/1
// = 1 s, so 2 s.
float ZrMIDIFile::timeFromTick(int tick) const
{
    if (m_divisionType == 0) {
        float time = 0.0f;
        // 64 bits keep the tick differences from overflowing.
        qint64 lastTick = 0;
        float bpm = 120.0f;
        for (const ZrMIDIEvent* event : m_tempoEvents) {
            // A tempo set exactly at the asked tick has no ticks to act on yet, so it can be left
            // out.
            if (event->tick() >= tick)
                break;
            time += float(event->tick() - lastTick) / float(m_resolution)
                    / beatsPerSecond(bpm);
            lastTick = event->tick();
            bpm = event->tempo();
        }
        return time
                + float(tick - lastTick) / float(m_resolution) / beatsPerSecond(bpm);
    }
    const double fps = _framesPerSecond();
    if (fps == 0.0)
        return -1.0f;
    // Here the resolution counts ticks per frame: at 25 frames a second and 40 ticks a frame, tick
    // 1000 is 1 s.
    return float(double(tick) / (double(m_resolution) * fps));
}

// Walks the tempo events as timeFromTick does, but stops at the stretch that contains the time. In
// the example there, 2 s passes the tempo event at 1 s, and the remaining 1 s at 60 beats a minute
// adds 480 ticks to 960, giving 1440.
int ZrMIDIFile::tickFromTime(float seconds) const
{
    if (m_divisionType == 0) {
        float time = 0.0f;
        qint64 lastTick = 0;
        float bpm = 120.0f;
        for (const ZrMIDIEvent* event : m_tempoEvents) {
            const float end = time
                    + float(event->tick() - lastTick) / float(m_resolution)
                            / beatsPerSecond(bpm);
            if (end >= seconds)
                break;
            time = end;
            lastTick = event->tick();
            bpm = event->tempo();
        }
        const float rest = (seconds - time) * beatsPerSecond(bpm) * float(m_resolution);
        // The rest is bounded on its own, then added as a double and bounded again, so the sum
        // can't overflow an int.
        return truncatedTick(double(lastTick)
                                         + double(truncatedTick(rest)));
    }
    const double fps = _framesPerSecond();
    if (fps == 0.0)
        return -1;
    return truncatedTick(double(seconds * float(m_resolution)) * fps);
}

float ZrMIDIFile::beatFromTick(int tick) const
{
    if (m_divisionType == 0)
        return float(tick) / float(m_resolution);
    const double fps = _framesPerSecond();
    if (fps == 0.0)
        return -1.0f;
    return float(double(tick) / fps);
}

int ZrMIDIFile::tickFromBeat(float beat) const
{
    if (m_divisionType == 0)
        return truncatedTick(beat * float(m_resolution));
    const double fps = _framesPerSecond();
    if (fps == 0.0)
        return -1;
    return truncatedTick(double(beat) * fps);
}

// Spreads a format 0 file over several tracks, working on copies so that this file is unchanged.
// Returns null for any other format; otherwise the caller owns the result.
ZrMIDIFile* ZrMIDIFile::toFormat1() const
{
    if (m_fileFormat != 0)
        return nullptr;
    auto* result = new ZrMIDIFile;
    result->m_divisionType = m_divisionType;
    result->m_resolution = m_resolution;
    result->m_fileFormat = 1;
    result->createTrack();
    result->m_sortSuspended = true;

    constexpr int TrackName = 3;
    QMap<int, int> channelTracks;
    for (const ZrMIDIEvent* event : m_events) {
        auto* copy = new ZrMIDIEvent(*event);
        if (event->type() == Meta) {
            // Track names go to track 1, the one the first channel met receives; other meta events
            // go to track 0, where addEvent picks up the tempos.
            copy->setTrack(event->number() == TrackName ? 1 : 0);
        } else {
            // Channels get their tracks in order of appearance: channel 9 followed by channel 0
            // gives tracks 1 and 2. Events whose channel is -1 share a track under that key.
            auto it = channelTracks.find(event->channel());
            if (it == channelTracks.end())
                it = channelTracks.insert(event->channel(), result->createTrack());
            copy->setTrack(it.value());
        }
        result->addEvent(copy->tick(), copy);
    }
    result->m_sortSuspended = false;
    result->sortEvents();
    return result;
}

// The event isn't in the file yet. Callers set the remaining fields first and call addEvent last.
ZrMIDIEvent* ZrMIDIFile::_createEvent(int track, int tick, int type)
{
    auto* event = new ZrMIDIEvent;
    event->setType(type);
    event->setTrack(track);
    event->setTick(tick);
    return event;
}

ZrMIDIEvent* ZrMIDIFile::_createNoteEvent(int type, int track, int tick, int channel, int note,
                                          int velocity)
{
    ZrMIDIEvent* event = _createEvent(track, tick, type);
    event->setChannel(channel);
    event->setNote(note);
    event->setVelocity(velocity);
    addEvent(tick, event);
    return event;
}

ZrMIDIEvent* ZrMIDIFile::createNoteOnEvent(int track, int tick, int channel, int note,
                                           int velocity)
{
    return _createNoteEvent(NoteOn, track, tick, channel, note, velocity);
}

ZrMIDIEvent* ZrMIDIFile::createNoteOffEvent(int track, int tick, int channel, int note,
                                            int velocity)
{
    return _createNoteEvent(NoteOff, track, tick, channel, note, velocity);
}

ZrMIDIEvent* ZrMIDIFile::createNoteEvents(int track, int startTick, int endTick, int channel,
                                          int note, int velocity, int offVelocity)
{
    // The sort is stable, so a note whose start and end ticks are equal has its note-off before
    // its note-on. Only the note-on is returned.
    createNoteOffEvent(track, endTick, channel, note, offVelocity);
    return createNoteOnEvent(track, startTick, channel, note, velocity);
}

ZrMIDIEvent* ZrMIDIFile::createKeyPressureEvent(int track, int tick, int channel, int note,
                                                int amount)
{
    ZrMIDIEvent* event = _createEvent(track, tick, KeyPressure);
    event->setChannel(channel);
    event->setNote(note);
    event->setAmount(amount);
    addEvent(tick, event);
    return event;
}

ZrMIDIEvent* ZrMIDIFile::createChannelPressureEvent(int track, int tick, int channel,
                                                    int amount)
{
    ZrMIDIEvent* event = _createEvent(track, tick, ChannelPressure);
    event->setChannel(channel);
    event->setAmount(amount);
    addEvent(tick, event);
    return event;
}

ZrMIDIEvent* ZrMIDIFile::createControlChangeEvent(int track, int tick, int channel, int number,
                                                  int value)
{
    ZrMIDIEvent* event = _createEvent(track, tick, ControlChange);
    event->setChannel(channel);
    event->setNumber(number);
    event->setValue(value);
    addEvent(tick, event);
    return event;
}

ZrMIDIEvent* ZrMIDIFile::createProgramChangeEvent(int track, int tick, int channel, int number)
{
    ZrMIDIEvent* event = _createEvent(track, tick, ProgramChange);
    event->setChannel(channel);
    event->setNumber(number);
    addEvent(tick, event);
    return event;
}

ZrMIDIEvent* ZrMIDIFile::createPitchWheelEvent(int track, int tick, int channel, int value)
{
    ZrMIDIEvent* event = _createEvent(track, tick, PitchWheel);
    event->setChannel(channel);
    event->setValue(value);
    addEvent(tick, event);
    return event;
}

ZrMIDIEvent* ZrMIDIFile::createMetaEvent(int track, int tick, int number, QByteArray data)
{
    ZrMIDIEvent* event = _createEvent(track, tick, Meta);
    event->setNumber(number);
    event->setData(std::move(data));
    addEvent(tick, event);
    return event;
}

ZrMIDIEvent* ZrMIDIFile::createLyricEvent(int track, int tick, QByteArray data)
{
    return createMetaEvent(track, tick, 0x05, std::move(data));
}

ZrMIDIEvent* ZrMIDIFile::createMarkerEvent(int track, int tick, QByteArray data)
{
    return createMetaEvent(track, tick, 0x06, std::move(data));
}

ZrMIDIEvent* ZrMIDIFile::createTempoEvent(int track, int tick, float bpm)
{
    const float microseconds = 60000000.0f / bpm;
    // Drops the fraction, so a tempo read back may differ slightly. 120 gives 500000, stored as 07
    // A1 20; three bytes hold at most 16777215, so bpm must be above about 3.58.
    const quint32 m = quint32(truncatedTick(double(microseconds)));
    const char bytes[3] = {char((m >> 16) & 0xFF), char((m >> 8) & 0xFF), char(m & 0xFF)};
    return createMetaEvent(track, tick, ZrMIDIEvent::MetaTempo, QByteArray(bytes, 3));
}

ZrMIDIEvent* ZrMIDIFile::createTimeSignatureEvent(int track, int tick, int numerator,
                                                  int denominator)
{
    // The file stores the denominator as a power of two; one between two
    // powers is taken down to the lower.
    int power = 0;
    // Stops at the largest power not above the denominator: 8 gives 3, 6 gives 2, and 1 or less
    // gives 0.
    while (power < 30 && (qint64(2) << power) <= denominator)
        ++power;
    constexpr char ClocksPerClick = 24;
    constexpr char ThirtySecondsPerQuarter = 8;
    const char bytes[4] = {char(numerator), char(power), ClocksPerClick, ThirtySecondsPerQuarter};
    ZrMIDIEvent* event = _createEvent(track, tick, Meta);
    event->setNumber(0x58);
    // These fields keep the numbers as given, even where the stored power rounds the denominator
    // down.
    event->setNumerator(numerator);
    event->setDenominator(denominator);
    event->setData(QByteArray(bytes, 4));
    addEvent(tick, event);
    return event;
}

ZrMIDIEvent* ZrMIDIFile::createSysExEvent(int track, int tick, QByteArray data)
{
    ZrMIDIEvent* event = _createEvent(track, tick, SysEx);
    event->setData(std::move(data));
    addEvent(tick, event);
    return event;
}

ZrMIDIEvent* ZrMIDIFile::createEventFromMessage(int track, int tick, quint32 message)
{
    // The type stays -1 when setMessage finds no channel message, and the event is added and
    // returned all the same.
    ZrMIDIEvent* event = _createEvent(track, tick, -1);
    event->setMessage(message);
    addEvent(tick, event);
    return event;
}

} // namespace Zr
