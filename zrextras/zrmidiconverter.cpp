#include "zrmidiconverter.h"

#include "zrmiditempomap.h"
#include "zrprocessend.h"
#include "zrqtaudiooutput.h"
#include "zrvoiceutils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace Zr {

namespace {

// About 347 days of sound at the default maximum of 30 s a voice.
constexpr int kMaxVoicesPerNote = 1000000;
// About 128 MB of voices: far more than the notes of any real piece need.
constexpr qsizetype kMaxVoices = 4000000;
// How much longer than the sound playing may take: an output may first play
// out up to two seconds it had taken before (a PulseAudio null sink does),
// and on a busy machine it is starved now and then.
constexpr double kPlayingAllowanceMilliseconds = 5000.0;

// A sample playing on an output on this thread, the innermost first: a call
// made from the events that playing runs may not start another on it.
class PlayingHere
{
public:
    explicit PlayingHere(const ZrAudioOutput& output) : m_output(&output), m_outer(innermost)
    {
        innermost = this;
    }
    ~PlayingHere() { innermost = m_outer; }
    PlayingHere(const PlayingHere&) = delete;
    PlayingHere& operator=(const PlayingHere&) = delete;

    static bool holds(const ZrAudioOutput& output)
    {
        for (const PlayingHere* playing = innermost; playing; playing = playing->m_outer) {
            if (playing->m_output == &output)
                return true;
        }
        return false;
    }

private:
    static thread_local const PlayingHere* innermost;

    const ZrAudioOutput* m_output;
    const PlayingHere* m_outer;
};

thread_local const PlayingHere* PlayingHere::innermost = nullptr;

// The events of each track in one pass over the file, in tick order.
QHash<int, QList<ZrMIDIEvent*>> eventsByTrack(const ZrMIDIFile& midi)
{
    QHash<int, QList<ZrMIDIEvent*>> tracks;
    for (ZrMIDIEvent* event : midi.events())
        tracks[event->track()].append(event);
    return tracks;
}

// For each note-on, the index of the first later note-off of its channel and
// note, -1 when there is none; found in one pass from the end.
QList<qsizetype> noteOffsOfNoteOns(const QList<ZrMIDIEvent*>& events)
{
    QList<qsizetype> noteOffs(events.size(), -1);
    QHash<quint64, qsizetype> nextNoteOff;
    for (qsizetype i = events.size() - 1; i >= 0; --i) {
        const ZrMIDIEvent* event = events.at(i);
        if (event->type() != NoteOn && event->type() != NoteOff)
            continue;
        const quint64 key = (quint64(quint32(event->channel())) << 32) | quint32(event->note());
        if (event->type() == NoteOff)
            nextNoteOff.insert(key, i);
        else
            noteOffs[i] = nextNoteOff.value(key, -1);
    }
    return noteOffs;
}

} // namespace

ZrMIDIConverter::ZrMIDIConverter(const double& minDurationResolution,
                                 const double& maxDurationResolution, const QString& name,
                                 QObject* parent)
    : QObject(parent),
      ZrObject(name),
      m_minDurationResolution(minDurationResolution),
      m_maxDurationResolution(maxDurationResolution)
{
}

ZrMIDIConverter::~ZrMIDIConverter()
{
    const ZrProcessEnd::Destruction destruction(this);
}

void ZrMIDIConverter::setFilename(const QString& filename)
{
    _closeMIDI();
    m_filename = filename;
}

QString ZrMIDIConverter::filename() const
{
    return m_filename;
}

double ZrMIDIConverter::minDurationResolution() const
{
    return m_minDurationResolution;
}

double ZrMIDIConverter::maxDurationResolution() const
{
    return m_maxDurationResolution;
}

QList<ZrVoice> ZrMIDIConverter::channelVoices(const int& channel)
{
    if (!_processMIDI())
        return {};
    const QList<int> channels = possibleChannels();
    if (channels.contains(channel))
        return m_voices.value(channel);
    QStringList names;
    for (const int possible : channels)
        names.append(QString::number(possible));
    _setLastError(QStringLiteral("Invalid channel number: %1! Possible channels are %2")
                      .arg(QString::number(channel), names.join(QStringLiteral(", "))),
                  ZR_SOURCE_POS);
    return {};
}

QList<int> ZrMIDIConverter::possibleChannels()
{
    if (!_processMIDI())
        return {};
    return m_voices.keys();
}

QMap<int, QList<ZrVoice>> ZrMIDIConverter::allChannelVoices() const
{
    return m_voices;
}

bool ZrMIDIConverter::_loadMIDI()
{
    if (m_loaded)
        return true;
    if (!m_midi.load(m_filename)) {
        _setLastError(QStringLiteral("Couldn't open MIDI file: '%1'!").arg(m_filename),
                      ZR_SOURCE_POS);
        return false;
    }
    m_loaded = true;
    return true;
}

