/*
 * Checks the ZrVoiceUtils functions that merge, split, sample, print and scale voices, and the
 * loading and use of a frequency table. Most tests come in pairs: the _data slot fills named
 * columns, then Qt Test runs the matching slot once for each row, and that slot fetches the
 * columns by the same names and types. Free helpers build voices and turn raw sample bytes back
 * into numbers, so that expected results can be written as plain lists. The tests share no
 * variables that change; the table test writes its input file into the working directory.
 */
#include "zrvoiceutils.h"

#include <QFile>
#include <QtEndian>
#include <QTest>

#include <cstring>
#include <map>

namespace {

using Zr::ZrVoice;
using Zr::ZrVoiceUtils;

using Table = std::map<double, double>;

// The default volume of 100 equals that of the voices already in the list in addVoiceToVoices, so
// rows that leave it out can merge with them.
ZrVoice voice(double frequency, double duration, int volume = 100, double start = 0.0)
{
    ZrVoice v;
    v.frequency = frequency;
    v.start = start;
    v.duration = duration;
    v.volume = volume;
    return v;
}

// One 1000 Hz voice of 0.001 s at 8000 Hz: eight samples, a quarter turn apart.
const QList<ZrVoice> kOneMillisecond{voice(1000.0, 0.001, 127)};

// Reads little-endian signed samples of bits / 8 bytes. Callers pass 8, 16 or 32: another width
// would reach the default case, which reads a single byte, and below 8 the width is 0 and i would
// not advance.
QList<qint64> decodeIntegers(const QByteArray& samples, int bits)
{
    QList<qint64> values;
    const int width = bits / 8;
    // The bound covers the whole sample, so a partial one at the end is left out without notice.
    // That is why integerSamples compares the byte count before it decodes.
    for (qsizetype i = 0; i + width <= samples.size(); i += width) {
        const char* p = samples.constData() + i;
        switch (bits) {
        case 32:
            values.append(qFromLittleEndian<qint32>(p));
            break;
        case 16:
            values.append(qFromLittleEndian<qint16>(p));
            break;
        default:
            // The cast fixes the sign, since plain char may be unsigned: the byte 0x81 has to come
            // out as -127, not 129.
            values.append(qint8(*p));
            break;
        }
    }
    return values;
}

QList<float> decodeFloats(const QByteArray& samples)
{
    QList<float> values;
    for (qsizetype i = 0; i + 4 <= samples.size(); i += 4) {
        const quint32 raw = qFromLittleEndian<quint32>(samples.constData() + i);
        float value = 0.0f;
        // Copies the bit pattern, so that 0x3F800000 becomes 1.0f. An ordinary conversion would
        // turn the integer's value into a float, and reading it through a float pointer would
        // break the aliasing rules.
        std::memcpy(&value, &raw, sizeof(value));
        values.append(value);
    }
    return values;
}

// Reduces voices to one field, so that a single QCOMPARE covers the length, order and durations of
// a list.
QList<double> durations(const QList<ZrVoice>& voices)
{
    QList<double> result;
    for (const ZrVoice& v : voices)
        result.append(v.duration);
    return result;
}

// Qt Test finds the tests through the meta-object, so they must stay private slots, and it runs
// them in the order declared here. A slot ending in _data is not a test itself; it runs before the
// slot whose name it extends.
class tst_Voice : public QObject
{
    Q_OBJECT

private slots:
    void midiNotes();
    void isANamedObject();

    void addVoiceToVoices_data();
    void addVoiceToVoices();
    void setDurationResolution();

    void integerSamples_data();
    void integerSamples();
    void floatSamplesStayWithinOne();
    void samplesAndSeconds_data();
    void samplesAndSeconds();

    void voicesToText_data();
    void voicesToText();

    void loadFrequencyTable_data();
    void loadFrequencyTable();
    void convertFrequency_data();
    void convertFrequency();

