/*
 * Models a whole TVC game project as one object that owns the map cells, the objects they name,
 * pictures, font, texts, colours and sounds. Plain bytes and indexes are read and set inline,
 * while colours, cells and pictures go through out-of-line methods. A cell holds just an object
 * id, so the map means little without the object table beside it. The XML project file and the TVC
 * binaries work on these same fields, but the binaries hold no names: mod data needs the map
 * objects, and the sounds binary needs the sound names, in place before it is read.
 */
#ifndef MODFILE_H
#define MODFILE_H

#include "cmapcell.h"
#include "cmapobj.h"
#include "zr8bittvccolor16.h"
#include "zrbitmapfont.h"
#include "zrobject.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <limits>

class QXmlStreamWriter;

// The game project held in memory: story, font, main screen, map objects,
// map, enemies, sounds and the game's parameters. Failures are logged and
// reported by result; the last error is never set.
class CHAModFile : public QObject, public Zr::ZrObject
{
    Q_OBJECT

public:
    // Map-object ids.
    static constexpr int emptyObjectId = 0;
    static constexpr int firstTileId = 1;
    static constexpr int tileCount = 54;
    static constexpr int firstEnemyId = 100;
    // Enemy ids run from 100 to 119. Like the tile ids they stay below 128, so an id and its
    // negated, mirrored form both fit the signed byte that the mod data keeps for a cell.
    static constexpr int maxEnemyKinds = 20;
    // The two marker ids lie outside the signed byte range and can't stand in a mod data cell; the
    // places of start and end are saved as two separate 16-bit cell indexes.
    static constexpr int startMarkerId = 1000;
    static constexpr int endMarkerId = 1001;

    // Map geometry.
    static constexpr int screensPerRow = 8;
    static constexpr int screenCount = 64;
    static constexpr int screenCellColumns = 8;
    static constexpr int screenCellRows = 6;
    static constexpr int cellsPerScreen = screenCellColumns * screenCellRows;
    // 64 screens of 8 x 6 = 48 cells give 3072. In the mod data the object property bytes start
    // right behind that many cell bytes, so a change here changes the binary format.
    static constexpr int cellCount = screenCount * cellsPerScreen;
    static constexpr int cellViewWidth = 24;
    static constexpr int cellViewHeight = 32;
    // A screen takes 8 x 24 = 192 units across and 6 x 32 = 192 down, so one pitch serves both
    // directions and leaves 2 units between neighbouring screens.
    static constexpr int screenViewPitch = 194;

    // Picture sizes.
    static constexpr int tileWidth = 12;
    static constexpr int tileHeight = 32;
    static constexpr int mainScreenWidth = 128;
    static constexpr int mainScreenHeight = 240;
    static constexpr int fontCellWidth = 8;
    static constexpr int fontCellHeight = 10;
    static constexpr int maxPrologLength = 456;

    static const QString projectVersion;

    explicit CHAModFile(QObject* parent = nullptr);
    ~CHAModFile() override;

    // Makes the compiled-in resources (default project, game font) reachable;
    // the constructor calls it, and calling it again does nothing.
    static void initResources();

    // The object a cell value names: mirrored objects are stored negated.
    static int objectIdOf(int cellValue)
    {
        // The lowest int has no positive counterpart, so qAbs would overflow on it; it maps to -1,
        // which is none of the ids above. Otherwise the sign is just dropped: 7 and -7 both name
        // object 7.
        return cellValue == std::numeric_limits<int>::min() ? -1 : qAbs(cellValue);
    }
    static bool isEnemyId(int id)
    {
        return id >= firstEnemyId && id < firstEnemyId + maxEnemyKinds;
    }
    static QPoint screenFromMapPos(const int& x, const int& y);
    static QPoint screenFromMapPos(const QPoint& pos);

