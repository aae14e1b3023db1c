/*
 * Checks how a converter turns MIDI files into voices per channel, and how voices or raw samples
 * are played on an audio output. The conversion tests write small files into the working
 * directory, hand over the name and compare voices or error texts. Most playback tests use
 * scripted outputs that advance with each query of the time played, so they need no sound device.
 * One test plays on the system output and measures what its monitor records. Table-driven tests
 * take their rows from the function of the same name ending in _data.
 */
#include "testutilmidi.h"
#include "zraudiooutput.h"
#include "zrmidiconverter.h"
#include "zrvoiceutils.h"

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>
#include <QProcess>
#include <QtEndian>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

using Zr::ZrMIDIConverter;
using Zr::ZrMIDIFile;
using Zr::ZrVoice;

using Builder = std::function<void(ZrMIDIFile&)>;

// PPQ 480 at the default 120 beats per minute: 960 ticks a second.
constexpr int kTicksPerSecond = 960;

// Every call writes the same file name, so a later call replaces the file of an earlier one. The
// caching test depends on that. Track 0 exists before the builder runs; a builder that uses track
// 1 has to create it.
QString savedFile(const Builder& build)
{
    ZrMIDIFile file;
    file.setResolution(480);
    file.createTrack();
    build(file);
    const QString name = QStringLiteral("notes.mid");
    if (!file.save(name))
        qFatal("Couldn't save the test file");
    return name;
}

// Comparing text with four decimals leaves tiny rounding differences out, and a failure prints the
// whole list. A voice looks like {440.0000, 0.5000, 1.0000, 100}: frequency, start, duration,
// volume. An empty list gives an empty string.
QString text(const QList<ZrVoice>& voices)
{
    QStringList lines;
    for (const ZrVoice& v : voices)
        lines.append(QStringLiteral("{%1, %2, %3, %4}")
                         .arg(v.frequency, 0, 'f', 4)
                         .arg(v.start, 0, 'f', 4)
                         .arg(v.duration, 0, 'f', 4)
                         .arg(v.volume));
    return lines.join(QLatin1Char(' '));
}

// Plays by a script, counted in queries of the time played: after
// changePolls of them (never when -1) its state becomes laterState and its
// error laterError, after playedPolls (never when -1) it has played the whole
// source; errorAfterStart is its error right after starting.
class FakeAudioOutput : public Zr::ZrAudioOutput
{
public:
    bool supported = true;
    int changePolls = -1;
    QAudio::State laterState = QAudio::ActiveState;
    QAudio::Error laterError = QAudio::NoError;
    int playedPolls = -1;
    QAudio::Error errorAfterStart = QAudio::NoError;

    bool started = false;
    bool stopped = false;
    // Both flags record an order of events: whether all was played when stop() came, and whether
    // stop() had come when the source was about to close.
    bool stoppedWhenPlayed = false;
    bool closedAfterStop = false;
    QByteArray played;
    QAudioFormat format;

    bool isFormatSupported(const QAudioFormat&) const override { return supported; }
    void start(QIODevice* source, const QAudioFormat& startFormat) override
    {
        started = true;
        format = startFormat;
        // The signal comes before the device closes, so the value of stopped at that moment tells
        // which came first. The lambda holds this object's address, so the output has to outlive
        // the source.
        QObject::connect(source, &QIODevice::aboutToClose, [this] { closedAfterStop = stopped; });
        // Taking the whole source at once sets reading apart from playing: the source is used up
        // here while processedUSecs() still reports 0.
        played = source->readAll();
    }
    QAudio::State state() const override
    {
        if (stopped)
            return QAudio::StoppedState;
        return hasChanged() ? laterState : QAudio::ActiveState;
    }
    qint64 processedUSecs() const override
    {
        // The count goes up before the comparison. With playedPolls 3 the first three queries
        // return 0 and the fourth the full length; with 0 the first query already does. Only this
        // method moves the script on: asking for the state or the error doesn't.
        ++m_polls;
        return hasPlayed() ? format.durationForBytes(played.size()) : 0;
    }
    QAudio::Error error() const override
    {
        // The later error replaces the one from starting, even when it is NoError.
        if (hasChanged())
            return laterError;
        return started ? errorAfterStart : QAudio::NoError;
    }
    void stop() override
    {
        stopped = true;
        // Stopping doesn't count as a query, so this tells whether the caller's last query had
        // already reported the full time.
        stoppedWhenPlayed = hasPlayed();
    }

private:
    bool hasChanged() const { return changePolls >= 0 && m_polls > changePolls; }
    bool hasPlayed() const { return playedPolls >= 0 && m_polls > playedPolls; }