    void scaleTo_data();
    void scaleTo();
};

void tst_Voice::midiNotes()
{
    // Note 81 is 12 semitones above 69, one octave, so the frequency doubles.
    QCOMPARE(ZrVoiceUtils::midiNoteToFrequency(69.0), 440.0);
    QCOMPARE(ZrVoiceUtils::midiNoteToFrequency(81.0), 880.0);
    // The limits match notes 0 and 127: 440 * 2^(-69/12) = 8.1758 and 440 * 2^(58/12) = 12543.85.
    // The tolerances follow the digits written here.
    QVERIFY(qAbs(ZrVoiceUtils::minFrequency() - 8.1758) < 1e-4);
    QVERIFY(qAbs(ZrVoiceUtils::maxFrequency() - 12543.85) < 1e-2);
}

void tst_Voice::isANamedObject()
{
    const ZrVoiceUtils utils;
    QCOMPARE(ZrVoiceUtils::className(), QStringLiteral("ZrVoiceUtils"));
    QVERIFY(utils.name().startsWith(QStringLiteral("ZrObject")));
    QVERIFY(!utils.isThereError());
}

// The result counts the appended voices, plus one if the last voice was filled up to the maximum
// and something was left over. With 0.75 s in the list, a note of 0.5 s fills it to 1.0 and
// appends 0.25, which gives 2; a note of 0.125 s only extends it to 0.875, which gives 0.
void tst_Voice::addVoiceToVoices_data()
{
    QTest::addColumn<QList<double>>("before");
    QTest::addColumn<ZrVoice>("note");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("result");
    QTest::addColumn<QList<double>>("after");

    // The list holds voices of 440 Hz, volume 100; the minimum is 0.125 s.
    const QList<double> none;
    const QList<double> threeQuarters{0.75};
    // A note under the minimum is either dropped or stretched to it: 0.05 s disappears, while 0.1
    // s in the next row becomes 0.125 s.
    QTest::newRow("too short: dropped") << none << voice(440, 0.05) << 1.0 << 0 << none;
    QTest::newRow("short: lengthened")
        << none << voice(440, 0.1) << 1.0 << 1 << QList<double>{0.125};
    QTest::newRow("long: split") << none << voice(440, 2.5) << 1.0 << 3
                                 << QList<double>{1.0, 1.0, 0.5};
    QTest::newRow("exactly the maximum") << none << voice(440, 1.0) << 1.0 << 1
                                         << QList<double>{1.0};
    QTest::newRow("merged whole") << threeQuarters << voice(440, 0.125) << 1.0 << 0
                                  << QList<double>{0.875};
    QTest::newRow("merged, rest appended") << threeQuarters << voice(440, 0.5) << 1.0 << 2
                                           << QList<double>{1.0, 0.25};
    // The first 0.25 s fill the last voice. The remaining 0.1 s are treated like a short note and
    // grow to 0.125 s. In the next row only 0.05 s remain and are dropped, but the filled voice
    // still counts as 1.
    QTest::newRow("merged, rest lengthened") << threeQuarters << voice(440, 0.35) << 1.0 << 2
                                             << QList<double>{1.0, 0.125};
    QTest::newRow("merged, rest dropped") << threeQuarters << voice(440, 0.3) << 1.0 << 1
                                          << QList<double>{1.0};
    QTest::newRow("merged, rest split") << QList<double>{0.5} << voice(440, 2.0) << 1.0 << 3
                                        << QList<double>{1.0, 1.0, 0.5};
    // Merging needs equal frequency and equal volume. This row and the next change one of them
    // each, so a new voice is appended although 0.125 s would fit into the last one.
    QTest::newRow("other frequency") << threeQuarters << voice(880, 0.125) << 1.0 << 1
                                     << QList<double>{0.75, 0.125};
    QTest::newRow("other volume") << threeQuarters << voice(440, 0.125, 50) << 1.0 << 1
                                  << QList<double>{0.75, 0.125};
    QTest::newRow("full last voice") << QList<double>{1.0} << voice(440, 0.5) << 1.0 << 1
                                     << QList<double>{1.0, 0.5};
    // Taking parts of 0 s off the note would never shorten it, so it stays whole.
    QTest::newRow("zero maximum cannot split") << none << voice(440, 2.5) << 0.0 << 1
                                               << QList<double>{2.5};
    // In double precision 1e20 - 1.0 is still 1e20, so splitting by subtraction would never
    // finish. The note has to be kept in one piece, as with a zero maximum.
    QTest::newRow("negligible maximum cannot split")
        << none << voice(440, 1e20) << 1.0 << 1 << QList<double>{1e20};
}

void tst_Voice::addVoiceToVoices()
{
    QFETCH(QList<double>, before);
    QFETCH(ZrVoice, note);
    QFETCH(double, maximum);
    QFETCH(int, result);
    QFETCH(QList<double>, after);

    QList<ZrVoice> voices;
    // The different starts, 3.0 here and 7.0 for the note, show where each voice came from: a
    // merged voice must keep the older start.
    for (double duration : before)
        voices.append(voice(440, duration, 100, 3.0));
    note.start = 7.0;

    QCOMPARE(ZrVoiceUtils::addVoiceToVoices(note, voices, 0.125, maximum), result);
    QCOMPARE(durations(voices), after);
    for (qsizetype i = 0; i < voices.size(); ++i) {
        // Every part split from a note carries the note's own start; it is not moved on by the
        // parts before it.
        const bool appended = i >= before.size();
        QCOMPARE(voices.at(i).start, appended ? 7.0 : 3.0);
        QCOMPARE(voices.at(i).frequency, appended ? note.frequency : 440.0);
        QCOMPARE(voices.at(i).volume, appended ? note.volume : 100);
    }
}

void tst_Voice::setDurationResolution()
{
    // The first voice is dropped, the second grows to 0.125 s, and the third merges into it for
    // 0.225 s. The 880 Hz voice cannot merge and splits into 1.0, 1.0 and 0.5.
    const QList<ZrVoice> voices{voice(440, 0.05), voice(440, 0.1), voice(440, 0.1),
                                voice(880, 2.5)};
    const QList<ZrVoice> result = ZrVoiceUtils::setDurationResolution(voices, 0.125, 1.0);

    QCOMPARE(durations(result), (QList<double>{0.225, 1.0, 1.0, 0.5}));
    QCOMPARE(ZrVoiceUtils::secondsOfVoices(result), 2.725);
    QCOMPARE(ZrVoiceUtils::secondsOfVoices({}), 0.0);
}

void tst_Voice::integerSamples_data()
{
    QTest::addColumn<QList<ZrVoice>>("voices");
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("useVolume");
    QTest::addColumn<QList<qint64>>("samples");

    // Each sample moves the phase by 1000 / 8000 = 1/8 turn. Sample 1 is sin(45°) * 32767 =
    // 23169.77, cut to 23169, so values are truncated and not rounded.
    QTest::newRow("16 bits") << kOneMillisecond << 16 << false
                             << QList<qint64>{0, 23169, 32767, 23169, 0, -23169, -32767, -23169};
    // These equal the 16-bit values divided by 256 and cut toward zero: 23169 / 256 = 90.5 gives
    // 90, and 32767 / 256 = 127.99 gives 127.
    QTest::newRow("8 bits") << kOneMillisecond << 8 << false
                            << QList<qint64>{0, 90, 127, 90, 0, -90, -127, -90};
    QTest::newRow("other bits are 8 bits") << kOneMillisecond << 24 << false
                                           << QList<qint64>{0, 90, 127, 90, 0, -90, -127, -90};
    // The positive full-scale sample is one above the 32-bit range.
    QTest::newRow("32 bits")
        << kOneMillisecond << 32 << false
        << QList<qint64>{0,           1518500249,  2147483647,  1518500249,
                         0,           -1518500249, -2147483648, -1518500249};
    QTest::newRow("volume 0 is silence") << QList<ZrVoice>{voice(1000.0, 0.001, 0)} << 16 << true
                                         << QList<qint64>(8, 0);
    // Volume scales by 1/127: 32767 * 64 / 127 = 16512.5, cut to 16512.
    QTest::newRow("volume 64") << QList<ZrVoice>{voice(1000.0, 0.001, 64)} << 16 << true
                               << QList<qint64>{0, 11676, 16512, 11676, 0, -11676, -16512, -11676};
    QTest::newRow("volume ignored") << QList<ZrVoice>{voice(1000.0, 0.001, 0)} << 16 << false
                                    << QList<qint64>{0, 23169, 32767, 23169,
                                                     0, -23169, -32767, -23169};
    // The limit acts on the samples, not on the volume. The factor is 254 / 127 = 2, so sample 1
    // would be about 46339 and stops at 32767, while the negative half stops at -32768. Limiting
    // the volume to 127 would give 23169 instead.
    QTest::newRow("volume above 127 is clamped")
        << QList<ZrVoice>{voice(1000.0, 0.001, 254)} << 16 << true
        << QList<qint64>{0, 32767, 32767, 32767, 0, -32768, -32768, -32768};
    QTest::newRow("every voice starts at phase 0")
        << QList<ZrVoice>{voice(1000.0, 0.001), voice(2000.0, 0.001)} << 16 << false
        << QList<qint64>{0, 23169, 32767, 23169, 0, -23169, -32767, -23169,
                         0, 32767, 0,     -32767, 0, 32767,  0,      -32767};
}

void tst_Voice::integerSamples()
{
    QFETCH(QList<ZrVoice>, voices);
    QFETCH(int, bits);
    QFETCH(bool, useVolume);
    QFETCH(QList<qint64>, samples);

    const QByteArray bytes = ZrVoiceUtils::voicesToAudioSample(voices, 8000, bits, useVolume,
                                                               nullptr);
    // Mirrors the fallback to one byte per sample for sizes other than 16 and 32, which the 24-bit
    // row relies on.
    const int width = bits == 32 || bits == 16 ? bits / 8 : 1;
    QCOMPARE(bytes.size(), samples.size() * width);
    QCOMPARE(decodeIntegers(bytes, width * 8), samples);
}

void tst_Voice::floatSamplesStayWithinOne()
{
    // A size of 64 selects 32-bit float samples, four bytes each, and not 64-bit ones.
    const QList<float> samples = decodeFloats(
        ZrVoiceUtils::voicesToAudioSample(kOneMillisecond, 8000, 64, false, nullptr));
    const QList<float> expected{0.0f, 0.70710678f, 1.0f,  0.70710678f,
                                0.0f, -0.70710678f, -1.0f, -0.70710678f};
    // A failed QCOMPARE leaves the function, so the loop below cannot index past the end of
    // expected.
    QCOMPARE(samples.size(), expected.size());
    for (qsizetype i = 0; i < samples.size(); ++i)
        QVERIFY2(qAbs(samples.at(i) - expected.at(i)) < 1e-6f, qPrintable(QString::number(i)));
}

void tst_Voice::samplesAndSeconds_data()
{
    QTest::addColumn<QList<ZrVoice>>("voices");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<int>("size");
    QTest::addColumn<double>("seconds");

    QTest::newRow("empty list") << QList<ZrVoice>() << 8000 << 0 << 0.0;
    // The size is in bytes at 16 bits per sample: 0.5 s * 3 Hz = 1.5, cut to one sample, makes 2
    // bytes. The seconds are summed from the durations, so they keep the lost fraction.
    QTest::newRow("fraction of a sample is lost")
        << QList<ZrVoice>{voice(440, 0.5)} << 3 << 2 << 0.5;
    QTest::newRow("no samples, still counted")
        << QList<ZrVoice>{voice(440, 0.0001), voice(440, 0.5)} << 3 << 2 << 0.5001;
    QTest::newRow("negative duration gives no samples")
        << QList<ZrVoice>{voice(440, -1.0)} << 8000 << 0 << -1.0;
}

void tst_Voice::samplesAndSeconds()
{
    QFETCH(QList<ZrVoice>, voices);
    QFETCH(int, sampleRate);
    QFETCH(int, size);
    QFETCH(double, seconds);

    // A value that no row expects, so the test fails if the function leaves the variable unset,
    // for example on an empty list.
    double counted = 42.0;
    const QByteArray bytes = ZrVoiceUtils::voicesToAudioSample(voices, sampleRate, 16, true,
                                                               &counted);
    QCOMPARE(bytes.size(), size);
    QCOMPARE(counted, seconds);
}

void tst_Voice::voicesToText_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("asIntegers");
    QTest::addColumn<QString>("text");

