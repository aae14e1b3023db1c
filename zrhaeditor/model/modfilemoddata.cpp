/*
 * Packs the project's rules, colours, map and object flags into the mod data binary, and reads
 * such a file back. One template, walkModDataHead, fixes the order of the head's fields and drives
 * either HeadWriter or HeadReader, so both directions share a single layout. Behind the head come
 * the map cells, then the property bytes of the objects that _propertyObjects lists. Writing
 * builds the bytes in memory before handing them to a save set. Reading works on copies, and the
 * model is assigned only after the size, head, rules, cell ids and hoard count have passed.
 */
#include "modfile.h"

#include "zr8bittvccolor16.h"
#include "zrbytereader.h"
#include "zrsavefileset.h"

namespace {

using Color = CHAModFile::ColorField;
using Byte = CHAModFile::ByteField;
using Colors = std::array<QColor, CHAModFile::colorFieldCount>;
using Bytes = std::array<quint8, CHAModFile::byteFieldCount>;

// Mod data: a fixed head and the map, then one property byte per object.
constexpr int modHeadBytes = 41;
// The map takes 64 screens of 48 cells, 3072 bytes, so the property bytes begin at 41 + 3072 =
// 3113.
constexpr int modPropertiesOffset = modHeadBytes + CHAModFile::cellCount;
// The head keeps the hoard count in one byte.
constexpr int maxHoardCount = 0xFF;

// The indicators are addressed in the TVC's video memory, 64 bytes a row.
constexpr int videoMemoryStart = 0x8000;
constexpr int videoRowBytes = 64;

// Names the fields of one on-screen indicator, so that a single loop in the walk can handle them
// all. Each indicator takes four bytes of the head: a two-byte address, an ink pixel and a
// background pixel.
struct Indicator
{
    Byte top;
    Byte left;
    Color inkLeft;
    Color inkRight;
    Color bckLeft;
    Color bckRight;
};

// The order of the rows is the order in the file, so moving one changes the format.
const Indicator kIndicators[] = {
    {Byte::DisplayLifeTop, Byte::DisplayLifeLeft, Color::DisplayInkLifeLeft,
     Color::DisplayInkLifeRight, Color::DisplayBckLifeLeft, Color::DisplayBckLifeRight},
    {Byte::DisplayWeaponTop, Byte::DisplayWeaponLeft, Color::DisplayInkWeaponLeft,
     Color::DisplayInkWeaponRight, Color::DisplayBckWeaponLeft, Color::DisplayBckWeaponRight},
    {Byte::DisplayHoardTop, Byte::DisplayHoardLeft, Color::DisplayInkHoardLeft,
     Color::DisplayInkHoardRight, Color::DisplayBckHoardLeft, Color::DisplayBckHoardRight},
};

// The head's layout, walked alike by the writer and the reader.
template <typename Visitor>
void walkModDataHead(Visitor& visit)
{
    // The calls below must add up to modHeadBytes: 8 border bytes, 1 pixel, 9 values, 3 indicators
    // of 4 bytes, the hoard count, 6 values and two 2-byte cell indexes make 8 + 1 + 9 + 12 + 1 +
    // 6 + 4 = 41. A field added here shifts the map and the property bytes, so the constant has to
    // change with it.
    for (Color border : {Color::Border, Color::PoisonBorder, Color::HoardBorder,
                         Color::WeaponBorder, Color::VaneBorder, Color::KeyBorder,
                         Color::ChestBorder, Color::MedicineBorder})
        visit.color(border);
    // Two colours share one byte here, unlike the borders above, which take a byte each.
    visit.pixel(Color::EmptyCellLeft, Color::EmptyCellRight);
    for (Byte field : {Byte::GuyMaxLife, Byte::GuyStartLife, Byte::GuyMaxWeapon,
                       Byte::GuyStartWeapon, Byte::GuyHasVane, Byte::GuyHasKey, Byte::GuyHasChest,
                       Byte::GameAreaLeft, Byte::GameAreaTop})
        visit.byte(field);
    for (const Indicator& indicator : kIndicators) {
        visit.position(indicator.top, indicator.left);
        visit.pixel(indicator.inkLeft, indicator.inkRight);
        visit.pixel(indicator.bckLeft, indicator.bckRight);
    }
    visit.hoardCount();
    for (Byte field : {Byte::EnemyWait, Byte::EnemyReactionDistance, Byte::EnemySwordLifetime,
                       Byte::BossCountdown, Byte::BossWait, Byte::GuySwordLifetime})
        visit.byte(field);
    visit.cellIndexes();
}

QString elementOf(Byte field)
{
    // Problems name a field by its project-file element, such as "Guy_Max_Life".
    return QString::fromLatin1(CHAModFile::byteFieldInfo(field).element);
}

QString elementOf(Color field)
{
    return QString::fromLatin1(CHAModFile::colorFieldInfo(field).element);
}

// The visitor that appends the head to a byte array. It keeps references to the array, colours and
// values, so these must outlive it, and it checks nothing: a number too big for its place is cut
// to its low bits.
class HeadWriter
{
public:
    HeadWriter(QByteArray& out, const Colors& colors, const Bytes& values, int hoardCount,
               quint16 start, quint16 end)
        : m_out(out), m_colors(colors), m_values(values), m_hoardCount(hoardCount)
        , m_start(start), m_end(end)
    {
    }

