/*
 * Checks the editor's model, CHAModFile, and the small classes it hands out: cells, map objects
 * and their flags. Tests that need a model build their own, so only the log recorder and the
 * global sprite pool are shared, and init() resets both. A new model has no tiles, so tests that
 * place objects in cells call setMapObjects() first. Tests that look at the log must also pass
 * m_log to their model.
 */
#include "cmapcell.h"
#include "cmapenemyobj.h"
#include "cmapobj.h"
#include "cmapobjproperties.h"
#include "filebytes.h"
#include "modfile.h"
#include "pipewithreader.h"
#include "recordinglogger.h"
#include "zrspritespool.h"

#include <QTest>

#include <QFile>
#include <QTemporaryDir>

namespace {

using Zr::ZrTVC16Colors;

// A picture whose 12-pixel columns differ, so each tile can be told apart.
QImage stripedStrip(int width, int height)
{
    // The colours repeat after five columns, or 60 pixels, so neighbouring columns always differ:
    // x = 636 is column 53, and 53 % 5 = 3 gives yellow.
    static const QColor colors[] = { Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan };
    QImage image(width, height, QImage::Format_RGB32);
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            image.setPixel(x, y, colors[(x / 12) % 5].rgb());
    return image;
}

QSet<int> objectIds(CHAModFile& model)
{
    const QList<int> ids = model.mapObjects()->keys();
    return QSet<int>(ids.cbegin(), ids.cend());
}

// True when each channel holds one of the three levels 0, 146 and 255; alpha is not looked at.
bool isTvcColor(QRgb rgb)
{
    for (const int v : { qRed(rgb), qGreen(rgb), qBlue(rgb) })
        if (v != 0 && v != 146 && v != 255)
            return false;
    return true;
}

// Qt Test runs the private slots as tests, in the order declared here. A slot whose name ends in
// _data fills the table for the test of the same name, and init() is not a test itself.
class TestModel : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void cellDefaults();
    void enemyObject();
    void screenFromMapPos_data();
    void screenFromMapPos();
    void cellGeometry_data();
    void cellGeometry();
    void flagStrings_data();
    void flagStrings();

    void newModelDefaults();
    void fixedObjectImages();
    void hasFieldsAndColours();
    void mapCellRange();
    void resourcesAreReachable();

    void setMapObjectsRefusesSmallImage_data();
    void setMapObjectsRefusesSmallImage();
    void setMapObjectsCutsTiles();
    void setMapObjectsKeepsTileFlags();
    void emptyCellUsesCellColours();
    void setMapCellObjectId();
    void enemyCountOnScreen();
    void clearMapKeepsStartAndEnd();
    void storyTexts();
    void mainScreen();
    void mainScreenFiles();
    void fontPairs();
    void setFontRefusesBadBitmap();
    void fontPairIsSavedWholeOrNotAtAll_data();
    void fontPairIsSavedWholeOrNotAtAll();

private:
    RecordingLogger m_log;
};

// Qt Test calls this before every test function and every data row, so messages and sprite
// characters from an earlier one can't change the result of the next.
void TestModel::init()
{
    m_log.clear();
    Zr::ZrSpritesPool::globalInstance()->setLogger(&m_log);
    Zr::ZrSpritesPool::globalInstance()->clearCharacters();
}

// -127 marks a cell that was given no object yet; it differs from 0, the empty cell that
// clearMap() writes.
void TestModel::cellDefaults()
{
    const CMapCell cell(5);
    QCOMPARE(cell.index(), 5);
    QCOMPARE(cell.objectId(), -127);
    QCOMPARE(cell.position(), QPoint(0, 0));
}

// The sprite text is kept as given and no picture is made from it here. The built-in enemies get
// theirs through setMapObjects(), see setMapObjectsCutsTiles().
void TestModel::enemyObject()
{
    const CMapEnemyObj enemy(100, QStringLiteral("Pirate"), QStringLiteral("Enemy,Waiting,2"));
    QCOMPARE(enemy.name(), QStringLiteral("Pirate"));
    QCOMPARE(enemy.sprite(), QStringLiteral("Enemy,Waiting,2"));
    QVERIFY(enemy.image().isNull());
}