    // The text through {c} and the semicolon after it is written once; the rest repeats for each
    // voice. As integers, 261.6256 becomes 262, 0.5 becomes 1 and 1.25 becomes 1.
    QTest::newRow("header, integers") << "N={c};{f}/{d}/{v};" << true
                                      << "N=2;440/1/100;262/1/64;";
    QTest::newRow("header, decimals") << "N={C};{f}/{d}/{v};" << false
                                      << "N=2;440.000/0.500/100;261.626/1.250/64;";
    QTest::newRow("no header, any case") << "{F}-{D}-{V}\n" << true << "440-1-100\n262-1-64\n";
    QTest::newRow("count at the end") << "Notes: {c}\n" << true << "Notes: 2\n\n";
}

void tst_Voice::voicesToText()
{
    QFETCH(QString, format);
    QFETCH(bool, asIntegers);
    QFETCH(QString, text);

    const QList<ZrVoice> voices{voice(440.0, 0.5, 100), voice(261.6256, 1.25, 64)};
    QCOMPARE(ZrVoiceUtils::voicesToText(voices, format, asIntegers), text);
    // Halves round away from zero, so 2.5 gives 3, and -0.4 gives 0 without a minus sign.
    QCOMPARE(ZrVoiceUtils::voiceToText(voice(2.5, -0.4, 7), "{f}/{d}/{v}", true),
             QStringLiteral("3/0/7"));
}