    void color(Color field) { _put(Zr::Zr8BitTVCColor16::QColorToUChar(_at(field))); }
    void pixel(Color left, Color right)
    {
        _put(Zr::Zr8BitTVCColor16::TVC16PixelFromQColors(_at(left), _at(right)));
    }
    void byte(Byte field)
    {
        // A field ranging 0 - 1 is a flag, which the game reads as 0 or 1.
        const quint8 value = m_values[size_t(field)];
        _put(CHAModFile::byteFieldInfo(field).maximum == 1 ? quint8(value != 0) : value);
    }
    void position(Byte top, Byte left)
    {
        // Top and left fold into one address. With top 130 and left 54 it is 32768 + 130 * 64 + 54
        // = 41142, or 0xA0B6. The reader can split it again only because left stays below the 64
        // bytes of a row.
        _putWord(videoMemoryStart + m_values[size_t(top)] * videoRowBytes
                 + m_values[size_t(left)]);
    }
    void hoardCount() { _put(m_hoardCount); }
    void cellIndexes()
    {
        _putWord(m_start);
        _putWord(m_end);
    }

private:
    const QColor& _at(Color field) const { return m_colors[size_t(field)]; }
    void _put(int value) { m_out.append(char(value & 0xFF)); }
    void _putWord(int value)
    {
        // Low byte first: 0xA0B6 is written as B6, A0.
        _put(value);
        _put(value >> 8);
    }

    QByteArray& m_out;
    const Colors& m_colors;
    const Bytes& m_values;
    int m_hoardCount;
    quint16 m_start;
    quint16 m_end;
};

// Reads the head into copies of the model's fields and notes the first value
// outside what the editor allows; nothing of the model changes here.
class HeadReader
{
public:
    // Starting from the project's current fields matters for those the head does not hold: the two
    // text colours pass through an import unchanged.
    HeadReader(const QByteArray& bytes, const Colors& currentColors, const Bytes& currentValues)
        : colors(currentColors), values(currentValues), m_in(bytes)
    {
    }

    // Black has a second byte, 128, that the writer never writes: a file
    // holding it would not be written back alike.
    void color(Color field)
    {
        // The byte is turned into a colour and back; a different result means that saving would
        // alter the file. The colour is stored even after a failure, which does no harm because
        // the caller discards the copies once error is set.
        const quint8 value = _next();
        const QColor color = Zr::Zr8BitTVCColor16::QColorFromUChar(value);
        if (!color.isValid())
            _fail(QStringLiteral("%1 is %2, which is not a TVC colour")
                      .arg(elementOf(field))
                      .arg(value));
        else if (Zr::Zr8BitTVCColor16::QColorToUChar(color) != value)
            _fail(QStringLiteral("%1 is %2, bright black, which the editor keeps as black (0)")
                      .arg(elementOf(field))
                      .arg(value));
        colors[size_t(field)] = color;
    }
    void pixel(Color left, Color right)
    {
        const quint8 value = _next();
        // These are references into the copies, so the conversion below fills the fields directly.
        QColor& leftColor = colors[size_t(left)];
        QColor& rightColor = colors[size_t(right)];
        Zr::Zr8BitTVCColor16::TVC16PixelToQColors(Zr::ZrTVC16Pixel(value), leftColor, rightColor);
        if (Zr::Zr8BitTVCColor16::TVC16PixelFromQColors(leftColor, rightColor) != value)
            _fail(QStringLiteral("%1 and %2 are %3, a pixel byte of bright black, which the "
                                 "editor keeps as black")
                      .arg(elementOf(left), elementOf(right))
                      .arg(value));
    }
    void byte(Byte field) { _store(field, _next()); }
    void position(Byte top, Byte left)
    {
        // Undoes the writer's sum: 0xA0B6 less 0x8000 is 8374, whose remainder by 64 is left, 54,
        // and whose quotient is top, 130.
        const int offset = _nextWord() - videoMemoryStart;
        _store(left, offset % videoRowBytes);
        _store(top, offset / videoRowBytes);
    }
    // Only kept here, since it can be compared with the map only after the cells and flags are
    // read.
    void hoardCount() { hoards = _next(); }
    void cellIndexes()
    {
        start = _cellIndex(CHAModFile::startCellRule);
        end = _cellIndex(CHAModFile::endCellRule);
    }

