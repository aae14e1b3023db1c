/*
 * Converts between Unicode text and TVC character codes, and between bytes and DB statements as
 * used in assembler source. The character conversions look up two tables built once from
 * tvcLetters and the ASCII range. BinToDB writes statements that DBToBin can read back. DBToBin
 * finds each DB keyword with findKeyword and hands the text up to the next one to readDBItems,
 * which appends the bytes.
 */
#include "zr8bittvc.h"

#include <QHash>

#include <new>

namespace Zr {

namespace {

// The TVC codes above ASCII, with the accented letters that fold onto each.
struct TVCLetter
{
    unsigned char code;
    char16_t letter;
    // Used for encoding only: U+00C0 is written as code 128, which reads back as U+00C1.
    const char16_t* folds;
};

const TVCLetter tvcLetters[] = {
    {127, u'\u0104', u""},
    {128, u'\u00C1', u"\u00C0\u00C2\u00C3\u00C4\u00C5\u0100\u0102"},
    {129, u'\u00C9', u"\u00C8\u00CA\u00CB\u0112\u0114\u0116\u0118\u011A"},
    {130, u'\u00CD', u"\u00CC\u00CE\u00CF\u0128\u012A\u012C\u012E\u0130"},
    {131, u'\u00D3', u"\u00D2"},
    {132, u'\u00D6', u""},
    {133, u'\u0150', u"\u00D4\u00D5\u014C\u014E"},
    {134, u'\u00DA', u"\u00D9"},
    {135, u'\u00DC', u""},
    {136, u'\u0170', u"\u00DB\u0168\u016A\u016C\u016E"},
    {137, u'\u02D8', u""},
    {138, u'\u0141', u""},
    {139, u'\u00A4', u""},
    {140, u'\u013D', u""},
    {141, u'\u015A', u""},
    {142, u'\u00A7', u""},
    {143, u'\u00A8', u""},
    {144, u'\u00E1', u"\u00E0\u00E2\u00E3\u00E4\u00E5\u0101\u0103\u0105"},
    {145, u'\u00E9', u"\u00E8\u00EA\u00EB\u0113\u0115\u0117\u0119\u011B"},
    {146, u'\u00ED', u"\u00EC\u00EE\u00EF\u0129\u012B\u012D\u012F\u0131"},
    {147, u'\u00F3', u"\u00F2"},
    {148, u'\u00F6', u""},
    {149, u'\u0151', u"\u00F0\u00F4\u00F5\u014D\u014F"},
    {150, u'\u00FA', u"\u00F9"},
    {151, u'\u00FC', u""},
    {152, u'\u0171', u"\u00FB\u0169\u016B\u016D\u016F"},
    {153, u'\u0160', u""},
    {154, u'\u015E', u""},
    {155, u'\u0164', u""},
    {156, u'\u0179', u""},
    {157, u'\u017D', u""},
    {158, u'\u017B', u""},
    {159, u'\u00B0', u""},
};

// Stands in for whatever has no counterpart, in both directions.
constexpr unsigned char tvcBlank = 32;

QHash<unsigned char, QChar> buildCodeTable()
{
    QHash<unsigned char, QChar> table;
    for (int code = 32; code <= 126; ++code)
        table.insert(static_cast<unsigned char>(code), QChar(code));
    for (const TVCLetter& letter : tvcLetters)
        table.insert(letter.code, QChar(letter.letter));
    return table;
}

QHash<QChar, unsigned char> buildCharTable()
{
    QHash<QChar, unsigned char> table;
    for (int code = 32; code <= 126; ++code)
        table.insert(QChar(code), static_cast<unsigned char>(code));
    for (const TVCLetter& letter : tvcLetters) {
        // insert replaces an earlier entry, so a letter listed under two codes would silently take
        // the later one.
        table.insert(QChar(letter.letter), letter.code);
        for (const char16_t* fold = letter.folds; *fold; ++fold)
            table.insert(QChar(*fold), letter.code);
    }
    return table;
}

// Built during static initialisation. Static objects in other source files can't rely on these
// tables being filled yet.
const QHash<unsigned char, QChar> codeTable = buildCodeTable();
const QHash<QChar, unsigned char> charTable = buildCharTable();

// The value 10 gives $0A or $A in hexadecimal, and 010 or 10 in decimal, with and without padding.
QString dbValue(unsigned char value, bool hex, bool pad)
{
    if (hex)
        return QLatin1Char('$')
               + QStringLiteral("%1").arg(int(value), pad ? 2 : 0, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("%1").arg(int(value), pad ? 3 : 0, 10, QLatin1Char('0'));
}

// Either character alone ends a line, which matters because BinToDB separates its lines with a
// bare carriage return.
bool isLineEnd(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// "DB" counts only as a word of its own outside comments, so that the
// hexadecimal item $DB or a word in a comment does not start a statement.
qsizetype findKeyword(const QString& text, qsizetype from)
{
    // Starting outside a comment is right for both uses: from is 0 or the place just after a
    // keyword that was itself outside one.
    bool inComment = false;
    // The bound keeps at(i + 1) inside the text; a DB that ends the text is still seen.
    for (qsizetype i = from; i + 1 < text.size(); ++i) {
        const QChar c = text.at(i);
        if (isLineEnd(c)) {
            inComment = false;
            continue;
        }
        if (c == QLatin1Char(';'))
            inComment = true;
        if (inComment || c.toUpper() != QLatin1Char('D')
            || text.at(i + 1).toUpper() != QLatin1Char('B'))
            continue;
        // The colon lets a label stand directly before the keyword, as in L1:DB 5.
        const bool startsWord = i == 0 || text.at(i - 1).isSpace()
                                || text.at(i - 1) == QLatin1Char(':');
        const bool endsWord = i + 2 == text.size() || text.at(i + 2).isSpace();
        if (startsWord && endsWord)
            return i;
    }
    return -1;
}

// Items are read in place, one comma at a time: copying the rest of a
// statement per item made long statements quadratic.
bool readDBItems(QStringView operands, QByteArray& bytes)
{
    operands = operands.trimmed();
    while (true) {
        const qsizetype comma = operands.indexOf(QLatin1Char(','));
        if (comma < 0) {
            // After the last comma a comment may follow the item, so "2 ; note" is cut to 2.
            const qsizetype comment = operands.indexOf(QLatin1Char(';'));
            if (comment >= 0)
                operands.truncate(comment);
            operands = operands.trimmed();
        }
        // Also ends the loop after the last item. A bare DB and a trailing comma are therefore
        // accepted, while an empty item between two commas fails in toInt.
        if (operands.isEmpty())
            return true;
        const QStringView item = (comma < 0 ? operands : operands.left(comma)).trimmed();
        bool ok = false;
        // The base is given explicitly, so a padded 010 is read as ten and not as octal.
        const int value = item.startsWith(QLatin1Char('$')) ? item.mid(1).toInt(&ok, 16)
                                                            : item.toInt(&ok, 10);
        if (!ok)
            return false;
        // Larger and negative numbers keep their low byte: 256 gives 0 and -1 gives 0xFF.
        bytes.append(static_cast<char>(value & 0xFF));
        operands = comma < 0 ? QStringView() : operands.mid(comma + 1).trimmed();
    }
}

} // namespace

Zr8BitTVC::Zr8BitTVC(const QString& name, QObject* parent)
    : QObject(parent), ZrObject(name)
{
}

Zr8BitTVC::~Zr8BitTVC() = default;

QByteArray Zr8BitTVC::QStringToTVCStr(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    // Works per UTF-16 unit, so the result has as many bytes as the text has units, and a
    // character outside the basic plane becomes two blanks.
    for (const QChar c : text)
        bytes.append(static_cast<char>(charTable.value(c, tvcBlank)));
    return bytes;
}

QString Zr8BitTVC::TVCStrToQString(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    // Codes below 32 and above 159 are not in the table and come out as blanks, so line breaks are
    // lost. The cast is needed because a signed char would make the upper codes negative.
    for (const char byte : bytes)
        text.append(codeTable.value(static_cast<unsigned char>(byte),
                                                QChar(tvcBlank)));
    return text;
}

QString Zr8BitTVC::BinToDB(const QByteArray& bytes, const bool& hex, const bool& pad,
                           const int& perLine)
{
    QString text;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // With perLine 2 the bytes 1, 2, 3 give "DB $01,$02", a carriage return and "DB $03" in
        // padded hexadecimal. Zero or less puts everything on one line, and the test before the
        // modulo avoids a division by zero.
        if (i == 0 || (perLine > 0 && i % perLine == 0)) {
            if (i > 0)
                text += QLatin1Char('\r');
            text += QLatin1String("DB ");
        } else {
            text += QLatin1Char(',');
        }
        text += dbValue(static_cast<unsigned char>(bytes.at(i)), hex, pad);
    }
    return text;
}

// Appends to bytes without clearing it, and a bad item leaves the values read before it in place.
// Text without a DB keyword succeeds and adds nothing.
bool Zr8BitTVC::DBToBin(const QString& text, QByteArray& bytes)
{
    try {
        qsizetype keyword = findKeyword(text, 0);
        while (keyword >= 0) {
            const qsizetype next = findKeyword(text, keyword + 2);
            // A statement runs to the next keyword, not to the line end. In "DB 1,2 DB 3" the
            // keywords are at 0 and 7, so the first operand view starts at 2 and is 5 long.
            const qsizetype end = next < 0 ? text.size() : next;
            if (!readDBItems(QStringView(text).mid(keyword + 2, end - keyword - 2),
                                         bytes))
                return false;
            keyword = next;
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace Zr
