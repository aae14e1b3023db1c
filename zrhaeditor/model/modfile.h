#ifndef MODFILE_H
#define MODFILE_H

#include "cmapcell.h"
#include "cmapobj.h"
#include "crepeatedlog.h"
#include "modfilefields.h"
#include "zr8bittvccolor16.h"
#include "zrbitmapfont.h"
#include "zrobject.h"
#include "zrspritedesc.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <array>
#include <limits>

class QXmlStreamWriter;

namespace Zr {
class ZrSaveFileSet;
class ZrSprite;
class ZrSpritesPool;
}

// The game project held in memory: story, font, main screen, map objects,
// map, enemies, sounds and the game's parameters. Failures are logged and
// reported by result; the file and binary operations also keep their causes
// as the last error.
class CHAModFile : public QObject, public Zr::ZrObject
{
    Q_OBJECT

public:
    // Map-object ids.
    static constexpr int emptyObjectId = 0;
    static constexpr int firstTileId = 1;
    static constexpr int tileCount = 54;
    static constexpr int firstEnemyId = 100;
    static constexpr int maxEnemyKinds = 20;
    static constexpr int startMarkerId = 1000;
    static constexpr int endMarkerId = 1001;
    // A start or end cell index that names no cell.
    static constexpr quint16 noCellIndex = 65535;

    // Map geometry.
    static constexpr int screensPerRow = 8;
    static constexpr int screenCount = 64;
    static constexpr int screenCellColumns = 8;
    static constexpr int screenCellRows = 6;
    static constexpr int cellsPerScreen = screenCellColumns * screenCellRows;
    static constexpr int cellCount = screenCount * cellsPerScreen;
    static constexpr int cellViewWidth = 24;
    static constexpr int cellViewHeight = 32;
    static constexpr int screenViewPitch = 194;

    // Picture sizes.
    static constexpr int tileWidth = 12;
    static constexpr int tileHeight = 32;
    static constexpr int mainScreenWidth = 128;
    static constexpr int mainScreenHeight = 240;
    static constexpr int fontCellWidth = 8;
    static constexpr int fontCellHeight = 10;
    // Each story text is two pages of the game's text screen, counted in
    // UTF-16 units as QString counts them.
    static constexpr int maxStoryLength = 456;
    // One glyph for each value of a character byte.
    static constexpr int maxFontGlyphs = 256;

    static const QString projectVersion;
    // A sound in a project file: its notes' pitch and duration, separated by
    // commas and closed by the end mark.
    static constexpr char soundFormat[] = "pd";
    static constexpr char soundSeparator[] = ",";

    explicit CHAModFile(QObject* parent = nullptr);
    ~CHAModFile() override;

    // Makes the compiled-in resources (default project, game font) reachable;
    // the constructor calls it, and calling it again does nothing.
    static void initResources();

    // The object a cell value names: mirrored objects are stored negated.
    static int objectIdOf(int cellValue)
    {
        return cellValue == std::numeric_limits<int>::min() ? -1 : qAbs(cellValue);
    }
    static bool isEnemyId(int id)
    {
        return id >= firstEnemyId && id < firstEnemyId + maxEnemyKinds;
    }
    // An id or number written with at least two digits, as object and
    // element names carry it.
    static QString paddedId(int id)
    {
        return QStringLiteral("%1").arg(id, 2, 10, QLatin1Char('0'));
    }
    static QPoint screenFromMapPos(const int& x, const int& y);
    static QPoint screenFromMapPos(const QPoint& pos);

    // The causes of the last failed file or binary operation, outermost
    // first, one a line; empty after a success.
    QString lastErrorStr() const override { return m_errorChain; }
    bool isThereError() const override { return !m_errorChain.isEmpty(); }

    // The colour and rule-byte fields, in project-file order.
    enum class ColorField {
#define CHA_COLOR_ENUM(field, getter, setter, element, fallback) field,
        CHA_MOD_COLOR_FIELDS(CHA_COLOR_ENUM)
#undef CHA_COLOR_ENUM
    };
    enum class ByteField {
#define CHA_BYTE_ENUM(field, type, getter, setter, element, fallback, low, high) field,
        CHA_MOD_BYTE_FIELDS(CHA_BYTE_ENUM)
#undef CHA_BYTE_ENUM
    };
    struct ColorFieldInfo
    {
        const char* element;
        Zr::ZrTVC16Colors defaultColor;
    };
    struct ByteFieldInfo
    {
        const char* element;
        quint8 defaultValue;
        quint8 minimum;
        quint8 maximum;
    };
    // How a number of the project file is kept: cut to its low bits, as the
    // game keeps it, then held to the range that the dialogs and the binary
    // import allow. A value outside it becomes the range's nearest end or,
    // where a nearer number means nothing (a cell), stays as it was.
    struct NumberRule
    {
        const char* element;
        int bits;
        int minimum;
        int maximum;
        // A value beside the range that is kept too, or -1.
        int none;
        bool keepsNearest;