void tst_Voice::loadFrequencyTable_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<double>>("entries");
    QTest::addColumn<QString>("message");

    // Empty pieces between separators are skipped, so "460--230" yields 230 and not -230. For a
    // repeated key the first value wins: 440 keeps 220.
    QTest::newRow("separators, blanks, repeated key")
        << QByteArray("440-220\r\n 450 - 225 \n460--230\n\n   \n440-999\n") << true
        << QList<double>{440, 220, 450, 225, 460, 230} << QString();
    QTest::newRow("bad first value") << QByteArray("100-200\n\nabc-5\n") << false
                                     << QList<double>{100, 200}
                                     << "Invalid frequnecy value: 'abc' in line: 2! File: '%1'";
    QTest::newRow("bad second value") << QByteArray("100-x1\n") << false << QList<double>()
                                      << "Invalid frequnecy value: 'x1' in line: 1! File: '%1'";
    // Each '-' separates, so "1e-5-3" falls into "1e", "5" and "3", and the line is refused for
    // its shape before any number is judged.
    QTest::newRow("negative exponent makes three pieces")
        << QByteArray("1e-5-3\n") << false << QList<double>()
        << "Invalid format in line: 1! File: '%1'";
    QTest::newRow("repeated keys count as lines")
        << QByteArray("100-1\n100-2\n300\n") << false << QList<double>{100, 1}
        << "Invalid format in line: 3! File: '%1'";
    // Qt's number parsing accepts "inf", so the loader has to turn it down separately.
    QTest::newRow("infinity refused") << QByteArray("inf-5\n") << false << QList<double>()
                                      << "Invalid frequnecy value: 'inf' in line: 1! File: '%1'";
}

