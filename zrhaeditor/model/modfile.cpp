/*
 * Holds the editable data of a mod in memory: colours, byte settings, map cells, map objects,
 * font, pictures and story texts. The constructor fills in defaults and builds the fixed objects
 * and the cells; setMapObjects later rebuilds the object table from a strip of tiles and adds
 * fixed objects and enemies again. Cells refer to objects by id, so replacing the objects leaves
 * the map itself as it was. While a ReaderLogScope is open, _writeLog filters repeated messages
 * and collects read problems. Images and fonts are encoded into a file set first and written
 * afterwards.
 */
#include "modfile.h"

#include "ccharactercut.h"
#include "cmapenemyobj.h"
#include "zr8bittvccolor16.h"
#include "zrimageext.h"
#include "zrsavefileset.h"
#include "zrsprite.h"
#include "zrspritespool.h"
#include "zrutils.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFont>
#include <QPainter>

#include <new>

namespace {

constexpr int kMapObjectsImageWidth = CHAModFile::tileCount * CHAModFile::tileWidth;

QColor tvcColor(Zr::ZrTVC16Colors value)
{
    return Zr::Zr8BitTVCColor16::TVC16ColorToQColor(value);
}

Zr::ZrTVC16Colors nearestTvcColor(const QColor& color)
{
    return Zr::Zr8BitTVCColor16::QColorToTVC16Color(color);
}

// Draws frame and letter at tile size and then scales them without smoothing, so the marker keeps
// hard pixels like the tiles; the rest stays transparent.
QImage markerImage(const QColor& penColor, const QString& letter)
{
    QImage image(CHAModFile::tileWidth, CHAModFile::tileHeight, QImage::Format_ARGB32);
    image.fill(QColor(0, 0, 0, 0));
    {
        // The inner block ends the painter before the image is read for scaling.
        QPainter painter(&image);
        painter.setPen(QPen(penColor, 1));
        painter.drawRect(QRect(1, 1, 9, 29));
        painter.setFont(QFont(QStringLiteral("Default"), 13, QFont::Bold, false));
        painter.drawText(QPoint(1, 22), letter);
    }
    return image.scaled(CHAModFile::cellViewWidth, CHAModFile::cellViewHeight,
                        Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// The two built-in enemy figures, drawn at half size: '.' is the bright
// yellow background, 'b' dark blue, 'y' dark yellow, 'g' grey, 'k' black.
const char* const kPirateFigure[] = {
    "....kkkk....", "...kkkkkk...", "..kkkkkkkk..", "....yyyy....",
    "....ykyk....", "....yyyy....", ".....yy.....", "...bbbbbb...",
    "..bbbbbbbb..", "..y.bbbb.y..", "..y.bbbb.y..", "....kggk....",
    "....b..b....", "....b..b....", "....b..b....", "...kk..kk...",
};

const char* const kArmedPirateFigure[] = {
    "....kkkk....", "...kkkkkk...", "..kkkkkkkk..", "....yyyy....",
    "....kyky....", "....yyyy...g", ".....yy...g.", "...bbbbbbg..",
    "..bbbbbbyy..", "..y.bbbb....", "..y.bbbb....", "....kkkk....",
    "....b..b....", "...b....b...", "..b......b..", ".kk......kk.",
};

// Each character becomes a block of 2x2 pixels, so 16 rows of 12 characters fill 24x32 pixels:
// pixel (9, 1) reads row 0, column 4, a 'k' in both figures. The result is BMP data in Base64, the
// form _createEnemyObjects decodes.
QString figureBitmap(const char* const* rows)
{
    QImage image(24, 32, QImage::Format_RGB32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 24; ++x) {
            QColor color;
            switch (rows[y / 2][x / 2]) {
            case 'b': color = QColor(0, 0, 146); break;
            case 'y': color = QColor(146, 146, 0); break;
            case 'g': color = QColor(146, 146, 146); break;
            case 'k': color = QColor(0, 0, 0); break;
            default: color = QColor(255, 255, 0); break;
            }
            image.setPixel(x, y, color.rgb());
        }
    }
    QByteArray bytes;
    Zr::ZrImageExt::imageToQByteArray(image, QStringLiteral("BMP"), bytes);
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

const QString CHAModFile::projectVersion = QStringLiteral("v0.9");

CHAModFile::CHAModFile(QObject* parent)
    : QObject(parent)
    , Zr::ZrObject(QString())
    , m_font(QString(), nullptr)
{
    initResources();

    // Colours come before the objects because _createFixMapObjects paints the empty cell with two
    // of them.
    for (int field = 0; field < colorFieldCount; ++field)
        m_colors[field] = tvcColor(colorFieldInfo(ColorField(field)).defaultColor);
    for (int field = 0; field < byteFieldCount; ++field)
        m_bytes[field] = byteFieldInfo(ByteField(field)).defaultValue;

    m_startMapCellIndex = 2703;
    m_endMapCellIndex = 1564;
    m_enemyCount = 2;

    // The three lists run in parallel: entry i of each describes the enemy with id firstEnemyId +
    // i. Both entries have a bitmap, so their sprite references are kept but not used for the
    // picture.
    m_enemyNames = { QStringLiteral("Pirate"), QStringLiteral("PirateW") };
    m_enemySprites = { QStringLiteral("Enemy,Waiting,2"), QStringLiteral("Enemy,Waiting,0") };
    m_enemyBitmaps = { figureBitmap(kPirateFigure),
                       figureBitmap(kArmedPirateFigure) };

    m_soundFadeCycle = 65;

    _createFixMapObjects();
    // The new cells hold unsetObjectId, not the empty object, until an id is set or clearMap runs.
    _generateMapCells();
}

// Both containers own raw pointers, so their contents have to be deleted explicitly.
CHAModFile::~CHAModFile()
{
    _deleteMapCells();
    _deleteMapObjects();
}

// The static local makes the registration run once per process, however many models are created.
void CHAModFile::initResources()
{
    // Here, in the global namespace, as the resource initialiser requires.
    static const bool registered = [] {
        Q_INIT_RESOURCE(zrhaeditor);
        return true;
    }();
    Q_UNUSED(registered)
}

// Turns a pixel position in the map view into the column and row of its screen, or (-1, -1)
// outside the grid.
QPoint CHAModFile::screenFromMapPos(const int& x, const int& y)
{
    // Negative values are refused before dividing, since integer division rounds towards zero and
    // would turn -1 into column 0.
    if (x < 0 || y < 0)
        return QPoint(-1, -1);
    const int column = x / screenViewPitch;
    const int row = y / screenViewPitch;
    if (column >= screensPerRow || row >= screensPerRow)
        return QPoint(-1, -1);
    return QPoint(column, row);
}

QPoint CHAModFile::screenFromMapPos(const QPoint& pos)
{
    return screenFromMapPos(pos.x(), pos.y());
}

// The macro list expands to one table row per field, and the enumerator's number is the row index.
// The list order therefore has to match the order of ColorField, and field must be a real field,
// not the count.
const CHAModFile::ColorFieldInfo& CHAModFile::colorFieldInfo(ColorField field)
{
    static const ColorFieldInfo fields[] = {
#define CHA_COLOR_INFO(field, getter, setter, element, fallback) {element, Zr::TVC16Color##fallback},
        CHA_MOD_COLOR_FIELDS(CHA_COLOR_INFO)
#undef CHA_COLOR_INFO
    };
    return fields[int(field)];
}

const CHAModFile::ByteFieldInfo& CHAModFile::byteFieldInfo(ByteField field)
{
    // Built like the colour table, with the same tie between list order and enumerator; of each
    // list entry only the element name, the default and the two limits are kept.
    static const ByteFieldInfo fields[] = {
#define CHA_BYTE_INFO(field, type, getter, setter, element, fallback, low, high)               \
    {element, fallback, low, high},
        CHA_MOD_BYTE_FIELDS(CHA_BYTE_INFO)
#undef CHA_BYTE_INFO
    };
    return fields[int(field)];
}

CHAModFile::NumberRule CHAModFile::byteRule(ByteField field)
{
    const ByteFieldInfo& info = byteFieldInfo(field);
    return {info.element, 8, info.minimum, info.maximum, -1, true};
}

// Colours are stored as QColor and turned back into a TVC colour on each read.
Zr::ZrTVC16Colors CHAModFile::color(ColorField field) const
{
    return nearestTvcColor(_color(field));
}

void CHAModFile::setColor(ColorField field, const Zr::ZrTVC16Colors& color)
{
    _color(field) = tvcColor(color);
    // The empty object's picture has these two colours painted in, so it must be redrawn when
    // either changes.
    if (field == ColorField::EmptyCellLeft || field == ColorField::EmptyCellRight)
        _updateEmptyObjectImage();
}

// Checks pairs of values that are each in range but may not fit together. Equal values pass, and
// only the first conflict is told: a GuyStartLife of 9 with a GuyMaxLife of 5 gives "... is 9,
// above ..., which is 5". An empty string means no conflict.
QString CHAModFile::ruleConflict(const std::array<quint8, byteFieldCount>& values)
{
    struct Bound
    {
        ByteField value;
        ByteField maximum;
    };
    const Bound bounds[] = {{ByteField::GuyStartLife, ByteField::GuyMaxLife},
                            {ByteField::GuyStartWeapon, ByteField::GuyMaxWeapon},
                            {ByteField::BossWait, ByteField::BossCountdown}};
    for (const Bound& bound : bounds) {
        const quint8 value = values[size_t(bound.value)];
        const quint8 maximum = values[size_t(bound.maximum)];
        if (value > maximum)
            return QStringLiteral("%1 is %2, above %3, which is %4")
                .arg(QLatin1String(byteFieldInfo(bound.value).element), QString::number(value),
                     QLatin1String(byteFieldInfo(bound.maximum).element),
                     QString::number(maximum));
    }
    return QString();
}

// The message goes into the error chain directly, so it is kept there even when _writeLog holds
// the log line back.
void CHAModFile::_setLastError(const QString& message, const QString& sourceFile, int line,
                               const QString& function)
{
    _addCause(message);
    _writeLog(message, QtCriticalMsg, sourceFile, line, function);
}

// Outside a reader, messages go straight to the log. Inside one the repeat filter comes first, and
// a message it holds back reaches neither the log nor the problem list, except through the summary
// made when the outermost ReaderLogScope ends.
bool CHAModFile::_writeLog(const QString& message, QtMsgType type, const QString& sourceFile,
                           int line, const QString& function)
{
    if (m_readerDepth > 0) {
        if (!m_repeatedLog.admit(message, type, sourceFile, line, function))
            return true;
        _noteReadProblem(message, type);
    }
    return ZrObject::_writeLog(message, type, sourceFile, line, function);
}

// What a reader lists it dropped or changed of its file: the project no
// longer holds the file as written.
void CHAModFile::_noteReadProblem(const QString& message, QtMsgType type)
{
    // Warnings stay in the log only: an invalid enemy sprite does not mark the project as changed,
    // while an undecodable enemy bitmap does.
    if (type != QtCriticalMsg && type != QtFatalMsg)
        return;
    m_readProblems.append(message);
    m_readChangedValues = true;
}

// Reader calls can nest, and only the outermost one clears the results of the previous read. The
// results stay available after the scope ends, until the next outermost scope begins.
CHAModFile::ReaderLogScope::ReaderLogScope(CHAModFile& model)
    : m_model(model)
{
    if (m_model.m_readerDepth++ == 0) {
        m_model.m_readProblems.clear();
        m_model.m_readChangedValues = false;
    }
}

CHAModFile::ReaderLogScope::~ReaderLogScope()
{
    if (--m_model.m_readerDepth > 0)
        return;
    // Runs only when the outermost reader ends. Each summary is logged through the base class,
    // past the filter, and counts as a read problem too if its place logged errors.
    for (const CRepeatedLog::LeftOut& leftOut : m_model.m_repeatedLog.takeLeftOut()) {
        m_model._noteReadProblem(leftOut.summary, leftOut.type);
        m_model.ZrObject::_writeLog(leftOut.summary, leftOut.type, leftOut.sourceFile,
                                    leftOut.line, leftOut.function);
    }
}

// Causes are joined by line breaks in the order they arrive, so in _addBmp the failed save comes
// before its reason; empty ones leave no blank line.
void CHAModFile::_addCause(const QString& cause)
{
    if (!cause.isEmpty())
        m_errorChain = m_errorChain.isEmpty() ? cause : m_errorChain + QLatin1Char('\n') + cause;
}

// Two-pixel stripes of the empty cell's left and right colours.
QImage CHAModFile::_emptyObjectImage() const
{
    // Only one row is painted, with the right colour in even columns and the left colour in odd
    // ones. Scaling keeps the width and repeats that row down the whole height.
    QImage stripes(cellViewWidth, 1, QImage::Format_ARGB32);
    for (int x = 0; x < cellViewWidth; ++x) {
        const QColor& color = _color(x % 2 == 0 ? ColorField::EmptyCellRight
                                                : ColorField::EmptyCellLeft);
        stripes.setPixel(x, 0, color.rgb());
    }
    return stripes.scaled(cellViewWidth, cellViewHeight, Qt::IgnoreAspectRatio,
                          Qt::FastTransformation);
}

void CHAModFile::_updateEmptyObjectImage()
{
    if (CMapObj* empty = m_mapObjects.value(emptyObjectId, nullptr))
        empty->setImage(_emptyObjectImage());
}

// Makes the objects that come from no tile picture. It can run again at any time, as each old
// object is replaced under its id.
bool CHAModFile::_createFixMapObjects()
{
    struct Fixed
    {
        int id;
        QImage image;
        const char* kind;
    };
    const Fixed fixedObjects[] = {
        { emptyObjectId, _emptyObjectImage(), "empty" },
        { startMarkerId, markerImage(QColor(0, 0, 200), QStringLiteral("S")), "start" },
        { endMarkerId, markerImage(QColor(200, 0, 0), QStringLiteral("E")), "end" },
    };

    for (const Fixed& fixed : fixedObjects) {
        // take gives null for a missing id, which delete accepts; an existing object must go
        // first, as insert would overwrite its pointer.
        delete m_mapObjects.take(fixed.id);
        auto* object = new (std::nothrow) CMapObj(fixed.id, fixed.image);
        if (!object) {
            _writeLog(QStringLiteral("Couldn't create %1 map object instance! Id: %2")
                          .arg(QLatin1String(fixed.kind), QString::number(fixed.id)),
                      QtFatalMsg, ZR_SOURCE_POS);
            return false;
        }
        m_mapObjects.insert(fixed.id, object);
    }
    return true;
}

// Numbers the cells screen by screen: the index runs row by row through one screen, then moves to
// the screen on its right, and after screensPerRow screens to the row of screens below. Index
// cellsPerScreen is thus the top left cell of the second screen.
bool CHAModFile::_generateMapCells()
{
    for (int index = 0; index < cellCount; ++index) {
        auto* cell = new (std::nothrow) CMapCell(index);
        if (!cell) {
            _writeLog(QStringLiteral("Couldn't create map cell instance! Index: %1").arg(index),
                      QtFatalMsg, ZR_SOURCE_POS);
            return false;
        }
        const int screenRow = index / (screensPerRow * cellsPerScreen);
        const int screenColumn = (index / cellsPerScreen) % screensPerRow;
        const int cellRow = (index % cellsPerScreen) / screenCellColumns;
        // Taking the remainder of the whole index needs cellsPerScreen to be a multiple of
        // screenCellColumns.
        const int cellColumn = index % screenCellColumns;
        // The offset of 2 puts cell 0 at (2, 2), and each further screen starts one pitch later.
        cell->setX(screenColumn * screenViewPitch + cellColumn * cellViewWidth + 2);
        cell->setY(screenRow * screenViewPitch + cellRow * cellViewHeight + 2);
        m_mapCells.insert(index, cell);
    }
    return true;
}

void CHAModFile::_deleteMapCells()
{
    qDeleteAll(m_mapCells);
    m_mapCells.clear();
}

// Pointers obtained from mapObject are invalid afterwards; the cells are unaffected, since they
// hold ids.
void CHAModFile::_deleteMapObjects()
{
    qDeleteAll(m_mapObjects);
    m_mapObjects.clear();
}

// Replaces the whole object table with tiles cut from the image. A larger image is cropped to its
// top left strip; a smaller or null one is refused before anything changes.
bool CHAModFile::setMapObjects(const QImage& image, QString& error)
{
    if (image.width() < kMapObjectsImageWidth || image.height() < tileHeight) {
        error = QStringLiteral("Image format invalid minimum size: %1x%2!")
                        .arg(QString::number(kMapObjectsImageWidth),
                             QString::number(tileHeight));
        _writeLog(error, QtFatalMsg, ZR_SOURCE_POS);
        return false;
    }

    // The flags are saved by id before the old objects are deleted, so that a tile of the new
    // picture keeps the properties set for its number.
    QMap<int, CMapObjProperties> properties;
    for (auto it = m_mapObjects.cbegin(); it != m_mapObjects.cend(); ++it)
        properties.insert(it.key(), it.value()->properties());

    _deleteMapObjects();
    m_mapObjectsImage = Zr::Zr8BitTVCColor16::QImageToTVC16ColoredQImage(
        image.copy(0, 0, kMapObjectsImageWidth, tileHeight));

    int id = firstTileId;
    for (int y = 0; y < m_mapObjectsImage.height(); y += tileHeight) {
        // Ids grow from left to right: the tile at x = 3 * tileWidth becomes firstTileId + 3.
        for (int x = 0; x < m_mapObjectsImage.width(); x += tileWidth, ++id) {
            // Tiles are stretched four times in width and twice in height, without blending
            // neighbouring pixels.
            const QImage tile = m_mapObjectsImage.copy(x, y, tileWidth, tileHeight)
                                    .scaled(tileWidth * 4, tileHeight * 2, Qt::IgnoreAspectRatio,
                                            Qt::FastTransformation);
            auto* object = new (std::nothrow) CMapObj(id, tile);
            if (!object) {
                error = QStringLiteral("Couldn't create map object instance! Id: %1").arg(id);
                _writeLog(error, QtFatalMsg, ZR_SOURCE_POS);
                return false;
            }
            if (properties.contains(id))
                object->setProperties(properties.value(id));
            m_mapObjects.insert(id, object);
        }
    }

    // _deleteMapObjects dropped these as well, so they have to be made anew after the tiles.
    _createFixMapObjects();
    _createEnemyObjects();
    return true;
}

bool CHAModFile::loadMapObjects(const QString& fileName, QString& error)
{
    QString format;
    QImage image;
    error = Zr::ZrImageExt::imageFromFile(fileName, format, image);
    // imageFromFile reports success with an empty text; on failure the current objects stay in
    // place.
    if (!error.isEmpty())
        return false;
    return setMapObjects(image, error);
}

// Turns the parallel enemy lists into objects. An unusable entry is logged and skipped, and the
// others keep their ids because the id follows the list position: with entry 1 skipped, entry 2
// still gets firstEnemyId + 2, and m_enemyCount ends one below the list size.
bool CHAModFile::_createEnemyObjects()
{
    // Enemy objects of an earlier run are dropped first, so that no object
    // survives under an id that the current lists no longer make.
    for (int id = firstEnemyId; id < firstEnemyId + maxEnemyKinds; ++id)
        delete m_mapObjects.take(id);

    m_enemyCount = 0;
    for (int i = 0; i < m_enemyNames.size(); ++i) {
        const int id = firstEnemyId + i;
        const QString& name = m_enemyNames.at(i);
        // value gives an empty string where a list is shorter than the names, so a missing sprite
        // or bitmap is handled like an empty one.
        const QString& sprite = m_enemySprites.value(i);
        const QString& bitmap = m_enemyBitmaps.value(i);
        QImage image;

        // A stored bitmap wins; the sprite reference is looked up only when there is none.
        if (bitmap.isEmpty()) {
            // "Enemy,Waiting,2" gives character, movement and frame number. Empty parts are
            // dropped, so "Enemy,,2" has only two and is refused.
            const QStringList parts = sprite.split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (parts.size() != 3) {
                _writeLog(QStringLiteral("Invalid enemy sprite name: '%1'! Format must be: "
                                         "SpriteName,MovemenetName,FrameCount")
                              .arg(sprite),
                          QtWarningMsg, ZR_SOURCE_POS);
                continue;
            }
            Zr::ZrSpritesPool* pool = Zr::ZrSpritesPool::globalInstance();
            // The name is checked against the pool's list first, so character is called only with
            // a listed name.
            Zr::ZrSprite* character = pool->characterNames().contains(parts.at(0))
                                          ? pool->character(parts.at(0))
                                          : nullptr;
            if (!character) {
                _writeLog(QStringLiteral("Invalid enemy sprite name: '%1' in '%2'!")
                              .arg(parts.at(0), sprite),
                          QtWarningMsg, ZR_SOURCE_POS);
                continue;
            }
            if (!character->selectMovement(parts.at(1))) {
                _writeLog(QStringLiteral("Invalid movement name: '%1' in '%2'!")
                              .arg(parts.at(1), sprite),
                          QtWarningMsg, ZR_SOURCE_POS);
                continue;
            }
            bool isNumber = false;
            const int frameIndex = parts.at(2).toInt(&isNumber);
            if (!isNumber) {
                _writeLog(QStringLiteral("Invalid frame index: '%1' in '%2'!")
                              .arg(parts.at(2), sprite),
                          QtWarningMsg, ZR_SOURCE_POS);
                continue;
            }
            const QImage frame = character->frame(parts.at(1), frameIndex);
            // With a null frame the enemy is still created and counted, just without a picture.
            if (!frame.isNull())
                image = Zr::ZrImageExt::disableTransparency(frame, _color(ColorField::EmptyCellLeft))
                            .scaled(cellViewWidth, cellViewHeight, Qt::IgnoreAspectRatio,
                                    Qt::FastTransformation);
        } else {
            // Unlike a sprite frame, the decoded picture keeps its own size here.
            const QString decodeError = Zr::ZrImageExt::imageFromQByteArray(
                QByteArray::fromBase64(bitmap.toUtf8()), QStringLiteral("BMP"), image);
            if (!decodeError.isEmpty()) {
                // The message numbers the entries from 1, so list entry 0 is reported as E1Bitmap.
                _writeLog(QStringLiteral("Couldn't decode '<E%1Bitmap>' data! %2")
                              .arg(QString::number(i + 1), decodeError),
                          QtCriticalMsg, ZR_SOURCE_POS);
                continue;
            }
        }

        auto* enemy = new (std::nothrow) CMapEnemyObj(id, name, sprite);
        if (!enemy) {
            _writeLog(QStringLiteral("Cound't alloce CMapEnemyObj instance!"), QtCriticalMsg,
                      ZR_SOURCE_POS);
            continue;
        }
        enemy->setImage(image);
        m_mapObjects.insert(id, enemy);
        ++m_enemyCount;
    }
    return true;
}

// Returns null and logs an error for an unknown id, which during a read also counts as a read
// problem. Code that expects gaps, such as _getHoardCount, looks in m_mapObjects directly.
CMapObj* CHAModFile::mapObject(const int& id)
{
    CMapObj* object = m_mapObjects.value(id, nullptr);
    if (!object)
        _writeLog(QStringLiteral("There is no map object with id: %1! Possible ids: 1 - %2")
                      .arg(QString::number(id), QString::number(m_mapObjects.size())),
                  QtCriticalMsg, ZR_SOURCE_POS);
    return object;
}

CMapCell* CHAModFile::mapCell(const int& index) const
{
    if (index < 0 || index >= cellCount)
        return nullptr;
    return m_mapCells.value(index, nullptr);
}

// The model deletes the cell later along with its others, so it must come from new and have no
// other owner.
bool CHAModFile::setMapCell(const int& index, CMapCell* cell)
{
    if (index < 0 || index >= cellCount || !cell) {
        _writeLog(QStringLiteral("Couldn't set map cell! Index: %1 is invalid. Range(0 - %2")
                      .arg(QString::number(index), QString::number(cellCount - 1)),
                  QtFatalMsg, ZR_SOURCE_POS);
        return false;
    }
    m_mapCells.insert(index, cell);
    return true;
}

// The check looks up objectIdOf(id), while the cell stores id itself, so a negative id of a
// mirrored object keeps its sign. An unknown id is logged by mapObject; a bad index only returns
// false.
bool CHAModFile::setMapCellObjectId(const int& index, const int& id)
{
    if (!mapObject(objectIdOf(id)))
        return false;
    CMapCell* cell = mapCell(index);
    if (!cell)
        return false;
    cell->setObjectId(id);
    return true;
}

// Fills the map with the empty object, which is a real entry of the object table, rather than
// going back to unsetObjectId.
bool CHAModFile::clearMap()
{
    for (CMapCell* cell : std::as_const(m_mapCells))
        cell->setObjectId(emptyObjectId);
    return true;
}

// Counts cells, not kinds of object: one hoard tile placed in five cells counts five times. Cells
// whose id has no object are passed over without a log line.
int CHAModFile::_getHoardCount()
{
    int count = 0;
    for (const CMapCell* cell : std::as_const(m_mapCells)) {
        const CMapObj* object = m_mapObjects.value(objectIdOf(cell->objectId()), nullptr);
        if (object && object->properties().hoard())
            ++count;
    }
    // This only warns; the count is returned in full, so 256 comes back as 256.
    if (count > 255)
        _writeLog(QStringLiteral("The count of hoards(%1) in the map more than 255. The "
                                 "m_maxHoard variable size 1 byte so it does not store bigger "
                                 "number of 255! ")
                      .arg(count),
                  QtWarningMsg, ZR_SOURCE_POS);
    return count;
}

// The screen is worked out from the cell's view position, so the argument is a column and row as
// screenFromMapPos returns them.
int CHAModFile::enemyCountOnScreen(const QPoint& screen) const
{
    int count = 0;
    for (const CMapCell* cell : m_mapCells) {
        if (isEnemyId(cell->objectId()) && screenFromMapPos(cell->position()) == screen)
            ++count;
    }
    return count;
}

// The picture is stretched to the screen size regardless of its proportions and only then reduced
// to TVC colours, so m_mainScreen already has its final size and colours.
bool CHAModFile::setMainScreen(const QImage& image)
{
    m_mainScreen = Zr::Zr8BitTVCColor16::QImageToTVC16ColoredQImage(image.scaled(
        mainScreenWidth, mainScreenHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    return true;
}

bool CHAModFile::loadMainScreen(const QString& fileName, QString& error)
{
    QString format;
    QImage image;
    error = Zr::ZrImageExt::imageFromFile(fileName, format, image);
    // A failed read leaves the current main screen in place.
    if (!error.isEmpty()) {
        _writeLog(QStringLiteral("Couldn't load main screen from BMP file: %1! %2")
                      .arg(fileName, error),
                  QtCriticalMsg, ZR_SOURCE_POS);
        return false;
    }
    return setMainScreen(image);
}

bool CHAModFile::saveMainScreen(const QString& fileName)
{
    // ZR_SOURCE_POS is expanded here, so an encoding error is logged under this method and not
    // under the shared helper.
    return _saveBmp(fileName, m_mainScreen,
                    QStringLiteral("Couldn't save main screen to BMP file: %1!").arg(fileName),
                    ZR_SOURCE_POS);
}

bool CHAModFile::saveMapObjectsImage(const QString& fileName)
{
    return _saveBmp(fileName, m_mapObjectsImage,
                    QStringLiteral("Couldn't save map objects image to BMP file: %1!")
                        .arg(fileName),
                    ZR_SOURCE_POS);
}

bool CHAModFile::_saveBmp(const QString& path, const QImage& image, const QString& saveError,
                          const QString& sourceFile, int line, const QString& function)
{
    Zr::ZrSaveFileSet files;
    // saveFiles runs only once the image has been encoded, so a failed encoding never reaches the
    // target file.
    return _addBmp(files, path, image, saveError, sourceFile, line, function) && saveFiles(files);
}

// Encoded first and written whole, so a failure has a cause to tell.
bool CHAModFile::_addBmp(Zr::ZrSaveFileSet& files, const QString& path, const QImage& image,
                         const QString& saveError, const QString& sourceFile, int line,
                         const QString& function)
{
    // Resets the last error, so in a save of several steps this one comes before any other that
    // may record an error, as in saveFont.
    _resetLastError();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // Encoding a null image fails here too.
    if (!image.save(&buffer, "BMP")) {
        _setLastError(saveError, sourceFile, line, function);
        _addCause(QStringLiteral("The image couldn't be encoded as BMP."));
        return false;
    }
    files.add(path, bytes, saveError);
    return true;
}

// Builds the new font in a local object and assigns it to m_font only after both parts were
// accepted, so a refused bitmap or table leaves the current font in use.
bool CHAModFile::setFont(const QImage& bitmap, const QList<QString>& chartable)
{
    Zr::ZrBitmapFont font(QString(), nullptr);
    font.setLogger(logger());
    if (!font.setBitmaps(bitmap, fontCellWidth, fontCellHeight)) {
        _writeLog(QStringLiteral("Couldn't set font bitmap!"), QtCriticalMsg, ZR_SOURCE_POS);
        return false;
    }
    if (!font.setChartable(chartable)) {
        _writeLog(QStringLiteral("Couldn't set font chartable!"), QtCriticalMsg, ZR_SOURCE_POS);
        return false;
    }
    font.setTransparent(0);
    font.setTextColor(_color(ColorField::Text));
    m_font = font;
    return true;
}

namespace {

struct FontFiles
{
    QString bitmap;
    QString chartable;
};

// Bitmap and table share folder and stem, so either file may be named: "my.font.bmp" and
// "my.font.chartable" both lead to the stem "my.font", as completeBaseName drops only the last
// suffix.
FontFiles fontFiles(const QString& fileName)
{
    const QFileInfo info(fileName);
    const QString stem = QStringLiteral("%1/%2").arg(info.absolutePath(), info.completeBaseName());
    return { stem + QStringLiteral(".bmp"), stem + QStringLiteral(".chartable") };
}

} // namespace

// Both files are read before setFont is tried, so m_font changes only when everything succeeded.
bool CHAModFile::loadFont(const QString& fileName)
{
    _resetLastError();
    const FontFiles files = fontFiles(fileName);
    QString format;
    QImage image;
    const QString error = Zr::ZrImageExt::imageFromFile(files.bitmap, format, image);
    if (!error.isEmpty()) {
        _setLastError(QStringLiteral("Couldn't load font bitmap from BMP file: %1! %2")
                          .arg(files.bitmap, error),
                      ZR_SOURCE_POS);
        return false;
    }
    QStringList lines;
    if (!Zr::ZrUtils::readTxtFile(files.chartable, lines, QStringLiteral("UTF-8"))) {
        _setLastError(QStringLiteral("Couldn't load font chartable from file: %1! %2")
                          .arg(files.chartable, Zr::ZrUtils::lastError()),
                      ZR_SOURCE_POS);
        return false;
    }
    // setFont logs the exact reason but adds nothing to the error chain, so the failure is
    // recorded here.
    if (!setFont(image, lines)) {
        _setLastError(QStringLiteral("Couldn't set font and chartable!"), ZR_SOURCE_POS);
        return false;
    }
    return true;
}

// The bitmap and its table are written together or not at all.
bool CHAModFile::saveFont(const QString& fileName)
{
    const FontFiles names = fontFiles(fileName);
    Zr::ZrSaveFileSet files;
    if (!_addBmp(files, names.bitmap, m_font.fontBitmap(),
                 QStringLiteral("Couldn't save font bitmap to BMP file: %1!").arg(names.bitmap),
                 ZR_SOURCE_POS))
        return false;
    const QString chartableFailure =
        QStringLiteral("Couldn't save font chartable to file: %1!").arg(names.chartable);
    // The table is stored with one entry per line, the form in which loadFont reads it back.
    if (!Zr::ZrUtils::addTxtFile(files, names.chartable, m_font.chartable().join(QLatin1Char('\n')),
                                 QStringLiteral("UTF-8"), chartableFailure)) {
        _setLastError(chartableFailure, ZR_SOURCE_POS);
        _addCause(Zr::ZrUtils::lastError());
        return false;
    }
    return saveFiles(files);
}

// Keeps the leading part of the text that CCharacterCut::fit allows for maxStoryLength. Both story
// setters go through it, so a text that is too long is cut without a message rather than refused.
QString CHAModFile::storyText(const QString& text)
{
    return text.left(CCharacterCut::fit(text, maxStoryLength));
}

void CHAModFile::setProlog(const QString& text)
{
    m_prolog = storyText(text);
}

// The limit applies to each text on its own, whatever the length of the prolog.
void CHAModFile::setEpilog(const QString& text)
{
    m_epilog = storyText(text);
}