    // Mutable because the queries that count it are const in the interface.
    mutable int m_polls = 0;
};

// Takes a few bytes of its source for each query of the time played, so
// that the source is read while the caller waits.
class PacedAudioOutput : public Zr::ZrAudioOutput
{
public:
    mutable QByteArray played;

    bool isFormatSupported(const QAudioFormat&) const override { return true; }
    void start(QIODevice* source, const QAudioFormat& format) override
    {
        // The source is only remembered here; reading starts with the first query of the time
        // played. Clearing the played bytes means that a second start in the middle of a playback
        // would show up as missing data.
        m_source = source;
        m_format = format;
        played.clear();
    }
    QAudio::State state() const override
    {
        // It never goes idle by itself, so a caller can tell the end only from the time played.
        return m_source ? QAudio::ActiveState : QAudio::StoppedState;
    }
    qint64 processedUSecs() const override
    {
        // A sample of 80 bytes takes ten queries. After that the reads add nothing and the time
        // stays at the full length. The time is derived from the bytes really taken, so it can't
        // run ahead of the source.
        if (m_source)
            played += m_source->read(8);
        return m_format.durationForBytes(played.size());
    }
    QAudio::Error error() const override { return QAudio::NoError; }
    // Forgetting the source keeps later queries from reading a buffer that its owner has closed or
    // destroyed.
    void stop() override { m_source = nullptr; }

private:
    QIODevice* m_source = nullptr;
    QAudioFormat m_format;
};

// What a playback plays, for a slot to delete.
class PlayedThings : public QObject
{
public:
    // These sit in a QObject so that deleteLater() can remove them from inside a slot and a
    // QPointer can show that they are gone.
    QByteArray sample;
    QList<ZrVoice> voices;
};

// What the queued slot of slotRunWhilePlaying() does while a playback waits.
enum class Slot { ChangesTheSample, DeletesTheHolderLater, PlaysOnTheSameOutput, PlaysOnAnotherOutput };

QList<float> floats(const QByteArray& bytes)
{
    // Four bytes make one float; up to three left over at the end are dropped. The conversion
    // reads little-endian data on any host.
    QList<float> values(bytes.size() / 4);
    qFromLittleEndian<float>(bytes.constData(), values.size(), values.data());
    return values;
}

// A 440 Hz voice at the highest MIDI velocity, so its samples come close to full scale.
ZrVoice tone(double seconds)
{
    ZrVoice voice;
    voice.frequency = 440.0;
    voice.duration = seconds;
    voice.volume = 127;
    return voice;
}

// Records the default output's monitor as 16-bit mono at 8000 Hz. A stream of
// silence keeps the output running at a short latency, so the monitor records
// from the start and the output need not go back over what it had mixed.
class MonitorRecorder
{
public:
    static constexpr int kRate = 8000;

    ~MonitorRecorder()
    {
        // Neither program ends by itself, so both are killed. Waiting afterwards lets them exit
        // before the QProcess members are destroyed.
        for (QProcess* process : {&m_recorder, &m_silence}) {
            process->kill();
            process->waitForFinished();
        }
    }

    bool start()
    {
        // The device never runs out of zero bytes, so the silent stream lasts until the process is
        // killed.
        m_silence.setStandardInputFile(QStringLiteral("/dev/zero"));
        m_silence.start(QStringLiteral("pacat"),
                        {QStringLiteral("--raw"), QStringLiteral("--latency-msec=20")});
        m_recorder.start(QStringLiteral("parec"),
                         {QStringLiteral("--device=@DEFAULT_MONITOR@"), QStringLiteral("--raw"),
                          QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                          QStringLiteral("--rate=%1").arg(kRate),
                          QStringLiteral("--latency-msec=20")});
        // Started processes are not enough: the monitor must have delivered samples, or the
        // beginning of the sound could be missed. A program that isn't installed makes this false
        // at once; a monitor that stays silent of data does so after 30 s.
        return m_silence.waitForStarted() && m_recorder.waitForStarted()
            && QTest::qWaitFor([this] { return !samples().isEmpty(); }, 30000);
    }

    // True once half a second of silence has followed some sound.
    bool soundHasEnded()
    {
        const QList<qint16> recorded = samples();
        const qsizetype last = lastLoud(recorded);
        // Half a second is 4000 samples. With the last loud sample at index 9999, the recording
        // needs at least 14000 samples. Without any loud sample the index is -1 and the sound
        // counts as not ended, because it may not have begun.
        return last >= 0 && recorded.size() - 1 - last >= kRate / 2;
    }