// The map is 8 by 8 screens of 194 pixels each way, 1552 in all: 193 / 194 = 0 and 194 / 194 = 1.
// The row with x = -1 matters because plain integer division would round it to 0 and report the
// first screen.
void TestModel::screenFromMapPos_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<QPoint>("screen");
    QTest::newRow("origin") << QPoint(0, 0) << QPoint(0, 0);
    QTest::newRow("last of first") << QPoint(193, 0) << QPoint(0, 0);
    QTest::newRow("first of second") << QPoint(194, 0) << QPoint(1, 0);
    QTest::newRow("last pixel") << QPoint(1551, 1551) << QPoint(7, 7);
    QTest::newRow("right of map") << QPoint(1552, 0) << QPoint(-1, -1);
    QTest::newRow("below map") << QPoint(0, 1552) << QPoint(-1, -1);
    QTest::newRow("negative x") << QPoint(-1, 5) << QPoint(-1, -1);
}

void TestModel::screenFromMapPos()
{
    QFETCH(QPoint, pos);
    QFETCH(QPoint, screen);
    QCOMPARE(CHAModFile::screenFromMapPos(pos), screen);
    QCOMPARE(CHAModFile::screenFromMapPos(pos.x(), pos.y()), screen);
}

// Cells are numbered screen by screen, 48 to a screen in rows of eight; a cell is 24 by 32 pixels
// and each screen starts with a 2 pixel margin. Index 2703 is screen 56 (column 0, row 7) and cell
// 15 in it (column 7, row 1), so x = 2 + 7 * 24 = 170 and y = 7 * 194 + 2 + 32 = 1392.
void TestModel::cellGeometry_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QPoint>("position");
    QTest::newRow("first") << 0 << QPoint(2, 2);
    QTest::newRow("start") << 2703 << QPoint(170, 1392);
    QTest::newRow("end") << 1564 << QPoint(98, 874);
    QTest::newRow("second screen") << 48 << QPoint(196, 2);
    QTest::newRow("last") << 3071 << QPoint(1528, 1520);
}

void TestModel::cellGeometry()
{
    QFETCH(int, index);
    QFETCH(QPoint, position);
    CHAModFile model;
    const CMapCell* cell = model.mapCell(index);
    QVERIFY(cell);
    QCOMPARE(cell->index(), index);
    QCOMPARE(cell->position(), position);
}

// The text is padded with zeros on the left or cut after eight characters, and then each odd digit
// sets its flag while anything else clears it. "1a" becomes "0000001a" and so gives 00000010.
void TestModel::flagStrings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("flags");
    QTest::newRow("hoard") << "00100000"
                           << "00100000";
    QTest::newRow("short is padded left") << "101"
                                          << "00000101";
    QTest::newRow("even digit clears") << "2"
                                       << "00000000";
    QTest::newRow("odd digit sets") << "3"
                                    << "00000001";
    QTest::newRow("letter clears") << "1a"
                                   << "00000010";
    QTest::newRow("odd digits") << "97531000"
                                << "11111000";
    QTest::newRow("extra ignored") << "100000001111"
                                   << "10000000";
    QTest::newRow("empty") << ""
                           << "00000000";
}

void TestModel::flagStrings()
{
    QFETCH(QString, text);
    QFETCH(QString, flags);
    CMapObjProperties properties;
    // A flag is set beforehand so that the rows also show that fromString() replaces the old flags
    // instead of adding to them; the empty text must clear it.
    properties.setWall(true);
    properties.fromString(text);
    QCOMPARE(properties.toString(), flags);
}

