/*
 * Reads numbers and tokens from text, with a short route for plain input and Qt's conversion for
 * the rest. `isPlainDecimal` chooses the route, so exponents, plus signs, blanks and malformed
 * text get Qt's answer. No state is kept between calls; the caller holds the position and the
 * buffer.
 */
#include "zr3dtextparsing.h"

#include <QString>

#include <charconv>
#include <cmath>
#include <limits>

namespace Zr {

namespace {

// Also the size of the stack buffer in `toFloat`: longer text is turned down before `toLatin1`
// could overrun it.
constexpr qsizetype kFastLength = 40;

// Optional '-', digits and at most one point between digits: text whose value every
// correctly rounding reader agrees on.
bool isPlainDecimal(QStringView text, bool allowPoint)
{
    if (text.isEmpty() || text.size() > kFastLength)
        return false;
    qsizetype i = text.front() == u'-' ? 1 : 0;
    bool digit = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= u'0' && c <= u'9') {
            digit = true;
        } else if (c == u'.' && allowPoint && !point && digit && i + 1 < text.size()) {
            // "1.5" passes, while ".5", "5." and "1.2.3" are left to Qt.
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

qsizetype toLatin1(QStringView text, char* buffer)
{
    // Narrowing loses nothing, as only digits, '-' and '.' get this far.
    for (qsizetype i = 0; i < text.size(); ++i)
        buffer[i] = char(text[i].unicode());
    return text.size();
}

} // namespace

bool Zr3DTextParsing::toFloat(QStringView text, float& value)
{
    if (isPlainDecimal(text, true)) {
        char buffer[kFastLength];
        const qsizetype size = toLatin1(text, buffer);
        double d = 0.0;
        const auto result = std::from_chars(buffer, buffer + size, d);
        // A 1 followed by 39 zeros fits the buffer and a double but not a float, so Qt decides on
        // it.
        const bool inRange = std::fabs(d) <= double(std::numeric_limits<float>::max())
                             && (d == 0.0 || float(d) != 0.0f);
        if (result.ec == std::errc() && result.ptr == buffer + size && inRange) {
            value = float(d);
            return true;
        }
    }
    bool ok = false;
    // Written even when the conversion fails.
    value = text.toFloat(&ok);
    return ok;
}

bool Zr3DTextParsing::toInt(QStringView text, int& value)
{
    // At most nine digits, so 999999999 is the largest magnitude and the sum cannot overflow.
    if (isPlainDecimal(text, false) && text.size() < 10) {
        const bool negative = text.front() == u'-';
        int result = 0;
        for (qsizetype i = negative ? 1 : 0; i < text.size(); ++i)
            result = result * 10 + int(text[i].unicode() - u'0');
        value = negative ? -result : result;
        return true;
    }
    bool ok = false;
    value = text.toInt(&ok, 10);
    return ok;
}

void Zr3DTextParsing::decodeUtf8(QByteArrayView bytes, QString& text)
{
    for (const char byte : bytes) {
        if (uchar(byte) >= 0x80) {
            text = QString::fromUtf8(bytes);
            return;
        }
    }
    // ASCII maps byte for byte; the buffer's capacity is reused.
    text.resize(bytes.size());
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = char16_t(uchar(bytes[i]));
}

bool Zr3DTextParsing::nextToken(QStringView text, qsizetype& position, char16_t separator,
                                QStringView& token)
{
    while (position < text.size() && text[position] == separator)
        ++position;
    if (position >= text.size())
        return false;
    qsizetype end = text.indexOf(QChar(separator), position);
    if (end < 0)
        end = text.size();
    token = text.mid(position, end - position);
    // Left on the separator, which the next call skips: "a,,b" gives "a", then "b". The token is a
    // view and lives no longer than the text.
    position = end;
    return true;
}

} // namespace Zr