    // The seconds from the first sound to the last. Where a busy machine
    // starved the output, the gap it leaves is longer than what it loses.
    double soundSeconds()
    {
        const QList<qint16> recorded = samples();
        // Only the outer two loud samples matter, since a sine also passes through quiet values.
        // With the first at index 8000 and the last at 15199 the result is 7200 / 8000 = 0.9 s;
        // the 1 added counts both ends.
        const auto first = std::find_if(recorded.cbegin(), recorded.cend(), isLoud);
        return first == recorded.cend()
            ? 0.0
            : double(lastLoud(recorded) - (first - recorded.cbegin()) + 1) / kRate;
    }

private:
    // Widening to int first matters for -32768, whose absolute value doesn't fit in 16 bits. The
    // threshold keeps faint noise from counting as sound.
    static bool isLoud(qint16 sample) { return qAbs(int(sample)) > 1000; }

    static qsizetype lastLoud(const QList<qint16>& recorded)
    {
        // Searching from the end finds the last loud sample without passing over the sound before
        // it.
        for (qsizetype i = recorded.size() - 1; i >= 0; --i) {
            if (isLoud(recorded.at(i)))
                return i;
        }
        return -1;
    }

    QList<qint16> samples()
    {
        // The bytes pile up over the whole recording and are decoded anew from the start on each
        // call. If a read ends in the middle of a sample, the odd byte is left out now and
        // completed by the next read. New data arrives only while the event loop runs, as it does
        // in the waits of the callers.
        m_bytes += m_recorder.readAllStandardOutput();
        QList<qint16> values(m_bytes.size() / 2);
        if (!values.isEmpty())
            qFromLittleEndian<qint16>(m_bytes.constData(), values.size(), values.data());
        return values;
    }

    QProcess m_silence;
    QProcess m_recorder;
    QByteArray m_bytes;
};

// Each test makes its own converter and outputs and writes the files it reads, so the tests don't
// depend on their order.
class tst_MIDIConverter : public QObject
{
    Q_OBJECT

private slots:
    void voices_data();
    void voices();
    void unknownChannel();
    void unreadableFile();
    void conversionIsCachedUntilTheNameIsSet();
    void endlessTimesFail_data();
    void endlessTimesFail();
    void sampleSize_data();
    void sampleSize();
    void formatRefused_data();
    void formatRefused();
    void playingEnds_data();
    void playingEnds();
    void unsignedBytesAreCentred();
    void floatSamplesStayInRange();
    void playsOnTheSystemOutput_data();
    void playsOnTheSystemOutput();
    void slotRunWhilePlaying_data();
    void slotRunWhilePlaying();
};

