/*
 * Checks the conversion of note text to bytes and back through data tables, one table per test
 * slot. A good row compares the return value, the output and the expected warnings; a failing row
 * expects false, one critical message and whatever output had been written before the stop. The
 * round trip feeds the bytes of the first conversion into the second and wants the starting text
 * again. In both directions a note is a run of values in the order of the format letters, and 240
 * closes the sound.
 */
#include "testutil_bytes.h"
#include "zr8bittvcsound.h"

#include <QTest>

namespace {

using Zr::Zr8BitTVCSound;

// ignoreMessage() compares the entire message, so each expected text needs the prefix of the
// function that logs it.
const char toBinPrefix[] = "Zr8BitTVCSound::soundToBin(): ";
const char toTextPrefix[] = "Zr8BitTVCSound::binToSound(): ";

QString invalidFormat(const char* prefix, const QString& format)
{
    // The wording has to match the converter's message character for character, otherwise the
    // announced message counts as not received and the row fails.
    return QStringLiteral("%1Invalid format: '%2'! Format only contains v - voulume, p - pitch, "
                          "d - duration characters!")
        .arg(QLatin1String(prefix), format);
}

// Qt Test pairs each slot with the _data slot of the same name and runs it once per row. The
// QFETCH names and types must match the addColumn() calls. As the class is declared in a source
// file, its moc output is included further down, inside the same anonymous namespace.
class TstZr8BitTVCSound : public QObject
{
    Q_OBJECT

private slots:
    void soundToBin_data();
    void soundToBin();
    void soundToBinFailures_data();
    void soundToBinFailures();
    void binToSound_data();
    void binToSound();
    void binToSoundFailures_data();
    void binToSoundFailures();
    void roundTrip_data();
    void roundTrip();
};

void TstZr8BitTVCSound::soundToBin_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("warnings");

    // Pitch takes two bytes, high byte first: 256 is 0x0100 and becomes 1, 0. Duration takes one
    // byte.
    QTest::newRow("one note") << "256,16,240" << "pd" << "," << bytesOf({1, 0, 16, 240})
                              << QStringList();
    // A missing end mark is added, so the bytes equal those of the row before.
    QTest::newRow("without end") << "256,16" << "pd" << "," << bytesOf({1, 0, 16, 240})
                                 << QStringList();
    QTest::newRow("empty") << "" << "pd" << "," << bytesOf({240}) << QStringList();
    QTest::newRow("end alone") << "240" << "pd" << "," << bytesOf({240}) << QStringList();
    QTest::newRow("capital format") << "256,16" << "PD" << "," << bytesOf({1, 0, 16, 240})
                                    << QStringList();
    QTest::newRow("blanks") << " 256, 16 ,240" << "pd" << "," << bytesOf({1, 0, 16, 240})
                            << QStringList();
    // Empty fields are dropped before values are matched to format letters; 16 is still the
    // duration.
    QTest::newRow("doubled separator") << "256,,16" << "pd" << "," << bytesOf({1, 0, 16, 240})
                                       << QStringList();
    // Two notes of four bytes each plus the end mark. 4095 is 0x0FFF, hence 15, 255.
    QTest::newRow("volume pitch duration")
        << "15;4095;0;3;1;255;240" << "vpd" << ";" << bytesOf({15, 15, 255, 0, 3, 0, 1, 255, 240})
        << QStringList();
    QTest::newRow("two-letter separator") << "3000::1::240" << "pd" << "::"
                                          << bytesOf({0x0B, 0xB8, 1, 240}) << QStringList();
    // An empty format passes as long as no value besides the end mark needs a letter; "empty
    // format" among the failures shows the other case.
    QTest::newRow("empty format, no values") << "240" << "" << "," << bytesOf({240})
                                             << QStringList();
    // A value out of range is no failure: it is replaced by the upper limit, here 4095, and a
    // warning is logged. The index counts values from 0.
    QTest::newRow("pitch 0")
        << "0,1" << "pd" << "," << bytesOf({15, 255, 1, 240})
        << QStringList{"Invalid pitch value: 0 on index: 0! Pitch value must be 1-4095."};
    QTest::newRow("pitch 5000")
        << "5000,1" << "pd" << "," << bytesOf({15, 255, 1, 240})
        << QStringList{"Invalid pitch value: 5000 on index: 0! Pitch value must be 1-4095."};
    QTest::newRow("duration 300")
        << "1,300" << "pd" << "," << bytesOf({0, 1, 255, 240})
        << QStringList{"Invalid duration value: 300 on index: 1! Duration value must be 0-255."};
    // The message shows 65535 for -1, the same bits read as an unsigned 16-bit number, so a
    // negative value ends up above the range and becomes 15.
    QTest::newRow("volume -1")
        << "-1" << "v" << "," << bytesOf({15, 240})
        << QStringList{"Invalid volume value: 65535 on index: 0! Volume value must be 0-15."};
}