    // Colours, read back as the nearest TVC colour.
    Zr::ZrTVC16Colors borderColor() const;
    void setBorderColor(const Zr::ZrTVC16Colors& color);
    Zr::ZrTVC16Colors poisonBorderColor() const;
    void setPoisonBorderColor(const Zr::ZrTVC16Colors& color);
    Zr::ZrTVC16Colors hoardBorderColor() const;
    void setHoardBorderColor(const Zr::ZrTVC16Colors& color);
    Zr::ZrTVC16Colors weaponBorderColor() const;
    void setWeaponBorderColor(const Zr::ZrTVC16Colors& color);
    Zr::ZrTVC16Colors vaneBorderColor() const;
    void setVaneBorderColor(const Zr::ZrTVC16Colors& color);
    Zr::ZrTVC16Colors keyBorderColor() const;
    void setKeyBorderColor(const Zr::ZrTVC16Colors& color);
    Zr::ZrTVC16Colors chestBorderColor() const;
    void setChestBorderColor(const Zr::ZrTVC16Colors& color);
    Zr::ZrTVC16Colors medicineBorderColor() const;
    void setMedicineBorderColor(const Zr::ZrTVC16Colors& color);
    Zr::ZrTVC16Colors emptyCellLeftColor() const;
    // The left and right colours of a pair share one byte in the mod data, since a TVC pixel byte
    // holds two pixels. The display colours below are paired the same way.
    void setEmptyCellLeftColor(const Zr::ZrTVC16Colors& color);
    Zr::ZrTVC16Colors emptyCellRightColor() const;
    void setEmptyCellRightColor(const Zr::ZrTVC16Colors& color);
    Zr::ZrTVC16Colors textBGColor() const;
    void setTextBGColor(const Zr::ZrTVC16Colors& color);
    Zr::ZrTVC16Colors textColor() const;
    void setTextColor(const Zr::ZrTVC16Colors& color);
    Zr::ZrTVC16Colors displayInkLifeLeftColor() const;
    void setDisplayInkLifeLeftColor(const Zr::ZrTVC16Colors& color);
    Zr::ZrTVC16Colors displayInkLifeRightColor() const;
    void setDisplayInkLifeRightColor(const Zr::ZrTVC16Colors& color);
    Zr::ZrTVC16Colors displayBckLifeLeftColor() const;
    void setDisplayBckLifeLeftColor(const Zr::ZrTVC16Colors& color);
    Zr::ZrTVC16Colors displayBckLifeRightColor() const;
    void setDisplayBckLifeRightColor(const Zr::ZrTVC16Colors& color);
    Zr::ZrTVC16Colors displayInkWeaponLeftColor() const;
    void setDisplayInkWeaponLeftColor(const Zr::ZrTVC16Colors& color);
    Zr::ZrTVC16Colors displayInkWeaponRightColor() const;
    void setDisplayInkWeaponRightColor(const Zr::ZrTVC16Colors& color);
    Zr::ZrTVC16Colors displayBckWeaponLeftColor() const;
    void setDisplayBckWeaponLeftColor(const Zr::ZrTVC16Colors& color);
    Zr::ZrTVC16Colors displayBckWeaponRightColor() const;
    void setDisplayBckWeaponRightColor(const Zr::ZrTVC16Colors& color);
    Zr::ZrTVC16Colors displayInkHoardLeftColor() const;
    void setDisplayInkHoardLeftColor(const Zr::ZrTVC16Colors& color);
    Zr::ZrTVC16Colors displayInkHoardRightColor() const;
    void setDisplayInkHoardRightColor(const Zr::ZrTVC16Colors& color);
    Zr::ZrTVC16Colors displayBckHoardLeftColor() const;
    void setDisplayBckHoardLeftColor(const Zr::ZrTVC16Colors& color);
    Zr::ZrTVC16Colors displayBckHoardRightColor() const;
    void setDisplayBckHoardRightColor(const Zr::ZrTVC16Colors& color);