void tst_MIDIConverter::voices_data()
{
    QTest::addColumn<Builder>("build");
    QTest::addColumn<QList<int>>("channels");
    QTest::addColumn<QString>("voices"); // of the first channel

    // At 960 ticks a second, ticks 480 to 1440 are 0.5 s to 1.5 s. The pause before the note
    // becomes a voice of its own with volume 0, at the frequency of note 0: 440 * 2^(-69/12) =
    // 8.1758 Hz.
    QTest::newRow("one note after a pause")
        << Builder([](ZrMIDIFile& f) { f.createNoteEvents(0, 480, 1440, 0, 69, 100, 64); })
        << QList<int>{0} << "{8.1758, 0.0000, 0.5000, 0} {440.0000, 0.5000, 1.0000, 100}";
    // A note-off isn't used up by the first note-on it ends: the one at tick 960 closes both,
    // giving 1.0 s from tick 0 and 0.5 s from tick 480.
    QTest::newRow("two note-ons, one note-off")
        << Builder([](ZrMIDIFile& f) {
               f.createNoteOnEvent(0, 0, 2, 60, 100);
               f.createNoteOnEvent(0, 480, 2, 60, 90);
               f.createNoteOffEvent(0, 960, 2, 60, 64);
           })
        << QList<int>{2} << "{261.6256, 0.0000, 1.0000, 100} {261.6256, 0.5000, 0.5000, 90}";
    // Each pairing fails for another reason: the note-off comes too early, is on another channel
    // or is for another note, or there is none. Such channels aren't listed, and it is no error.
    QTest::newRow("unpaired notes make no voice")
        << Builder([](ZrMIDIFile& f) {
               f.createNoteOffEvent(0, 0, 1, 60, 64);
               f.createNoteOnEvent(0, 10, 1, 60, 100);
               f.createNoteOffEvent(0, 20, 2, 60, 64);
               f.createNoteOffEvent(0, 30, 1, 61, 64);
               f.createNoteOnEvent(0, 40, 3, 62, 100);
           })
        << QList<int>{} << "";
    // The 30 s limit is the converter's default here, and 70 s split into 30 + 30 + 10. The pieces
    // all keep the start time of the note.
    QTest::newRow("a note of 70 s is cut at 30 s")
        << Builder([](ZrMIDIFile& f) {
               f.createNoteEvents(0, 0, 70 * kTicksPerSecond, 4, 69, 100, 64);
           })
        << QList<int>{4}
        << "{440.0000, 0.0000, 30.0000, 100} {440.0000, 0.0000, 30.0000, 100} "
           "{440.0000, 0.0000, 10.0000, 100}";
    // Note 60 passes over the note-off at tick 480, which is on channel 6, and ends at tick 1440,
    // after 1.5 s. The further one at tick 1920 changes nothing.
    QTest::newRow("each note-on takes the first later note-off of its note")
        << Builder([](ZrMIDIFile& f) {
               f.createNoteOnEvent(0, 0, 5, 60, 100);
               f.createNoteOnEvent(0, 0, 5, 62, 90);
               f.createNoteOffEvent(0, 480, 6, 60, 64);
               f.createNoteOffEvent(0, 960, 5, 62, 64);
               f.createNoteOffEvent(0, 1440, 5, 60, 64);
               f.createNoteOffEvent(0, 1920, 5, 60, 64);
           })
        << QList<int>{5} << "{261.6256, 0.0000, 1.5000, 100} {293.6648, 0.0000, 1.0000, 90}";
    // Channels are listed in ascending order, here 0 before 9, although the events of channel 9
    // were created first.
    QTest::newRow("tracks of one channel follow each other")
        << Builder([](ZrMIDIFile& f) {
               f.createTrack();
               f.createNoteEvents(1, 0, 960, 9, 36, 100, 64);
               f.createNoteEvents(0, 0, 480, 9, 38, 80, 64);
               f.createNoteEvents(0, 0, 480, 0, 60, 80, 64);
           })
        << QList<int>{0, 9} << "{261.6256, 0.0000, 0.5000, 80}";
}

void tst_MIDIConverter::voices()
{
    QFETCH(Builder, build);
    QFETCH(QList<int>, channels);
    QFETCH(QString, voices);

    ZrMIDIConverter converter;
    converter.setFilename(savedFile(build));
    // This has to come before allChannelVoices(), which doesn't convert by itself and is empty
    // until something else has.
    QCOMPARE(converter.possibleChannels(), channels);
    QCOMPARE(converter.allChannelVoices().keys(), channels);
    // An empty list has no first channel to ask for.
    if (!channels.isEmpty())
        QCOMPARE(text(converter.channelVoices(channels.first())), voices);
    QVERIFY(!converter.isThereError());
}

void tst_MIDIConverter::unknownChannel()
{
    ZrMIDIConverter converter;
    converter.setFilename(savedFile([](ZrMIDIFile& f) {
        f.createNoteEvents(0, 0, 480, 9, 36, 100, 64);
        f.createNoteEvents(0, 0, 480, 0, 60, 100, 64);
    }));
    // This is the first query, so channelVoices() must convert the file itself; otherwise the
    // message couldn't list the channels.
    QVERIFY(converter.channelVoices(5).isEmpty());
    QCOMPARE(converter.lastErrorStr(),
             QStringLiteral("Invalid channel number: 5! Possible channels are 0, 9"));
    // A wrong channel number doesn't spoil the conversion: the valid channel is still answered
    // afterwards.
    QCOMPARE(text(converter.channelVoices(9)), QStringLiteral("{65.4064, 0.0000, 0.5000, 100}"));
}

void tst_MIDIConverter::unreadableFile()
{
    ZrMIDIConverter converter;
    converter.setFilename(QStringLiteral("missing.mid"));
    QVERIFY(converter.possibleChannels().isEmpty());
    // Asking for a channel after the failed opening must leave the message about the file in
    // place, not replace it with one about an invalid channel.
    QVERIFY(converter.channelVoices(0).isEmpty());
    QCOMPARE(converter.lastErrorStr(), QStringLiteral("Couldn't open MIDI file: 'missing.mid'!"));
    QVERIFY(converter.allChannelVoices().isEmpty());
}