        bool allows(int value) const
        {
            return (value >= minimum && value <= maximum) || value == none;
        }
    };
    static constexpr NumberRule startCellRule{"Start_Map_Cell_Index", 16, 0, cellCount - 1,
                                              noCellIndex, false};
    static constexpr NumberRule endCellRule{"End_Map_Cell_Index", 16, 0, cellCount - 1,
                                            noCellIndex, false};
    static constexpr NumberRule fadeCycleRule{"Sound_Fade_Cycle", 8, 0, 255, -1, true};
    static constexpr int colorFieldCount = int(ColorField::Text) + 1;
    static constexpr int byteFieldCount = int(ByteField::GuySwordLifetime) + 1;
    static const ColorFieldInfo& colorFieldInfo(ColorField field);
    static const ByteFieldInfo& byteFieldInfo(ByteField field);
    static NumberRule byteRule(ByteField field);

    // The first starting value above its maximum (life, weapon, boss wait),
    // named with both values; empty when the rules are consistent.
    static QString ruleConflict(const std::array<quint8, byteFieldCount>& values);

    // Colours, read back as the nearest TVC colour.
    Zr::ZrTVC16Colors color(ColorField field) const;
    void setColor(ColorField field, const Zr::ZrTVC16Colors& color);
    quint8 byte(ByteField field) const { return m_bytes[size_t(field)]; }
    void setByte(ByteField field, quint8 value) { m_bytes[size_t(field)] = value; }

#define CHA_COLOR_ACCESSORS(field, getter, setter, element, fallback)                           \
    Zr::ZrTVC16Colors getter() const { return color(ColorField::field); }                      \
    void setter(const Zr::ZrTVC16Colors& value) { setColor(ColorField::field, value); }
    CHA_MOD_COLOR_FIELDS(CHA_COLOR_ACCESSORS)
#undef CHA_COLOR_ACCESSORS

#define CHA_BYTE_ACCESSORS(field, type, getter, setter, element, fallback, low, high)         \
    type getter() const { return type(byte(ByteField::field)); }                               \
    void setter(type value) { setByte(ByteField::field, quint8(value)); }
    CHA_MOD_BYTE_FIELDS(CHA_BYTE_ACCESSORS)
#undef CHA_BYTE_ACCESSORS

    // Map objects and cells; the model owns them, pointers stay valid until
    // the map objects are replaced.
    QMap<int, CMapObj*>* mapObjects() { return &m_mapObjects; }
    QMap<int, CMapCell*>* mapCells() { return &m_mapCells; }
    CMapCell* mapCell(const int& index) const;
    CMapObj* mapObject(const int& id);
    bool setMapObjects(const QImage& image, QString& error);
    bool loadMapObjects(const QString& fileName, QString& error);
    bool setMapCell(const int& index, CMapCell* cell);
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
    QImage mapObjectsImage() const { return m_mapObjectsImage; }
    bool saveMapObjectsImage(const QString& fileName);

    // Game font.
    Zr::ZrBitmapFont* font() { return &m_font; }
    bool setFont(const QImage& bitmap, const QList<QString>& chartable);
    bool loadFont(const QString& fileName);
    bool saveFont(const QString& fileName);

    // Story texts. A project file holds the characters of XML 1.0, a
    // form feed, a vertical tab or half of a surrogate pair among the few
    // that it cannot. A story keeps at most maxStoryLength units, ending
    // before the first character that does not fit whole: storyText() is
    // what the setters, Open and the story dialog keep of a text.
    static bool isStorableText(const QString& text);
    static QString storyText(const QString& text);
    QString prolog() const { return m_prolog; }
    void setProlog(const QString& text);
    QString epilog() const { return m_epilog; }
    void setEpilog(const QString& text);

