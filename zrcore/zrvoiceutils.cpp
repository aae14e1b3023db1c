/*
 * Turns note lists into other note lists, text or raw audio samples, keeping no state between
 * calls. Splitting and joining run through addVoiceToVoices, which setDurationResolution calls for
 * each input note; the list forms of scaling, frequency mapping and text output apply their
 * single-note form to each note. Rendering passes each sine value through appendSample, which
 * scales it and writes it low byte first. A table filled by loadFrequencyTable is handed by the
 * caller to the conversion functions. Notes count as following one another in list order: no
 * calculation here uses their start.
 */
#include "zrvoiceutils.h"

#include "zrutils.h"

#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

constexpr double kPi = 3.141592653589793;

// Integer form rounds halves away from zero, so 2.5 gives "3"; the other form has three decimals,
// so 0.25 gives "0.250".
QString numberText(double value, bool asInteger)
{
    // Adding 0.0 turns a rounded -0 into 0.
    return asInteger ? QString::number(std::round(value) + 0.0, 'f', 0)
                     : QString::number(value, 'f', 3);
}

// Out-of-range and undefined values would make the integer conversion undefined.
template<typename T>
T clampedTo(double value)
{
    // std::clamp would hand NaN through, since its comparisons with the bounds are all false.
    if (std::isnan(value))
        return T(0);
    // Both limits must be exact as a double, which holds for integers of up to 32 bits; the 64-bit
    // maximum would round up to a value outside the type.
    const double low = double(std::numeric_limits<T>::min());
    const double high = double(std::numeric_limits<T>::max());
    return T(std::clamp(value, low, high));
}

template<typename T>
void appendLittleEndian(QByteArray& out, T value)
{
    // The byte order is fixed whatever the host's is: a 16-bit 0x1234 is appended as 34 12.
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, qsizetype(sizeof(T)));
}

void appendSample(QByteArray& out, double sample, int bits)
{
    // A bits value of 64 selects 32-bit float samples, so it takes four bytes per sample, as 32
    // does. A value not listed here falls to signed 8-bit.
    switch (bits) {
    case 64: {
        const float value = float(sample * double(Zr::ZrVoiceUtils::ZrSSFMUL));
        quint32 raw = 0;
        // Copies the float's bit pattern, not its numeric value, so that the integer routine can
        // put its bytes in order.
        std::memcpy(&raw, &value, sizeof(raw));
        appendLittleEndian(out, raw);
        break;
    }
    case 32:
        appendLittleEndian(out, clampedTo<qint32>(sample * double(Zr::ZrVoiceUtils::ZrSS32MUL)));
        break;
    case 16:
        appendLittleEndian(out, clampedTo<qint16>(sample * double(Zr::ZrVoiceUtils::ZrSS16MUL)));
        break;
    default:
        out.append(char(clampedTo<qint8>(sample * double(Zr::ZrVoiceUtils::ZrSS8MUL))));
        break;
    }
}

int sampleCount(double duration, int sampleRate)
{
    // A fraction of a sample is cut: 0.5 s at 11025 Hz is 5512.5 and gives 5512. A negative or NaN
    // product gives 0, since std::max then returns its first argument.
    return clampedTo<qint32>(std::max(0.0, duration * sampleRate));
}

} // namespace