void tst_MIDIConverter::conversionIsCachedUntilTheNameIsSet()
{
    ZrMIDIConverter converter(0.0, 30.0, QStringLiteral("preview"));
    QCOMPARE(converter.name(), QStringLiteral("preview"));
    QCOMPARE(ZrMIDIConverter::className(), QStringLiteral("ZrMIDIConverter"));
    const QString name =
        savedFile([](ZrMIDIFile& f) { f.createNoteEvents(0, 0, 480, 0, 60, 100, 64); });
    converter.setFilename(name);
    // Setting the name alone converts nothing; the query for the channels does.
    QVERIFY(converter.allChannelVoices().isEmpty());
    QCOMPARE(converter.possibleChannels(), QList<int>{0});

    // The file of the same name now holds channel 3 instead of 0. The converter keeps its old
    // answer until the name is set again, and setting an equal name is enough to drop it.
    savedFile([](ZrMIDIFile& f) { f.createNoteEvents(0, 0, 480, 3, 60, 100, 64); });
    QCOMPARE(converter.possibleChannels(), QList<int>{0});
    converter.setFilename(name);
    QVERIFY(converter.allChannelVoices().isEmpty());
    QCOMPARE(converter.possibleChannels(), QList<int>{3});
}

void tst_MIDIConverter::endlessTimesFail_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<double>("maxDuration");
    QTest::addColumn<QString>("error");

    // A note-on for note 60 at tick 0, its note-off 96 ticks later, then the end of the track. The
    // rows that use it vary only the resolution or the maximum duration.
    const QByteArray note = MidiTest::hex("00 90 3C 40 60 80 3C 40 00 FF 2F 00");
    QTest::newRow("resolution 0") << MidiTest::smf(0, MidiTest::hex("00 00"), {note}) << 30.0
                                  << "Invalid note time in MIDI file: 'endless.mid'! The note at "
                                     "tick 0 has no finite time.";
    // Resolution 1 at the slowest tempo: 2^28 ticks are over 140 years.
    QTest::newRow("note of centuries")
        << MidiTest::smf(0, MidiTest::hex("00 01"),
                         {MidiTest::hex("00 FF 51 03 FF FF FF 00 90 3C 40 FF FF FF 7F 80 3C 40")})
        << 30.0
        << "Too long note in MIDI file: 'endless.mid'! The note at tick 0 would need more than "
           "1000000 voices.";
    // Notes of 2^20 ticks at the slowest tempo on seven channels, each of some
    // 586,000 voices: the seventh would take them past the cap on all voices.
    QByteArray longNotes = MidiTest::hex("00 FF 51 03 FF FF FF");
    // Each note-on has delta time 0, so all seven notes start at tick 0. The low half of the
    // status byte is the channel.
    for (int channel = 0; channel < 7; ++channel)
        longNotes += char(0) + QByteArray(1, char(0x90 + channel)) + MidiTest::hex("3C 40");
    // The variable-length delta of the first note-off: 0x40 * 128 * 128 = 2^20 ticks. At about
    // 16.78 s a tick and 30 s a voice that makes some 586,000 voices, below the limit for one
    // note. Six notes need about 3.5 million, seven about 4.1 million.
    longNotes += MidiTest::hex("C0 80 00");
    // The 00 closing each round is the delta time of the next event, so all notes end at the same
    // tick. The last one belongs to the end-of-track event added below.
    for (int channel = 0; channel < 7; ++channel)
        longNotes += QByteArray(1, char(0x80 + channel)) + MidiTest::hex("3C 40 00");
    longNotes += MidiTest::hex("FF 2F 00");
    QTest::newRow("notes of too many voices together")
        << MidiTest::smf(0, MidiTest::hex("00 01"), {longNotes}) << 30.0
        << "Too many voices in MIDI file: 'endless.mid'! The note at tick 0 would take the "
           "voices past 4000000.";
    // The file is valid, with resolution 0x01E0 = 480, so only the maximum duration can make it
    // fail.
    QTest::newRow("maximum 0") << MidiTest::smf(0, MidiTest::hex("01 E0"), {note}) << 0.0
                               << "Invalid maximum duration resolution: 0! It must be above 0.";
    QTest::newRow("maximum below 0") << MidiTest::smf(0, MidiTest::hex("01 E0"), {note}) << -1.0
                                     << "Invalid maximum duration resolution: -1! It must be above 0.";
}

// Such times would make the voice splitter cut one voice for ever, or into
// more parts than memory holds.
void tst_MIDIConverter::endlessTimesFail()
{
    QFETCH(QByteArray, file);
    QFETCH(double, maxDuration);
    QFETCH(QString, error);
    ZrMIDIConverter converter(0.0, maxDuration);
    converter.setFilename(MidiTest::writeFile("endless.mid", file));
    QVERIFY(converter.possibleChannels().isEmpty());
    QCOMPARE(converter.lastErrorStr(), error);
    // A failed conversion leaves no voices behind, not even those of notes handled before the
    // failing one.
    QVERIFY(converter.allChannelVoices().isEmpty());
}