    // Rule and layout bytes.
    quint8 guyMaxLife() const { return m_guyMaxLife; }
    void setGuyMaxLife(quint8 value) { m_guyMaxLife = value; }
    quint8 guyStartLife() const { return m_guyStartLife; }
    void setGuyStartLife(quint8 value) { m_guyStartLife = value; }
    quint8 guyMaxWeapon() const { return m_guyMaxWeapon; }
    void setGuyMaxWeapon(quint8 value) { m_guyMaxWeapon = value; }
    quint8 guyStartWeapon() const { return m_guyStartWeapon; }
    void setGuyStartWeapon(quint8 value) { m_guyStartWeapon = value; }
    bool guyHasVane() const { return m_guyHasVane != 0; }
    // Stored as a byte but used as a flag: any nonzero value reads as true, and the setter keeps
    // just 1 or 0. The mod data writer goes through the getter, so a stored 7 is written as 1.
    void setGuyHasVane(bool value) { m_guyHasVane = value ? 1 : 0; }
    bool guyHasKey() const { return m_guyHasKey != 0; }
    void setGuyHasKey(bool value) { m_guyHasKey = value ? 1 : 0; }
    bool guyHasChest() const { return m_guyHasChest != 0; }
    void setGuyHasChest(bool value) { m_guyHasChest = value ? 1 : 0; }
    quint8 gameAreaLeft() const { return m_gameAreaLeft; }
    void setGameAreaLeft(quint8 value) { m_gameAreaLeft = value; }
    quint8 gameAreaTop() const { return m_gameAreaTop; }
    void setGameAreaTop(quint8 value) { m_gameAreaTop = value; }
    quint8 displayLifeLeft() const { return m_displayLifeLeft; }
    // A byte column in video memory, where a row has 64, so keep it below 64. The binary stores
    // row and column as one address: left 70 in row 0 would come back as left 6 in row 1. The
    // weapon and hoard positions follow the same rule.
    void setDisplayLifeLeft(quint8 value) { m_displayLifeLeft = value; }
    quint8 displayLifeTop() const { return m_displayLifeTop; }
    void setDisplayLifeTop(quint8 value) { m_displayLifeTop = value; }
    quint8 displayWeaponLeft() const { return m_displayWeaponLeft; }
    void setDisplayWeaponLeft(quint8 value) { m_displayWeaponLeft = value; }
    quint8 displayWeaponTop() const { return m_displayWeaponTop; }
    void setDisplayWeaponTop(quint8 value) { m_displayWeaponTop = value; }
    quint8 displayHoardLeft() const { return m_displayHoardLeft; }
    void setDisplayHoardLeft(quint8 value) { m_displayHoardLeft = value; }
    quint8 displayHoardTop() const { return m_displayHoardTop; }
    void setDisplayHoardTop(quint8 value) { m_displayHoardTop = value; }
    quint8 enemyWait() const { return m_enemyWait; }
    void setEnemyWait(quint8 value) { m_enemyWait = value; }
    quint8 enemyReactionDistance() const { return m_enemyReactionDistance; }
    void setEnemyReactionDistance(quint8 value) { m_enemyReactionDistance = value; }
    quint8 enemySwordLifetime() const { return m_enemySwordLifetime; }
    void setEnemySwordLifetime(quint8 value) { m_enemySwordLifetime = value; }
    quint8 bossCountdown() const { return m_bossCountdown; }
    void setBossCountdown(quint8 value) { m_bossCountdown = value; }
    quint8 bossWait() const { return m_bossWait; }
    void setBossWait(quint8 value) { m_bossWait = value; }
    quint8 guySwordLifetime() const { return m_guySwordLifetime; }
    void setGuySwordLifetime(quint8 value) { m_guySwordLifetime = value; }

    // Map objects and cells; the model owns them, pointers stay valid until
    // the map objects are replaced.
    QMap<int, CMapObj*>* mapObjects() { return &m_mapObjects; }
    // Hands out the container itself, so adding or removing entries changes the model. Keys are
    // cell indexes and the mod data writer emits the cells in key order, so each index from 0 to
    // 3071 must be present for the bytes to land in their places.
    QMap<int, CMapCell*>* mapCells() { return &m_mapCells; }
    CMapCell* mapCell(const int& index) const;
    CMapObj* mapObject(const int& id);
    bool setMapObjects(const QImage& image, QString& error);
    bool loadMapObjects(const QString& fileName, QString& error);
    bool setMapCell(const int& index, CMapCell* cell);
    // Takes the raw cell value, sign included: the mod data import passes -5 for a mirrored object
    // 5. That import stops at the first cell for which this returns false.
    bool setMapCellObjectId(const int& index, const int& id);
    bool clearMap();
    int enemyCountOnScreen(const QPoint& screen) const;
    int enemyCount() const { return m_enemyCount; }

    quint16 startMapCellIndex() const { return m_startMapCellIndex; }
    void setStartMapCellIndex(const quint16& index) { m_startMapCellIndex = index; }
    quint16 endMapCellIndex() const { return m_endMapCellIndex; }
    void setEndMapCellIndex(const quint16& index) { m_endMapCellIndex = index; }

