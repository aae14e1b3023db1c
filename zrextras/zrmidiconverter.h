#ifndef ZRMIDICONVERTER_H
#define ZRMIDICONVERTER_H

#include "zrerror.h"
#include "zrextras_global.h"
#include "zrmidifile.h"
#include "zrobject.h"
#include "zrvoice.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

namespace Zr {

class ZrAudioOutput;
class ZrMIDITempoMap;

// Turns the notes of a MIDI file into one monophonic voice list per channel
// and plays voices or raw PCM on the default audio output.
class ZREXTRAS_EXPORT ZrMIDIConverter : public QObject, public ZrObject
{
    Q_OBJECT

public:
    explicit ZrMIDIConverter(const double& minDurationResolution = 0.0,
                             const double& maxDurationResolution = 30.0,
                             const QString& name = QString(), QObject* parent = nullptr);
    ~ZrMIDIConverter() override;

    static const QString className() { return QStringLiteral("ZrMIDIConverter"); }

    void setFilename(const QString& filename);
    QString filename() const;
    double minDurationResolution() const;
    double maxDurationResolution() const;

    QList<ZrVoice> channelVoices(const int& channel);
    QList<int> possibleChannels();
    QMap<int, QList<ZrVoice>> allChannelVoices() const;

    static bool playVoices(const QList<ZrVoice>& voices, const int& sampleRate,
                           const QAudioFormat::SampleFormat& sampleFormat,
                           const bool& useVolume);
    static bool playVoices(const QList<ZrVoice>& voices, const int& sampleRate,
                           const QAudioFormat::SampleFormat& sampleFormat,
                           const bool& useVolume, ZrAudioOutput& output);
    // Blocks until the output has played the whole sample, processing the
    // calling thread's events meanwhile. The sample plays as it was at the
    // call; a call from those events on the output already playing is
    // refused.
    static bool playAudioSample(QByteArray& sample, const int& channelCount,
                                const int& sampleRate,
                                const QAudioFormat::SampleFormat& sampleFormat);
    static bool playAudioSample(QByteArray& sample, const int& channelCount,
                                const int& sampleRate,
                                const QAudioFormat::SampleFormat& sampleFormat,
                                ZrAudioOutput& output);
    static int sampleSize(const QAudioFormat::SampleFormat& sampleFormat);

protected:
    bool _loadMIDI();
    void _closeMIDI();
    bool _processMIDI();

private:
    bool _addNote(const ZrMIDIEvent& on, const ZrMIDIEvent& off, const ZrMIDITempoMap& tempo,
                  qsizetype& voiceCount);
    static double _playingMilliseconds(const QByteArray& sample, const int& sampleRate,
                                       const QAudioFormat::SampleFormat& sampleFormat);
    static bool _play(const QByteArray& sample, const QAudioFormat& format, double milliseconds,
                      ZrAudioOutput& output, ZrError& error);

    double m_minDurationResolution;
    double m_maxDurationResolution;
    QString m_filename;
    ZrMIDIFile m_midi;
    bool m_loaded = false;
    QMap<int, QList<ZrVoice>> m_voices;
};

} // namespace Zr

#endif