// Pins the values a new model starts with, so a changed default fails here first.
void TestModel::newModelDefaults()
{
    CHAModFile model;
    QCOMPARE(objectIds(model), (QSet<int>{ 0, 1000, 1001 }));
    QCOMPARE(model.mapCells()->size(), 3072);
    for (const CMapCell* cell : *model.mapCells())
        QCOMPARE(cell->objectId(), -127);
    // The two enemies count already, although their objects 100 and 101 only appear with
    // setMapObjects().
    QCOMPARE(model.enemyCount(), 2);
    QCOMPARE(model.startMapCellIndex(), quint16(2703));
    QCOMPARE(model.endMapCellIndex(), quint16(1564));
    QVERIFY(model.prolog().isEmpty());
    QVERIFY(model.mainScreen().isNull());
    QVERIFY(model.mapObjectsImage().isNull());
    QVERIFY(model.font()->fontBitmap().isNull());

    const QList<ZrTVC16Colors> colors = {
        model.borderColor(), model.poisonBorderColor(), model.hoardBorderColor(),
        model.weaponBorderColor(), model.vaneBorderColor(), model.keyBorderColor(),
        model.chestBorderColor(), model.medicineBorderColor(), model.emptyCellLeftColor(),
        model.emptyCellRightColor(), model.textBGColor(), model.textColor(),
        model.displayInkLifeLeftColor(), model.displayInkLifeRightColor(),
        model.displayBckLifeLeftColor(), model.displayBckLifeRightColor(),
        model.displayInkWeaponLeftColor(), model.displayInkWeaponRightColor(),
        model.displayBckWeaponLeftColor(), model.displayBckWeaponRightColor(),
        model.displayInkHoardLeftColor(), model.displayInkHoardRightColor(),
        model.displayBckHoardLeftColor(), model.displayBckHoardRightColor()
    };
    // Matched by position with the list above: the third entry, 168, belongs to
    // hoardBorderColor(). A new colour has to go into both lists at the same place.
    const QList<int> expectedColors = { 0,   8,   168, 162, 42,  130, 138, 160,
                                        168, 168, 168, 0,   160, 160, 42,  42,
                                        130, 130, 42,  42,  138, 138, 42,  42 };
    // Has to come before the loop, which reads both lists with one index.
    QCOMPARE(colors.size(), expectedColors.size());
    for (int i = 0; i < colors.size(); ++i)
        QCOMPARE(int(colors.at(i)), expectedColors.at(i));

    const QList<int> bytes = {
        model.guyMaxLife(),        model.guyStartLife(),      model.guyMaxWeapon(),
        model.guyStartWeapon(),    model.guyHasVane(),        model.guyHasKey(),
        model.guyHasChest(),       model.gameAreaLeft(),      model.gameAreaTop(),
        model.displayLifeLeft(),   model.displayLifeTop(),    model.displayWeaponLeft(),
        model.displayWeaponTop(),  model.displayHoardLeft(),  model.displayHoardTop(),
        model.enemyWait(),         model.enemyReactionDistance(), model.enemySwordLifetime(),
        model.bossCountdown(),     model.bossWait(),          model.guySwordLifetime()
    };
    // Also matched by position: the game area's left and top are the eighth and ninth values, 1
    // and 42.
    QCOMPARE(bytes, (QList<int>{ 3, 3, 1, 0, 0, 0, 0, 1, 42, 54, 130, 54, 145, 54, 160, 10, 12,
                                 18, 50, 10, 18 }));
}