    // Main screen and map-objects picture.
    QImage mainScreen() const { return m_mainScreen; }
    bool setMainScreen(const QImage& image);
    // Puts back a picture taken with mainScreen() exactly as it was.
    void restoreMainScreen(const QImage& image) { m_mainScreen = image; }
    bool loadMainScreen(const QString& fileName, QString& error);
    bool saveMainScreen(const QString& fileName);
    // QImage is implicitly shared, so the returned copy is cheap, and painting on it detaches it
    // and leaves the model's picture alone. The same goes for mainScreen().
    QImage mapObjectsImage() const { return m_mapObjectsImage; }

    // Game font.
    Zr::ZrBitmapFont* font() { return &m_font; }
    bool setFont(const QImage& bitmap, const QList<QString>& chartable);
    bool loadFont(const QString& fileName);
    bool saveFont(const QString& fileName);

    // Story texts.
    QString prolog() const { return m_prolog; }
    void setProlog(const QString& text);
    QString epilog() const { return m_epilog; }
    void setEpilog(const QString& text);

    // Project file.
    bool exportToXml(const QString& file);
    bool importFromXml(const QString& file);

    // TVC binaries.
    bool mainScreenToMSBin(const QString& file);
    // Like the main screen, mod data and sounds exports, this writes the raw file and then a
    // ZX7-packed one beside it, and returns false if either step fails.
    bool mapObjectsToMOBin(const QString& file);
    bool modDataToMDBin(const QString& file);
    bool soundsDataToSOBin(const QString& file);
    bool spritesToSPBins(const QString& folder);
    bool mainScreenFromMSBin(const QString& file);
    bool mapObjectsFromMOBin(const QString& file);
    // Sets properties only on map objects that already exist. The text colours and the story
    // aren't part of this binary and stay as they were.
    bool modDataFromMDBin(const QString& file);
    // Matches sounds to names by position alone, so m_soundNames must already hold the names in
    // the file's order.
    bool soundsDataFromSOBin(const QString& file);
    bool spritesFromSPBins(const QString& folder);

private:
    bool _createFixMapObjects();
    bool _generateMapCells();
    void _deleteMapCells();
    void _deleteMapObjects();
    bool _createEnemyObjects();
    // Its result goes into each mod data export, but the count found in a binary is thrown away on
    // import, so the two can't drift apart.
    int _getHoardCount();

    // Project file helpers.
    class XmlIndex;
    QString _getXmlValue(const XmlIndex& xml, const QString& tag);
    quint8 _getXmlByteValue(const XmlIndex& xml, const QString& tag);
    uint _getXmlCountValue(const XmlIndex& xml, const QString& tag);
    bool _isValidXmlName(const QString& name, const QString& kind);
    void _writeXmlImage(QXmlStreamWriter& xml, const QString& tag, const QImage& image) const;
    void _writeXmlHeader(QXmlStreamWriter& xml) const;
    void _writeXmlFont(QXmlStreamWriter& xml) const;
    void _writeXmlGfx(QXmlStreamWriter& xml) const;
    void _writeXmlSprites(QXmlStreamWriter& xml) const;
    void _writeXmlSfx(QXmlStreamWriter& xml);
    void _writeXmlModData(QXmlStreamWriter& xml);
    void _writeXmlMap(QXmlStreamWriter& xml) const;
    void _writeXmlEnemies(QXmlStreamWriter& xml) const;
    void _readXmlFont(const XmlIndex& xml);
    void _readXmlMainScreen(const XmlIndex& xml);
    int _readXmlMapObjects(const XmlIndex& xml);
    void _readXmlSprites(const XmlIndex& xml);
    void _readXmlSprite(const XmlIndex& xml, const QString& name, int& frameBudget);
    void _readXmlSounds(const XmlIndex& xml);
    void _readXmlColors(const XmlIndex& xml);
    void _readXmlBytes(const XmlIndex& xml);
    void _readXmlProperties(const XmlIndex& xml, int objectCount);
    void _readXmlEnemies(const XmlIndex& xml);
    void _readXmlMap(const XmlIndex& xml);