namespace Zr {

// A sample of 1.0 becomes 127.5, which the clamp lowers to 127; -1.0 becomes -127.5, which the
// conversion cuts to -127.
const float ZrVoiceUtils::ZrSS8MUL = 127.5f;
const float ZrVoiceUtils::ZrSS16MUL = 32767.0f;
// This is 2 to the power 31, exact as a float. A sample of 1.0 lands one above the qint32 maximum
// and relies on the clamp in appendSample; -1.0 hits the minimum exactly.
const float ZrVoiceUtils::ZrSS32MUL = 2147483648.0f;
// Float audio runs from -1.0 to 1.0: a larger factor would clip every tone to a square wave.
const float ZrVoiceUtils::ZrSSFMUL = 1.0f;

ZrVoiceUtils::ZrVoiceUtils() : QObject(nullptr), ZrObject(QString()) {}

ZrVoiceUtils::~ZrVoiceUtils() = default;

// Equal temperament with note 69 at 440 Hz: twelve notes up double the frequency, so 81 gives 880
// and 57 gives 220. Fractional notes fall in between.
double ZrVoiceUtils::midiNoteToFrequency(const double& note)
{
    const double octaves = (note - 69.0) / 12.0;
    return std::pow(2.0, octaves) * 440.0;
}

double ZrVoiceUtils::minFrequency()
{
    return midiNoteToFrequency(0.0);
}

double ZrVoiceUtils::maxFrequency()
{
    return midiNoteToFrequency(127.0);
}

// Tops up the last entry if it has the same tone, then appends the rest in pieces of at most the
// maximum. With bounds 0.125 and 1.0 and a last entry of 0.75, an equal voice of 2.0 fills the
// entry to 1.0, leaves 1.75 and appends 1.0 and 0.75; the result is 3, as the filled entry counts
// as one.
int ZrVoiceUtils::addVoiceToVoices(ZrVoice voice, QList<ZrVoice>& voices,
                                   const double& minDurationResolution,
                                   const double& maxDurationResolution)
{
    // Copies stay valid even if the references point into the list, whose elements an append may
    // move.
    const double minimum = minDurationResolution;
    const double maximum = maxDurationResolution;
    double rest = voice.duration;
    int added = 0;

    if (!voices.isEmpty()) {
        ZrVoice& last = voices.last();
        // Joining comes before the minimum check, so a very short voice still lengthens an equal
        // neighbour that has room instead of being dropped. The comparison is exact: frequencies
        // that differ in the last bit stay separate.
        if (last.frequency == voice.frequency && last.volume == voice.volume
            && last.duration < maximum) {
            const double room = maximum - last.duration;
            if (room > rest) {
                last.duration += rest;
                return 0;
            }
            last.duration = maximum;
            rest -= room;
            added = 1;
        }
    }

    for (;;) {
        // A remainder below the minimum is rounded to nothing or to the minimum, whichever is
        // nearer. With a minimum of 0.1, 0.04 is dropped and 0.06 becomes 0.1, so the total length
        // can shift slightly.
        if (rest < minimum) {
            if (rest < minimum / 2.0)
                return added;
            voice.duration = minimum;
            voices.append(voice);
            return added + 1;
        }
        // A bound that cannot shorten the rest would split it forever.
        if (rest > maximum && rest - maximum < rest) {
            voice.duration = maximum;
            voices.append(voice);
            rest -= maximum;
            ++added;
            continue;
        }
        voice.duration = rest;
        voices.append(voice);
        return added + 1;
    }
}

QList<ZrVoice> ZrVoiceUtils::setDurationResolution(const QList<ZrVoice>& voices,
                                                   const double& minDurationResolution,
                                                   const double& maxDurationResolution)
{
    QList<ZrVoice> result;
    for (const ZrVoice& voice : voices)
        addVoiceToVoices(voice, result, minDurationResolution, maxDurationResolution);
    return result;
}

double ZrVoiceUtils::secondsOfVoices(const QList<ZrVoice>& voices)
{
    double seconds = 0.0;
    for (const ZrVoice& voice : voices)
        seconds += voice.duration;
    return seconds;
}

ZrVoice ZrVoiceUtils::scaleTo(const ZrVoice& voice, const double& toMinFrequency,
                              const double& toMaxFrequency, const double& toMinDuration,
                              const double& toMaxDuration, const double& toMinVolume,
                              const double& toMaxVolume, const double& fromMinFrequency,
                              const double& fromMaxFrequency, const double& fromMinDuration,
                              const double& fromMaxDuration, const double& fromMinVolume,
                              const double& fromMaxVolume)
{
    // Starting from a copy keeps each field whose target range is 0 to 0, the sign for leaving it
    // alone.
    ZrVoice scaled = voice;
    if (toMinFrequency != 0.0 || toMaxFrequency != 0.0)
        scaled.frequency = ZrUtils::scaleTo(voice.frequency, fromMinFrequency, fromMaxFrequency,
                                            toMinFrequency, toMaxFrequency);
    if (toMinDuration != 0.0 || toMaxDuration != 0.0)
        scaled.duration = ZrUtils::scaleTo(voice.duration, fromMinDuration, fromMaxDuration,
                                           toMinDuration, toMaxDuration);
    if (toMinVolume != 0.0 || toMaxVolume != 0.0) {
        const double volume = ZrUtils::scaleTo(double(voice.volume), fromMinVolume,
                                               fromMaxVolume, toMinVolume, toMaxVolume);
        // An empty source range has no mapping: the volume stays.
        if (std::isfinite(volume))
            scaled.volume = clampedTo<int>(volume);
    }
    return scaled;
}

QList<ZrVoice> ZrVoiceUtils::scaleTo(const QList<ZrVoice>& voices, const double& toMinFrequency,
                                     const double& toMaxFrequency, const double& toMinDuration,
                                     const double& toMaxDuration, const double& toMinVolume,
                                     const double& toMaxVolume, const double& fromMinFrequency,
                                     const double& fromMaxFrequency,
                                     const double& fromMinDuration,
                                     const double& fromMaxDuration, const double& fromMinVolume,
                                     const double& fromMaxVolume)
{
    QList<ZrVoice> result;
    result.reserve(voices.size());
    for (const ZrVoice& voice : voices)
        result.append(scaleTo(voice, toMinFrequency, toMaxFrequency, toMinDuration,
                              toMaxDuration, toMinVolume, toMaxVolume, fromMinFrequency,
                              fromMaxFrequency, fromMinDuration, fromMaxDuration, fromMinVolume,
                              fromMaxVolume));
    return result;
}

bool ZrVoiceUtils::loadFrequencyTable(const QString& fileName, std::map<double, double>& table,
                                      QString& errorMessage)
{
    // Cleared before reading, so a failed load leaves no old entries, only those accepted before
    // the bad line.
    table.clear();
    QStringList lines;
    if (!ZrUtils::readTxtFile(fileName, lines, QStringLiteral("UTF-8"))) {
        errorMessage = QStringLiteral("Couldn't load frequency table file: '%1'!").arg(fileName);
        return false;
    }

    int entry = 1;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        // "440 - 452" maps 440 to 452. Every '-' separates, so a number with a negative exponent
        // is not accepted.
        const QStringList pieces = line.split(QLatin1Char('-'), Qt::SkipEmptyParts);
        if (pieces.size() != 2) {
            errorMessage = QStringLiteral("Invalid format in line: %1! File: '%2'")
                               .arg(QString::number(entry), fileName);
            return false;
        }
        double values[2] = {};
        for (int i = 0; i < 2; ++i) {
            const QString piece = pieces.at(i).trimmed();
            bool ok = false;
            values[i] = piece.toDouble(&ok);
            // Infinities and NaN would break the table's ordering.
            if (!ok || !std::isfinite(values[i])) {
                errorMessage =
                    QStringLiteral("Invalid frequnecy value: '%1' in line: %2! File: '%3'")
                        .arg(piece, QString::number(entry), fileName);
                return false;
            }
        }
        // emplace does not overwrite: of two lines with the same key, the first one counts.
        table.emplace(values[0], values[1]);
        ++entry;
    }
    return true;
}

