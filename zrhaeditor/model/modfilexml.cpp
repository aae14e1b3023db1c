#include "modfile.h"

#include "zr8bittvccolor16.h"
#include "zr8bittvcsound.h"
#include "zrimageext.h"
#include "zrsprite.h"
#include "zrspritespool.h"
#include "zrutils.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QImageReader>
#include <QSet>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

// Project files need a handful of levels; a deeper document is refused at
// its first element past the bound, whatever comes before it.
constexpr int kMaxXmlDepth = 256;

struct XmlProblem
{
    QString message;
    qint64 line = 0;
    qint64 column = 0;
};

// A file's text as a message quotes it: a hostile one may be long.
QString quotedText(const QString& text)
{
    constexpr int maxLength = 24;
    if (text.isEmpty())
        return QStringLiteral("an empty value");
    return text.size() <= maxLength ? text : text.left(maxLength) + QStringLiteral("...");
}

bool isXmlBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
        || c == QLatin1Char('\r');
}

// The reader refuses bytes that are no UTF-8 or UTF-16 itself, but turns
// those another encoding does not have into U+FFFD.
bool decodesWhole(const QByteArray& bytes, QStringView encoding)
{
    if (encoding.isEmpty() || encoding.startsWith(u"UTF", Qt::CaseInsensitive))
        return true;
    // An encoding Qt does not know, the reader refuses itself.
    QStringDecoder decoder(encoding.toString().toLatin1().constData());
    if (!decoder.isValid())
        return true;
    // Decoded only to learn whether a byte failed.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

} // namespace

// The first element of every name in document order, read in one streaming
// pass: values are looked up by name anywhere in the document, whatever the
// nesting. It also tells which values the reader took, so that the others
// can be listed, and what else of the document the project has no place for.
class CHAModFile::XmlIndex
{
public:
    // False, saying where and why, for a document that is no well-formed
    // XML, nests deeper than the bound or holds bytes its encoding lacks.
    bool parse(const QByteArray& bytes, XmlProblem& problem);

    const QString& rootName() const { return m_root; }
    bool contains(const QString& tag) const { return m_first.contains(tag); }
    // The text of an element as the file holds it, as checks look at it.
    QString text(const QString& tag) const
    {
        const auto found = m_first.constFind(tag);
        return found == m_first.cend() ? QString() : m_elements.at(*found).text;
    }
    // The text of an element that the project takes.
    QString read(const QString& tag) const
    {
        m_read.insert(tag);
        return text(tag);
    }
    bool wasRead(const QString& tag) const { return m_read.contains(tag); }
    // True for an element without elements inside.
    bool isValue(const QString& tag) const
    {
        const auto found = m_first.constFind(tag);
        return found != m_first.cend() && m_elements.at(*found).isValue;
    }
    int elementCount() const { return m_elementCount; }
    // Elements without elements inside that no read took, in document order.
    QStringList unreadValues() const
    {
        QStringList unread;
        for (const Element& element : m_elements) {
            if (element.isValue && !m_read.contains(element.tag))
                unread.append(element.tag);
        }
        return unread;
    }
    // Elements without elements inside that the file holds more than once.
    const QStringList& repeatedValues() const { return m_repeated; }
    // What the file holds beside its elements' texts: attributes, comments,
    // processing instructions, text between elements, references to
    // entities that are never read.
    const QStringList& droppedParts() const { return m_dropped; }
    QList<QString> tags() const { return m_first.keys(); }

private:
    struct Element
    {
        QString tag;
        QString text;
        bool isValue = true;
    };
    struct OpenElement
    {
        QString tag;
        // The element's entry when it is the first of its name, else -1.
        qsizetype entry = -1;
        bool holdsElements = false;
        bool holdsText = false;
    };
    void _start(const QXmlStreamReader& reader, QList<OpenElement>& open);
    void _end(QList<OpenElement>& open);
    void _characters(const QXmlStreamReader& reader, QList<OpenElement>& open);
    void _noteExternalEntities(const QXmlStreamReader& reader);
    // The element a part of the file stands in, as a listed line names it.
    static QString placeOf(const QList<OpenElement>& open)
    {
        return open.isEmpty() ? QStringLiteral("The document") : open.last().tag;
    }

    QString m_root;
    QList<Element> m_elements;
    QHash<QString, qsizetype> m_first;
    QStringList m_repeated;
    QSet<QString> m_repeatedSet;
    QStringList m_dropped;
    mutable QSet<QString> m_read;
    int m_elementCount = 0;
};

bool CHAModFile::XmlIndex::parse(const QByteArray& bytes, XmlProblem& problem)
{
    QXmlStreamReader reader(bytes);
    // Save writes no namespace: a prefix is a part of the element's name.
    reader.setNamespaceProcessing(false);
    QList<OpenElement> open;
    const auto refuse = [&](const QString& message) {
        problem = {message, reader.lineNumber(), reader.columnNumber()};
        return false;
    };
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            if (!decodesWhole(bytes, reader.documentEncoding()))
                return refuse(QStringLiteral("It holds bytes that are no %1 characters")
                                  .arg(reader.documentEncoding()));
            break;
        case QXmlStreamReader::DTD:
            _noteExternalEntities(reader);
            break;
        case QXmlStreamReader::StartElement:
            if (open.size() == kMaxXmlDepth)
                return refuse(QStringLiteral("Elements are nested deeper than %1 levels")
                                  .arg(kMaxXmlDepth));
            _start(reader, open);
            break;
        case QXmlStreamReader::Characters:
            _characters(reader, open);
            break;
        case QXmlStreamReader::EntityReference:
            // Only one the document type names outside the file comes here.
            m_dropped.append(QStringLiteral("%1: the reference &%2; was left out: Open never "
                                            "reads what it names")
                                 .arg(placeOf(open), reader.name()));
            break;
        case QXmlStreamReader::Comment:
            m_dropped.append(QStringLiteral("%1: a comment was left out: the project has no "
                                            "place for it")
                                 .arg(placeOf(open)));
            break;
        case QXmlStreamReader::ProcessingInstruction:
            m_dropped.append(QStringLiteral("%1: the processing instruction %2 was left out: "
                                            "the project has no place for it")
                                 .arg(placeOf(open), reader.processingInstructionTarget()));
            break;
        case QXmlStreamReader::EndElement:
            _end(open);
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return refuse(reader.errorString());
    return true;
}

void CHAModFile::XmlIndex::_start(const QXmlStreamReader& reader, QList<OpenElement>& open)
{
    ++m_elementCount;
    OpenElement element{reader.qualifiedName().toString()};
    if (open.isEmpty())
        m_root = element.tag;
    else
        open.last().holdsElements = true;
    if (!m_first.contains(element.tag)) {
        element.entry = m_elements.size();
        m_first.insert(element.tag, element.entry);
        m_elements.append({element.tag, QString()});
    }
    for (const QXmlStreamAttribute& attribute : reader.attributes())
        m_dropped.append(QStringLiteral("%1: the attribute %2=\"%3\" was left out: the project "
                                        "has no place for it")
                             .arg(element.tag, attribute.qualifiedName(),
                                  quotedText(attribute.value().toString())));
    open.append(element);
}

void CHAModFile::XmlIndex::_characters(const QXmlStreamReader& reader, QList<OpenElement>& open)
{
    if (open.isEmpty())
        return;
    OpenElement& element = open.last();
    const QStringView text = reader.text();
    element.holdsText = element.holdsText || !std::all_of(text.cbegin(), text.cend(), isXmlBlank);
    if (element.entry >= 0)
        m_elements[element.entry].text += text;
}

void CHAModFile::XmlIndex::_end(QList<OpenElement>& open)
{
    const OpenElement element = open.takeLast();
    if (element.entry >= 0)
        m_elements[element.entry].isValue = !element.holdsElements;
    else if (!element.holdsElements && !m_repeatedSet.contains(element.tag)) {
        m_repeatedSet.insert(element.tag);
        m_repeated.append(element.tag);
    }
    if (element.holdsElements && element.holdsText)
        m_dropped.append(QStringLiteral("%1: the text beside its elements was left out: the "
                                        "project has no place for it")
                             .arg(element.tag));
}

// An entity the document type names outside the file is never read: the
// reader leaves its references out, and Open lists that it did.
void CHAModFile::XmlIndex::_noteExternalEntities(const QXmlStreamReader& reader)
{
    for (const QXmlStreamEntityDeclaration& entity : reader.entityDeclarations()) {
        if (!entity.systemId().isEmpty())
            m_dropped.append(QStringLiteral("The entity %1 names '%2', which Open never reads: "
                                            "its references were left out")
                                 .arg(entity.name(), quotedText(entity.systemId().toString())));
    }
}