void tst_Voice::loadFrequencyTable()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, ok);
    QFETCH(QList<double>, entries);
    QFETCH(QString, message);

    const QString fileName = QStringLiteral("frequencies.txt");
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closing flushes the buffered content; the loader opens the file by name and would otherwise
    // miss it.
    file.close();

    // The old entry must be gone after loading, and the error text must change only on failure.
    Table table{{1.0, 1.0}};
    QString error = QStringLiteral("untouched");
    QCOMPARE(ZrVoiceUtils::loadFrequencyTable(fileName, table, error), ok);
    QCOMPARE(error, ok ? QStringLiteral("untouched") : message.arg(fileName));
    QList<double> loaded;
    // The map iterates in ascending key order, so the expected entries are listed that way and not
    // in file order.
    for (const auto& [key, value] : table)
        loaded << key << value;
    QCOMPARE(loaded, entries);

    // The table may still hold entries from the load above; a file that cannot be opened must
    // empty it too.
    QVERIFY(!ZrVoiceUtils::loadFrequencyTable(QStringLiteral("missing.txt"), table, error));
    QCOMPARE(error, QStringLiteral("Couldn't load frequency table file: 'missing.txt'!"));
    QVERIFY(table.empty());
}

void tst_Voice::convertFrequency_data()
{
    QTest::addColumn<double>("frequency");
    QTest::addColumn<double>("converted");

    // Outside the keys the nearest end value holds. Between them the result is linear: 150 lies
    // halfway from 100 to 200, so it becomes 1.0 + 0.5 * (2.0 - 1.0) = 1.5.
    QTest::newRow("below the first key") << 50.0 << 1.0;
    QTest::newRow("first key") << 100.0 << 1.0;
    QTest::newRow("first interval") << 150.0 << 1.5;
    QTest::newRow("inner key") << 200.0 << 2.0;
    QTest::newRow("second interval") << 250.0 << 2.5;
    QTest::newRow("last key") << 300.0 << 3.0;
    QTest::newRow("above the last key") << 350.0 << 3.0;
}