void ZrMIDIConverter::_closeMIDI()
{
    m_midi.clear();
    m_voices.clear();
    m_loaded = false;
}

bool ZrMIDIConverter::_processMIDI()
{
    if (!m_voices.isEmpty())
        return true;
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't open MIDI file: '%1'!").arg(m_filename), ZR_SOURCE_POS);
        return false;
    }
    // A bound of 0 or less would cut every voice into parts for ever.
    if (!(m_maxDurationResolution > 0.0)) {
        _setLastError(QStringLiteral("Invalid maximum duration resolution: %1! It must be above 0.")
                          .arg(m_maxDurationResolution),
                      ZR_SOURCE_POS);
        return false;
    }
    if (!_loadMIDI())
        return false;
    const QHash<int, QList<ZrMIDIEvent*>> tracks = eventsByTrack(m_midi);
    const ZrMIDITempoMap tempo(m_midi);
    qsizetype voiceCount = 0;
    for (qsizetype track = 0; track < m_midi.tracks().size(); ++track) {
        const QList<ZrMIDIEvent*> events = tracks.value(int(track));
        const QList<qsizetype> noteOffs = noteOffsOfNoteOns(events);
        for (qsizetype j = 0; j < events.size(); ++j) {
            if (noteOffs.at(j) >= 0
                && !_addNote(*events.at(j), *events.at(noteOffs.at(j)), tempo, voiceCount)) {
                m_voices.clear();
                return false;
            }
        }
    }
    return true;
}

// Appends the voice of a note-on and its note-off, after a silent one for any
// gap, counting the voices of every channel.
bool ZrMIDIConverter::_addNote(const ZrMIDIEvent& on, const ZrMIDIEvent& off,
                               const ZrMIDITempoMap& tempo, qsizetype& voiceCount)
{
    const double start = tempo.timeFromTick(on.tick());
    const double end = tempo.timeFromTick(off.tick());
    // A resolution of 0 or a tempo of 0 gives times without end.
    if (!std::isfinite(start) || !std::isfinite(end)) {
        _setLastError(QStringLiteral("Invalid note time in MIDI file: '%1'! The note at tick %2 "
                                     "has no finite time.")
                          .arg(m_filename, QString::number(on.tick())),
                      ZR_SOURCE_POS);
        return false;
    }

    ZrVoice voice;
    voice.frequency = ZrVoiceUtils::midiNoteToFrequency(on.note());
    voice.start = start;
    voice.duration = end - start;
    voice.volume = on.velocity();

    const auto existing = m_voices.constFind(on.channel());
    const double channelEnd = existing == m_voices.constEnd() || existing->isEmpty()
        ? 0.0
        : float(existing->last().start + existing->last().duration);
    // A few bytes of delta time at the slowest tempo ask for centuries: every
    // maximum-length part of them would be a voice in memory.
    const double parts = (end - std::min(start, channelEnd)) / m_maxDurationResolution;
    if (parts > kMaxVoicesPerNote) {
        _setLastError(QStringLiteral("Too long note in MIDI file: '%1'! The note at tick %2 "
                                     "would need more than %3 voices.")
                          .arg(m_filename, QString::number(on.tick()),
                               QString::number(kMaxVoicesPerNote)),
                      ZR_SOURCE_POS);
        return false;
    }
    // Each of the silence and the note may end in one part more than its share.
    if (double(voiceCount) + parts + 2.0 > double(kMaxVoices)) {
        _setLastError(QStringLiteral("Too many voices in MIDI file: '%1'! The note at tick %2 "
                                     "would take the voices past %3.")
                          .arg(m_filename, QString::number(on.tick()),
                               QString::number(kMaxVoices)),
                      ZR_SOURCE_POS);
        return false;
    }

    QList<ZrVoice>& channel = m_voices[on.channel()];
    const qsizetype before = channel.size();
    if (start > channelEnd) {
        ZrVoice silence;
        silence.frequency = ZrVoiceUtils::midiNoteToFrequency(0);
        silence.start = channelEnd;
        silence.duration = start - channelEnd;
        silence.volume = 0;
        ZrVoiceUtils::addVoiceToVoices(silence, channel, m_minDurationResolution,
                                       m_maxDurationResolution);
    }
    ZrVoiceUtils::addVoiceToVoices(voice, channel, m_minDurationResolution,
                                   m_maxDurationResolution);
    voiceCount += channel.size() - before;
    return true;
}

int ZrMIDIConverter::sampleSize(const QAudioFormat::SampleFormat& sampleFormat)
{
    switch (sampleFormat) {
    case QAudioFormat::Int16:
        return 16;
    case QAudioFormat::Int32:
        return 32;
    case QAudioFormat::Float:
        return 64;
    default:
        return 8;
    }
}

bool ZrMIDIConverter::playVoices(const QList<ZrVoice>& voices, const int& sampleRate,
                                 const QAudioFormat::SampleFormat& sampleFormat,
                                 const bool& useVolume)
{
    ZrQtAudioOutput output;
    return playVoices(voices, sampleRate, sampleFormat, useVolume, output);
}