// Objects 0, 1000 and 1001 have pictures before any tile image is set. The empty cell is solid
// yellow because both of its default colours are 168; the start and end markers are see-through at
// the corners.
void TestModel::fixedObjectImages()
{
    CHAModFile model;
    const QImage empty = model.mapObject(0)->image();
    QCOMPARE(empty.size(), QSize(24, 32));
    for (int y = 0; y < empty.height(); ++y)
        for (int x = 0; x < empty.width(); ++x)
            QCOMPARE(empty.pixel(x, y), qRgb(255, 255, 0));

    for (const int id : { 1000, 1001 }) {
        const QImage marker = model.mapObject(id)->image();
        QCOMPARE(marker.size(), QSize(24, 32));
        QCOMPARE(qAlpha(marker.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(marker.pixel(23, 31)), 0);
        QVERIFY(qAlpha(marker.pixel(2, 1)) > 0); // the outline
    }
    QCOMPARE(model.mapObject(1000)->image().pixelColor(2, 1), QColor(0, 0, 200));
    QCOMPARE(model.mapObject(1001)->image().pixelColor(2, 1), QColor(200, 0, 0));
}

// Setting the key must leave the vane alone, and the colour setters must store the exact value, 0
// for black and 170 for white.
void TestModel::hasFieldsAndColours()
{
    CHAModFile model;
    model.setGuyHasKey(true);
    QVERIFY(model.guyHasKey());
    QVERIFY(!model.guyHasVane());
    model.setHoardBorderColor(Zr::TVC16ColorBlack);
    QCOMPARE(int(model.hoardBorderColor()), 0);
    model.setTextColor(Zr::TVC16ColorWhite);
    QCOMPARE(int(model.textColor()), 170);
}

// An index outside 0 to 3071 gives a null pointer, so callers with an unchecked index must test
// the result.
void TestModel::mapCellRange()
{
    CHAModFile model;
    QCOMPARE(model.mapCell(-1), nullptr);
    QCOMPARE(model.mapCell(3072), nullptr);
    QCOMPARE(model.mapCell(0), model.mapCells()->first());
    QCOMPARE(model.mapCell(3071), model.mapCells()->last());
}

// fontPairs() copies two of these files out of the resources; a missing one is named here.
void TestModel::resourcesAreReachable()
{
    CHAModFile::initResources();
    for (const char* name : { "hoard_atoll.xml", "tvc_font.bmp", "tvc_font_chartable.txt" })
        QVERIFY2(QFile::exists(QStringLiteral(":/zrHAEditor/res/%1").arg(QLatin1String(name))),
                 name);
}

// The strip needs 54 tiles of 12 pixels, 648 in all, and a height of 32. The first two rows each
// fall one pixel short in one direction.
void TestModel::setMapObjectsRefusesSmallImage_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("too narrow") << QSize(647, 32);
    QTest::newRow("too low") << QSize(648, 31);
    QTest::newRow("null") << QSize(0, 0);
}

void TestModel::setMapObjectsRefusesSmallImage()
{
    QFETCH(QSize, size);
    CHAModFile model;
    model.setLogger(&m_log);
    // Copies the pointers, so the comparison at the end shows that a refused image leaves the very
    // same objects in place, not rebuilt ones.
    const QMap<int, CMapObj*> before = *model.mapObjects();
    QString error;
    const QImage image = size.isEmpty() ? QImage() : stripedStrip(size.width(), size.height());
    QVERIFY(!model.setMapObjects(image, error));
    QCOMPARE(error, QStringLiteral("Image format invalid minimum size: 648x32!"));
    QVERIFY(m_log.contains(error, QtFatalMsg));
    QCOMPARE(*model.mapObjects(), before);
}

void TestModel::setMapObjectsCutsTiles()
{
    CHAModFile model;
    model.setLogger(&m_log);
    QString error;
    // Larger than needed on purpose: the model takes the top left 648 by 32 pixels and ignores the
    // rest.
    const QImage image = stripedStrip(1000, 100);
    QVERIFY(model.setMapObjects(image, error));
    QVERIFY(error.isEmpty());

    // The fixed objects and the two enemies; the loop adds the tiles, which are numbered from 1.
    QSet<int> expected{ 0, 1000, 1001, 100, 101 };
    for (int id = 1; id <= 54; ++id)
        expected.insert(id);
    QCOMPARE(objectIds(model), expected);
    QCOMPARE(model.enemyCount(), 2);
    QCOMPARE(model.mapObjectsImage().size(), QSize(648, 32));

    const QImage tile54 = model.mapObject(54)->image();
    // A tile of 12 by 32 pixels is stretched four times across and twice down. Tile 54 starts at x
    // = 53 * 12 = 636 in the strip.
    QCOMPARE(tile54.size(), QSize(48, 64));
    QCOMPARE(tile54.pixelColor(0, 0), image.pixelColor(636, 0));

    // The built-in enemy pictures: 24 by 32, figure on bright yellow.
    const CMapObj* pirate = model.mapObject(100);
    // mapObject() returns the base type; the cast gives null if id 100 were an ordinary tile.
    QVERIFY(qobject_cast<const CMapEnemyObj*>(pirate));
    QCOMPARE(pirate->image().size(), QSize(24, 32));
    QCOMPARE(pirate->image().pixelColor(0, 0), QColor(255, 255, 0));
    QVERIFY(pirate->image() != model.mapObject(101)->image());
    QVERIFY(m_log.problems().isEmpty());
}