    // Project file.
    bool exportToXml(const QString& file);
    bool importFromXml(const QString& file);
    // A digest of all that a project file holds but its header: equal
    // digests mean the same project.
    QByteArray contentDigest();
    // The critical messages of the last file or binary read, in the order
    // logged: what it dropped or changed of the file.
    const QStringList& readProblems() const { return m_readProblems; }
    // True when the last read listed a problem: it dropped or changed some
    // of what the file holds, so the project differs from the file.
    bool readChangedValues() const { return m_readChangedValues; }

    // TVC binaries. Each writer also saves a ZX7 copy beside its file as
    // "<base name>.ZX7", and writes its files together or not at all. Given
    // a set, a writer only adds its files to it, for a command that writes
    // the files of several writers with saveFiles.
    bool mainScreenToMSBin(const QString& file);
    bool mapObjectsToMOBin(const QString& file);
    bool modDataToMDBin(const QString& file);
    bool soundsDataToSOBin(const QString& file);
    bool spritesToSPBins(const QString& folder);
    bool mainScreenToMSBin(const QString& file, Zr::ZrSaveFileSet& files);
    bool mapObjectsToMOBin(const QString& file, Zr::ZrSaveFileSet& files);
    bool modDataToMDBin(const QString& file, Zr::ZrSaveFileSet& files);
    bool soundsDataToSOBin(const QString& file, Zr::ZrSaveFileSet& files);
    bool spritesToSPBins(const QString& folder, Zr::ZrSaveFileSet& files);
    // Writes the set; a failure names the file and its writer's message.
    bool saveFiles(Zr::ZrSaveFileSet& files);
    bool mainScreenFromMSBin(const QString& file);
    bool mapObjectsFromMOBin(const QString& file);
    bool modDataFromMDBin(const QString& file);
    bool soundsDataFromSOBin(const QString& file);
    bool spritesFromSPBins(const QString& folder);

protected:
    void _resetLastError() override { m_errorChain.clear(); }
    void _setLastError(const QString& message, const QString& sourceFile, int line,
                       const QString& function) override;
    // Inside a reader, each logging place passes its first messages only.
    bool _writeLog(const QString& message, QtMsgType type, const QString& sourceFile, int line,
                   const QString& function) override;

private:
    // Bounds the repeated messages of the reader call it lives in; the count of
    // those left out is logged when the outermost scope ends.
    class ReaderLogScope
    {
    public:
        explicit ReaderLogScope(CHAModFile& model);
        ~ReaderLogScope();
        ReaderLogScope(const ReaderLogScope&) = delete;
        ReaderLogScope& operator=(const ReaderLogScope&) = delete;

    private:
        CHAModFile& m_model;
    };

    // Adds a cause that another object has logged already to the last error.
    void _addCause(const QString& cause);
    void _noteReadProblem(const QString& message, QtMsgType type);
    bool _createFixMapObjects();
    bool _generateMapCells();
    void _deleteMapCells();
    void _deleteMapObjects();
    bool _createEnemyObjects();
    int _getHoardCount();

    // Project file helpers.
    class XmlIndex;
    class FrameElements;
    bool _importFromXml(const QString& file);
    QString _getXmlValue(const XmlIndex& xml, const QString& tag);
    quint64 _getXmlCountValue(const XmlIndex& xml, const QString& tag);
    int _readXmlNumber(const XmlIndex& xml, const NumberRule& rule, int held);
    QString _readXmlText(const XmlIndex& xml, const QString& tag, const QString& held);
    void _noteChangedValue(const QString& tag, const QString& read, const QString& stored);
    enum class ReadNote { Changed, LeftOut, Unread };
    void _noteRead(const QString& note, ReadNote kind = ReadNote::Changed);
    void _noteLeftOutParts(const XmlIndex& xml);
    void _readXmlHoardCount(const XmlIndex& xml);
    void _noteUnreadElements(const XmlIndex& xml);
    void _readXmlStory(const XmlIndex& xml);
    bool _isValidXmlName(const QString& name, const QString& kind);
    bool _checkXmlImages(const XmlIndex& xml, const QString& file);
    bool _checkXmlValues(const XmlIndex& xml, const QString& file);
    QString _checkXmlSpriteFrames(const XmlIndex& xml) const;
    void _writeXmlImage(QXmlStreamWriter& xml, const QString& tag, const QImage& image) const;
    void _writeXmlHeader(QXmlStreamWriter& xml) const;
    void _writeXmlContent(QXmlStreamWriter& xml);
    void _writeXmlFont(QXmlStreamWriter& xml) const;
    void _writeXmlGfx(QXmlStreamWriter& xml) const;
    void _writeXmlSprites(QXmlStreamWriter& xml) const;
    void _writeXmlSfx(QXmlStreamWriter& xml);
    void _writeXmlModData(QXmlStreamWriter& xml);
    void _writeXmlMap(QXmlStreamWriter& xml) const;
    void _writeXmlEnemies(QXmlStreamWriter& xml) const;
    void _readXmlFont(const XmlIndex& xml);
    void _readXmlMainScreen(const XmlIndex& xml);
    void _readXmlMapObjects(const XmlIndex& xml);
    void _noteRecolouredTiles(const QImage& composite);
    void _readXmlSprites(const XmlIndex& xml);
    void _readXmlSprite(const XmlIndex& xml, const QString& name, FrameElements& frameElements);
    int _readXmlMovement(const XmlIndex& xml, Zr::ZrSprite& character, const QString& movement,
                         int claimed, const QList<int>& numbers);
    void _readXmlTransparentColor(const XmlIndex& xml, Zr::ZrSprite& character);
    void _readXmlSounds(const XmlIndex& xml);
    void _readXmlColors(const XmlIndex& xml);
    void _readXmlBytes(const XmlIndex& xml);
    void _readXmlProperties(const XmlIndex& xml);
    void _readXmlEnemies(const XmlIndex& xml);
    QString _readXmlEnemyBitmap(const XmlIndex& xml, int number, const QString& held);
    void _readXmlMap(const XmlIndex& xml);