bool ZrMIDIConverter::playVoices(const QList<ZrVoice>& voices, const int& sampleRate,
                                 const QAudioFormat::SampleFormat& sampleFormat,
                                 const bool& useVolume, ZrAudioOutput& output)
{
    const ZrProcessEnd::Work work;
    if (work.isRefused()) {
        qCritical("%s", qUtf8Printable(ZrProcessEnd::refusal()));
        return false;
    }
    QByteArray sample = ZrVoiceUtils::voicesToAudioSample(voices, sampleRate,
                                                          sampleSize(sampleFormat), useVolume,
                                                          nullptr);
    // The builder writes signed bytes; unsigned 8-bit audio is centred on 128.
    if (sampleFormat == QAudioFormat::UInt8) {
        for (char& byte : sample)
            byte = char(quint8(byte) + 128);
    }
    return playAudioSample(sample, 1, sampleRate, sampleFormat, output);
}

bool ZrMIDIConverter::playAudioSample(QByteArray& sample, const int& channelCount,
                                      const int& sampleRate,
                                      const QAudioFormat::SampleFormat& sampleFormat)
{
    ZrQtAudioOutput output;
    return playAudioSample(sample, channelCount, sampleRate, sampleFormat, output);
}

bool ZrMIDIConverter::playAudioSample(QByteArray& sample, const int& channelCount,
                                      const int& sampleRate,
                                      const QAudioFormat::SampleFormat& sampleFormat,
                                      ZrAudioOutput& output)
{
    const ZrProcessEnd::Work work;
    if (work.isRefused()) {
        qCritical("%s", qUtf8Printable(ZrProcessEnd::refusal()));
        return false;
    }
    QAudioFormat format;
    format.setChannelCount(channelCount);
    format.setSampleRate(sampleRate);
    format.setSampleFormat(sampleFormat);
    if (!format.isValid()) {
        qCritical("Invalid audio format!");
        return false;
    }
    if (PlayingHere::holds(output)) {
        qCritical("The audio output is already playing a sample!");
        return false;
    }
    if (!output.isFormatSupported(format)) {
        qCritical("Raw audio format not supported by backend, cannot play audio!");
        return false;
    }
    ZrError failure;
    if (_play(sample, format, _playingMilliseconds(sample, sampleRate, sampleFormat), output,
              failure))
        return true;
    qCritical("%s", qUtf8Printable(failure.message()));
    return false;
}

double ZrMIDIConverter::_playingMilliseconds(const QByteArray& sample, const int& sampleRate,
                                             const QAudioFormat::SampleFormat& sampleFormat)
{
    const double bytesPerSample = sampleFormat == QAudioFormat::UInt8 ? 1.0
        : sampleFormat == QAudioFormat::Int16                         ? 2.0
                                                                      : 4.0;
    return double(sample.size()) / sampleRate / bytesPerSample * 1000.0;
}

// False with error set when the sample was not played whole. The output
// goes idle once it has taken the last bytes, before it has played
// them, so the wait lasts until the time it has played reaches the sample's.
// The output is stopped and the buffer closed on every path.
bool ZrMIDIConverter::_play(const QByteArray& sample, const QAudioFormat& format,
                            double milliseconds, ZrAudioOutput& output, ZrError& error)
{
    const PlayingHere playing(output);
    // Shared with the caller's until that changes: the caller's slots, run
    // meanwhile, may change or free it.
    QBuffer buffer;
    buffer.setData(sample);
    if (!buffer.open(QIODevice::ReadOnly)) {
        error = ZrError(
            QStringLiteral("Couldn't open sample buffer! %1").arg(buffer.errorString()));
    } else {
        output.start(&buffer, format);
        if (output.error() != QAudio::NoError)
            error = ZrError(QStringLiteral("Couldn't start audio sample!"));
    }
    const qint64 frames = sample.size() / format.bytesPerFrame();
    const qint64 length = frames * 1000000 / format.sampleRate();
    QElapsedTimer clock;
    clock.start();
    while (!error.isError()) {
        const qint64 played = output.processedUSecs();
        if (played >= length)
            break;
        // A starved output goes idle with an underrun and plays on when it is
        // fed again; only the time limit ends such a wait.
        const QAudio::Error outputError = output.error();
        if (outputError != QAudio::NoError && outputError != QAudio::UnderrunError)
            error = ZrError(QStringLiteral("Error on on play audio sample!"));
        else if (output.state() == QAudio::StoppedState
                 || clock.elapsed() > milliseconds + kPlayingAllowanceMilliseconds)
            error = ZrError(
                QStringLiteral("Couldn't play the whole audio sample! Played %1 of %2 ms.")
                    .arg(played / 1000)
                    .arg(length / 1000));
        else
            QCoreApplication::processEvents();
    }
    output.stop();
    buffer.close();
    return !error.isError();
}

} // namespace Zr