void tst_MIDIConverter::sampleSize_data()
{
    QTest::addColumn<QAudioFormat::SampleFormat>("format");
    QTest::addColumn<int>("size");
    QTest::newRow("UInt8") << QAudioFormat::UInt8 << 8;
    QTest::newRow("Int16") << QAudioFormat::Int16 << 16;
    QTest::newRow("Int32") << QAudioFormat::Int32 << 32;
    // Float gives 64 although the output receives floats of four bytes, as
    // floatSamplesStayInRange() shows. This is therefore not the size of a sample as played.
    QTest::newRow("Float") << QAudioFormat::Float << 64;
    QTest::newRow("Unknown") << QAudioFormat::Unknown << 8;
}

void tst_MIDIConverter::sampleSize()
{
    QFETCH(QAudioFormat::SampleFormat, format);
    QFETCH(int, size);
    QCOMPARE(ZrMIDIConverter::sampleSize(format), size);
}

void tst_MIDIConverter::formatRefused_data()
{
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QAudioFormat::SampleFormat>("format");
    QTest::addColumn<bool>("supported");
    QTest::addColumn<QString>("message");

    const QString invalid = QStringLiteral("Invalid audio format!");
    // The first three rows have an output that accepts everything, so the refusal must come from
    // the check of the format itself. The last row has a valid format that the output rejects.
    QTest::newRow("sample rate 0") << 0 << 1 << QAudioFormat::Int16 << true << invalid;
    QTest::newRow("no channel") << 8000 << 0 << QAudioFormat::Int16 << true << invalid;
    QTest::newRow("unknown format") << 8000 << 1 << QAudioFormat::Unknown << true << invalid;
    QTest::newRow("not supported")
        << 8000 << 1 << QAudioFormat::Int16 << false
        << "Raw audio format not supported by backend, cannot play audio!";
}

void tst_MIDIConverter::formatRefused()
{
    QFETCH(int, sampleRate);
    QFETCH(int, channels);
    QFETCH(QAudioFormat::SampleFormat, format);
    QFETCH(bool, supported);
    QFETCH(QString, message);
    FakeAudioOutput output;
    output.supported = supported;
    QByteArray sample(16, '\0');
    // The expected message must be announced before the call. The test also fails if it never
    // comes, so this checks the text as well as hiding it.
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(message));
    QVERIFY(!ZrMIDIConverter::playAudioSample(sample, channels, sampleRate, format, output));
    // The refusal has to come before the output is touched.
    QVERIFY(!output.started);
}

void tst_MIDIConverter::playingEnds_data()
{
    QTest::addColumn<int>("changePolls");
    QTest::addColumn<QAudio::State>("laterState");
    QTest::addColumn<QAudio::Error>("laterError");
    QTest::addColumn<int>("playedPolls");
    QTest::addColumn<QAudio::Error>("errorAfterStart");
    QTest::addColumn<QString>("message");

    const QString notWhole = QStringLiteral("Couldn't play the whole audio sample! Played 0 of 10 ms.");
    QTest::newRow("whole sample played")
        << -1 << QAudio::ActiveState << QAudio::NoError << 3 << QAudio::NoError << "";
    // Idle from the third query, all played only at the sixth: going idle must not be taken for
    // the end.
    QTest::newRow("output goes idle before it has played all")
        << 2 << QAudio::IdleState << QAudio::NoError << 5 << QAudio::NoError << "";
    // An underrun is the one error here that doesn't end the playback; compare the row with
    // IOError.
    QTest::newRow("starved output plays on")
        << 1 << QAudio::IdleState << QAudio::UnderrunError << 4 << QAudio::NoError << "";
    // With no end in sight the caller has to give up by itself and report how much was played.
    QTest::newRow("output never plays it all")
        << 2 << QAudio::IdleState << QAudio::NoError << -1 << QAudio::NoError << notWhole;
    QTest::newRow("output stops by itself")
        << 2 << QAudio::StoppedState << QAudio::NoError << -1 << QAudio::NoError << notWhole;
    QTest::newRow("error on starting") << -1 << QAudio::ActiveState << QAudio::NoError << -1
                                       << QAudio::OpenError << "Couldn't start audio sample!";
    QTest::newRow("error while playing") << 3 << QAudio::ActiveState << QAudio::IOError << -1
                                         << QAudio::NoError << "Error on on play audio sample!";
}