void tst_Voice::convertFrequency()
{
    QFETCH(double, frequency);
    QFETCH(double, converted);

    const Table table{{100.0, 1.0}, {200.0, 2.0}, {300.0, 3.0}};
    QCOMPARE(ZrVoiceUtils::convertFrequency(frequency, table), converted);
    const QList<ZrVoice> voices = ZrVoiceUtils::convertFrequencies({voice(frequency, 0.5, 9)},
                                                                   table);
    QCOMPARE(voices.size(), 1);
    QCOMPARE(voices.first().frequency, converted);
    QCOMPARE(voices.first().duration, 0.5);
    // An empty table means no conversion, so the frequency comes back unchanged.
    QCOMPARE(ZrVoiceUtils::convertFrequency(frequency, Table()), frequency);
}

// Bounds come in pairs of minimum and maximum: frequency, duration and volume for the target, then
// the same three for the source. A quantity whose target or source range has no width keeps its
// value, and the start is not scaled.
void tst_Voice::scaleTo_data()
{
    QTest::addColumn<QList<double>>("ranges"); // the twelve bounds, targets first
    QTest::addColumn<ZrVoice>("scaled");

    QTest::newRow("nothing to scale") << QList<double>(12, 0.0) << voice(440, 0.5, 100, 1.5);
    // 440 out of 0 to 2000 maps to 220 out of 0 to 1000. Duration and volume have source ranges
    // but empty target ranges, so they stay.
    QTest::newRow("frequency only")
        << QList<double>{0, 1000, 0, 0, 0, 0, 0, 2000, 5, 6, 7, 8} << voice(220, 0.5, 100, 1.5);
    // 100 * 127 / 101 = 125.7, cut to 125.
    QTest::newRow("duration and volume, truncated")
        << QList<double>{0, 0, 0, 2, 0, 127, 0, 0, 0, 1, 0, 101} << voice(440, 1.0, 125, 1.5);
    QTest::newRow("volume from a range of zero width stays")
        << QList<double>{0, 0, 0, 0, 0, 127, 0, 0, 0, 0, 5, 5} << voice(440, 0.5, 100, 1.5);
    QTest::newRow("volume beyond int is clamped")
        << QList<double>{0, 0, 0, 0, 0, 1e12, 0, 0, 0, 0, 0, 1} << voice(440, 0.5, 2147483647, 1.5);
}

void tst_Voice::scaleTo()
{
    QFETCH(QList<double>, ranges);
    QFETCH(ZrVoice, scaled);

    const ZrVoice original = voice(440, 0.5, 100, 1.5);
    const auto& r = ranges;
    const ZrVoice single = ZrVoiceUtils::scaleTo(original, r[0], r[1], r[2], r[3], r[4], r[5],
                                                 r[6], r[7], r[8], r[9], r[10], r[11]);
    QCOMPARE(single.frequency, scaled.frequency);
    QCOMPARE(single.start, scaled.start);
    QCOMPARE(single.duration, scaled.duration);
    QCOMPARE(single.volume, scaled.volume);

    const QList<ZrVoice> list = ZrVoiceUtils::scaleTo(QList<ZrVoice>{original, original}, r[0],
                                                      r[1], r[2], r[3], r[4], r[5], r[6], r[7],
                                                      r[8], r[9], r[10], r[11]);
    QCOMPARE(list.size(), 2);
    // Comparing the last of two equal voices shows that scaling reaches beyond the first element.
    QCOMPARE(list.last().frequency, single.frequency);
    QCOMPARE(list.last().duration, single.duration);
    QCOMPARE(list.last().volume, single.volume);
}

#include "tst_voice.moc"

} // namespace

// Provides a main function that needs no display. It names a class from the unnamed namespace,
// which works because both are in one translation unit.
QTEST_GUILESS_MAIN(tst_Voice)