// Loading a new strip must not lose the flags set on the tiles. Object 0 is the exception: it
// returns to no flags, whatever was set on it.
void TestModel::setMapObjectsKeepsTileFlags()
{
    CHAModFile model;
    QString error;
    QVERIFY(model.setMapObjects(stripedStrip(648, 32), error));
    CMapObjProperties hoard;
    hoard.setHoard(true);
    model.mapObject(7)->setProperties(hoard);
    model.mapObject(0)->setProperties(hoard);
    QVERIFY(model.setMapObjects(stripedStrip(648, 32), error));
    // Both objects are looked up again after the second load, as pointers taken before it may no
    // longer be the current ones.
    QCOMPARE(model.mapObject(7)->properties(), hoard);
    QCOMPARE(model.mapObject(0)->properties(), CMapObjProperties());
}

// The two cell colours alternate by column. Only the left one is changed here, so column 0 keeps
// the yellow of the right colour and column 1 is dark red.
void TestModel::emptyCellUsesCellColours()
{
    CHAModFile model;
    model.setEmptyCellLeftColor(Zr::TVC16ColorDarkRed);
    QString error;
    QVERIFY(model.setMapObjects(stripedStrip(648, 32), error));
    const QImage empty = model.mapObject(0)->image();
    for (int x = 0; x < 24; ++x) {
        const QColor expected = x % 2 ? QColor(146, 0, 0) : QColor(255, 255, 0);
        QCOMPARE(empty.pixelColor(x, 0), expected);
        QCOMPARE(empty.pixelColor(x, 31), expected);
    }
}

// A cell takes the id of an existing object or its negative, so -12 is accepted because tile 12
// exists.
void TestModel::setMapCellObjectId()
{
    CHAModFile model;
    model.setLogger(&m_log);
    QString error;
    QVERIFY(model.setMapObjects(stripedStrip(648, 32), error));

    QVERIFY(model.setMapCellObjectId(10, -12));
    QCOMPARE(model.mapCell(10)->objectId(), -12);

    // There is no object 60, so the call fails, logs an error and leaves -12 in the cell.
    QVERIFY(!model.setMapCellObjectId(10, 60));
    QCOMPARE(model.mapCell(10)->objectId(), -12);
    QVERIFY(m_log.contains(
        QStringLiteral("There is no map object with id: 60! Possible ids: 1 - 59"), QtCriticalMsg));

    // Emptied so that the next check sees only the call with the bad cell index, which is refused
    // without a message.
    m_log.clear();
    QVERIFY(!model.setMapCellObjectId(3072, 5));
    QVERIFY(m_log.entries().isEmpty());
    // The smallest int has no positive counterpart, so turning its sign would overflow; it has to
    // be refused as well.
    QVERIFY(!model.setMapCellObjectId(0, std::numeric_limits<int>::min()));
}

// Cells 2703 and 2704 both lie on screen 2703 / 48 = 56, which is column 0, row 7. They hold 100
// and -100, yet the screen counts one enemy, because a negative id is not counted.
void TestModel::enemyCountOnScreen()
{
    CHAModFile model;
    QString error;
    QVERIFY(model.setMapObjects(stripedStrip(648, 32), error));
    QVERIFY(model.clearMap());
    QVERIFY(model.setMapCellObjectId(2703, 100));
    QVERIFY(model.setMapCellObjectId(2704, -100));
    QVERIFY(model.setMapCellObjectId(0, 101));
    QCOMPARE(model.enemyCountOnScreen(QPoint(0, 7)), 1);
    QCOMPARE(model.enemyCountOnScreen(QPoint(0, 0)), 1);
    QCOMPARE(model.enemyCountOnScreen(QPoint(1, 0)), 0);
}

// Clearing turns each cell from -127 into 0. Start and end are kept apart from the cells, so the
// changed start 5 and the default end 1564 both survive.
void TestModel::clearMapKeepsStartAndEnd()
{
    CHAModFile model;
    model.setStartMapCellIndex(5);
    QVERIFY(model.clearMap());
    for (const CMapCell* cell : *model.mapCells())
        QCOMPARE(cell->objectId(), 0);
    QCOMPARE(model.startMapCellIndex(), quint16(5));
    QCOMPARE(model.endMapCellIndex(), quint16(1564));
}