namespace {

const QString kSoundFormat = QLatin1String(CHAModFile::soundFormat);
const QString kSoundSeparator = QLatin1String(CHAModFile::soundSeparator);
constexpr int soundEndMark = 240;
const QString kImageFormat = QStringLiteral("BMP");
const QString kChartableSeparator = QStringLiteral("\r\n");
// Element names, shared by writer and reader.
const QString kRootElement = QStringLiteral("Hoard_Atoll_MOD");
const QString kHeaderElement = QStringLiteral("Header");
const QString kGeneratedByElement = QStringLiteral("Generated_by");
const QString kVersionElement = QStringLiteral("Version");
const QString kInfoElement = QStringLiteral("Info");
const QString kByElement = QStringLiteral("By");
const QString kTimestampElement = QStringLiteral("TS");
const QString kStoryElement = QStringLiteral("Story");
const QString kPrologElement = QStringLiteral("Prolog");
const QString kEpilogElement = QStringLiteral("Epilog");
const QString kFontElement = QStringLiteral("Font");
const QString kFontBitmapElement = QStringLiteral("Font_Bitmap");
const QString kFontChartableElement = QStringLiteral("Font_Chartable");
const QString kGfxElement = QStringLiteral("GFX");
const QString kMainScreenElement = QStringLiteral("Main_Screen");
const QString kMapObjectsElement = QStringLiteral("Map_Objects");
const QString kObjectsCountElement = QStringLiteral("Objects_Count");
const QString kSpritesElement = QStringLiteral("Sprites");
const QString kSpriteCharactersElement = QStringLiteral("Sprite_Characters");
const QString kSfxElement = QStringLiteral("SFX");
const QString kSoundFadeCycleElement = QStringLiteral("Sound_Fade_Cycle");
const QString kSoundNamesElement = QStringLiteral("Sound_Names");
const QString kModDataElement = QStringLiteral("MOD_Data");
const QString kMaxHoardElement = QStringLiteral("Max_Hoard");
const QString kStartCellElement = QStringLiteral("Start_Map_Cell_Index");
const QString kEndCellElement = QStringLiteral("End_Map_Cell_Index");
const QString kPropertiesElement = QStringLiteral("Map_Objects_properties");
const QString kPropertiesCountElement = QStringLiteral("Properties_Count");
const QString kMapElement = QStringLiteral("Map");
const QString kScreenCountElement = QStringLiteral("Screen_Count");
const QString kEnemiesElement = QStringLiteral("Enemies");
const QString kEnemyCountElement = QStringLiteral("Enemy_Count");
const QString kMainScreenImageElement = QStringLiteral("BMP");

// Element names built from numbers and names.
QString mapObjectTag(int id)
{
    return QStringLiteral("Map_Object_%1").arg(CHAModFile::paddedId(id));
}

QString propertyTag(int id)
{
    return QStringLiteral("Property_%1").arg(CHAModFile::paddedId(id));
}

QString mapRowTag(int screen, int row)
{
    return QStringLiteral("SC%1Row_%2").arg(CHAModFile::paddedId(screen), QString::number(row));
}

QString frameTag(const QString& character, const QString& movement, int number)
{
    return QStringLiteral("%1_%2_%3").arg(character, movement, CHAModFile::paddedId(number));
}

QString screenTag(int screen)
{
    return QStringLiteral("Screen_%1").arg(CHAModFile::paddedId(screen));
}

QString spriteTag(const QString& character)
{
    return QStringLiteral("Sprite_%1").arg(character);
}

QString movementsTag(const QString& character)
{
    return QStringLiteral("%1_Movements").arg(character);
}

QString transparentColorTag(const QString& character)
{
    return QStringLiteral("%1_Transparent_Color").arg(character);
}

QString soundTag(const QString& sound)
{
    return QStringLiteral("%1_sound").arg(sound);
}

QString enemyTag(int number)
{
    return QStringLiteral("Enemy_%1").arg(number);
}

QString enemyNameTag(int number)
{
    return QStringLiteral("E%1Name").arg(number);
}

QString enemySpriteTag(int number)
{
    return QStringLiteral("E%1Sprite").arg(number);
}

QString enemyBitmapTag(int number)
{
    return QStringLiteral("E%1Bitmap").arg(number);
}

QImage decodeImage(const QString& base64, QString& error)
{
    QImage image;
    error = Zr::ZrImageExt::imageFromQByteArray(QByteArray::fromBase64(base64.toUtf8()),
                                            kImageFormat, image);
    return image;
}

// The size a BMP's header declares, read without decoding its pixels; an
// invalid size when the header cannot be read, which the decoder then reports.
QSize declaredSize(const QString& base64)
{
    QByteArray bytes = QByteArray::fromBase64(base64.toUtf8());
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QSize();
    QImageReader reader(&buffer, kImageFormat.toLatin1());
    // A negative height marks a top-down bitmap.
    const QSize size = reader.size();
    if (size.height() == std::numeric_limits<int>::min())
        return QSize();
    return QSize(size.width(), qAbs(size.height()));
}

// A transparent colour as "red,green,blue,alpha", as the sprite descriptors
// write it: the alpha is what the colour's pixels get.
QString colorText(const QColor& color)
{
    return QStringLiteral("%1,%2,%3,%4")
        .arg(QString::number(color.red()), QString::number(color.green()),
             QString::number(color.blue()), QString::number(color.alpha()));
}

// An invalid colour unless the text holds four numbers of 0 to 255.
QColor colorFromText(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return QColor();
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool isNumber = false;
        const uint value = parts.at(i).trimmed().toUInt(&isNumber);
        if (!isNumber || value > 255)
            return QColor();
        values[i] = int(value);
    }
    return QColor(values[0], values[1], values[2], values[3]);
}

// An element name that Save writes for a map object: a sprite character
// "Map" with a movement "Object" would name its frames so.
bool isMapObjectTag(const QString& tag)
{
    for (int id = CHAModFile::firstTileId; id < CHAModFile::firstTileId + CHAModFile::tileCount;
         ++id) {
        if (tag == mapObjectTag(id))
            return true;
    }
    return false;
}

bool isOpaque(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return true;
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        if (!std::all_of(line, line + pixels.width(), [](QRgb p) { return qAlpha(p) == 255; }))
            return false;
    }
    return true;
}

// What a movement entry "Name:FrameCnt" of a character's movement list holds.
struct MovementEntry
{
    enum Fault { None, NotAPair, NotANumber, InvalidName, NoFrames, Repeated };
    QString text;
    QString movement;
    QString countText;
    int frameCount = 0;
    Fault fault = None;
};

MovementEntry parseMovementEntry(const QString& entry)
{
    MovementEntry result;
    result.text = entry;
    const QStringList parts = entry.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (parts.size() != 2) {
        result.fault = MovementEntry::NotAPair;
        return result;
    }
    result.movement = parts.at(0).trimmed();
    result.countText = parts.at(1).trimmed();
    bool isNumber = false;
    result.frameCount = result.countText.toInt(&isNumber);
    if (!isNumber)
        result.fault = MovementEntry::NotANumber;
    else if (!Zr::ZrSprite::isValidName(result.movement))
        result.fault = MovementEntry::InvalidName;
    else if (result.frameCount < 1)
        result.fault = MovementEntry::NoFrames;
    return result;
}

// A character's movement list in order; a movement listed again is marked,
// so that its frames are read once.
QList<MovementEntry> parseMovementList(const QString& text)
{
    QList<MovementEntry> entries;
    QSet<QString> movements;
    for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        MovementEntry entry = parseMovementEntry(part);
        if (entry.fault == MovementEntry::None && movements.contains(entry.movement))
            entry.fault = MovementEntry::Repeated;
        if (entry.fault == MovementEntry::None)
            movements.insert(entry.movement);
        entries.append(entry);
    }
    return entries;
}

// A name list without the names listed before, which go to repeated.
QStringList firstOfEachName(const QString& text, QStringList* repeated = nullptr)
{
    QStringList names;
    for (const QString& name : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!names.contains(name))
            names.append(name);
        else if (repeated)
            repeated->append(name);
    }
    return names;
}

} // namespace

// The frame elements of a file by the name before their number: frame 3 of
// Guy's Walk is <Guy_Walk_03>. A movement takes only the elements it names,
// each once, so a list that claims more frames than the file holds costs
// only what the file holds, and no other list pays for it.
class CHAModFile::FrameElements
{
public:
    explicit FrameElements(const XmlIndex& xml)
    {
        for (const QString& tag : xml.tags()) {
            const qsizetype cut = tag.lastIndexOf(QLatin1Char('_'));
            bool isNumber = false;
            const int number = tag.mid(cut + 1).toInt(&isNumber);
            if (cut > 0 && isNumber && number > 0 && paddedId(number) == tag.mid(cut + 1))
                m_numbers[tag.left(cut)].append(number);
        }
        for (QList<int>& numbers : m_numbers)
            std::sort(numbers.begin(), numbers.end());
    }

    // The numbers of the movement's frame elements from 1 to claimed, in
    // order; none once they were taken.
    QList<int> take(const QString& character, const QString& movement, int claimed)
    {
        QList<int> numbers = m_numbers.take(QStringLiteral("%1_%2").arg(character, movement));
        numbers.erase(std::upper_bound(numbers.begin(), numbers.end(), claimed), numbers.end());
        return numbers;
    }

private:
    QHash<QString, QList<int>> m_numbers;
};

