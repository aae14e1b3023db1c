/*
 * Translates TVC sound data between separated decimal text and a byte stream that ends with 240.
 * Both directions walk the values while cycling through the format letters, which decide the range
 * and size of each value: pitch takes two bytes, high byte first, volume and duration one each.
 * The data must consist of whole format groups. Values out of range are corrected with a warning,
 * while malformed input stops the conversion with a critical message and false.
 */
#include "zr8bittvcsound.h"

#include <QDebug>
#include <QStringList>

#include <algorithm>

namespace Zr {

namespace {

constexpr unsigned char soundEnd = 240;

void critical(const QString& message)
{
    // Without noquote, QDebug would put quotes around the QString and escape its special
    // characters.
    QMessageLogger().critical().noquote() << message;
}

// Also true for an empty format, because all_of accepts an empty range, so both callers test for
// that case themselves.
bool hasOnlyFormatLetters(const QString& format)
{
    return std::all_of(format.cbegin(), format.cend(), [](QChar c) {
        return c == QLatin1Char('v') || c == QLatin1Char('p') || c == QLatin1Char('d');
    });
}

// Always returns false, so a caller can log the refusal and return it in one statement.
bool refuseFormat(const QString& function, const QString& format)
{
    critical(QStringLiteral("%1Invalid format: '%2'! Format only contains v - voulume, "
                            "p - pitch, d - duration characters!")
                 .arg(function, format));
    return false;
}

// A value out of its range becomes the upper end of the range, with a warning.
int clamped(QChar letter, int value, qsizetype index, const QString& function)
{
    struct Range
    {
        const char* name;
        const char* title;
        int low;
        int high;
    };
    // The letters have been checked before, so whatever is neither v nor p is a duration. Volume
    // 20 becomes 15, and pitch 0 becomes 4095, because a value below the range also takes the
    // upper end.
    const Range range = letter == QLatin1Char('v')   ? Range{"volume", "Volume", 0, 15}
                        : letter == QLatin1Char('p') ? Range{"pitch", "Pitch", 1, 4095}
                                                     : Range{"duration", "Duration", 0, 255};
    if (value >= range.low && value <= range.high)
        return value;
    QMessageLogger().warning().noquote()
        << QStringLiteral("%1Invalid %2 value: %3 on index: %4! %5 value must be %6-%7.")
               .arg(function, QLatin1String(range.name), QString::number(value),
                    QString::number(index), QLatin1String(range.title),
                    QString::number(range.low), QString::number(range.high));
    return range.high;
}

// Zeros keep the columns equally wide, so volume 7 is written as 07. Reading it back works because
// toInt uses base 10 by default.
QString padded(int value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 10, QLatin1Char('0'));
}

} // namespace

bool Zr8BitTVCSound::soundToBin(const QString& text, QByteArray& out, QString format,
                                const QString& separator)
{
    const QString function = QStringLiteral("Zr8BitTVCSound::soundToBin(): ");
    out.clear();
    format = format.toLower();
    if (!hasOnlyFormatLetters(format))
        return refuseFormat(function, format);
    QStringList parts = text.split(separator, Qt::SkipEmptyParts, Qt::CaseSensitive);
    if (!parts.isEmpty()) {
        bool ok = false;
        // The end mark is optional in the text. It is removed here so that it doesn't count as a
        // value in the group check, and the code below appends the byte itself.
        if (parts.last().trimmed().toInt(&ok) == soundEnd && ok)
            parts.removeLast();
    }
    if (parts.isEmpty()) {
        out.append(static_cast<char>(soundEnd));
        return true;
    }
    // An empty format has no letter for the next value.
    if (format.isEmpty())
        return refuseFormat(function, format);
    // Only whole groups pass: with the format vpd, 6 values are accepted and 7 are refused.
    if (parts.size() % format.size() != 0) {
        critical(
                QStringLiteral("%1Sound length: %2 and format: '%3'does not match with "
                               "seprator: '%4'!")
                        .arg(function, QString::number(parts.size()), format, separator));
        return false;
    }
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const int number = parts.at(i).trimmed().toInt(&ok);
        if (!ok) {
            critical(QStringLiteral("%1Invalid data: '%2' on index: %3!")
                         .arg(function, parts.at(i), QString::number(i)));
            return false;
        }
        // The remainder restarts the format for each group, so with vpd value 4 is a pitch again.
        const QChar letter = format.at(i % format.size());
        const int value = clamped(letter, static_cast<quint16>(number), i, function);
        if (letter == QLatin1Char('p'))
            out.append(static_cast<char>(value >> 8));
        // Pitch 1000 is stored as 3 and 232, since 3 * 256 + 232 = 1000.
        out.append(static_cast<char>(value & 0xFF));
    }
    out.append(static_cast<char>(soundEnd));
    return true;
}

bool Zr8BitTVCSound::binToSound(const QByteArray& bytes, QString& out, QString format,
                                const QString& separator)
{
    const QString function = QStringLiteral("Zr8BitTVCSound::binToSound(): ");
    out.clear();
    format = format.toLower();
    const qsizetype size = bytes.size();
    const auto byteAt = [&bytes](qsizetype i) { return static_cast<unsigned char>(bytes.at(i)); };
    // Only a last byte 240 ends the sound; elsewhere it is an ordinary value.
    const auto atEnd = [&](qsizetype i) {
        // The test applies only where a new value would start, so a pitch whose low byte is 240 is
        // still read whole.
        return i >= size || (i == size - 1 && byteAt(i) == soundEnd);
    };
    // An empty format has no letter for the next value.
    if (!hasOnlyFormatLetters(format) || (format.isEmpty() && !atEnd(0)))
        return refuseFormat(function, format);
    qsizetype position = 0;
    qsizetype letterIndex = 0;
    while (!atEnd(position)) {
        const QChar letter = format.at(letterIndex);
        if (letter == QLatin1Char('p')) {
            if (size - position < 2) {
                critical(
                        QStringLiteral("%1Invalid input data or format! There is not enough "
                                       "data for pitch on idnex: %2!")
                                .arg(function, QString::number(position)));
                return false;
            }
            const int pitch = byteAt(position) * 256 + byteAt(position + 1);
            out += padded(clamped(letter, pitch, position, function), 4);
            position += 2;
        } else if (letter == QLatin1Char('v')) {
            out += padded(
                    clamped(letter, byteAt(position), position, function), 2);
            position += 1;
        } else {
            // Needs no clamping, as any byte lies within 0 to 255.
            out += padded(byteAt(position), 3);
            position += 1;
        }
        out += separator;
        letterIndex = (letterIndex + 1) % format.size();
    }
    // The data must stop on a group boundary. With vpd, a stream that ends after the pitch leaves
    // the index at 2 and is refused, though out already holds the text so far.
    if (letterIndex != 0) {
        critical(
                QStringLiteral("%1Invalid input data or format! Format index value is not 0.")
                        .arg(function));
        return false;
    }
    out += QString::number(soundEnd);
    return true;
}

} // namespace Zr
