/*
 * Offers the note list operations as static functions, so callers need no instance. List functions
 * take their input by const reference and return a new list; addVoiceToVoices instead changes the
 * list it is given. Results can be chained: bound the note lengths, map the frequencies, then
 * render or print the list.
 */
#ifndef ZRVOICEUTILS_H
#define ZRVOICEUTILS_H

#include "zrcore_global.h"
#include "zrobject.h"
#include "zrvoice.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <map>

namespace Zr {

// Note lists: MIDI note frequencies, bounded note lengths, frequency tables,
// range scaling, text output and rendering into mono PCM samples.
class ZRCORE_EXPORT ZrVoiceUtils : public QObject, public ZrObject
{
    Q_OBJECT

public:
    ZrVoiceUtils();
    ~ZrVoiceUtils() override;

    static const QString className() { return QStringLiteral("ZrVoiceUtils"); }

    // Scale a sample of -1.0 to 1.0 to each sample format.
    static const float ZrSS8MUL;
    static const float ZrSS16MUL;
    static const float ZrSS32MUL;
    // Unlike the integer formats, float output is not clamped after scaling.
    static const float ZrSSFMUL;

    static double midiNoteToFrequency(const double& note);
    static double minFrequency();
    static double maxFrequency();

    // Returns how many entries were filled to the maximum or appended; 0 means the voice was
    // absorbed into the last entry or dropped as too short.
    static int addVoiceToVoices(ZrVoice voice, QList<ZrVoice>& voices,
                                const double& minDurationResolution,
                                const double& maxDurationResolution);
    static QList<ZrVoice> setDurationResolution(const QList<ZrVoice>& voices,
                                                const double& minDurationResolution,
                                                const double& maxDurationResolution);
    static double secondsOfVoices(const QList<ZrVoice>& voices);

    // Target ranges come before source ranges. A target of 0 to 0 switches off scaling for that
    // field.
    static ZrVoice scaleTo(const ZrVoice& voice, const double& toMinFrequency,
                           const double& toMaxFrequency, const double& toMinDuration,
                           const double& toMaxDuration, const double& toMinVolume,
                           const double& toMaxVolume, const double& fromMinFrequency,
                           const double& fromMaxFrequency, const double& fromMinDuration,
                           const double& fromMaxDuration, const double& fromMinVolume,
                           const double& fromMaxVolume);
    static QList<ZrVoice> scaleTo(const QList<ZrVoice>& voices, const double& toMinFrequency,
                                  const double& toMaxFrequency, const double& toMinDuration,
                                  const double& toMaxDuration, const double& toMinVolume,
                                  const double& toMaxVolume, const double& fromMinFrequency,
                                  const double& fromMaxFrequency, const double& fromMinDuration,
                                  const double& fromMaxDuration, const double& fromMinVolume,
                                  const double& fromMaxVolume);

    // On false, errorMessage is set and the table may be partly filled; on success errorMessage is
    // left untouched.
    static bool loadFrequencyTable(const QString& fileName, std::map<double, double>& table,
                                   QString& errorMessage);
    // An empty table returns the frequency unchanged; outside the keys the nearest end value
    // applies.
    static double convertFrequency(const double& frequency,
                                   const std::map<double, double>& table);
    static QList<ZrVoice> convertFrequencies(const QList<ZrVoice>& voices,
                                             const std::map<double, double>& table);

    static QString voiceToText(const ZrVoice& voice, const QString& format,
                               const bool& asIntegers);
    // The format may hold one {c} for the number of voices, ahead of the part repeated per voice.
    static QString voicesToText(const QList<ZrVoice>& voices, QString format,
                                const bool& asIntegers);

    // bits is 8, 16 or 32 for signed integers, or 64 for 32-bit float. One second at 44100 Hz and
    // 16 bits takes 88200 bytes. seconds may be null.
    static QByteArray voicesToAudioSample(const QList<ZrVoice>& voices, const int& sampleRate,
                                          const int& bits, const bool& useVolume,
                                          double* seconds);
};

} // namespace Zr

#endif