// Texts over 456 characters are cut, not refused.
void TestModel::storyTexts()
{
    CHAModFile model;
    const QString text(500, QLatin1Char('x'));
    model.setProlog(text);
    QCOMPARE(model.prolog(), text.left(456));
    model.setEpilog(text);
    QCOMPARE(model.epilog(), text.left(456));
}

// The picture is scaled to 128 by 240, and each channel moves to a palette level: 250 and 240
// become 255, and 10 becomes 0.
void TestModel::mainScreen()
{
    CHAModFile model;
    QImage picture(256, 480, QImage::Format_RGB32);
    picture.fill(QColor(250, 10, 240));
    QVERIFY(model.setMainScreen(picture));
    const QImage stored = model.mainScreen();
    QCOMPARE(stored.size(), QSize(128, 240));
    QCOMPARE(stored.pixelColor(64, 120), QColor(255, 0, 255));
    QVERIFY(isTvcColor(stored.pixel(0, 0)));
}

void TestModel::mainScreenFiles()
{
    QTemporaryDir dir;
    CHAModFile model;
    model.setLogger(&m_log);
    QString error;
    // A failed load reports its reason through error, logs the same reason with the path, and
    // leaves the screen null.
    QVERIFY(!model.loadMainScreen(dir.filePath(QStringLiteral("none.bmp")), error));
    QVERIFY(!error.isEmpty());
    QVERIFY(m_log.contains(QStringLiteral("Couldn't load main screen from BMP file: %1! %2")
                               .arg(dir.filePath(QStringLiteral("none.bmp")), error),
                           QtCriticalMsg));
    QVERIFY(model.mainScreen().isNull());

    QImage picture(128, 240, QImage::Format_RGB32);
    // Already a palette colour and the right size, so nothing has to be converted before saving.
    picture.fill(QColor(0, 146, 0));
    QVERIFY(model.setMainScreen(picture));
    const QString file = dir.filePath(QStringLiteral("screen.bmp"));
    QVERIFY(model.saveMainScreen(file));
    CHAModFile other;
    QVERIFY(other.loadMainScreen(file, error));
    // Both sides are brought to one format first, since a picture read back from a BMP may be held
    // in another one than the stored picture.
    QCOMPARE(other.mainScreen().convertToFormat(QImage::Format_RGB32),
             model.mainScreen().convertToFormat(QImage::Format_RGB32));

    // The folder "missing" is never created, so the file can't be opened for writing.
    const QString badPath = dir.filePath(QStringLiteral("missing/screen.bmp"));
    QVERIFY(!model.saveMainScreen(badPath));
    QVERIFY(m_log.contains(
        QStringLiteral("Couldn't save main screen to BMP file: %1!").arg(badPath), QtCriticalMsg));
}

void TestModel::fontPairs()
{
    QTemporaryDir dir;
    CHAModFile model;
    model.setLogger(&m_log);
    // Fails because the table in the resources isn't named like the bitmap with the ending
    // ".chartable". The log is emptied afterwards so that the later check for problems starts
    // clean.
    QVERIFY(model.loadFont(QStringLiteral(":/zrHAEditor/res/tvc_font.bmp")) == false);
    m_log.clear();

    // The game font comes as a bitmap and a ".txt" table; copy it as a pair.
    const QString base = dir.filePath(QStringLiteral("font.old"));
    // The base name has a dot of its own, so only the last ending may be exchanged: font.old.bmp
    // belongs to font.old.chartable, not to font.chartable.
    QVERIFY(QFile::copy(QStringLiteral(":/zrHAEditor/res/tvc_font.bmp"), base + ".bmp"));
    QVERIFY(QFile::copy(QStringLiteral(":/zrHAEditor/res/tvc_font_chartable.txt"),
                        base + ".chartable"));
    QVERIFY(model.loadFont(base + ".bmp"));
    // 128 characters of 8 by 10 pixels side by side, 128 * 8 = 1024.
    QCOMPARE(model.font()->fontBitmap().size(), QSize(1024, 10));
    QCOMPARE(model.font()->chartable().size(), 128);

    const QString saved = dir.filePath(QStringLiteral("x/font.chartable"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("x")));
    // Here the table's name is passed instead of the bitmap's; saving and loading accept either
    // and work out the other.
    QVERIFY(model.saveFont(saved));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("x/font.bmp"))));
    CHAModFile other;
    QVERIFY(other.loadFont(saved));
    QCOMPARE(other.font()->chartable(), model.font()->chartable());
    QCOMPARE(other.font()->fontBitmap().convertToFormat(QImage::Format_RGB32),
             model.font()->fontBitmap().convertToFormat(QImage::Format_RGB32));
    QVERIFY(m_log.problems().isEmpty());

    const QString missing = dir.filePath(QStringLiteral("nothing.bmp"));
    QVERIFY(!model.loadFont(missing));
    // The bitmap is the first thing reported when the pair is missing.
    QVERIFY(m_log.problems().first().startsWith(
        QStringLiteral("Couldn't load font bitmap from BMP file: %1! ").arg(missing)));
}

