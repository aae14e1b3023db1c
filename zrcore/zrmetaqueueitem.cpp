#include "zrmetaqueueitem.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cstring>

namespace Zr {

namespace {

constexpr qsizetype fieldCount = 5;

// A random (version 4) uuid from a generator seeded once per thread: asking
// the system for every record's random bits cost more than all the rest of it.
QUuid freshUuid()
{
    thread_local QRandomGenerator64 generator = [] {
        std::array<quint32, 8> seed;
        QRandomGenerator::system()->fillRange(seed.data(), qsizetype(seed.size()));
        return QRandomGenerator64(seed.data(), qsizetype(seed.size()));
    }();
    std::array<quint64, 2> bits = {generator.generate64(), generator.generate64()};
    auto* bytes = reinterpret_cast<uchar*>(bits.data());
    bytes[6] = uchar((bytes[6] & 0x0F) | 0x40);
    bytes[8] = uchar((bytes[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(QByteArrayView(bytes, 16));
}

// What else of a text its cache file line has to look at.
struct LineScan
{
    bool surrogates = false;
    // The separator's first character, which it may end in.
    bool bars = false;
};

// Whether each of four units is printable ASCII below '|', as one unit is
// tested below. A lane's top bit is set apart first, so that no borrow or
// carry crosses into the next lane.
bool plainQuad(const char16_t* units)
{
    quint64 quad;
    std::memcpy(&quad, units, sizeof quad);
    constexpr quint64 lanes = 0x0001000100010001ULL;
    constexpr quint64 tops = 0x8000 * lanes;
    // Top bit clear in a lane of 15 low bits below 0x0e.
    const quint64 notBelow = (quad | tops) - 0x0e * lanes;
    // Top bit set in a lane of 15 low bits from '|' on.
    const quint64 fromBar = (quad & ~tops) + (0x8000 - u'|') * lanes;
    return ((~notBelow | fromBar | quad) & tops) == 0;
}

// In one pass: the text of every item enqueued is looked at. Whether the
// text holds no line break and no separator.
bool fitsLine(QStringView text, QStringView sep, LineScan& scan)
{
    const char16_t* const units = text.utf16();
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (index + 4 <= text.size() && plainQuad(units + index)) {
            index += 3;
            continue;
        }
        // Printable ASCII below '|', most of any text, passes by one
        // comparison: both line ends sort below it.
        const char16_t unit = units[index];
        if (char16_t(unit - u'\x0e') < u'|' - u'\x0e')
            continue;
        if (unit == u'\n' || unit == u'\r')
            return false;
        if (unit == u'|') {
            if (text.sliced(index).startsWith(sep))
                return false;
            scan.bars = true;
        } else if (QChar::isSurrogate(unit)) {
            scan.surrogates = true;
        }
    }
    return true;
}

// Whether a separator starts in the text and ends in the one written after it.
bool endsInSeparatorStart(QStringView text, QStringView sep)
{
    const char16_t* const units = text.utf16();
    for (qsizetype at = std::max<qsizetype>(0, text.size() - sep.size() + 1); at < text.size(); ++at) {
        if (units[at] != sep.front())
            continue;
        const qsizetype overlap = text.size() - at;
        if (text.sliced(at) == sep.first(overlap) && sep.sliced(overlap) == sep.first(sep.size() - overlap))
            return true;
    }
    return false;
}

// As UTF-8 writes it: each surrogate cut from its pair is the replacement
// character.
void replaceLoneSurrogates(QString& text)
{
    char16_t* const units = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (QChar::isHighSurrogate(units[index]) && index + 1 < text.size() && QChar::isLowSurrogate(units[index + 1]))
            ++index;
        else if (QChar::isSurrogate(units[index]))
            units[index] = QChar::ReplacementCharacter;
    }
}

} // namespace

ZrMetaQueueItem::ZrMetaQueueItem(const QString& data, const QString& id, const QString& type)
    : data(data)
    , id(id)
    , type(type)
    , uuid(freshUuid().toString())
    , time(quint64(QDateTime::currentMSecsSinceEpoch()))
{
}

QUuid ZrMetaQueueItem::newKey()
{
    return freshUuid();
}

ZrMetaQueueItem::LineRefusal ZrMetaQueueItem::takeCacheLineForm()
{
    // Only an id with white space at an end changes.
    const QStringView given(id);
    if (!given.isEmpty() && (given.front().isSpace() || given.back().isSpace()))
        id = id.trimmed();
    const QString sep = separator();
    std::array<LineScan, 3> scans;
    const std::array<QString*, 3> fields = {&id, &type, &data};
    for (size_t field = 0; field < fields.size(); ++field) {
        if (!fitsLine(*fields[field], sep, scans[field]))
            return LineRefusal::BreakOrSeparator;
        if (scans[field].surrogates && !QStringView(*fields[field]).isValidUtf16())
            replaceLoneSurrogates(*fields[field]);
    }
    // The reader splits at the first separator it meets: one that starts in
    // the id or the type would be taken for the one after it.
    if ((scans[0].bars && endsInSeparatorStart(id, sep)) || (scans[1].bars && endsInSeparatorStart(type, sep)))
        return LineRefusal::SeparatorAfterField;
    return LineRefusal::None;
}

ZrMetaQueueItem::LineFault ZrMetaQueueItem::fromCacheLine(const QString& line)
{
    const QString sep = separator();
    std::array<QStringView, fieldCount> fields;
    qsizetype from = 0;
    for (qsizetype field = 0; field < fieldCount; ++field) {
        const qsizetype end = field + 1 < fieldCount ? line.indexOf(sep, from) : line.size();
        if (end < 0)
            return LineFault::FieldCount;
        fields[field] = QStringView(line).mid(from, end - from);
        from = end + sep.size();
    }
    if (fields[fieldCount - 1].contains(sep))
        return LineFault::FieldCount;
    // An empty uuid would be served as "no item", and a time read as 0 would
    // pass for a real one.
    const QStringView key = fields[0].trimmed();
    if (key.isEmpty())
        return LineFault::NoUuid;
    bool numeric = false;
    const quint64 stamp = fields[1].trimmed().toULongLong(&numeric);
    if (!numeric)
        return LineFault::TimeNotNumber;
    uuid = key.toString();
    time = stamp;
    id = fields[2].trimmed().toString();
    type = fields[3].toString();
    data = fields[4].toString();
    taken = false;
    return LineFault::None;
}

} // namespace Zr