// Piecewise linear through every entry, the first interval included, so that
// a key always maps to its own value and the mapping has no jump.
double ZrVoiceUtils::convertFrequency(const double& frequency,
                                      const std::map<double, double>& table)
{
    if (table.empty())
        return frequency;
    // The first key above the frequency. With 100 to 200 and 200 to 400 in the table, 150 gives
    // 300, while 50 and 250 lie outside and take the end values 200 and 400.
    const auto above = table.upper_bound(frequency);
    if (above == table.begin())
        return above->second;
    const auto below = std::prev(above);
    if (below->first == frequency || above == table.end())
        return below->second;
    // Map keys are distinct and ordered, so the divisor is above zero.
    return below->second
        + ((frequency - below->first) / (above->first - below->first))
        * (above->second - below->second);
}

QList<ZrVoice> ZrVoiceUtils::convertFrequencies(const QList<ZrVoice>& voices,
                                                const std::map<double, double>& table)
{
    QList<ZrVoice> result = voices;
    for (ZrVoice& voice : result)
        voice.frequency = convertFrequency(voice.frequency, table);
    return result;
}

QString ZrVoiceUtils::voiceToText(const ZrVoice& voice, const QString& format,
                                  const bool& asIntegers)
{
    QString text = format;
    // The inserted numbers contain no braces, so a later replacement cannot hit an earlier one.
    text.replace(QStringLiteral("{f}"), numberText(voice.frequency, asIntegers),
                 Qt::CaseInsensitive);
    text.replace(QStringLiteral("{d}"), numberText(voice.duration, asIntegers),
                 Qt::CaseInsensitive);
    text.replace(QStringLiteral("{v}"), QString::number(voice.volume), Qt::CaseInsensitive);
    return text;
}

QString ZrVoiceUtils::voicesToText(const QList<ZrVoice>& voices, QString format,
                                   const bool& asIntegers)
{
    const QString countMark = QStringLiteral("{c}");
    QString text;
    const qsizetype mark = format.indexOf(countMark, 0, Qt::CaseInsensitive);
    if (mark >= 0) {
        // The header runs up to the next placeholder and is written once; the remainder repeats
        // per voice. In integer form "{c};{f} " with voices of 440 and 880 gives "2;440 880 ".
        const qsizetype next = format.indexOf(QLatin1Char('{'), mark + countMark.size());
        const qsizetype headerSize = next >= 0 ? next : mark + countMark.size();
        text = format.left(headerSize);
        format.remove(0, headerSize);
        text.replace(countMark, QString::number(voices.size()), Qt::CaseInsensitive);
    }
    for (const ZrVoice& voice : voices)
        text += voiceToText(voice, format, asIntegers);
    return text;
}

QByteArray ZrVoiceUtils::voicesToAudioSample(const QList<ZrVoice>& voices,
                                             const int& sampleRate, const int& bits,
                                             const bool& useVolume, double* seconds)
{
    if (seconds)
        *seconds = 0.0;
    QByteArray samples;
    for (const ZrVoice& voice : voices) {
        // A sample rate of 0 gives a count of 0, so the meaningless step computed from it is not
        // used.
        const int count = sampleCount(voice.duration, sampleRate);
        const double step = voice.frequency * 2 * kPi / sampleRate;
        const double amplitude = useVolume ? voice.volume / 127.0 : 1.0;
        // The phase starts at 0 for each voice and is computed from the index, so rounding errors
        // do not add up. At 44100 Hz a 441 Hz tone repeats every 100 samples.
        for (int i = 0; i < count; ++i)
            appendSample(samples, amplitude * std::sin(step * i), bits);
        // Sums the nominal durations, not the whole samples written, so it can slightly exceed the
        // audio's length.
        if (seconds)
            *seconds += voice.duration;
    }
    return samples;
}

} // namespace Zr