namespace {

// A number as a project file holds it: decimal digits after an optional
// sign, with the blanks of XML around them. Any other character, a no-break
// space included, makes the text no number.
struct FileNumber
{
    bool isNumber = false;
    bool negative = false;
    QStringView digits;
};

FileNumber fileNumber(const QString& text)
{
    QStringView view(text);
    while (!view.isEmpty() && isXmlBlank(view.front()))
        view = view.mid(1);
    while (!view.isEmpty() && isXmlBlank(view.back()))
        view.chop(1);
    FileNumber number;
    if (!view.isEmpty() && (view.front() == QLatin1Char('+') || view.front() == QLatin1Char('-'))) {
        number.negative = view.front() == QLatin1Char('-');
        view = view.mid(1);
    }
    const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    number.isNumber = !view.isEmpty() && std::all_of(view.cbegin(), view.cend(), isDigit);
    number.digits = view;
    return number;
}

// The number's magnitude; the largest value when it passes 64 bits.
quint64 magnitude(const FileNumber& number)
{
    constexpr quint64 largest = std::numeric_limits<quint64>::max();
    quint64 value = 0;
    for (const QChar c : number.digits) {
        const quint64 digit = c.unicode() - u'0';
        if (value > (largest - digit) / 10)
            return largest;
        value = value * 10 + digit;
    }
    return value;
}

// The number's low bits in two's complement, as a field that wide keeps it;
// at most 16 bits.
int lowBits(const FileNumber& number, int bits)
{
    const quint32 mask = (quint32(1) << bits) - 1;
    quint32 value = 0;
    for (const QChar c : number.digits)
        value = (value * 10 + (c.unicode() - u'0')) & mask;
    return int(number.negative ? (0 - value) & mask : value);
}

bool isExactly(const FileNumber& number, int value)
{
    const quint64 read = magnitude(number);
    return read == quint64(value) && (!number.negative || read == 0);
}

// A count as the writer writes it; a count past 64 bits is the largest: more
// than any project holds. False for a text that is no count, an empty or a
// negative one included.
bool countFromText(const QString& text, quint64& count)
{
    const FileNumber number = fileNumber(text);
    count = magnitude(number);
    return number.isNumber && (!number.negative || count == 0);
}

QString leftOutNote(const QString& tag, const QString& kept)
{
    return QStringLiteral("%1 was not in the file, %2 is kept").arg(tag, kept);
}

QString readAsNote(const QString& tag, const QString& text, int value)
{
    return QStringLiteral("%1: %2 was read as %3").arg(tag, quotedText(text), QString::number(value));
}

QString rangeText(const CHAModFile::NumberRule& rule)
{
    const QString range = QStringLiteral("%1 - %2").arg(rule.minimum).arg(rule.maximum);
    return rule.none < 0 ? range : QStringLiteral("%1 (or %2 for none)").arg(range).arg(rule.none);
}

// What Open keeps of a number element, with the line that says so when it
// is not the file's number. A value the file leaves out, or one that is no
// number, keeps the value held before: the default project's.
struct NumberReading
{
    int value = 0;
    QString note;
};

NumberReading numberReading(const CHAModFile::NumberRule& rule, bool present,
                            const QString& text, int held)
{
    const QString tag = QLatin1String(rule.element);
    const QString heldText = QStringLiteral("the default's %1").arg(held);
    if (!present)
        return {held, leftOutNote(tag, heldText)};
    const FileNumber number = fileNumber(text);
    if (!number.isNumber)
        return {held, QStringLiteral("%1: %2 is no number, %3 is kept")
                          .arg(tag, quotedText(text), heldText)};
    const int cut = lowBits(number, rule.bits);
    if (rule.allows(cut))
        return {cut, isExactly(number, cut) ? QString() : readAsNote(tag, text, cut)};
    if (!rule.keepsNearest)
        return {held, QStringLiteral("%1: %2 is outside %3, %4 is kept")
                          .arg(tag, quotedText(text), rangeText(rule), heldText)};
    const int nearest = qBound(rule.minimum, cut, rule.maximum);
    return {nearest, QStringLiteral("%1, the nearest value in %2")
                         .arg(readAsNote(tag, text, nearest), rangeText(rule))};
}

// A colour byte that names no TVC colour, or names one by its second value,
// is kept as the colour's first value.
NumberReading colorReading(const char* element, bool present, const QString& text, int held)
{
    NumberReading reading = numberReading({element, 8, 0, 255, -1, true}, present, text, held);
    if (!present || !fileNumber(text).isNumber)
        return reading;
    const int color = Zr::Zr8BitTVCColor16::QColorToUChar(
        Zr::Zr8BitTVCColor16::QColorFromUChar(quint8(reading.value)));
    if (color != reading.value)
        reading = {color, readAsNote(QLatin1String(element), text, color)};
    return reading;
}

// A count the file leaves out is 0.
quint64 countOf(const QString& text)
{
    quint64 count = 0;
    return countFromText(text, count) ? count : 0;
}

// A text element that reads back as written: a parser reads a carriage
// return written as it is as a line feed.
void writeExactText(QXmlStreamWriter& xml, const QString& tag, const QString& text)
{
    xml.writeStartElement(tag);
    const QStringList lines = text.split(QLatin1Char('\r'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            xml.writeEntityReference(QStringLiteral("#13"));
        xml.writeCharacters(lines.at(i));
    }
    xml.writeEndElement();
}

// The bytes of a character table: Base64, which may be broken into lines, of
// UTF-8 text. False for anything else, which a lenient decoder would turn
// into other bytes.
bool chartableFromText(const QString& text, QByteArray& table)
{
    QByteArray base64;
    for (const QChar c : text) {
        if (c.unicode() > 0x7F)
            return false;
        if (!isXmlBlank(c))
            base64.append(char(c.unicode()));
    }
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    table = decoded.decoded;
    // Bytes that are no UTF-8 come back as replacement characters.
    return QString::fromUtf8(table).toUtf8() == table;
}

// The numbers of a sound's text, without the end mark that reading adds.
QList<int> soundValues(const QString& text)
{
    QList<int> values;
    for (const QString& part : text.split(kSoundSeparator, Qt::SkipEmptyParts))
        values.append(part.trimmed().toInt());
    if (!values.isEmpty() && values.last() == soundEndMark)
        values.removeLast();
    return values;
}

} // namespace

// ---------------------------------------------------------------- export

bool CHAModFile::isStorableText(const QString& text)
{
    // Walked by hand: toUcs4() would pass half a pair as U+FFFD.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        const char16_t u = c.unicode();
        if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF
            || (u < 0x20 && u != 0x9 && u != 0xA && u != 0xD))
            return false;
    }
    return true;
}

bool CHAModFile::exportToXml(const QString& file)
{
    _resetLastError();
    QByteArray document;
    QBuffer buffer(&document);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter xml(&buffer);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(kRootElement);
    _writeXmlHeader(xml);
    _writeXmlContent(xml);
    xml.writeEndDocument();
    // The writer leaves out a character that XML cannot hold.
    if (xml.hasError()) {
        _setLastError(QStringLiteral("Couldn't write project file: '%1'! It holds a character "
                                     "that XML cannot hold.")
                          .arg(file),
                      ZR_SOURCE_POS);
        return false;
    }

    // Saved whole or not at all, so a failed save never destroys the project
    // that was there.
    return _saveBytes(file, document,
                      QStringLiteral("Couldn't write project file: '%1'!").arg(file));
}

QByteArray CHAModFile::contentDigest()
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter xml(&buffer);
    _writeXmlContent(xml);
    hash.addData(buffer.data());
    return hash.result();
}

void CHAModFile::_writeXmlContent(QXmlStreamWriter& xml)
{
    xml.writeStartElement(kStoryElement);
    writeExactText(xml, kPrologElement, m_prolog);
    writeExactText(xml, kEpilogElement, m_epilog);
    xml.writeEndElement();

    _writeXmlFont(xml);
    _writeXmlGfx(xml);
    _writeXmlSfx(xml);
    _writeXmlModData(xml);
    _writeXmlEnemies(xml);
}

void CHAModFile::_writeXmlImage(QXmlStreamWriter& xml, const QString& tag,
                                const QImage& image) const
{
    QByteArray bytes;
    if (!image.isNull())
        Zr::ZrImageExt::imageToQByteArray(image, kImageFormat, bytes);
    xml.writeTextElement(tag, QString::fromLatin1(bytes.toBase64()));
}

void CHAModFile::_writeXmlHeader(QXmlStreamWriter& xml) const
{
    xml.writeStartElement(kHeaderElement);
    xml.writeTextElement(kGeneratedByElement,
                         QStringLiteral("Hoard Atoll editor for Videoton TV Computer"));
    xml.writeTextElement(kVersionElement, projectVersion);
    xml.writeTextElement(kInfoElement, QString());
    xml.writeTextElement(kByElement, QStringLiteral("zr"));
    xml.writeTextElement(kTimestampElement, QDateTime::currentDateTime().toString(
                                                   QStringLiteral("dd/MM/yyyy - hh:mm:ss.zzz")));
    xml.writeEndElement();
}

void CHAModFile::_writeXmlFont(QXmlStreamWriter& xml) const
{
    xml.writeStartElement(kFontElement);
    _writeXmlImage(xml, kFontBitmapElement, m_font.fontBitmap());
    xml.writeTextElement(
            kFontChartableElement,
            QString::fromLatin1(
                    m_font.chartable().join(kChartableSeparator).toUtf8().toBase64()));
    xml.writeEndElement();
}