// Every way out stops the output and then closes the buffer; a sample is
// played when the output has played all of it, not when it has taken it.
void tst_MIDIConverter::playingEnds()
{
    QFETCH(int, changePolls);
    QFETCH(QAudio::State, laterState);
    QFETCH(QAudio::Error, laterError);
    QFETCH(int, playedPolls);
    QFETCH(QAudio::Error, errorAfterStart);
    QFETCH(QString, message);
    FakeAudioOutput output;
    output.changePolls = changePolls;
    output.laterState = laterState;
    output.laterError = laterError;
    output.playedPolls = playedPolls;
    output.errorAfterStart = errorAfterStart;
    // 80 bytes of 8-bit mono at 8000 Hz play for 10 ms.
    QByteArray sample(80, char(0x80));
    // An empty message stands for a playback that succeeds.
    if (!message.isEmpty())
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(message));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(ZrMIDIConverter::playAudioSample(sample, 1, 8000, QAudioFormat::UInt8, output),
             message.isEmpty());
    // An idle output may still be playing what it has buffered, so the caller must wait at least
    // the sample's 10 ms before giving up. An output that has stopped needs no such wait.
    if (laterState == QAudio::IdleState && playedPolls < 0)
        QVERIFY(clock.elapsed() >= 10);
    QVERIFY(output.started);
    QCOMPARE(output.played, sample);
    QCOMPARE(output.format.sampleRate(), 8000);
    QCOMPARE(output.format.channelCount(), 1);
    QVERIFY(output.stopped);
    // On success, stop() must come only after all was played. The failing rows never report the
    // whole sample as played, so there the flag stays false.
    QCOMPARE(output.stoppedWhenPlayed, message.isEmpty());
    QVERIFY(output.closedAfterStop);
}

void tst_MIDIConverter::unsignedBytesAreCentred()
{
    const QList<ZrVoice> voices{tone(0.01)};
    FakeAudioOutput output;
    // The first query already reports everything as played, so the test doesn't wait.
    output.playedPolls = 0;
    QVERIFY(ZrMIDIConverter::playVoices(voices, 8000, QAudioFormat::UInt8, true, output));
    const QByteArray signedBytes = Zr::ZrVoiceUtils::voicesToAudioSample(voices, 8000, 8, true, nullptr);
    QCOMPARE(output.played.size(), signedBytes.size());
    // Unsigned 8-bit audio has its silence at 128, so each signed value moves up by 128: -127
    // becomes 1, 0 becomes 128 and 127 becomes 255. The casts make the result independent of
    // whether char is signed.
    for (qsizetype i = 0; i < signedBytes.size(); ++i)
        QCOMPARE(int(quint8(output.played.at(i))), int(qint8(signedBytes.at(i))) + 128);
    QCOMPARE(int(quint8(output.played.at(0))), 128); // the sine starts at silence
}

void tst_MIDIConverter::floatSamplesStayInRange()
{
    FakeAudioOutput output;
    output.playedPolls = 0;
    QVERIFY(ZrMIDIConverter::playVoices({tone(0.01)}, 8000, QAudioFormat::Float, false, output));
    const QList<float> samples = floats(output.played);
    QCOMPARE(samples.size(), 80);
    float peak = 0.0f;
    for (const float sample : samples)
        peak = qMax(peak, qAbs(sample));
    QVERIFY(peak <= 1.0f);
    // The lower bound catches samples scaled too small. At 440 Hz and 8000 samples a second,
    // sample 41 of a sine from phase 0 lies at 2.255 periods, where the sine is about 0.9995.
    QVERIFY(peak > 0.99f);
}

void tst_MIDIConverter::playsOnTheSystemOutput_data()
{
    QTest::addColumn<QAudioFormat::SampleFormat>("format");
    QTest::newRow("UInt8") << QAudioFormat::UInt8;
    QTest::newRow("Int16") << QAudioFormat::Int16;
    QTest::newRow("Int32") << QAudioFormat::Int32;
    QTest::newRow("Float") << QAudioFormat::Float;
}

// What the output's monitor records must hold the whole sound: the sink goes
// idle with up to half a second of it still in its buffer. The recording may
// lose a few milliseconds, also of what pacat plays.
void tst_MIDIConverter::playsOnTheSystemOutput()
{
    QFETCH(QAudioFormat::SampleFormat, format);
    if (QMediaDevices::defaultAudioOutput().isNull())
        QSKIP("No audio output here (CI plays into a PulseAudio null sink with PULSE_SERVER "
              "set): playback on a real output is not tested");
    // Recording has to run before the playback starts, or the first part of the sound would be
    // lost.
    MonitorRecorder recorder;
    QVERIFY2(recorder.start(), "parec and pacat of pulseaudio-utils record the output");
    QVERIFY(ZrMIDIConverter::playVoices({tone(0.3), tone(0.3), tone(0.3)}, 8000, format, true));
    // The recorder lags behind the playback, so the length is measured only after enough silence
    // has arrived.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.soundHasEnded(), 30000);
    const double seconds = recorder.soundSeconds();
    // Three tones of 0.3 s make 0.9 s, and the bound allows 30 ms of loss. If half a second in the
    // sink's buffer were cut off, only about 0.4 s would be left.
    QVERIFY2(seconds >= 0.87, qPrintable(QString::number(seconds, 'f', 3)));
}