    Colors colors;
    Bytes values;
    quint16 start = 0;
    quint16 end = 0;
    int hoards = 0;
    QString error;

private:
    quint8 _next()
    {
        quint8 value = 0;
        // The result of the read is not looked at; the caller's size check beforehand ensures that
        // all 41 bytes are there.
        m_in.readU8(value);
        return value;
    }
    int _nextWord()
    {
        // The low byte needs a statement of its own: within one expression C++ does not fix which
        // operand of | is evaluated first, so the two bytes could be swapped.
        const quint8 low = _next();
        return low | _next() << 8;
    }
    void _store(Byte field, int value)
    {
        // Takes an int so that the range is checked before the cut to a byte: a top of 300 is
        // refused as 300 and not seen as 44.
        const CHAModFile::NumberRule rule = CHAModFile::byteRule(field);
        if (!rule.allows(value))
            _fail(QStringLiteral("%1 is %2, outside %3 - %4")
                      .arg(elementOf(field))
                      .arg(value)
                      .arg(rule.minimum)
                      .arg(rule.maximum));
        values[size_t(field)] = quint8(value);
    }
    quint16 _cellIndex(const CHAModFile::NumberRule& rule)
    {
        // The last cell, 3071, passes, 3072 is refused, and 65535 passes as "no cell".
        const int index = _nextWord();
        if (!rule.allows(index))
            _fail(QStringLiteral("%1 is %2, outside %3 - %4 (or %5 for none)")
                      .arg(QLatin1String(rule.element))
                      .arg(index)
                      .arg(rule.minimum)
                      .arg(rule.maximum)
                      .arg(rule.none));
        return quint16(index);
    }
    void _fail(const QString& problem)
    {
        // The walk cannot stop halfway, so later problems still arrive here; keeping the first
        // reports the one nearest the start of the file.
        if (error.isEmpty())
            error = problem;
    }

    Zr::ZrByteReader m_in;
};

} // namespace

bool CHAModFile::modDataToMDBin(const QString& file)
{
    Zr::ZrSaveFileSet files;
    // A failure to build the bytes skips saveFiles, so nothing is written.
    return modDataToMDBin(file, files) && saveFiles(files);
}

bool CHAModFile::modDataToMDBin(const QString& file, Zr::ZrSaveFileSet& files)
{
    QByteArray bytes;
    try {
        bytes = _modDataBytes(file);
    } catch (const QString& error) {
        // Clears the causes of an earlier operation, so that the last error holds this message
        // alone.
        _resetLastError();
        _setLastError(error, ZR_SOURCE_POS);
        return false;
    }
    return _addBinary(files, file, bytes,
                      QString("Couldn't save mod data to binary file: '%1'!").arg(file),
                      ZR_SOURCE_POS);
}

// The hoard count would wrap silently: such a map is refused.
QByteArray CHAModFile::_modDataBytes(const QString& path)
{
    const int hoardCount = _getHoardCount();
    // Checked before any byte is built: 300 hoards would be cut to 300 - 256 = 44 in the head.
    if (hoardCount > maxHoardCount)
        throw QString("Couldn't save mod data to binary file: '%1'! Too many hoards on the map: "
                      "%2, the file holds at most %3!")
            .arg(path, QString::number(hoardCount), QString::number(maxHoardCount));

    QByteArray bytes;
    bytes.reserve(modPropertiesOffset + m_mapObjects.size());
    HeadWriter head(bytes, m_colors, m_bytes, hoardCount, m_startMapCellIndex,
                    m_endMapCellIndex);
    walkModDataHead(head);

    // QMap iterates by ascending key, so the cells come out in index order. A mirrored object
    // keeps its sign in the byte: -5 is written as 0xFB.
    for (const CMapCell* cell : std::as_const(m_mapCells))
        bytes.append(char(cell->objectId() & 0xFF));
    for (const CMapObj* object : _propertyObjects())
        bytes.append(char(object->properties().toByte()));
    return bytes;
}