void CHAModFile::_writeXmlGfx(QXmlStreamWriter& xml) const
{
    xml.writeStartElement(kGfxElement);
    xml.writeStartElement(kMainScreenElement);
    _writeXmlImage(xml, kMainScreenImageElement, m_mainScreen);
    xml.writeEndElement();

    xml.writeStartElement(kMapObjectsElement);
    xml.writeTextElement(kObjectsCountElement, QString::number(tileCount));
    for (int id = firstTileId; id < firstTileId + tileCount; ++id) {
        const CMapObj* object = m_mapObjects.value(id, nullptr);
        const QImage image = object ? object->image().scaled(tileWidth, tileHeight,
                                                             Qt::IgnoreAspectRatio,
                                                             Qt::FastTransformation)
                                    : QImage();
        _writeXmlImage(xml, mapObjectTag(id), image);
    }
    xml.writeEndElement();

    _writeXmlSprites(xml);
    xml.writeEndElement();
}

void CHAModFile::_writeXmlSprites(QXmlStreamWriter& xml) const
{
    Zr::ZrSpritesPool* pool = Zr::ZrSpritesPool::globalInstance();
    const QList<QString> names = pool->characterNames();

    xml.writeStartElement(kSpritesElement);
    xml.writeTextElement(kSpriteCharactersElement, names.join(QLatin1Char(';')));
    for (const QString& name : names) {
        Zr::ZrSprite* character = pool->character(name);
        if (!character)
            continue;
        const QString characterName = character->characterName();
        const QList<QString> movements = character->movementNames();
        QList<int> frameCounts;
        QStringList movementList;
        for (const QString& movement : movements) {
            const int count = character->selectMovement(movement) ? character->lastFrameIdx() + 1
                                                                  : 0;
            frameCounts.append(count);
            movementList.append(QStringLiteral("%1:%2").arg(movement, QString::number(count)));
        }

        xml.writeStartElement(spriteTag(characterName));
        xml.writeTextElement(movementsTag(characterName),
                             movementList.join(QLatin1Char(';')));
        // The frames are written opaque: the colour tells which pixels were not.
        xml.writeTextElement(transparentColorTag(characterName),
                             colorText(character->transparentColor()));
        for (int m = 0; m < movements.size(); ++m) {
            for (int index = 0; index < frameCounts.at(m); ++index) {
                const QImage frame = Zr::ZrImageExt::disableTransparency(
                    character->frame(movements.at(m), index), character->transparentColor());
                _writeXmlImage(xml, frameTag(characterName, movements.at(m), index + 1),
                               frame);
            }
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

void CHAModFile::_writeXmlSfx(QXmlStreamWriter& xml)
{
    xml.writeStartElement(kSfxElement);
    xml.writeTextElement(kSoundFadeCycleElement, QString::number(m_soundFadeCycle));
    xml.writeTextElement(kSoundNamesElement, m_soundNames.join(QLatin1Char(';')));
    for (const QString& name : std::as_const(m_soundNames)) {
        QString text;
        if (!Zr::Zr8BitTVCSound::binToSound(m_sounds.value(name), text, kSoundFormat,
                                        kSoundSeparator)) {
            _writeLog(QStringLiteral("Couldn't convert '%1' sound data!").arg(name),
                      QtCriticalMsg, ZR_SOURCE_POS);
            continue;
        }
        xml.writeTextElement(soundTag(name), text);
    }
    xml.writeEndElement();
}

void CHAModFile::_writeXmlModData(QXmlStreamWriter& xml)
{
    xml.writeStartElement(kModDataElement);
    for (int field = 0; field < colorFieldCount; ++field)
        xml.writeTextElement(QLatin1String(colorFieldInfo(ColorField(field)).element),
                             QString::number(Zr::Zr8BitTVCColor16::QColorToUChar(m_colors[field])));
    for (int field = 0; field < byteFieldCount; ++field) {
        // The hoard count sits between the start weapon and the has-flags.
        if (ByteField(field) == ByteField::GuyHasVane)
            xml.writeTextElement(kMaxHoardElement, QString::number(_getHoardCount()));
        xml.writeTextElement(QLatin1String(byteFieldInfo(ByteField(field)).element),
                             QString::number(m_bytes[field]));
    }
    xml.writeTextElement(kStartCellElement,
                         QString::number(m_startMapCellIndex));
    xml.writeTextElement(kEndCellElement, QString::number(m_endMapCellIndex));

    QList<const CMapObj*> flagged;
    for (const CMapObj* object : std::as_const(m_mapObjects)) {
        const int id = object->id();
        if (id != startMarkerId && id != endMarkerId && !isEnemyId(id))
            flagged.append(object);
    }
    xml.writeStartElement(kPropertiesElement);
    xml.writeTextElement(kPropertiesCountElement, QString::number(flagged.size()));
    for (const CMapObj* object : std::as_const(flagged))
        xml.writeTextElement(propertyTag(object->id()),
                             object->properties().toString());
    xml.writeEndElement();

    _writeXmlMap(xml);
    xml.writeEndElement();
}

void CHAModFile::_writeXmlMap(QXmlStreamWriter& xml) const
{
    xml.writeStartElement(kMapElement);
    xml.writeTextElement(kScreenCountElement, QString::number(screenCount));
    for (int screen = 1; screen <= screenCount; ++screen) {
        xml.writeStartElement(screenTag(screen));
        for (int row = 1; row <= screenCellRows; ++row) {
            QStringList values;
            const int first = (screen - 1) * cellsPerScreen + (row - 1) * screenCellColumns;
            for (int index = first; index < first + screenCellColumns; ++index) {
                const CMapCell* cell = m_mapCells.value(index, nullptr);
                values.append(QStringLiteral("%1").arg(cell ? cell->objectId() : 0, 3));
            }
            xml.writeTextElement(mapRowTag(screen, row), values.join(QLatin1Char(' ')));
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

void CHAModFile::_writeXmlEnemies(QXmlStreamWriter& xml) const
{
    // Every entry of the enemy lists is written; an enemy whose map object
    // could not be made keeps its stored bitmap text.
    xml.writeStartElement(kEnemiesElement);
    xml.writeTextElement(kEnemyCountElement, QString::number(m_enemyNames.size()));
    for (int k = 1; k <= m_enemyNames.size(); ++k) {
        xml.writeStartElement(enemyTag(k));
        writeExactText(xml, enemyNameTag(k), m_enemyNames.at(k - 1));
        writeExactText(xml, enemySpriteTag(k), m_enemySprites.value(k - 1));
        const CMapObj* object = m_mapObjects.value(firstEnemyId + k - 1, nullptr);
        if (object)
            _writeXmlImage(xml, enemyBitmapTag(k), object->image());
        else
            xml.writeTextElement(enemyBitmapTag(k),
                                 m_enemyBitmaps.value(k - 1));
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

// ---------------------------------------------------------------- import

// Memory runs out in the XML reader first, which holds the whole document:
// the import fails with the system's reason, and what it read is dropped.
bool CHAModFile::importFromXml(const QString& file)
{
    const ReaderLogScope logScope(*this);
    _resetLastError();
    try {
        return _importFromXml(file);
    } catch (const std::bad_alloc&) {
        _setLastError(QStringLiteral("Couldn't read project file: '%1'! %2")
                          .arg(file, QString::fromLocal8Bit(std::strerror(ENOMEM))),
                      ZR_SOURCE_POS);
        return false;
    }
}

bool CHAModFile::_importFromXml(const QString& file)
{
    // A pipe or a device in place of the file is refused before it is opened.
    QByteArray bytes;
    if (!Zr::ZrUtils::readFile(file, bytes)) {
        _setLastError(QStringLiteral("Couldn't open file: '%1' for read! %2")
                          .arg(file, Zr::ZrUtils::lastError()),
                      ZR_SOURCE_POS);
        return false;
    }

    XmlIndex xml;
    XmlProblem problem;
    if (!xml.parse(bytes, problem)) {
        _setLastError(QStringLiteral("Invalid XML file: '%1' format! Error: %2, Line: %3, "
                                     "Column: %4")
                          .arg(file, problem.message, QString::number(problem.line),
                               QString::number(problem.column)),
                      ZR_SOURCE_POS);
        return false;
    }

    // Checked before anything changes: another kind of document, or one
    // without a map, would empty the project and leave the old map behind.
    const QString& root = xml.rootName();
    if (root != kRootElement) {
        _setLastError(QStringLiteral("The file: '%1' is not a Hoard Atoll project! Its root "
                                     "element is <%2> instead of <%3>.")
                          .arg(file, root, kRootElement),
                      ZR_SOURCE_POS);
        return false;
    }
    // A screen count that is no count is refused below, naming it.
    quint64 screens = 0;
    if (!xml.contains(kScreenCountElement)
        || (countFromText(xml.text(kScreenCountElement), screens) && (screens & 0xFF) == 0)) {
        _setLastError(QStringLiteral("The file: '%1' is not a Hoard Atoll project! It holds no "
                                     "map: <%2> is missing or zero.")
                          .arg(file, kScreenCountElement),
                      ZR_SOURCE_POS);
        return false;
    }

    if (!_checkXmlImages(xml, file) || !_checkXmlValues(xml, file))
        return false;

    const QString version = _getXmlValue(xml, kVersionElement);
    if (version != projectVersion)
        _writeLog(QStringLiteral("Different project file version: %1 vs %2!")
                      .arg(version, projectVersion),
                  QtWarningMsg, ZR_SOURCE_POS);
    // The rest of the header is the writer's: Save writes it anew.
    for (const QString& tag : {kGeneratedByElement, kInfoElement, kByElement, kTimestampElement})
        xml.read(tag);

    _noteLeftOutParts(xml);
    _readXmlStory(xml);
    _readXmlFont(xml);
    _readXmlMainScreen(xml);
    _readXmlMapObjects(xml);
    _readXmlSprites(xml);
    _readXmlSounds(xml);
    _readXmlColors(xml);
    _readXmlBytes(xml);
    m_startMapCellIndex = quint16(_readXmlNumber(xml, startCellRule, m_startMapCellIndex));
    m_endMapCellIndex = quint16(_readXmlNumber(xml, endCellRule, m_endMapCellIndex));
    _readXmlProperties(xml);
    _readXmlEnemies(xml);
    _readXmlMap(xml);
    _readXmlHoardCount(xml);
    _noteUnreadElements(xml);
    return true;
}

// Rules the editor's dialogs cannot show, and an enemy count beyond the
// model's, refuse the whole file before anything changes.
bool CHAModFile::_checkXmlValues(const XmlIndex& xml, const QString& file)
{
    std::array<quint8, byteFieldCount> values {};
    for (int field = 0; field < byteFieldCount; ++field) {
        const NumberRule rule = byteRule(ByteField(field));
        const QString tag = QLatin1String(rule.element);
        values[field] =
            quint8(numberReading(rule, xml.contains(tag), xml.text(tag), m_bytes[field]).value);
    }
    const QString conflict = ruleConflict(values);
    if (!conflict.isEmpty()) {
        _setLastError(QStringLiteral("The file: '%1' holds rules the editor cannot keep! %2.")
                          .arg(file, conflict),
                      ZR_SOURCE_POS);
        return false;
    }
    // A count tells how many elements follow: without it the reader could
    // only guess which of them the file meant.
    for (const QString& tag : {kScreenCountElement, kObjectsCountElement, kPropertiesCountElement,
                               kEnemyCountElement}) {
        quint64 count = 0;
        const QString text = xml.text(tag);
        if (xml.contains(tag) && !countFromText(text, count)) {
            const QString held = text.isEmpty()
                ? QStringLiteral("is empty")
                : QStringLiteral("holds '%1'").arg(quotedText(text));
            _setLastError(QStringLiteral("The file: '%1' is refused! Its <%2> %3, which is no "
                                         "count.")
                              .arg(file, tag, held),
                          ZR_SOURCE_POS);
            return false;
        }
    }
    const QString enemyCount = xml.text(kEnemyCountElement);
    if (countOf(enemyCount) > quint64(std::numeric_limits<int>::max())) {
        _setLastError(QStringLiteral("The file: '%1' claims %2 enemy kinds in <Enemy_Count>, more "
                                     "than a project can count!")
                          .arg(file, quotedText(enemyCount)),
                      ZR_SOURCE_POS);
        return false;
    }
    return true;
}

// Every image the import would decode is measured from its header first: an
// image of another size than its place holds, or sprite frames beyond the
// pool's budget, refuse the whole file before anything changes.
bool CHAModFile::_checkXmlImages(const XmlIndex& xml, const QString& file)
{
    QString problem;
    const auto fixedSize = [&](const QString& tag, const QSize& expected) {
        const QSize size = declaredSize(xml.text(tag));
        if (problem.isEmpty() && size.isValid() && size != expected)
            problem = QStringLiteral("Its <%1> image is %2x%3 pixels instead of %4x%5.")
                          .arg(tag, QString::number(size.width()), QString::number(size.height()),
                               QString::number(expected.width()),
                               QString::number(expected.height()));
    };

    if (!xml.text(kFontBitmapElement).isEmpty()
        && !xml.text(kFontChartableElement).isEmpty()) {
        const QSize size = declaredSize(xml.text(kFontBitmapElement));
        const qint64 glyphs = qint64(size.width() / fontCellWidth) * (size.height() / fontCellHeight);
        if (size.isValid()
            && (size.width() % fontCellWidth != 0 || size.height() % fontCellHeight != 0
                || glyphs > maxFontGlyphs))
            problem = QStringLiteral("Its <%1> image is %2x%3 pixels, which is not made of at "
                                     "most %4 whole glyphs of %5x%6.")
                          .arg(kFontBitmapElement, QString::number(size.width()),
                               QString::number(size.height()), QString::number(maxFontGlyphs),
                               QString::number(fontCellWidth), QString::number(fontCellHeight));
    }
    if (!xml.text(kMainScreenImageElement).isEmpty())
        fixedSize(kMainScreenImageElement, QSize(mainScreenWidth, mainScreenHeight));
    const quint64 objects = qMin(countOf(xml.text(kObjectsCountElement)), quint64(tileCount));
    for (int id = firstTileId; id <= int(objects) && problem.isEmpty(); ++id) {
        if (!xml.text(mapObjectTag(id)).isEmpty())
            fixedSize(mapObjectTag(id), QSize(tileWidth, tileHeight));
    }
    const quint64 enemies = qMin(countOf(xml.text(kEnemyCountElement)), quint64(maxEnemyKinds));
    for (int k = 1; k <= int(enemies) && problem.isEmpty(); ++k) {
        if (!xml.text(enemyBitmapTag(k)).isEmpty())
            fixedSize(enemyBitmapTag(k), QSize(cellViewWidth, cellViewHeight));
    }
    if (problem.isEmpty())
        problem = _checkXmlSpriteFrames(xml);
    if (problem.isEmpty())
        return true;
    _setLastError(QStringLiteral("The file: '%1' is refused! %2").arg(file, problem),
                  ZR_SOURCE_POS);
    return false;
}

// Walks the frames as the sprite reader takes them, counting frames and pixels.
QString CHAModFile::_checkXmlSpriteFrames(const XmlIndex& xml) const
{
    FrameElements frameElements(xml);
    qint64 frames = 0;
    qint64 pixels = 0;
    for (const QString& name : firstOfEachName(xml.text(kSpriteCharactersElement))) {
        if (!Zr::ZrSprite::isValidName(name))
            continue;
        for (const MovementEntry& entry : parseMovementList(xml.text(movementsTag(name)))) {
            if (entry.fault != MovementEntry::None)
                continue;
            for (const int number : frameElements.take(name, entry.movement, entry.frameCount)) {
                const QString tag = frameTag(name, entry.movement, number);
                const QString text = xml.text(tag);
                if (text.isEmpty())
                    continue;
                const QSize size = declaredSize(text);
                if (!size.isValid())
                    continue;
                ++frames;
                pixels += qint64(size.width()) * size.height();
                if (frames > Zr::ZrSpritesPool::maxImportFrames
                    || pixels > Zr::ZrSpritesPool::maxImportPixels)
                    return QStringLiteral("Its sprite frames exceed %1 frames or %2 pixels at "
                                          "<%3>.")
                        .arg(QString::number(Zr::ZrSpritesPool::maxImportFrames),
                             QString::number(Zr::ZrSpritesPool::maxImportPixels), tag);
            }
        }
    }
    return QString();
}

QString CHAModFile::_getXmlValue(const XmlIndex& xml, const QString& tag)
{
    if (!xml.contains(tag)) {
        _writeLog(QStringLiteral("XML tag name: '%1' is not found!").arg(tag), QtWarningMsg,
                  ZR_SOURCE_POS);
        return QString();
    }
    return xml.read(tag);
}

// A text kept as the file holds it, blanks included; one the file leaves out
// keeps the default's.
QString CHAModFile::_readXmlText(const XmlIndex& xml, const QString& tag, const QString& held)
{
    if (!xml.contains(tag)) {
        _noteRead(leftOutNote(tag, held.isEmpty() ? QStringLiteral("an empty value")
                                                  : QStringLiteral("the default's %1")
                                                        .arg(quotedText(held))),
                  ReadNote::LeftOut);
        return held;
    }
    return xml.read(tag);
}

int CHAModFile::_readXmlNumber(const XmlIndex& xml, const NumberRule& rule, int held)
{
    const QString tag = QLatin1String(rule.element);
    const NumberReading reading = numberReading(rule, xml.contains(tag), xml.read(tag), held);
    _noteRead(reading.note, xml.contains(tag) ? ReadNote::Changed : ReadNote::LeftOut);
    return reading.value;
}

// The counts were checked before the read: a missing one is 0.
quint64 CHAModFile::_getXmlCountValue(const XmlIndex& xml, const QString& tag)
{
    return countOf(_getXmlValue(xml, tag));
}

// Every value the reader did not keep as the file wrote it is listed here;
// the listing marks the project as differing from its file.
void CHAModFile::_noteChangedValue(const QString& tag, const QString& read, const QString& stored)
{
    _noteRead(QStringLiteral("%1: %2 was read as %3").arg(tag, read, stored));
}

// Each kind of line from a place of its own: the log bounds the lines of
// each place, and values left out must not hide values changed.
void CHAModFile::_noteRead(const QString& note, ReadNote kind)
{
    if (note.isEmpty())
        return;
    switch (kind) {
    case ReadNote::Changed:
        _writeLog(note, QtCriticalMsg, ZR_SOURCE_POS);
        break;
    case ReadNote::LeftOut:
        _writeLog(note, QtCriticalMsg, ZR_SOURCE_POS);
        break;
    case ReadNote::Unread:
        _writeLog(note, QtCriticalMsg, ZR_SOURCE_POS);
        break;
    }
}

// The parts whose reader keeps the default's when the file leaves them out;
// the numbers say so as they are read.
void CHAModFile::_noteLeftOutParts(const XmlIndex& xml)
{
    const struct
    {
        const QString& tag;
        const char* kept;
    } parts[] = {{kPrologElement, "the default's text"},
                 {kEpilogElement, "the default's text"},
                 {kFontBitmapElement, "the default's font"},
                 {kFontChartableElement, "the default's font"},
                 {kMainScreenImageElement, "the default's main screen"},
                 {kObjectsCountElement, "the default's set of map objects"},
                 {kSpriteCharactersElement, "the default's set of sprite characters"},
                 {kSoundNamesElement, "the default's list of sounds"},
                 {kPropertiesCountElement, "the default's set of map object properties"},
                 {kEnemyCountElement, "the default's list of enemy kinds"}};
    for (const auto& part : parts) {
        if (!xml.contains(part.tag))
            _noteRead(leftOutNote(part.tag, QLatin1String(part.kept)), ReadNote::LeftOut);
    }
}

// Save writes what it counts on the map.
void CHAModFile::_readXmlHoardCount(const XmlIndex& xml)
{
    const int counted = _getHoardCount();
    quint64 held = 0;
    if (!xml.contains(kMaxHoardElement))
        _noteRead(leftOutNote(kMaxHoardElement, QStringLiteral("the map's count of %1").arg(counted)),
                  ReadNote::LeftOut);
    else if (!countFromText(xml.read(kMaxHoardElement), held) || held != quint64(counted))
        _noteRead(QStringLiteral("%1: %2 was counted on the map as %3")
                      .arg(kMaxHoardElement, quotedText(xml.text(kMaxHoardElement)))
                      .arg(counted));
}

// What the reader left untouched, all but the first of a value the file
// holds twice, and what the file holds beside its values, Save does not write.
void CHAModFile::_noteUnreadElements(const XmlIndex& xml)
{
    for (const QString& tag : xml.repeatedValues())
        _noteRead(QStringLiteral("%1 is in the file more than once: the first is kept").arg(tag),
                  ReadNote::Unread);
    for (const QString& tag : xml.unreadValues())
        _noteRead(QStringLiteral("%1 was left out: the project has no place for it").arg(tag),
                  ReadNote::Unread);
    for (const QString& part : xml.droppedParts())
        _noteRead(part, ReadNote::Unread);
}

void CHAModFile::_readXmlStory(const XmlIndex& xml)
{
    // A text the file leaves out keeps the default's.
    const auto fileText = [&xml](const QString& tag, const QString& held) {
        return xml.contains(tag) ? xml.read(tag) : held;
    };
    const auto noteCut = [this](const QString& tag, const QString& read, const QString& kept) {
        if (kept.size() < read.size())
            _noteChangedValue(tag, QStringLiteral("a text of %1 characters").arg(read.size()),
                              QStringLiteral("its first %1").arg(kept.size()));
    };
    const QString prolog = fileText(kPrologElement, m_prolog);
    setProlog(prolog);
    noteCut(kPrologElement, prolog, m_prolog);
    const QString epilog = fileText(kEpilogElement, m_epilog);
    setEpilog(epilog);
    noteCut(kEpilogElement, epilog, m_epilog);
}

bool CHAModFile::_isValidXmlName(const QString& name, const QString& kind)
{
    // Names become parts of element names, so they follow the sprites' rule.
    if (Zr::ZrSprite::isValidName(name))
        return true;
    _writeLog(QStringLiteral("Invalid %1 name: '%2' in the project file! It was skipped.")
                  .arg(kind, name),
              QtCriticalMsg, ZR_SOURCE_POS);
    return false;
}

// The font changes only with a bitmap and a table that both read whole.
void CHAModFile::_readXmlFont(const XmlIndex& xml)
{
    const auto keepFont = [this](const QString& tag, const QString& problem) {
        _noteRead(QStringLiteral("%1: %2, the default's font is kept").arg(tag, problem));
    };
    const QString tags[] = {kFontBitmapElement, kFontChartableElement};
    for (int i = 0; i < 2; ++i) {
        if (xml.contains(tags[i]) && !xml.contains(tags[1 - i])) {
            xml.read(tags[i]);
            keepFont(tags[i], QStringLiteral("it makes no font without <%1>").arg(tags[1 - i]));
        }
    }
    if (!xml.contains(kFontBitmapElement) || !xml.contains(kFontChartableElement))
        return;
    const QString bitmapText = _getXmlValue(xml, kFontBitmapElement);
    const QString chartableText = _getXmlValue(xml, kFontChartableElement);
    if (bitmapText.isEmpty() || chartableText.isEmpty()) {
        keepFont(bitmapText.isEmpty() ? kFontBitmapElement : kFontChartableElement,
                 QStringLiteral("an empty value makes no font"));
        return;
    }
    QString error;
    const QImage bitmap = decodeImage(bitmapText, error);
    if (!error.isEmpty()) {
        _writeLog(QStringLiteral("Couldn't decode font bitmap image! %1").arg(error),
                  QtCriticalMsg, ZR_SOURCE_POS);
        keepFont(kFontBitmapElement,
                 QStringLiteral("%1 is no image").arg(quotedText(bitmapText)));
        return;
    }
    QByteArray table;
    if (!chartableFromText(chartableText, table)) {
        keepFont(kFontChartableElement,
                 QStringLiteral("%1 is no Base64 of UTF-8 text").arg(quotedText(chartableText)));
        return;
    }
    if (!setFont(bitmap, QString::fromUtf8(table).split(kChartableSeparator))) {
        _writeLog(QStringLiteral("Couldn't set font!"), QtCriticalMsg, ZR_SOURCE_POS);
        return;
    }
    const QByteArray kept = m_font.chartable().join(kChartableSeparator).toUtf8();
    if (kept != table)
        _noteChangedValue(kFontChartableElement, quotedText(chartableText),
                          quotedText(QString::fromLatin1(kept.toBase64())));
}

void CHAModFile::_readXmlMainScreen(const XmlIndex& xml)
{
    if (!xml.contains(kMainScreenImageElement))
        return;
    const QString text = _getXmlValue(xml, kMainScreenImageElement);
    if (text.isEmpty()) {
        _noteRead(QStringLiteral("%1: an empty value is no image, the default's main screen is "
                                 "kept")
                      .arg(kMainScreenImageElement));
        return;
    }
    QString error;
    const QImage image = decodeImage(text, error);
    if (!error.isEmpty()) {
        _writeLog(QStringLiteral("Couldn't decode main screen image! %1").arg(error),
                  QtCriticalMsg, ZR_SOURCE_POS);
        _noteRead(QStringLiteral("%1: %2 is no image, the default's main screen is kept")
                      .arg(kMainScreenImageElement, quotedText(text)));
        return;
    }
    m_mainScreen = image;
}

void CHAModFile::_readXmlMapObjects(const XmlIndex& xml)
{
    quint64 count = _getXmlCountValue(xml, kObjectsCountElement);
    // Fewer tiles make no set of map objects.
    if (xml.contains(kObjectsCountElement) && count < quint64(tileCount))
        _noteRead(QStringLiteral("%1: %2 is fewer than the %3 tiles a project holds, the "
                                 "default's map objects are kept")
                      .arg(kObjectsCountElement, quotedText(xml.text(kObjectsCountElement)))
                      .arg(tileCount));
    if (count == 0)
        return;
    if (count > quint64(tileCount)) {
        _writeLog(QStringLiteral("The project file contains too many map objects: %1! Only %2 "
                                 "will be used.")
                      .arg(QString::number(count), QString::number(tileCount)),
                  QtWarningMsg, ZR_SOURCE_POS);
        _noteChangedValue(kObjectsCountElement, quotedText(xml.text(kObjectsCountElement)),
                          QString::number(tileCount));
        count = tileCount;
    }

    QImage composite;
    int x = 0;
    for (int i = 1; i <= int(count); ++i) {
        const QString tag = mapObjectTag(i);
        const QString text = _getXmlValue(xml, tag);
        if (text.isEmpty()) {
            _writeLog(QStringLiteral("The '%1' map object is not found in the project file!")
                          .arg(tag),
                      QtCriticalMsg, ZR_SOURCE_POS);
            continue;
        }
        QString error;
        const QImage tile = decodeImage(text, error);
        if (!error.isEmpty()) {
            _writeLog(QStringLiteral("Couldn't decode '%1' image! %2").arg(tag, error),
                      QtCriticalMsg, ZR_SOURCE_POS);
            continue;
        }
        Zr::ZrImageExt::copyImageToImage(composite, x, 0, tile);
        x += tile.width();
    }

    QString error;
    if (!setMapObjects(composite, error)) {
        _writeLog(QStringLiteral("Couldn't set map objects! %1").arg(error), QtCriticalMsg,
                  ZR_SOURCE_POS);
        return;
    }
    _noteRecolouredTiles(composite);
}

// The tiles are kept in the TVC's colours, as the game shows them.
void CHAModFile::_noteRecolouredTiles(const QImage& composite)
{
    const QImage read = composite.convertToFormat(QImage::Format_RGB32);
    const QImage kept = m_mapObjectsImage.convertToFormat(QImage::Format_RGB32);
    for (int id = firstTileId; id < firstTileId + tileCount; ++id) {
        const int x = (id - firstTileId) * tileWidth;
        if (read.copy(x, 0, tileWidth, tileHeight) != kept.copy(x, 0, tileWidth, tileHeight))
            _noteRead(QStringLiteral("%1: colours the TVC does not have were read as its "
                                     "nearest colours")
                          .arg(mapObjectTag(id)));
    }
}

void CHAModFile::_readXmlSprites(const XmlIndex& xml)
{
    // A file that lists its characters holds all of them: none of another
    // project may stay beside them.
    if (xml.contains(kSpriteCharactersElement))
        Zr::ZrSpritesPool::globalInstance()->clearCharacters();
    QStringList repeated;
    const QStringList names =
        firstOfEachName(_getXmlValue(xml, kSpriteCharactersElement), &repeated);
    for (const QString& name : repeated)
        _noteChangedValue(kSpriteCharactersElement, QStringLiteral("%1 again").arg(name),
                          QStringLiteral("nothing"));
    FrameElements frameElements(xml);
    for (const QString& name : names) {
        if (_isValidXmlName(name, QStringLiteral("sprite character")))
            _readXmlSprite(xml, name, frameElements);
    }
}

// Each entry of the list that does not come back as the file wrote it is
// listed: a movement listed again or claiming no frames is left out, and one
// keeps the frames the file holds of those it claims.
void CHAModFile::_readXmlSprite(const XmlIndex& xml, const QString& name,
                                FrameElements& frameElements)
{
    Zr::ZrSpritesPool* pool = Zr::ZrSpritesPool::globalInstance();
    Zr::ZrSprite* character = pool->addCharacter(name, true);
    if (!character)
        return;

    const QString listTag = movementsTag(name);
    const QList<MovementEntry> entries = parseMovementList(_getXmlValue(xml, listTag));
    if (entries.isEmpty()) {
        _writeLog(QStringLiteral("The %1_Movements does not contain any data in the project "
                                 "file!")
                      .arg(name),
                  QtCriticalMsg, ZR_SOURCE_POS);
        pool->removeCharacter(name);
        return;
    }
    // Set before the frames are added, which take their transparency from it.
    _readXmlTransparentColor(xml, *character);

    const QString nothing = QStringLiteral("nothing");
    for (const MovementEntry& entry : entries) {
        const QString claimed = QStringLiteral("%1:%2").arg(entry.movement, entry.countText);
        switch (entry.fault) {
        case MovementEntry::NotAPair:
            _writeLog(QStringLiteral("Invalid movement data: '%1' in the project file! Movement "
                                     "data must be contain Name:FrameCnt pair.")
                          .arg(entry.text),
                      QtCriticalMsg, ZR_SOURCE_POS);
            continue;
        case MovementEntry::NotANumber:
            _writeLog(QStringLiteral("Invalid movement data: '%1' in the project file! FrameCnt: "
                                     "'%2' must be numeric value.")
                          .arg(entry.text, entry.countText),
                      QtCriticalMsg, ZR_SOURCE_POS);
            continue;
        case MovementEntry::InvalidName:
            _isValidXmlName(entry.movement, QStringLiteral("movement"));
            continue;
        case MovementEntry::NoFrames:
            _noteChangedValue(listTag, claimed, nothing);
            continue;
        case MovementEntry::Repeated:
            _noteChangedValue(listTag, QStringLiteral("%1 again").arg(claimed), nothing);
            continue;
        case MovementEntry::None:
            break;
        }
        const int kept = _readXmlMovement(
            xml, *character, entry.movement, entry.frameCount,
            frameElements.take(name, entry.movement, entry.frameCount));
        if (kept != entry.frameCount)
            _noteChangedValue(listTag, claimed,
                              kept > 0 ? QStringLiteral("%1:%2").arg(entry.movement,
                                                                     QString::number(kept))
                                       : nothing);
    }
    // Saved so, it would be a character without data.
    if (character->movementNames().isEmpty()) {
        _writeLog(QStringLiteral("The sprite character: '%1' holds no frame in the project "
                                 "file! It was skipped.")
                      .arg(name),
                  QtCriticalMsg, ZR_SOURCE_POS);
        pool->removeCharacter(name);
    }
}

// Reads the frames the file holds of those a movement claims; each frame
// missing or broken is logged, a run of missing ones by its first.
int CHAModFile::_readXmlMovement(const XmlIndex& xml, Zr::ZrSprite& character,
                                 const QString& movement, int claimed, const QList<int>& numbers)
{
    const QString name = character.characterName();
    const auto logMissing = [&](const QString& tag) {
        _writeLog(QStringLiteral("Sprite XML tag: '%1' does not exist or empty in the project "
                                 "file!")
                      .arg(tag),
                  QtCriticalMsg, ZR_SOURCE_POS);
    };
    int kept = 0;
    int next = 1;
    for (const int number : numbers) {
        if (number > next)
            logMissing(frameTag(name, movement, next));
        next = number + 1;
        const QString tag = frameTag(name, movement, number);
        // Another part's element, or one another movement took first.
        if (isMapObjectTag(tag) || xml.wasRead(tag) || !xml.isValue(tag)) {
            _writeLog(QStringLiteral("Sprite XML tag: '%1' is the element of another part of the "
                                     "project file! The frame was skipped.")
                          .arg(tag),
                      QtCriticalMsg, ZR_SOURCE_POS);
            continue;
        }
        const QString text = _getXmlValue(xml, tag);
        if (text.isEmpty()) {
            logMissing(tag);
            continue;
        }
        QString error;
        QImage frame = decodeImage(text, error);
        if (!error.isEmpty()) {
            _writeLog(QStringLiteral("Couldn't decode sprite frame: '%1'! %2").arg(tag, error),
                      QtCriticalMsg, ZR_SOURCE_POS);
            continue;
        }
        // Save writes frames opaque, the transparent colour in place of what was not.
        if (!isOpaque(frame)) {
            _noteRead(QStringLiteral("%1: pixels that are not opaque were read as the "
                                     "transparent colour %2")
                          .arg(tag, colorText(character.transparentColor())));
            frame = Zr::ZrImageExt::disableTransparency(frame, character.transparentColor());
        }
        character.addMovementFrame(movement, frame);
        ++kept;
    }
    if (next <= claimed)
        logMissing(frameTag(name, movement, next));
    return kept;
}

// Files of earlier versions carry no colour: their characters keep the default.
void CHAModFile::_readXmlTransparentColor(const XmlIndex& xml, Zr::ZrSprite& character)
{
    const QString tag = transparentColorTag(character.characterName());
    if (!xml.contains(tag)) {
        _noteRead(leftOutNote(tag, QStringLiteral("the default's %1")
                                       .arg(colorText(character.transparentColor()))),
                  ReadNote::LeftOut);
        return;
    }
    const QColor color = colorFromText(xml.read(tag));
    if (!color.isValid()) {
        _writeLog(QStringLiteral("Invalid transparent color: '%1' in '%2' of the project file! "
                                 "It must be red,green,blue,alpha of 0 to 255; '%3' is kept.")
                      .arg(xml.text(tag), tag, colorText(character.transparentColor())),
                  QtCriticalMsg, ZR_SOURCE_POS);
        return;
    }
    character.setTransparentColor(color);
}

void CHAModFile::_readXmlSounds(const XmlIndex& xml)
{
    m_soundFadeCycle = quint8(_readXmlNumber(xml, fadeCycleRule, m_soundFadeCycle));
    if (!xml.contains(kSoundNamesElement))
        return;
    m_soundNames.clear();
    const QStringList names = _getXmlValue(xml, kSoundNamesElement)
                                  .split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& name : names) {
        if (!_isValidXmlName(name, QStringLiteral("sound")))
            continue;
        if (m_soundNames.contains(name)) {
            _noteRead(QStringLiteral("%1: %2 is named more than once, the first is kept")
                          .arg(kSoundNamesElement, name));
            continue;
        }
        m_soundNames.append(name);
        if (!xml.contains(soundTag(name))) {
            QString held;
            Zr::Zr8BitTVCSound::binToSound(m_sounds.value(name), held, kSoundFormat,
                                           kSoundSeparator);
            _noteRead(leftOutNote(soundTag(name), QStringLiteral("the default's %1").arg(held)),
                      ReadNote::LeftOut);
            continue;
        }
        const QString text = _getXmlValue(xml, soundTag(name));
        QByteArray bytes;
        const bool isSound =
            Zr::Zr8BitTVCSound::soundToBin(text, bytes, kSoundFormat, kSoundSeparator);
        // A broken sound keeps the one of its name it had, if any.
        if (isSound)
            m_sounds.insert(name, bytes);
        else
            _writeLog(QStringLiteral("Invalid sound data in %1_sound!").arg(name), QtCriticalMsg,
                      ZR_SOURCE_POS);
        // A value beyond its range is stored as the range's end.
        QString stored;
        Zr::Zr8BitTVCSound::binToSound(m_sounds.value(name), stored, kSoundFormat,
                                       kSoundSeparator);
        // Compared by element: QList compares two empty lists with memcmp of null.
        const QList<int> read = soundValues(text);
        const QList<int> kept = soundValues(stored);
        if (!isSound || !std::equal(read.cbegin(), read.cend(), kept.cbegin(), kept.cend()))
            _noteChangedValue(soundTag(name), quotedText(text), quotedText(stored));
    }
}

// A byte that names no TVC colour, or the second of two equal colours, is
// stored as the colour's first value.
void CHAModFile::_readXmlColors(const XmlIndex& xml)
{
    for (int field = 0; field < colorFieldCount; ++field) {
        const char* element = colorFieldInfo(ColorField(field)).element;
        const QString tag = QLatin1String(element);
        const NumberReading reading =
            colorReading(element, xml.contains(tag), xml.read(tag),
                         Zr::Zr8BitTVCColor16::QColorToUChar(m_colors[field]));
        _noteRead(reading.note, xml.contains(tag) ? ReadNote::Changed : ReadNote::LeftOut);
        m_colors[field] = Zr::Zr8BitTVCColor16::QColorFromUChar(quint8(reading.value));
    }
    _updateEmptyObjectImage();
}

void CHAModFile::_readXmlBytes(const XmlIndex& xml)
{
    for (int field = 0; field < byteFieldCount; ++field)
        m_bytes[field] = quint8(_readXmlNumber(xml, byteRule(ByteField(field)), m_bytes[field]));
}

// The flags go to the tiles the model holds, whether they came from this file
// or were there before it.
void CHAModFile::_readXmlProperties(const XmlIndex& xml)
{
    quint64 count = _getXmlCountValue(xml, kPropertiesCountElement);
    const quint64 needed = quint64(std::count_if(
            m_mapObjects.keyBegin(), m_mapObjects.keyEnd(),
            [](int id) { return id >= firstTileId && id < firstTileId + tileCount; }));
    // Save writes the empty cell's flags and each tile's.
    if (xml.contains(kPropertiesCountElement) && count < needed + 1)
        _noteChangedValue(kPropertiesCountElement, quotedText(xml.text(kPropertiesCountElement)),
                          QString::number(needed + 1));
    if (count == 0)
        return;
    if (count < needed)
        _writeLog(QStringLiteral("The project file contains too les map objects properties: %1! "
                                 "Needed: %2.")
                      .arg(QString::number(count), QString::number(needed)),
                  QtCriticalMsg, ZR_SOURCE_POS);
    if (count > needed + 1) {
        _writeLog(QStringLiteral("The project file contains too many map objects properties: %1! "
                                 "Only %2 will be used.")
                      .arg(QString::number(count), QString::number(needed + 1)),
                  QtWarningMsg, ZR_SOURCE_POS);
        _noteChangedValue(kPropertiesCountElement, quotedText(xml.text(kPropertiesCountElement)),
                          QString::number(needed + 1));
        count = needed + 1;
    }

    for (int id = 0; id < int(count); ++id) {
        const QString tag = propertyTag(id);
        const QString text = _getXmlValue(xml, tag);
        if (text.isEmpty()) {
            _writeLog(QStringLiteral("The '%1' map object property is not found in the project "
                                     "file!")
                          .arg(tag),
                      QtCriticalMsg, ZR_SOURCE_POS);
            continue;
        }
        CMapObjProperties properties;
        properties.fromString(text);
        CMapObj* object = m_mapObjects.value(id, nullptr);
        if (object) {
            object->setProperties(properties);
            // Leading zeros may be left out; anything else read leniently is listed.
            const QString kept = properties.toString();
            if (kept != text.rightJustified(CMapObjProperties::flagCount, QLatin1Char('0')))
                _noteChangedValue(tag, quotedText(text), kept);
        } else
            _writeLog(QStringLiteral("Map object class does not contain id: %1!").arg(id),
                      QtCriticalMsg, ZR_SOURCE_POS);
    }
}

void CHAModFile::_readXmlEnemies(const XmlIndex& xml)
{
    // Without a count the default's kinds stay, their pictures made afresh
    // from the sprites this file may bring.
    if (!xml.contains(kEnemyCountElement)) {
        _createEnemyObjects();
        return;
    }
    const quint64 count = _getXmlCountValue(xml, kEnemyCountElement);
    const QStringList heldNames = std::exchange(m_enemyNames, {});
    const QStringList heldSprites = std::exchange(m_enemySprites, {});
    const QStringList heldBitmaps = std::exchange(m_enemyBitmaps, {});

    if (count > quint64(maxEnemyKinds))
        _noteChangedValue(kEnemyCountElement, quotedText(xml.text(kEnemyCountElement)),
                          QString::number(maxEnemyKinds));
    // Beyond the kinds kept, no document names more enemies than it has elements.
    const int last = int(qMin(count, quint64(maxEnemyKinds + xml.elementCount())));
    for (int k = 1; k <= last; ++k) {
        // The count's line tells that these were dropped.
        if (k > maxEnemyKinds) {
            const QString name = _getXmlValue(xml, enemyNameTag(k));
            _getXmlValue(xml, enemySpriteTag(k));
            _getXmlValue(xml, enemyBitmapTag(k));
            _writeLog(QStringLiteral("Enemy type counter reached the number of maximum kind of "
                                     "enemies: %1! The enemy: %2 was skipped.")
                          .arg(QString::number(maxEnemyKinds), name),
                      QtWarningMsg, ZR_SOURCE_POS);
            continue;
        }
        m_enemyNames.append(_readXmlText(xml, enemyNameTag(k), heldNames.value(k - 1)));
        m_enemySprites.append(_readXmlText(xml, enemySpriteTag(k), heldSprites.value(k - 1)));
        m_enemyBitmaps.append(_readXmlEnemyBitmap(xml, k, heldBitmaps.value(k - 1)));
    }
    _createEnemyObjects();
    // Save writes the picture each enemy shows, made from its sprite when the
    // file gave none.
    for (int k = 1; k <= m_enemyBitmaps.size(); ++k) {
        const QString tag = enemyBitmapTag(k);
        if (m_enemyBitmaps.at(k - 1).isEmpty() && m_mapObjects.contains(firstEnemyId + k - 1))
            _noteRead(QStringLiteral("%1: %2 was read as the picture of %3")
                          .arg(tag, quotedText(xml.text(tag)), m_enemySprites.at(k - 1)));
    }
}

// An enemy's picture that is no image is read as none.
QString CHAModFile::_readXmlEnemyBitmap(const XmlIndex& xml, int number, const QString& held)
{
    const QString tag = enemyBitmapTag(number);
    const QString text = _readXmlText(xml, tag, held);
    if (text.isEmpty() || !xml.contains(tag))
        return text;
    QString error;
    decodeImage(text, error);
    if (error.isEmpty())
        return text;
    _writeLog(QStringLiteral("Couldn't decode '<%1>' data! %2").arg(tag, error), QtCriticalMsg,
              ZR_SOURCE_POS);
    return QString();
}

void CHAModFile::_readXmlMap(const XmlIndex& xml)
{
    const quint64 count = _getXmlCountValue(xml, kScreenCountElement);
    if ((count & 0xFF) == 0)
        return;
    if (count != quint64(screenCount))
        _writeLog(QStringLiteral("The project file must be contains: %1 screen map instead of "
                                 "%2!")
                      .arg(QString::number(screenCount),
                           quotedText(xml.text(kScreenCountElement))),
                  QtCriticalMsg, ZR_SOURCE_POS);
    if (count != quint64(screenCount))
        _noteChangedValue(kScreenCountElement, quotedText(xml.text(kScreenCountElement)),
                          QString::number(screenCount));

    int index = 0;
    for (int screen = 1; screen <= screenCount; ++screen) {
        for (int row = 1; row <= screenCellRows; ++row) {
            const QString tag = mapRowTag(screen, row);
            const QString text = _getXmlValue(xml, tag);
            const QStringList values = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (values.isEmpty())
                _writeLog(QStringLiteral("The '%1' map row is not found in the project file!")
                              .arg(tag),
                          QtCriticalMsg, ZR_SOURCE_POS);
            else if (values.size() != screenCellColumns)
                _noteChangedValue(tag, quotedText(text),
                                  QStringLiteral("%1 cells").arg(screenCellColumns));

            for (int position = 0; position < screenCellColumns; ++position, ++index) {
                int id = 0;
                if (position < values.size()) {
                    bool isNumber = false;
                    id = values.at(position).toInt(&isNumber);
                    if (!isNumber) {
                        _writeLog(QStringLiteral("Invalid map object ID value: %1 in map row: "
                                                 "'%2'! Map object ID must be numeric.")
                                      .arg(values.at(position), tag),
                                  QtCriticalMsg, ZR_SOURCE_POS);
                        id = 0;
                    }
                }
                // The markers travel as cell indexes; a cell never holds them.
                const int objectId = objectIdOf(id);
                if (!m_mapObjects.contains(objectId) || objectId == startMarkerId
                    || objectId == endMarkerId) {
                    _writeLog(QStringLiteral("Map object ID: %1 is not defined! Check map row: "
                                             "'%2' in project file.")
                                  .arg(QString::number(id), tag),
                              QtCriticalMsg, ZR_SOURCE_POS);
                    id = 0;
                }
                CMapCell* cell = m_mapCells.value(index, nullptr);
                if (cell)
                    cell->setObjectId(id);
                else
                    _writeLog(QStringLiteral("Invalid map ID: %1!").arg(index), QtCriticalMsg,
                              ZR_SOURCE_POS);
            }
        }
    }
}