void tst_MIDIConverter::slotRunWhilePlaying_data()
{
    QTest::addColumn<bool>("voices");
    QTest::addColumn<Slot>("slot");
    QTest::newRow("sample changed") << false << Slot::ChangesTheSample;
    QTest::newRow("sample's holder deleted later") << false << Slot::DeletesTheHolderLater;
    QTest::newRow("voices' holder deleted later") << true << Slot::DeletesTheHolderLater;
    QTest::newRow("played again on the same output") << false << Slot::PlaysOnTheSameOutput;
    QTest::newRow("played again on another output") << false << Slot::PlaysOnAnotherOutput;
}

// A slot run by the wait for the output changes or deletes what is being
// played, or plays again: the playback goes on with what it was given, and
// only a second sample on the same output is refused.
void tst_MIDIConverter::slotRunWhilePlaying()
{
    QFETCH(bool, voices);
    QFETCH(Slot, slot);
    // On the heap, because one of the slots deletes it through deleteLater().
    auto* things = new PlayedThings;
    const QPointer<PlayedThings> alive(things);
    things->voices = {tone(0.01)};
    // The bytes are the multiples of 3 from 0 to 237. Neither 0x22 nor 0x11, the fillers used
    // below, is among them, so a mixed-up byte shows in the comparison.
    for (int i = 0; i < 80; ++i)
        things->sample.append(char(i * 3));
    // A copy of its own: a shared one would keep the holder's bytes.
    const QByteArray expected = voices
        ? Zr::ZrVoiceUtils::voicesToAudioSample(things->voices, 8000, 16, true, nullptr)
        : QByteArray(things->sample.constData(), things->sample.size());
    PacedAudioOutput output;
    PacedAudioOutput otherOutput;
    QByteArray other(40, '\x11');
    bool innerDone = false;
    // The call is queued, so it runs only when the event loop does, which is during the wait
    // inside the playback started below. The lambda may use the locals by reference because that
    // playback returns before they go out of scope.
    QMetaObject::invokeMethod(
        this,
        [&] {
            switch (slot) {
            case Slot::ChangesTheSample:
                things->sample.fill('\x22');
                innerDone = true;
                break;
            case Slot::DeletesTheHolderLater:
                things->deleteLater();
                innerDone = true;
                break;
            case Slot::PlaysOnTheSameOutput:
                QTest::ignoreMessage(QtCriticalMsg, "The audio output is already playing a sample!");
                // The inner call must return false and leave the outer playback alone; starting
                // the output again would have cleared its played bytes.
                innerDone =
                    !ZrMIDIConverter::playAudioSample(other, 1, 8000, QAudioFormat::UInt8, output);
                break;
            case Slot::PlaysOnAnotherOutput:
                // This playback runs to its end inside the slot, while the outer one waits and
                // then goes on.
                innerDone = ZrMIDIConverter::playAudioSample(other, 1, 8000, QAudioFormat::UInt8,
                                                             otherOutput)
                    && otherOutput.played == other;
                break;
            }
        },
        Qt::QueuedConnection);
    const bool played = voices
        ? ZrMIDIConverter::playVoices(things->voices, 8000, QAudioFormat::Int16, true, output)
        : ZrMIDIConverter::playAudioSample(things->sample, 1, 8000, QAudioFormat::UInt8, output);
    QVERIFY(played);
    // Nothing after the playback runs the event loop, so this proves that the slot ran during it.
    QVERIFY(innerDone);
    QCOMPARE(output.played, expected);
    if (slot != Slot::DeletesTheHolderLater)
        delete things;
    // In the rows that delete the holder later, this shows that it was really gone before the
    // playback returned, not merely marked for deletion.
    QVERIFY(alive.isNull());
}

#include "tst_midiconverter.moc"

} // namespace

// The macro defines main(), so it has to stand outside the unnamed namespace. It can still name
// the class, since both are in one source file.
QTEST_MAIN(tst_MIDIConverter)