// Two table lines need a bitmap of 2 * 8 = 16 by 10 pixels. After the refused call the bitmaps and
// the table must both still have two entries; the refused table has one, so a half-taken font
// would show.
void TestModel::setFontRefusesBadBitmap()
{
    CHAModFile model;
    model.setLogger(&m_log);
    QImage bitmap(16, 10, QImage::Format_RGB32);
    bitmap.fill(Qt::white);
    QVERIFY(model.setFont(bitmap, { QStringLiteral("A\t0"), QStringLiteral("B\t1") }));
    QCOMPARE(model.font()->fontBitmaps().size(), 2);

    QImage wrong(100, 100, QImage::Format_RGB32);
    wrong.fill(Qt::white);
    QVERIFY(!model.setFont(wrong, { QStringLiteral("A\t0") }));
    QVERIFY(m_log.contains(QStringLiteral("Couldn't set font bitmap!"), QtCriticalMsg));
    QCOMPARE(model.font()->fontBitmaps().size(), 2);
    QCOMPARE(model.font()->chartable().size(), 2);
}

void TestModel::fontPairIsSavedWholeOrNotAtAll_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("message");
    QTest::newRow("pipe at the table") << "font.chartable"
                                       << "Couldn't save font chartable to file: %1!";
    QTest::newRow("pipe at the bitmap") << "font.bmp" << "Couldn't save font bitmap to BMP file: %1!";
}

// A bitmap beside the table of another font would load as neither.
void TestModel::fontPairIsSavedWholeOrNotAtAll()
{
    QFETCH(QString, failing);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString bitmap = dir.filePath(QStringLiteral("font.bmp"));
    const QString chartable = dir.filePath(QStringLiteral("font.chartable"));
    QVERIFY(writeFileBytes(bitmap, "old bitmap"));
    QVERIFY(writeFileBytes(chartable, "old table"));
    const QString target = dir.filePath(failing);
    // The old file has to go first, as the pipe takes over its name.
    QVERIFY(QFile::remove(target));
    const PipeWithReader pipe(target);
    QVERIFY(pipe.isValid());
    CHAModFile model;
    QImage glyphs(16, 10, QImage::Format_RGB32);
    glyphs.fill(Qt::white);
    QVERIFY(model.setFont(glyphs, { QStringLiteral("A\t0"), QStringLiteral("B\t1") }));
    // Attached only now, after the font is set, so the log holds nothing but the save.
    model.setLogger(&m_log);

    QVERIFY(!model.saveFont(bitmap));
    // The error has two lines: which half of the pair failed, then why the file couldn't be
    // opened.
    QCOMPARE(model.lastErrorStr(),
             message.arg(target)
                 + QStringLiteral("\nCouldn't open file: '%1'! It is not a regular file.").arg(target));
    QVERIFY(pipe.isUntouched());
    // The half that could have been written must still hold its old bytes, whichever of the two is
    // blocked.
    QCOMPARE(fileBytes(failing == "font.bmp" ? chartable : bitmap),
             QByteArray(failing == "font.bmp" ? "old table" : "old bitmap"));
    // The pipe and the old file are the two entries; QDir::System is needed for the pipe to be
    // listed at all.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(), 2);
}

#include "tst_model.moc"

} // namespace

// Stands outside the unnamed namespace because the macro defines main(), which must be global. The
// moc file is included inside it, where TestModel is declared.
QTEST_MAIN(TestModel)
