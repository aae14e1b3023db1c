/*
 * Builds and holds the editable state of a mod: colours, start values, map cells, the objects
 * placed in them, main screen, font and texts. m_mapCells and m_mapObjects own their pointers and
 * are linked only by number: a cell stores an object id, so objects can be deleted and rebuilt
 * under the same ids without touching the map. The constructor sets the colours, then creates the
 * fixed objects and the cells; tile and enemy objects are made when setMapObjects receives a tile
 * strip. The load methods read files and hand the decoded content to the matching set method,
 * which stores it.
 */
#include "modfile.h"

#include "cmapenemyobj.h"
#include "zr8bittvccolor16.h"
#include "zrimageext.h"
#include "zrsprite.h"
#include "zrspritespool.h"
#include "zrutils.h"

#include <QFileInfo>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include <new>

// Outside any namespace, as the resource initialiser requires.
static void initEditorResources()
{
    // The macro refers to the registration function of the compiled resource, so the linker keeps
    // it even when the resource sits in a static library.
    Q_INIT_RESOURCE(zrhaeditor);
}

using Zr::Zr8BitTVCColor16;
using Zr::ZrImageExt;
using Zr::ZrTVC16Colors;

namespace {

// Width of a strip with all tiles side by side in one row; setMapObjects rejects narrower images
// and crops wider ones to it.
constexpr int kMapObjectsImageWidth = CHAModFile::tileCount * CHAModFile::tileWidth;
constexpr int kTileButtonWidth = 68;
constexpr int kTileButtonHeight = 84;
constexpr int kSmallButtonWidth = 44;
constexpr int kSmallButtonHeight = 52;

QColor tvcColor(ZrTVC16Colors value)
{
    return Zr8BitTVCColor16::TVC16ColorToQColor(value);
}

// The colour members are kept as QColor, so every palette getter below converts back through this
// function on each call.
ZrTVC16Colors nearestTvcColor(const QColor& color)
{
    return Zr8BitTVCColor16::QColorToTVC16Color(color);
}

// Pads to at least two decimal digits and never cuts: 5 gives "05", 123 stays "123".
QString paddedId(int id)
{
    return QStringLiteral("%1").arg(id, 2, 10, QLatin1Char('0'));
}

// Takes the icon from object->image() at the time of the call, so the image has to be set on the
// object beforehand.
void setupButton(CMapObj* object, const QString& objectName, int width, int height)
{
    QPushButton* button = object->button();
    button->setObjectName(objectName);
    button->setFixedSize(width, height);
    button->setIcon(QIcon(QPixmap::fromImage(object->image())));
    button->setIconSize(QSize(width, height));
}

// Draws a framed letter at tile size on a transparent ground, then stretches it to the cell size
// of the view. Fast transformation repeats pixels instead of blending them, which keeps the edges
// hard.
QImage markerImage(const QColor& penColor, const QString& letter)
{
    QImage image(CHAModFile::tileWidth, CHAModFile::tileHeight, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so the transparent ground must be filled in before
    // anything is drawn.
    image.fill(QColor(0, 0, 0, 0));
    {
        // The inner block ends the painter's life before the image is scaled; a QImage should not
        // be read or copied while a painter is still active on it.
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

// Turns a letter figure into a Base64 BMP string, the form _createEnemyObjects decodes. Each
// letter covers 2x2 pixels, so rows must hold at least 16 strings of at least 12 characters;
// nothing checks this. For kPirateFigure, pixel (11, 9) reads rows[4][5], which is 'k', and
// becomes black.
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
            // Catches '.' and also any letter without a case of its own, which therefore shows as
            // background.
            default: color = QColor(255, 255, 0); break;
            }
            image.setPixel(x, y, color.rgb());
        }
    }
    QByteArray bytes;
    ZrImageExt::imageToQByteArray(image, QStringLiteral("BMP"), bytes);
    // Base64 text is plain ASCII, so the Latin-1 conversion loses nothing.
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

const QString CHAModFile::projectVersion = QStringLiteral("v0.9");

// Fills in a complete default mod. The order matters: the colours have to be set before
// _createFixMapObjects, which paints the empty cell from them. The enemy lists are only stored
// here; their objects are made by _createEnemyObjects, called from setMapObjects.
CHAModFile::CHAModFile(QObject* parent)
    : QObject(parent)
    , Zr::ZrObject(QString())
    , m_font(QString(), nullptr)
{
    initResources();

    m_borderColor = tvcColor(Zr::TVC16ColorBlack);
    m_poisonBorderColor = tvcColor(Zr::TVC16ColorDarkRed);
    m_hoardBorderColor = tvcColor(Zr::TVC16ColorLightYellow);
    m_weaponBorderColor = tvcColor(Zr::TVC16ColorLightCyan);
    m_vaneBorderColor = tvcColor(Zr::TVC16ColorGray);
    m_keyBorderColor = tvcColor(Zr::TVC16ColorLightBlue);
    m_chestBorderColor = tvcColor(Zr::TVC16ColorLightMagenta);
    m_medicineBorderColor = tvcColor(Zr::TVC16ColorLightGreen);
    m_emptyCellLeftColor = tvcColor(Zr::TVC16ColorLightYellow);
    m_emptyCellRightColor = tvcColor(Zr::TVC16ColorLightYellow);
    m_textBGColor = tvcColor(Zr::TVC16ColorLightYellow);
    m_textColor = tvcColor(Zr::TVC16ColorBlack);
    m_displayInkLifeLeftColor = tvcColor(Zr::TVC16ColorLightGreen);
    m_displayInkLifeRightColor = tvcColor(Zr::TVC16ColorLightGreen);
    m_displayBckLifeLeftColor = tvcColor(Zr::TVC16ColorGray);
    m_displayBckLifeRightColor = tvcColor(Zr::TVC16ColorGray);
    m_displayInkWeaponLeftColor = tvcColor(Zr::TVC16ColorLightBlue);
    m_displayInkWeaponRightColor = tvcColor(Zr::TVC16ColorLightBlue);
    m_displayBckWeaponLeftColor = tvcColor(Zr::TVC16ColorGray);
    m_displayBckWeaponRightColor = tvcColor(Zr::TVC16ColorGray);
    m_displayInkHoardLeftColor = tvcColor(Zr::TVC16ColorLightMagenta);
    m_displayInkHoardRightColor = tvcColor(Zr::TVC16ColorLightMagenta);
    m_displayBckHoardLeftColor = tvcColor(Zr::TVC16ColorGray);
    m_displayBckHoardRightColor = tvcColor(Zr::TVC16ColorGray);

    m_guyMaxLife = 3;
    m_guyStartLife = 3;
    m_guyMaxWeapon = 1;
    m_guyStartWeapon = 0;
    m_guyHasVane = 0;
    m_guyHasKey = 0;
    m_guyHasChest = 0;
    m_gameAreaLeft = 1;
    m_gameAreaTop = 42;
    m_displayLifeLeft = 54;
    m_displayLifeTop = 130;
    m_displayWeaponLeft = 54;
    m_displayWeaponTop = 145;
    m_displayHoardLeft = 54;
    m_displayHoardTop = 160;
    m_enemyWait = 10;
    m_enemyReactionDistance = 12;
    m_enemySwordLifetime = 18;
    m_bossCountdown = 50;
    m_bossWait = 10;
    m_guySwordLifetime = 18;

    m_startMapCellIndex = 2703;
    m_endMapCellIndex = 1564;
    m_enemyCount = 2;

    // Three parallel lists: entry i of each describes the enemy with id firstEnemyId + i, so
    // additions and removals must be made in all of them at the same position. Both defaults carry
    // a bitmap, which takes precedence over the sprite name when the objects are built.
    m_enemyNames = { QStringLiteral("Pirate"), QStringLiteral("PirateW") };
    m_enemySprites = { QStringLiteral("Enemy,Waiting,2"), QStringLiteral("Enemy,Waiting,0") };
    m_enemyBitmaps = { figureBitmap(kPirateFigure), figureBitmap(kArmedPirateFigure) };

    m_soundFadeCycle = 65;

    _createFixMapObjects();
    _generateMapCells();
}

// Cells and objects are held as raw pointers in the maps, so they have to be deleted explicitly
// here.
CHAModFile::~CHAModFile()
{
    _deleteMapCells();
    _deleteMapObjects();
}

void CHAModFile::initResources()
{
    // A function-local static is initialised once, and thread-safely, so any number of CHAModFile
    // instances register the resources a single time.
    static const bool registered = [] {
        initEditorResources();
        return true;
    }();
    Q_UNUSED(registered)
}

// Converts a pixel position on the map view to the column and row of the screen containing it, or
// (-1, -1) when it lies off the map. screensPerRow limits both axes, so the map is as many screens
// high as it is wide.
QPoint CHAModFile::screenFromMapPos(const int& x, const int& y)
{
    // Must come before the divisions: integer division truncates towards zero, so a slightly
    // negative coordinate would otherwise count as column or row 0.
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

// Defines a getter and setter pair over one QColor member. The setter changes nothing but the
// member: pictures already painted from the empty cell colours and a font already coloured with
// m_textColor keep their look until _createFixMapObjects, _createEnemyObjects or setFont runs
// again.
#define ZR_COLOR_ACCESSORS(getter, setter, member)                                             \
    ZrTVC16Colors CHAModFile::getter() const { return nearestTvcColor(member); }               \
    void CHAModFile::setter(const ZrTVC16Colors& color) { member = tvcColor(color); }

ZR_COLOR_ACCESSORS(borderColor, setBorderColor, m_borderColor)
ZR_COLOR_ACCESSORS(poisonBorderColor, setPoisonBorderColor, m_poisonBorderColor)
ZR_COLOR_ACCESSORS(hoardBorderColor, setHoardBorderColor, m_hoardBorderColor)
ZR_COLOR_ACCESSORS(weaponBorderColor, setWeaponBorderColor, m_weaponBorderColor)
ZR_COLOR_ACCESSORS(vaneBorderColor, setVaneBorderColor, m_vaneBorderColor)
ZR_COLOR_ACCESSORS(keyBorderColor, setKeyBorderColor, m_keyBorderColor)
ZR_COLOR_ACCESSORS(chestBorderColor, setChestBorderColor, m_chestBorderColor)
ZR_COLOR_ACCESSORS(medicineBorderColor, setMedicineBorderColor, m_medicineBorderColor)
ZR_COLOR_ACCESSORS(emptyCellLeftColor, setEmptyCellLeftColor, m_emptyCellLeftColor)
ZR_COLOR_ACCESSORS(emptyCellRightColor, setEmptyCellRightColor, m_emptyCellRightColor)
ZR_COLOR_ACCESSORS(textBGColor, setTextBGColor, m_textBGColor)
ZR_COLOR_ACCESSORS(textColor, setTextColor, m_textColor)
ZR_COLOR_ACCESSORS(displayInkLifeLeftColor, setDisplayInkLifeLeftColor, m_displayInkLifeLeftColor)
ZR_COLOR_ACCESSORS(displayInkLifeRightColor, setDisplayInkLifeRightColor,
                   m_displayInkLifeRightColor)
ZR_COLOR_ACCESSORS(displayBckLifeLeftColor, setDisplayBckLifeLeftColor, m_displayBckLifeLeftColor)
ZR_COLOR_ACCESSORS(displayBckLifeRightColor, setDisplayBckLifeRightColor,
                   m_displayBckLifeRightColor)
ZR_COLOR_ACCESSORS(displayInkWeaponLeftColor, setDisplayInkWeaponLeftColor,
                   m_displayInkWeaponLeftColor)
ZR_COLOR_ACCESSORS(displayInkWeaponRightColor, setDisplayInkWeaponRightColor,
                   m_displayInkWeaponRightColor)
ZR_COLOR_ACCESSORS(displayBckWeaponLeftColor, setDisplayBckWeaponLeftColor,
                   m_displayBckWeaponLeftColor)
ZR_COLOR_ACCESSORS(displayBckWeaponRightColor, setDisplayBckWeaponRightColor,
                   m_displayBckWeaponRightColor)
ZR_COLOR_ACCESSORS(displayInkHoardLeftColor, setDisplayInkHoardLeftColor,
                   m_displayInkHoardLeftColor)
ZR_COLOR_ACCESSORS(displayInkHoardRightColor, setDisplayInkHoardRightColor,
                   m_displayInkHoardRightColor)
ZR_COLOR_ACCESSORS(displayBckHoardLeftColor, setDisplayBckHoardLeftColor,
                   m_displayBckHoardLeftColor)
ZR_COLOR_ACCESSORS(displayBckHoardRightColor, setDisplayBckHoardRightColor,
                   m_displayBckHoardRightColor)

#undef ZR_COLOR_ACCESSORS

bool CHAModFile::_createFixMapObjects()
{
    // The empty cell is painted as a single row of one-pixel columns, even x in the right colour
    // and odd x in the left one, and stretched to full height below. This gives vertical stripes
    // without a second loop.
    QImage stripes(cellViewWidth, 1, QImage::Format_ARGB32);
    for (int x = 0; x < cellViewWidth; ++x) {
        const QColor& color = (x % 2 == 0) ? m_emptyCellRightColor : m_emptyCellLeftColor;
        stripes.setPixel(x, 0, color.rgb());
    }

    // One row of the table below: kind is used only in the log text, and objectName is a pattern
    // whose %1 receives the padded id.
    struct Fixed
    {
        int id;
        QImage image;
        const char* kind;
        const char* objectName;
    };
    const Fixed fixedObjects[] = {
        { emptyObjectId,
          stripes.scaled(cellViewWidth, cellViewHeight, Qt::IgnoreAspectRatio,
                         Qt::FastTransformation),
          "empty", "EmptyMapObject_%1" },
        { startMarkerId, markerImage(QColor(0, 0, 200), QStringLiteral("S")), "start",
          "StartMapObject_%1" },
        { endMarkerId, markerImage(QColor(200, 0, 0), QStringLiteral("E")), "end",
          "EndMapObject_%1" },
    };

    for (const Fixed& fixed : fixedObjects) {
        // Makes the method repeatable: take removes the old entry and returns it for deletion.
        // When the id is absent it returns null, and deleting null does nothing. Pointers fetched
        // earlier for these ids are invalid afterwards.
        delete m_mapObjects.take(fixed.id);
        auto* object = new (std::nothrow) CMapObj(fixed.id, fixed.image);
        if (!object) {
            _writeLog(QStringLiteral("Couldn't create %1 map object instance! Id: %2")
                          .arg(QLatin1String(fixed.kind), QString::number(fixed.id)),
                      QtFatalMsg, ZR_SOURCE_POS);
            return false;
        }
        setupButton(object, QString::fromLatin1(fixed.objectName).arg(paddedId(fixed.id)),
                    kSmallButtonWidth, kSmallButtonHeight);
        m_mapObjects.insert(fixed.id, object);
    }
    return true;
}

// Creates the cells and lays them out. Indexes run screen by screen, and within a screen row by
// row, not across the whole map width. The method expects m_mapCells to be empty, because insert
// replaces a stored pointer without deleting its cell.
bool CHAModFile::_generateMapCells()
{
    for (int index = 0; index < cellCount; ++index) {
        auto* cell = new (std::nothrow) CMapCell(index);
        if (!cell) {
            _writeLog(QStringLiteral("Couldn't create map cell instance! Index: %1").arg(index),
                      QtFatalMsg, ZR_SOURCE_POS);
            return false;
        }
        // Splits the index into screen and cell coordinates. With more than one screen per row,
        // index cellsPerScreen + screenCellColumns gives screen row 0, screen column 1, cell row
        // 1, cell column 0. The last modulo skips the reduction by cellsPerScreen, so it relies on
        // cellsPerScreen being a multiple of screenCellColumns.
        const int screenRow = index / (screensPerRow * cellsPerScreen);
        const int screenColumn = (index / cellsPerScreen) % screensPerRow;
        const int cellRow = (index % cellsPerScreen) / screenCellColumns;
        const int cellColumn = index % screenCellColumns;
        // Uses the same screenViewPitch as screenFromMapPos, so that a cell's position can be
        // turned back into its screen. The first cell lies at (2, 2), and the first one of the
        // next screen to the right at (screenViewPitch + 2, 2).
        cell->setX(screenColumn * screenViewPitch + cellColumn * cellViewWidth + 2);
        cell->setY(screenRow * screenViewPitch + cellRow * cellViewHeight + 2);
        m_mapCells.insert(index, cell);
    }
    return true;
}

// qDeleteAll frees the cells but leaves the dangling pointers in the map, hence the clear straight
// after it.
void CHAModFile::_deleteMapCells()
{
    qDeleteAll(m_mapCells);
    m_mapCells.clear();
}

// Cells refer to objects by id, so their contents survive this; until the objects are rebuilt,
// though, lookups of those ids find nothing.
void CHAModFile::_deleteMapObjects()
{
    qDeleteAll(m_mapObjects);
    m_mapObjects.clear();
}

// Replaces all map objects with ones cut from a new tile strip. The size is checked before
// anything is deleted, so an image that is too small leaves the present objects untouched.
// Afterwards all CMapObj pointers obtained earlier are invalid.
bool CHAModFile::setMapObjects(const QImage& image, QString& error)
{
    if (image.width() < kMapObjectsImageWidth || image.height() < tileHeight) {
        error = QStringLiteral("Image format invalid minimum size: %1x%2!")
                    .arg(QString::number(kMapObjectsImageWidth), QString::number(tileHeight));
        _writeLog(error, QtFatalMsg, ZR_SOURCE_POS);
        return false;
    }

    // Properties belong to the ids, not to the picture, so they are copied out before the objects
    // are deleted. Only tile ids get theirs back in the loop below; fixed and enemy objects are
    // created anew.
    QMap<int, CMapObjProperties> properties;
    for (auto it = m_mapObjects.cbegin(); it != m_mapObjects.cend(); ++it)
        properties.insert(it.key(), it.value()->properties());

    _deleteMapObjects();
    // Crops to the top left tile row first, so extra columns or rows in a larger image produce no
    // additional objects.
    m_mapObjectsImage = Zr8BitTVCColor16::QImageToTVC16ColoredQImage(
        image.copy(0, 0, kMapObjectsImageWidth, tileHeight));

    // Ids follow the tiles from left to right: the tile at x = 0 gets firstTileId, the one at x =
    // 2 * tileWidth gets firstTileId + 2.
    int id = firstTileId;
    for (int y = 0; y < m_mapObjectsImage.height(); y += tileHeight) {
        for (int x = 0; x < m_mapObjectsImage.width(); x += tileWidth, ++id) {
            // Width grows fourfold but height only twofold, so each source pixel becomes a block
            // twice as wide as it is high.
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

    // Has to run while the map holds tile objects alone. After the two calls below it would also
    // rename and resize the buttons of the fixed and enemy objects.
    for (CMapObj* object : std::as_const(m_mapObjects))
        setupButton(object, QStringLiteral("MapObject_%1").arg(paddedId(object->id())),
                    kTileButtonWidth, kTileButtonHeight);

    _createFixMapObjects();
    _createEnemyObjects();
    return true;
}

// imageFromFile reports success as an empty string, so error is already cleared when setMapObjects
// runs. If reading fails, the present objects stay in place.
bool CHAModFile::loadMapObjects(const QString& fileName, QString& error)
{
    QString format;
    QImage image;
    error = ZrImageExt::imageFromFile(fileName, format, image);
    if (!error.isEmpty())
        return false;
    return setMapObjects(image, error);
}

// Builds one object per entry of m_enemyNames, from its bitmap if there is one, otherwise from a
// frame in the sprite pool. A bad entry is logged and skipped, and the method still returns true.
// Ids come from the list position, so skipping leaves a gap: if the second of three entries fails,
// firstEnemyId and firstEnemyId + 2 exist and m_enemyCount is 2. The list should not exceed
// maxEnemyKinds, as the cleanup covers just that many ids.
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
        // value returns an empty string past the end of a list, where at would be out of range, so
        // the sprite and bitmap lists may be shorter than the names.
        const QString& sprite = m_enemySprites.value(i);
        const QString& bitmap = m_enemyBitmaps.value(i);
        QImage image;

        if (bitmap.isEmpty()) {
            // "Enemy,Waiting,2" yields the character "Enemy", the movement "Waiting" and frame 2.
            // Empty parts are dropped, so "Enemy,,2" has just two parts and is rejected.
            const QStringList parts = sprite.split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (parts.size() != 3) {
                _writeLog(QStringLiteral("Invalid enemy sprite name: '%1'! Format must be: "
                                         "SpriteName,MovemenetName,FrameCount")
                              .arg(sprite),
                          QtWarningMsg, ZR_SOURCE_POS);
                continue;
            }
            Zr::ZrSpritesPool* pool = Zr::ZrSpritesPool::globalInstance();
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
            // If the frame comes back null, image stays null too, yet the enemy is still created
            // and registered under its id.
            const QImage frame = character->frame(parts.at(1), frameIndex);
            if (!frame.isNull())
                image = ZrImageExt::disableTransparency(frame, m_emptyCellLeftColor)
                            .scaled(cellViewWidth, cellViewHeight, Qt::IgnoreAspectRatio,
                                    Qt::FastTransformation);
        } else {
            // An empty string again means success. Unlike a pool frame, the decoded picture is
            // used at its own size. The tag number in the message counts from 1, so entry 0 is
            // reported as E1.
            const QString decodeError = ZrImageExt::imageFromQByteArray(
                QByteArray::fromBase64(bitmap.toUtf8()), QStringLiteral("BMP"), image);
            if (!decodeError.isEmpty()) {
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
        // Must precede setupButton, which makes the button icon from the object's current image.
        enemy->setImage(image);
        setupButton(enemy, QStringLiteral("EnemyMapObject_%1_%2").arg(name, paddedId(id)),
                    kSmallButtonWidth, kSmallButtonHeight);
        m_mapObjects.insert(id, enemy);
        ++m_enemyCount;
    }
    return true;
}

// Logs an error when the id is unknown and returns null, so callers have to check the result. The
// object stays owned by m_mapObjects. Looking it up with value rather than operator[] avoids
// inserting a null entry for the missing id.
CMapObj* CHAModFile::mapObject(const int& id)
{
    CMapObj* object = m_mapObjects.value(id, nullptr);
    if (!object)
        _writeLog(QStringLiteral("There is no map object with id: %1! Possible ids: 1 - %2")
                      .arg(QString::number(id), QString::number(m_mapObjects.size())),
                  QtCriticalMsg, ZR_SOURCE_POS);
    return object;
}

// Returns null for an index outside 0 to cellCount - 1, without logging, unlike mapObject.
CMapCell* CHAModFile::mapCell(const int& index) const
{
    if (index < 0 || index >= cellCount)
        return nullptr;
    return m_mapCells.value(index, nullptr);
}

// Ownership of cell passes to the map, since _deleteMapCells deletes whatever is stored there. The
// same pointer must therefore not be stored under two indexes. On failure nothing is stored and
// the caller keeps the cell.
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

// The object is looked up by the part of id that objectIdOf returns, but the cell stores the id
// unreduced. Both the object and the cell are checked before the write, so a failed call changes
// nothing.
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

// Resets the contents only; the cells and their positions stay, so pointers to them remain valid.
bool CHAModFile::clearMap()
{
    for (CMapCell* cell : std::as_const(m_mapCells))
        cell->setObjectId(emptyObjectId);
    return true;
}

// Counts placed cells, not kinds of object: a hoard object used in five cells adds five. The
// result is not capped: 255 passes quietly, while 256 is logged as a warning and still returned as
// 256.
int CHAModFile::_getHoardCount()
{
    int count = 0;
    for (const CMapCell* cell : std::as_const(m_mapCells)) {
        // Reads the map directly instead of calling mapObject, so a cell whose id has no object is
        // passed over without an error message.
        const CMapObj* object = m_mapObjects.value(objectIdOf(cell->objectId()), nullptr);
        if (object && object->properties().hoard())
            ++count;
    }
    if (count > 255)
        _writeLog(QStringLiteral("The count of hoards(%1) in the map more than 255. The "
                                 "m_maxHoard variable size 1 byte so it does not store bigger "
                                 "number of 255! ")
                      .arg(count),
                  QtWarningMsg, ZR_SOURCE_POS);
    return count;
}

// Expects screen as column and row, the form screenFromMapPos returns. An enemy in a cell at
// (screenViewPitch + 2, 2) counts for screen (1, 0). Each call walks through all cells.
int CHAModFile::enemyCountOnScreen(const QPoint& screen) const
{
    int count = 0;
    for (const CMapCell* cell : m_mapCells) {
        if (isEnemyId(cell->objectId()) && screenFromMapPos(cell->position()) == screen)
            ++count;
    }
    return count;
}

// Stretches to the fixed size without keeping proportions. Scaling comes before the colour
// reduction and repeats source pixels, so it adds no blended colours to be matched.
bool CHAModFile::setMainScreen(const QImage& image)
{
    m_mainScreen = Zr8BitTVCColor16::QImageToTVC16ColoredQImage(image.scaled(
        mainScreenWidth, mainScreenHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    return true;
}

bool CHAModFile::loadMainScreen(const QString& fileName, QString& error)
{
    QString format;
    QImage image;
    error = ZrImageExt::imageFromFile(fileName, format, image);
    if (!error.isEmpty()) {
        _writeLog(QStringLiteral("Couldn't load main screen from BMP file: %1! %2")
                      .arg(fileName, error),
                  QtCriticalMsg, ZR_SOURCE_POS);
        return false;
    }
    return setMainScreen(image);
}

// The format is given explicitly, so BMP data is written whatever extension fileName has.
bool CHAModFile::saveMainScreen(const QString& fileName)
{
    if (!m_mainScreen.save(fileName, "BMP")) {
        _writeLog(QStringLiteral("Couldn't save main screen to BMP file: %1!").arg(fileName),
                  QtCriticalMsg, ZR_SOURCE_POS);
        return false;
    }
    return true;
}

// Assembles the font in a local object and assigns it to m_font only after both bitmap and
// chartable have been accepted, so a failure leaves the previous font in use.
bool CHAModFile::setFont(const QImage& bitmap, const QList<QString>& chartable)
{
    Zr::ZrBitmapFont font(QString(), nullptr);
    // Set first, so that the logger is already in place when the calls below run.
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
    // The text colour is taken at this moment; a later setTextColor does not reach m_font.
    font.setTextColor(m_textColor);
    m_font = font;
    return true;
}

namespace {

struct FontFiles
{
    QString bitmap;
    QString chartable;
};

// Derives both paths from one name, so either file of the pair can be passed. Only the last
// extension is removed: "main.v2.bmp" gives "main.v2.bmp" and "main.v2.chartable", but a bare
// "main.v2" would lead to "main.bmp". Relative names become absolute.
FontFiles fontFiles(const QString& fileName)
{
    const QFileInfo info(fileName);
    const QString stem = QStringLiteral("%1/%2").arg(info.absolutePath(), info.completeBaseName());
    return { stem + QStringLiteral(".bmp"), stem + QStringLiteral(".chartable") };
}

} // namespace

// Reads both files before calling setFont, so a missing or unreadable one leaves the current font
// unchanged.
bool CHAModFile::loadFont(const QString& fileName)
{
    const FontFiles files = fontFiles(fileName);
    QString format;
    QImage image;
    const QString error = ZrImageExt::imageFromFile(files.bitmap, format, image);
    if (!error.isEmpty()) {
        _writeLog(QStringLiteral("Couldn't load font bitmap from BMP file: %1! %2")
                      .arg(files.bitmap, error),
                  QtCriticalMsg, ZR_SOURCE_POS);
        return false;
    }
    QStringList lines;
    if (!Zr::ZrUtils::readTxtFile(files.chartable, lines, QStringLiteral("UTF-8"))) {
        _writeLog(QStringLiteral("Couldn't load font chartable from file: %1! %2")
                      .arg(files.chartable, Zr::ZrUtils::lastError()),
                  QtCriticalMsg, ZR_SOURCE_POS);
        return false;
    }
    if (!setFont(image, lines)) {
        _writeLog(QStringLiteral("Couldn't set font and chartable!"), QtCriticalMsg,
                  ZR_SOURCE_POS);
        return false;
    }
    return true;
}

// Writes the pair that loadFont reads. The bitmap goes first, so if the chartable fails, false is
// returned although the bitmap file has already been written.
bool CHAModFile::saveFont(const QString& fileName)
{
    const FontFiles files = fontFiles(fileName);
    if (!m_font.fontBitmap().save(files.bitmap, "BMP")) {
        _writeLog(QStringLiteral("Couldn't save font bitmap to BMP file: %1!").arg(files.bitmap),
                  QtCriticalMsg, ZR_SOURCE_POS);
        return false;
    }
    if (!Zr::ZrUtils::writeTxtFile(files.chartable, m_font.chartable(), QStringLiteral("UTF-8"),
                                   QStringLiteral("\n"))) {
        _writeLog(QStringLiteral("Couldn't save font chartable to file: %1!")
                      .arg(files.chartable),
                  QtCriticalMsg, ZR_SOURCE_POS);
        return false;
    }
    return true;
}

// Silently cuts text beyond maxPrologLength; shorter text is kept whole. The length counts UTF-16
// units, so a character outside the basic plane uses two.
void CHAModFile::setProlog(const QString& text)
{
    m_prolog = text.left(maxPrologLength);
}

// Stored in full, without the length limit that applies to the prolog.
void CHAModFile::setEpilog(const QString& text)
{
    m_epilog = text;
}