// The objects whose flags the file holds, one byte each in this order: all
// but the enemies and the start and end markers.
QList<CMapObj*> CHAModFile::_propertyObjects() const
{
    QList<CMapObj*> objects;
    // Ascending key order again, which lets writer and reader match flags to objects by position
    // alone, with no ids in the file.
    for (CMapObj* object : m_mapObjects) {
        const int id = object->id();
        if (id != startMarkerId && id != endMarkerId && !isEnemyId(id))
            objects.append(object);
    }
    return objects;
}

// The whole file is read and checked before the model changes, so a refused
// file leaves the project as it was.
bool CHAModFile::modDataFromMDBin(const QString& file)
{
    const ReaderLogScope logScope(*this);
    const QString loadError = QString("Couldn't load mod from binary file: '%1'!").arg(file);
    QByteArray bytes;
    if (!_readBinary(file, bytes, loadError, ZR_SOURCE_POS))
        return false;
    // One property byte per object: a file of another length is another
    // project's, or cut.
    const QList<CMapObj*> propertyObjects = _propertyObjects();
    const qsizetype size = modPropertiesOffset + propertyObjects.size();
    // The size depends on the open project: with 55 such objects it is 3113 + 55 = 3168 bytes. The
    // unchecked reads below rely on this test.
    if (bytes.size() != size) {
        _setLastError(
            QString("%1 File size must be %2 bytes").arg(loadError, QString::number(size)),
            ZR_SOURCE_POS);
        return false;
    }

    HeadReader head(bytes, m_colors, m_bytes);
    walkModDataHead(head);
    QString problem = head.error.isEmpty() ? ruleConflict(head.values) : head.error;
    QVector<int> cells(cellCount);
    for (int index = 0; index < cellCount && problem.isEmpty(); ++index) {
        // The cast to a signed byte restores mirrored objects: 0xFB becomes -5, which objectIdOf
        // looks up as 5. The loop ends at the first unknown id and leaves the remaining cells 0.
        cells[index] = qint8(bytes.at(modHeadBytes + index));
        if (!m_mapObjects.contains(objectIdOf(cells.at(index))))
            problem = QString("Map cell %1 holds the object id %2, which the project does not "
                              "have")
                          .arg(index)
                          .arg(cells.at(index));
    }
    QMap<int, CMapObjProperties> properties;
    for (qsizetype at = 0; at < propertyObjects.size(); ++at) {
        const quint8 flags = quint8(bytes.at(modPropertiesOffset + at));
        properties[propertyObjects.at(at)->id()].fromByte(flags);
    }
    // Must wait until all cells have passed, because the hoard check dereferences the project's
    // object for an id without flags in the file.
    if (problem.isEmpty())
        problem = _modDataHoardProblem(cells, properties, head.hoards);
    if (!problem.isEmpty()) {
        // The general message goes first and the precise cause second, as the error chain runs
        // from the outermost cause inwards.
        _setLastError(loadError, ZR_SOURCE_POS);
        _setLastError(problem, ZR_SOURCE_POS);
        return false;
    }

    // From here on nothing can be refused, so the model changes as a whole. The colours are
    // assigned before the empty object's image is updated.
    m_colors = head.colors;
    m_bytes = head.values;
    m_startMapCellIndex = head.start;
    m_endMapCellIndex = head.end;
    _updateEmptyObjectImage();
    for (CMapObj* object : propertyObjects)
        object->setProperties(properties.value(object->id()));
    // Relies on m_mapCells having a cell for each index from 0 to 3071, as value() gives a null
    // pointer for a missing key.
    for (int index = 0; index < cellCount; ++index)
        m_mapCells.value(index)->setObjectId(cells.at(index));
    return true;
}

// The game takes the count of hoards from the head: one that is not its map's
// would not be written back alike. Objects the file holds no flags of (the
// enemies) keep the project's.
QString CHAModFile::_modDataHoardProblem(const QVector<int>& cells,
                                         const QMap<int, CMapObjProperties>& properties,
                                         int hoardCount) const
{
    int counted = 0;
    for (const int cell : cells) {
        const int id = objectIdOf(cell);
        // The flags just read take precedence over the project's, which are still the old ones at
        // this point.
        const CMapObjProperties flags =
            properties.contains(id) ? properties.value(id) : m_mapObjects.value(id)->properties();
        // Counts cells, not kinds of object: one hoard object placed in three cells, mirrored or
        // not, counts as 3.
        if (flags.hoard())
            ++counted;
    }
    if (counted == hoardCount)
        return QString();
    return QString("Its hoard count is %1, not %2, the count of hoards on its map")
        .arg(hoardCount)
        .arg(counted);
}