    // TVC binary helpers
    bool _addZx7Copy(Zr::ZrSaveFileSet& files, const QString& path, const QByteArray& bytes);
    bool _addBinary(Zr::ZrSaveFileSet& files, const QString& path, const QByteArray& bytes,
                    const QString& saveError, const QString& sourceFile, int line,
                    const QString& function);
    bool _saveBytes(const QString& path, const QByteArray& bytes, const QString& saveError);
    bool _saveBmp(const QString& path, const QImage& image, const QString& saveError,
                  const QString& sourceFile, int line, const QString& function);
    bool _addBmp(Zr::ZrSaveFileSet& files, const QString& path, const QImage& image,
                 const QString& saveError, const QString& sourceFile, int line,
                 const QString& function);
    bool _readBinary(const QString& path, QByteArray& bytes, const QString& readError,
                     const QString& sourceFile, int line, const QString& function);
    bool _readBinaryAtLeast(const QString& path, QByteArray& bytes, int minimumSize,
                            const QString& loadError, const QString& sourceFile, int line,
                            const QString& function);
    QByteArray _modDataBytes(const QString& path);
    QList<CMapObj*> _propertyObjects() const;
    QString _modDataHoardProblem(const QVector<int>& cells,
                                 const QMap<int, CMapObjProperties>& properties,
                                 int hoardCount) const;
    QByteArray _soundsDataBytes(const QString& path) const;
    QByteArray _soundBytes(const QString& name) const;
    void _spriteToFiles(Zr::ZrSaveFileSet& files, const QString& folder, const QString& name);
    struct SpriteFiles
    {
        Zr::ZrSpriteDesc desc;
        QList<QImage> frames;
    };
    SpriteFiles _spriteFromFiles(const QString& folder, const QString& binaryPath,
                                 Zr::ZrSpritesPool& scratch);
    QString _spriteReadBackProblem(SpriteFiles& sprite, const QString& descriptor,
                                   const QByteArray& bytes, Zr::ZrSpritesPool& scratch);

    QColor& _color(ColorField field) { return m_colors[size_t(field)]; }
    const QColor& _color(ColorField field) const { return m_colors[size_t(field)]; }
    QImage _emptyObjectImage() const;
    void _updateEmptyObjectImage();

    std::array<QColor, colorFieldCount> m_colors;
    std::array<quint8, byteFieldCount> m_bytes {};
    QMap<int, CMapObj*> m_mapObjects;
    QMap<int, CMapCell*> m_mapCells;
    quint16 m_startMapCellIndex = noCellIndex;
    quint16 m_endMapCellIndex = noCellIndex;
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
    QMap<QString, QByteArray> m_sounds;
    quint8 m_soundFadeCycle = 0;

    QString m_errorChain;
    CRepeatedLog m_repeatedLog;
    int m_readerDepth = 0;
    QStringList m_readProblems;
    bool m_readChangedValues = false;
};

#endif