    // TVC binary helpers
    bool _zx7Compress(const QString& path);
    bool _writeBinary(const QString& path, const QByteArray& bytes, const QString& saveError,
                      const QString& sourceFile, int line, const QString& function);
    bool _readBinary(const QString& path, QByteArray& bytes, const QString& readError,
                     const QString& sourceFile, int line, const QString& function);
    bool _readBinaryAtLeast(const QString& path, QByteArray& bytes, int minimumSize,
                            const QString& loadError, const QString& sourceFile, int line,
                            const QString& function);
    // Not const because _getHoardCount isn't. The order in which it appends the fields is the file
    // format, and _applyModDataHead must read them in that same order.
    QByteArray _modDataBytes();
    void _applyModDataHead(const QByteArray& bytes);
    void _applyModDataProperties(const QByteArray& bytes);
    bool _applyModDataCells(const QByteArray& bytes);
    // Reports a project that doesn't fit by throwing a QString with the finished log text, so a
    // caller has to catch it. The path serves only for that text.
    QByteArray _soundsDataBytes(const QString& path) const;
    void _spriteToFiles(const QString& folder, const QString& name);
    void _spriteFromFiles(const QString& folder, const QString& binaryPath);

    // Colours, in the order of their getters.
    QColor m_borderColor;
    QColor m_poisonBorderColor;
    QColor m_hoardBorderColor;
    QColor m_weaponBorderColor;
    QColor m_vaneBorderColor;
    QColor m_keyBorderColor;
    QColor m_chestBorderColor;
    QColor m_medicineBorderColor;
    QColor m_emptyCellLeftColor;
    QColor m_emptyCellRightColor;
    // This and m_textColor are the two colours that the mod data binary doesn't hold.
    QColor m_textBGColor;
    QColor m_textColor;
    QColor m_displayInkLifeLeftColor;
    QColor m_displayInkLifeRightColor;
    QColor m_displayBckLifeLeftColor;
    QColor m_displayBckLifeRightColor;
    QColor m_displayInkWeaponLeftColor;
    QColor m_displayInkWeaponRightColor;
    QColor m_displayBckWeaponLeftColor;
    QColor m_displayBckWeaponRightColor;
    QColor m_displayInkHoardLeftColor;
    QColor m_displayInkHoardRightColor;
    QColor m_displayBckHoardLeftColor;
    QColor m_displayBckHoardRightColor;

    // Rule and layout bytes.
    quint8 m_guyMaxLife = 0;
    quint8 m_guyStartLife = 0;
    quint8 m_guyMaxWeapon = 0;
    quint8 m_guyStartWeapon = 0;
    quint8 m_guyHasVane = 0;
    quint8 m_guyHasKey = 0;
    quint8 m_guyHasChest = 0;
    quint8 m_gameAreaLeft = 0;
    quint8 m_gameAreaTop = 0;
    quint8 m_displayLifeLeft = 0;
    quint8 m_displayLifeTop = 0;
    quint8 m_displayWeaponLeft = 0;
    quint8 m_displayWeaponTop = 0;
    quint8 m_displayHoardLeft = 0;
    quint8 m_displayHoardTop = 0;
    quint8 m_enemyWait = 0;
    quint8 m_enemyReactionDistance = 0;
    quint8 m_enemySwordLifetime = 0;
    quint8 m_bossCountdown = 0;
    quint8 m_bossWait = 0;
    quint8 m_guySwordLifetime = 0;

    // Keyed by object id. The ascending key order matters: it puts the property bytes of the mod
    // data in id order, with the enemies and markers, which have no byte there, left out.
    QMap<int, CMapObj*> m_mapObjects;
    QMap<int, CMapCell*> m_mapCells;
    // 65535 lies outside the cell indexes 0 to 3071, so a fresh model points at no cell. The
    // binary keeps it as the bytes FF FF, and it reads back unchanged.
    quint16 m_startMapCellIndex = 65535;
    quint16 m_endMapCellIndex = 65535;
    Zr::ZrBitmapFont m_font;
    QString m_prolog;
    QString m_epilog;
    QImage m_mainScreen;
    QImage m_mapObjectsImage;

    // Enemy kinds: three parallel lists, entry i describes enemy id 100 + i.
    int m_enemyCount = 0;
    QStringList m_enemyNames;
    QStringList m_enemySprites;
    QStringList m_enemyBitmaps;

    // Sounds: the name list gives the order, the map the TVC bytes per name.
    QStringList m_soundNames;
    // The end mark belongs to the stored bytes: the importer keeps it and the exporter adds none,
    // so without it a written sound couldn't be told from the next one when read back. A name with
    // no entry here exports as zero bytes.
    QMap<QString, QByteArray> m_sounds;
    quint8 m_soundFadeCycle = 0;
};

#endif