void TstZr8BitTVCSound::soundToBin()
{
    QFETCH(QString, text);
    QFETCH(QString, format);
    QFETCH(QString, separator);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, warnings);

    // Messages must be announced before the call that logs them; one that never arrives fails the
    // row.
    for (const QString& warning : warnings)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(toBinPrefix + warning));
    // The old content makes sure the output is replaced and not appended to.
    QByteArray out = "old";
    QVERIFY(Zr8BitTVCSound::soundToBin(text, out, format, separator));
    QCOMPARE(out, bytes);
}

void TstZr8BitTVCSound::soundToBinFailures_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");

    // The message quotes the format in lower case, although the row passes "Px".
    QTest::newRow("bad format") << "256,16" << "Px" << QByteArray()
                                << invalidFormat(toBinPrefix, "px");
    QTest::newRow("empty format") << "256,16" << "" << QByteArray()
                                  << invalidFormat(toBinPrefix, "");
    // Three values cannot be split into notes of two, and the output is left empty: no value is
    // converted first.
    QTest::newRow("not whole notes")
        << "256,16,300" << "pd" << QByteArray()
        << QStringLiteral("%1Sound length: 3 and format: 'pd'does not match with seprator: ','!")
               .arg(QLatin1String(toBinPrefix));
    // Four values fit the format, so conversion starts. 256 and 16 are written as 1, 0, 16 before
    // index 2 stops it, and no end mark follows.
    QTest::newRow("not a number")
        << "256,16,12a,5" << "pd" << bytesOf({1, 0, 16})
        << QStringLiteral("%1Invalid data: '12a' on index: 2!").arg(QLatin1String(toBinPrefix));
    // Blanks are ignored when a number is read, but the message quotes the field as it stood.
    QTest::newRow("untrimmed in message")
        << "256, x " << "pd" << bytesOf({1, 0})
        << QStringLiteral("%1Invalid data: ' x ' on index: 1!").arg(QLatin1String(toBinPrefix));
}

void TstZr8BitTVCSound::soundToBinFailures()
{
    QFETCH(QString, text);
    QFETCH(QString, format);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);

    QTest::ignoreMessage(QtCriticalMsg, qPrintable(message));
    QByteArray out = "old";
    QVERIFY(!Zr8BitTVCSound::soundToBin(text, out, format, QStringLiteral(",")));
    QCOMPARE(out, bytes);
}

void TstZr8BitTVCSound::binToSound_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("warnings");

    // Numbers are padded with zeros to a fixed width: four digits for pitch, three for duration,
    // two for volume.
    QTest::newRow("one note") << bytesOf({1, 0, 16, 240}) << "pd" << "," << "0256,016,240"
                              << QStringList();
    QTest::newRow("without end") << bytesOf({1, 0, 16}) << "pd" << "," << "0256,016,240"
                                 << QStringList();
    // The first 240 stands where a duration is due and is data; only the last one closes the
    // sound.
    QTest::newRow("240 as duration") << bytesOf({1, 0, 240, 240}) << "pd" << ","
                                     << "0256,240,240" << QStringList();
    QTest::newRow("empty") << QByteArray() << "pd" << "," << "240" << QStringList();
    QTest::newRow("end alone, empty format") << bytesOf({240}) << "" << "," << "240"
                                             << QStringList();
    QTest::newRow("four notes")
        << bytesOf({0x0B, 0xB8, 1, 0x0D, 0x48, 2, 0x0E, 0xD8, 2, 0x0F, 0xFF, 2, 240}) << "PD"
        << "," << "3000,001,3400,002,3800,002,4095,002,240" << QStringList();
    // The separator is written as given, its blank included.
    QTest::newRow("volume pitch duration") << bytesOf({7, 0, 1, 0, 240}) << "vpd" << "; "
                                           << "07; 0001; 000; 240" << QStringList();
    QTest::newRow("loud volume")
        << bytesOf({16, 240}) << "v" << ","
        << "15,240"
        << QStringList{"Invalid volume value: 16 on index: 0! Volume value must be 0-15."};
    // The wrong pitch starts at byte 1, after the duration, and becomes 4095 as in the other
    // direction.
    QTest::newRow("pitch 0")
        << bytesOf({5, 0, 0}) << "dp" << ","
        << "005,4095,240"
        << QStringList{"Invalid pitch value: 0 on index: 1! Pitch value must be 1-4095."};
    QTest::newRow("pitch 4096")
        << bytesOf({0x10, 0x00, 1}) << "pd" << ","
        << "4095,001,240"
        << QStringList{"Invalid pitch value: 4096 on index: 0! Pitch value must be 1-4095."};
}

void TstZr8BitTVCSound::binToSound()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, format);
    QFETCH(QString, separator);
    QFETCH(QString, text);
    QFETCH(QStringList, warnings);

    for (const QString& warning : warnings)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(toTextPrefix + warning));
    QString out = QStringLiteral("old");
    QVERIFY(Zr8BitTVCSound::binToSound(bytes, out, format, separator));
    QCOMPARE(out, text);
}

void TstZr8BitTVCSound::binToSoundFailures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    const QLatin1String prefix(toTextPrefix);
    QTest::newRow("bad format") << bytesOf({1, 0, 16}) << "pdx" << ""
                                << invalidFormat(toTextPrefix, "pdx");
    QTest::newRow("empty format") << bytesOf({1, 0, 16}) << "" << ""
                                  << invalidFormat(toTextPrefix, "");
    // Pitch needs two bytes and only one is left, so nothing is written.
    QTest::newRow("pitch cut short")
        << bytesOf({1}) << "pd" << ""
        << QStringLiteral("%1Invalid input data or format! There is not enough data for pitch "
                          "on idnex: 0!")
               .arg(prefix);
    // The data stops after the pitch with a duration still due. The text written so far stays in
    // the output, with its trailing separator.
    QTest::newRow("inside a note")
        << bytesOf({1, 0}) << "pd" << "0256,"
        << QStringLiteral("%1Invalid input data or format! Format index value is not 0.")
               .arg(prefix);
    // Here the index is a byte offset: the broken pitch is the third value but starts at byte 3.
    QTest::newRow("second pitch cut short")
        << bytesOf({1, 0, 16, 2}) << "pd" << "0256,016,"
        << QStringLiteral("%1Invalid input data or format! There is not enough data for pitch "
                          "on idnex: 3!")
               .arg(prefix);
}

void TstZr8BitTVCSound::binToSoundFailures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, format);
    QFETCH(QString, text);
    QFETCH(QString, message);

    QTest::ignoreMessage(QtCriticalMsg, qPrintable(message));
    QString out = QStringLiteral("old");
    QVERIFY(!Zr8BitTVCSound::binToSound(bytes, out, format, QStringLiteral(",")));
    QCOMPARE(out, text);
}

// Texts must already be in the form binToSound() writes, with padded numbers and an end mark, or
// the comparison would fail on spelling alone.
void TstZr8BitTVCSound::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("format");

    QTest::newRow("pd") << "0001,000,4095,255,0256,016,240" << "pd";
    QTest::newRow("vpd") << "00,0001,000,15,4095,255,240" << "vpd";
    // The first duration equals the end mark. The bytes are 240, 7, 4, 210, 240, and the leading
    // 240 must not end the sound.
    QTest::newRow("dvp") << "240,07,1234,240" << "dvp";
}

void TstZr8BitTVCSound::roundTrip()
{
    QFETCH(QString, text);
    QFETCH(QString, format);

    QByteArray bytes;
    QVERIFY(Zr8BitTVCSound::soundToBin(text, bytes, format, QStringLiteral(",")));
    QString back;
    QVERIFY(Zr8BitTVCSound::binToSound(bytes, back, format, QStringLiteral(",")));
    QCOMPARE(back, text);
}

#include "tst_zr8bittvcsound.moc"

} // namespace

QTEST_GUILESS_MAIN(TstZr8BitTVCSound)
