/*
 * Drives the editor's main window as a user would and checks the model, the painted map, the
 * palette and the texts shown. initTestCase() makes one window and one probe for all tests, which
 * Qt runs in the order of their declaration: the startup tests expect an untouched project, and
 * later ones call _resetMap() or set up what they need. Mouse tests turn a cell index into a map
 * position with mapPosOfIndex(), send events through the probe and then read the cell ids or
 * compare parts of the map image.
 */
#include "testutil_mainwindow.h"

#include "cmapenemyobj.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QMenuBar>
#include <QToolBar>
#include <QTest>

#include <memory>

namespace {

// The map position five pixels into a cell, worked out from the cell index
// alone: 8 x 8 screens on a 194-pixel grid, 8 x 6 cells of 24 x 32 each.
QPoint mapPosOfIndex(int index)
{
    // A row of screens holds 8 x 48 = 384 cells, a screen 8 x 6 = 48. Index 2703 gives screen row
    // 7, screen column 0, cell row 1 and cell column 7, so the result is (174, 1396), five pixels
    // right of and below the first pixel (169, 1391) that cellIndexFromMapPos_data() lists.
    const int screenRow = index / 384;
    const int screenCol = (index % 384) / 48;
    const int cellRow = (index % 48) / 8;
    const int cellCol = index % 8;
    // The 2 - 1 steps over the edge line at 0, so that cell 0 starts at 1.
    return QPoint(screenCol * 194 + cellCol * 24 + 2 - 1 + 5,
                  screenRow * 194 + cellRow * 32 + 2 - 1 + 5);
}

QImage regionOf(const QImage& image, const QPoint& topLeft)
{
    // The formats are made equal because QImage's comparison fails for different formats even when
    // the pixels look alike.
    return image.copy(QRect(topLeft, QSize(24, 32))).convertToFormat(QImage::Format_ARGB32);
}

// Builds the picture a cell must show. The fast scaling copies pixels without blending them, so
// the result can be compared exactly. The object must not be null.
QImage expectedCellPicture(const CMapObj* object, bool mirrored)
{
    QImage picture = object->image().scaled(24, 32, Qt::IgnoreAspectRatio,
                                            Qt::FastTransformation);
    if (mirrored)
        picture = picture.mirrored(true, false);
    return picture.convertToFormat(QImage::Format_ARGB32);
}

// One mouse event. As in QMouseEvent, button is the one that caused the event and held are those
// down after it: a press has its button in both, a move has no button of its own, and a release no
// longer holds the one let go.
struct Step {
    QEvent::Type type;
    QPoint mapPos;
    Qt::MouseButton button;
    Qt::MouseButtons held;
};

Step press(const QPoint& pos, Qt::MouseButton button)
{
    return {QEvent::MouseButtonPress, pos, button, button};
}

Step moveHeld(const QPoint& pos, Qt::MouseButtons held)
{
    return {QEvent::MouseMove, pos, Qt::NoButton, held};
}

Step release(const QPoint& pos, Qt::MouseButton button)
{
    return {QEvent::MouseButtonRelease, pos, button, Qt::NoButton};
}

using Steps = QList<Step>;
using Cells = QMap<int, int>;

} // namespace

// The macro specialises a template of Qt and must stand at global scope, so the unnamed namespace
// is closed before it and opened again after it. It lets Steps be a column of test data.
Q_DECLARE_METATYPE(Steps)

namespace {

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void startupShowsDefaultProject();
    void paletteButtonsNameTheirObjects_data();
    void paletteButtonsNameTheirObjects();
    void startupDrawsDefaultMap();
    void formMatchesLayout();
    void cellIndexFromMapPos_data();
    void cellIndexFromMapPos();
    void mouseEditing_data();
    void mouseEditing();
    void placedCellsArePainted();
    void hoverFrameFollowsMouse();
    void markersOnOneCell();
    void pickModeSelectsObject_data();
    void pickModeSelectsObject();
    void pickModeFollowsTheClick_data();
    void pickModeFollowsTheClick();
    void pickModeEndsWithTheFocus();
    void paletteSelection_data();
    void paletteSelection();
    void propertyCheckBoxes_data();
    void propertyCheckBoxes();
    void newProject();

private:
    void _resetMap();

    std::unique_ptr<zrHAEditor> m_window;
    std::unique_ptr<MainWindowProbe> m_probe;
};

// Qt skips the test functions if this one fails, so they can use both pointers without a check.
void TestMainWindow::initTestCase()
{
    m_window = std::make_unique<zrHAEditor>();
    m_window->show();
    QVERIFY(m_window->init());
    m_probe = std::make_unique<MainWindowProbe>(*m_window);
}

void TestMainWindow::cleanupTestCase()
{
    // The probe was made from the window and goes first. It is still null if init() failed, which
    // reset() allows.
    m_probe.reset();
    m_window.reset();
}

// Brings the shared window to a known state: an empty map, tile 1 selected, and pending events
// handled before the test looks at anything. mouseEditing() also counts on the markers being back
// in cells 0 and 1.
void TestMainWindow::_resetMap()
{
    m_probe->clearMap();
    m_probe->selectMapObject(1);
    QCoreApplication::processEvents();
}

void TestMainWindow::startupShowsDefaultProject()
{
    auto& ui = m_probe->ui();
    QCOMPARE(m_window->windowTitle(),
             QStringLiteral("Hoard Atoll editor for Videoton TV Computer[*]"));
    QCOMPARE(ui.groupBoxSelected->title(), QStringLiteral("Selected: (Id: 1)"));
    QVERIFY(ui.groupBoxProperties->isEnabled());
    QCOMPARE(m_probe->selected()->id(), 1);
    QCOMPARE(ui.pushButtonSelectedMapObject->size(), QSize(44, 52));
    QCOMPARE(ui.pushButtonSelectedMapObject->iconSize(), QSize(24, 32));
    const QImage shownTile = ui.pushButtonSelectedMapObject->icon().pixmap(QSize(24, 32)).toImage();
    QCOMPARE(shownTile.convertToFormat(QImage::Format_ARGB32),
             expectedCellPicture(m_probe->model()->mapObjects()->value(1), false));

    // 54 tiles in three columns.
    QGridLayout* tiles = ui.gridLayout_mapObjects;
    // A tile stands in row (id - 1) / 3 and column (id - 1) % 3: tile 4 comes to (1, 0) and tile
    // 54 to (17, 2), which makes 18 rows.
    QCOMPARE(tiles->count(), 54);
    QCOMPARE(tiles->rowCount(), 18);
    const auto buttonOf = [this](int id) {
        return static_cast<QWidget*>(m_probe->paletteButton(id));
    };
    QCOMPARE(tiles->itemAtPosition(0, 0)->widget(), buttonOf(1));
    QCOMPARE(tiles->itemAtPosition(0, 1)->widget(), buttonOf(2));
    QCOMPARE(tiles->itemAtPosition(1, 0)->widget(), buttonOf(4));
    QCOMPARE(tiles->itemAtPosition(17, 2)->widget(), buttonOf(54));

    QGridLayout* fixed = ui.gridLayout_emptyStartEndObjects;
    QCOMPARE(fixed->itemAtPosition(0, 0)->widget(), buttonOf(0));
    QCOMPARE(fixed->itemAtPosition(0, 1)->widget(), buttonOf(1000));
    QCOMPARE(fixed->itemAtPosition(0, 2)->widget(), buttonOf(1001));

    QGridLayout* enemies = ui.gridLayout_enemies;
    QCOMPARE(enemies->count(), 2);
    QCOMPARE(enemies->itemAtPosition(0, 0)->widget(), buttonOf(100));
    QCOMPARE(enemies->itemAtPosition(0, 1)->widget(), buttonOf(101));

    CMapButton* map = m_probe->mapButton();
    QCOMPARE(map->size(), QSize(1580, 1580));
    QCOMPARE(map->iconSize(), QSize(1560, 1560));
    QCOMPARE(map->cursor().shape(), Qt::CrossCursor);
    // Without mouse tracking a widget gets move events only while a button is down, and the hover
    // frame could not follow the mouse.
    QVERIFY(map->hasMouseTracking());
    QCOMPARE(m_probe->mapImage().size(), QSize(1560, 1560));
    QCOMPARE(m_probe->mapImage().format(), QImage::Format_ARGB32);
}

void TestMainWindow::paletteButtonsNameTheirObjects_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("toolTip");
    QTest::newRow("first tile") << 1 << "MapObject_01" << QSize(68, 84) << "Map object (id: 1)";
    QTest::newRow("last tile") << 54 << "MapObject_54" << QSize(68, 84) << "Map object (id: 54)";
    QTest::newRow("empty cell") << 0 << "EmptyMapObject_00" << QSize(44, 52)
                                << "Empty cell (id: 0)";
    QTest::newRow("start") << 1000 << "StartMapObject_1000" << QSize(44, 52)
                           << "Start marker (id: 1000)";
    QTest::newRow("end") << 1001 << "EndMapObject_1001" << QSize(44, 52)
                         << "End marker (id: 1001)";
    QTest::newRow("pirate") << 100 << "EnemyMapObject_Pirate_100" << QSize(44, 52)
                            << "Enemy: Pirate (id: 100)";
    QTest::newRow("armed pirate") << 101 << "EnemyMapObject_PirateW_101" << QSize(44, 52)
                                  << "Enemy: PirateW (id: 101)";
}

void TestMainWindow::paletteButtonsNameTheirObjects()
{
    QFETCH(int, id);
    QFETCH(QString, objectName);
    QFETCH(QSize, size);
    QFETCH(QString, toolTip);
    const QPushButton* button = m_probe->paletteButton(id);
    QVERIFY(button);
    QCOMPARE(button->objectName(), objectName);
    QCOMPARE(button->size(), size);
    // The icon is as large as the palette button, unlike that of the selected object, whose 44 x
    // 52 button has a 24 x 32 icon.
    QCOMPARE(button->iconSize(), size);
    QCOMPARE(button->toolTip(), toolTip);
    QVERIFY(button->text().isEmpty());
}

// Rebuilds each cell's expected picture from the model and compares it with the painted map. The
// marker cells are checked on their own, as a marker hides part of what lies under it.
void TestMainWindow::startupDrawsDefaultMap()
{
    CHAModFile* model = m_probe->model();
    const QImage& map = m_probe->mapImage();
    const int start = model->startMapCellIndex();
    const int end = model->endMapCellIndex();
    // Two markers in one cell would cover each other, and the pixel check below could not hold for
    // both.
    QVERIFY(start != end);

    int nonEmpty = 0;
    for (const CMapCell* cell : *model->mapCells()) {
        const int id = cell->objectId();
        // Looked up by absolute value, since the sign only means mirroring. An unknown id must
        // stop the test here: value() would return null and expectedCellPicture() would use it.
        QVERIFY2(model->mapObjects()->contains(qAbs(id)), qPrintable(QString::number(id)));
        if (cell->index() == start || cell->index() == end)
            continue;
        if (id != 0)
            ++nonEmpty;
        const CMapObj* object = model->mapObjects()->value(qAbs(id));
        QCOMPARE(regionOf(map, cell->position()), expectedCellPicture(object, id < 0));
    }
    QVERIFY(nonEmpty > 0);

    // Each marker's opaque pixels stand over its cell.
    const QList<QPair<int, int>> markers = {{start, 1000}, {end, 1001}};
    for (const auto& [index, markerId] : markers) {
        const QImage marker = model->mapObjects()->value(markerId)->image();
        const QImage region = regionOf(map, model->mapCell(index)->position());
        // Pixels that are not fully opaque are left out, as the cell may show through them. The
        // count makes sure that some were compared.
        int opaque = 0;
        for (int y = 0; y < marker.height(); ++y)
            for (int x = 0; x < marker.width(); ++x)
                if (qAlpha(marker.pixel(x, y)) == 255) {
                    ++opaque;
                    QCOMPARE(region.pixel(x, y), marker.pixel(x, y));
                }
        QVERIFY(opaque > 0);
    }

    // The lines between screens stay black.
    for (const QPoint& p : {QPoint(0, 0), QPoint(1, 50), QPoint(194, 100), QPoint(195, 300),
                            QPoint(700, 388), QPoint(1553, 1553)})
        QCOMPARE(map.pixel(p), qRgba(0, 0, 0, 255));
}

void TestMainWindow::formMatchesLayout()
{
    auto& ui = m_probe->ui();
    QCOMPARE(m_window->minimumSize(), QSize(1024, 768));
    QCOMPARE(m_window->size(), QSize(1024, 768));

    QStringList menus;
    for (QAction* action : ui.menuBarFile->actions())
        menus << action->text();
    // Each title opens its menu from the keyboard with Alt and its first letter.
    QCOMPARE(menus, QStringList({"&File", "&Gfx", "&Sfx", "&Mods", "&Build", "&About"}));
    // The letter after the & is at position 1, so "&File" must give Alt+F. as_const keeps the loop
    // from detaching the list.
    for (const QString& title : std::as_const(menus))
        QCOMPARE(QKeySequence::mnemonic(title),
                 QKeySequence(QStringLiteral("Alt+") + title.at(1)));

    const auto entries = [](QWidget* menu) {
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
        return texts;
    };
    QCOMPARE(entries(ui.menuFile), QStringList({"New Project", "Open Project...", "---",
                                                "Save Project", "Save Project as...", "---",
                                                "Quit"}));
    QCOMPARE(entries(ui.menuMods), QStringList({"Guy, Enemy and Boss data...", "Story...", "---",
                                                "Import from mdbin...", "Export to mdbin...",
                                                "---"}));
    QCOMPARE(entries(ui.menuBuild), QStringList({"Generate TVC binaries...",
                                                 "Compile TVC assembly...", "Run TVC emulator...",
                                                 "---", "Build and Run..."}));
    QCOMPARE(entries(ui.menuGfx), QStringList({"Main Screen...", "Sprites...", "Edit colors...",
                                               "---", "Load map objects image...",
                                               "Save map objects image...", "Import from mobin...",
                                               "Export to mobin..."}));
    QCOMPARE(entries(ui.menuSfx), QStringList({"Sound effects..."}));
    QVERIFY(!ui.actionSoundEffects->isEnabled()); // it edits nothing yet
    QCOMPARE(entries(ui.menuAbout), QStringList({"Editor..."}));
    QCOMPARE(entries(ui.mainToolBar), QStringList({"New Project", "Open Project...",
                                                   "Save Project", "---"}));

    QCOMPARE(ui.actionNew->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
    QCOMPARE(ui.actionOpen->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    QCOMPARE(ui.actionSave->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    QCOMPARE(ui.actionBuild_Run->shortcut(), QKeySequence(Qt::Key_F5));
    const QList<QAction*> withShortcut = {ui.actionNew, ui.actionOpen, ui.actionSave,
                                          ui.actionBuild_Run};
    const QList<QAction*> actions = m_window->findChildren<QAction*>(
        QRegularExpression(QStringLiteral("^action")), Qt::FindDirectChildrenOnly);
    // These are 5 in File, 7 in Gfx, 1 in Sfx, 4 in Mods, 4 in Build and 1 in About. An action
    // added to the window changes this number.
    QCOMPARE(actions.size(), 22);
    for (QAction* action : actions) {
        // The two sides of != must be opposite: for Save they are false and true, for Quit true
        // and false. A shortcut on an action outside the list makes both false and fails the test,
        // as does a missing one.
        QVERIFY2(action->shortcut().isEmpty() != withShortcut.contains(action),
                 qPrintable(action->objectName()));
        QVERIFY(!action->isCheckable());
    }
    for (QAction* action : {ui.actionNew, ui.actionOpen, ui.actionSave})
        QVERIFY(!action->icon().isNull());

    // The property boxes in two columns, each as wide as its text needs; the
    // empty cell, markers and enemies in one row, to leave room for the tiles.
    for (QCheckBox* box : ui.groupBoxProperties->findChildren<QCheckBox*>())
        QVERIFY2(box->width() >= box->sizeHint().width(), qPrintable(box->objectName()));
    // y() counts from the parent, so equal values mean one row only while both boxes share a
    // parent.
    QCOMPARE(ui.checkBoxMOMedicine->y(), ui.checkBoxMOWeapon->y());
    QVERIFY(ui.checkBoxMOMedicine->x() > ui.checkBoxMOWeapon->x());
    QCOMPARE(ui.groupBoxEnemies->y(), ui.groupBoxEmptyStartEnd->y());
    // A tile button is 84 pixels high, so two full rows must fit even at the smallest window size.
    QVERIFY(ui.scrollAreaMapObjects->viewport()->height() >= 2 * 84);
    QCOMPARE(ui.groupBoxTools->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QVERIFY(ui.groupBoxTools->width() >= 230);
    QCOMPARE(ui.scrollAreaEnemies->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(ui.scrollAreaEmptyStartEnd->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(ui.scrollAreaMap->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(ui.scrollAreaMapObjects->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(ui.scrollAreaMap->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(ui.scrollAreaMapObjects->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// Counted from a screen's corner, cell column c covers x from 24c + 1 to 24c + 24 and cell row r
// covers y from 32r + 1 to 32r + 32. Both end at 192, so 0 and 193 of each 194-pixel step are edge
// lines and belong to no cell.
void TestMainWindow::cellIndexFromMapPos_data()
{
    QTest::addColumn<QPoint>("mapPos");
    QTest::addColumn<int>("index");
    QTest::addColumn<QPoint>("cell");

    QTest::newRow("first pixel of cell 0") << QPoint(1, 1) << 0 << QPoint(0, 0);
    QTest::newRow("button (13,13)") << QPoint(2, 2) << 0 << QPoint(0, 0);
    // The cell alone doesn't tell an edge line: the left line gives (0, 0), like a real first
    // cell, while the right line gives (-1, -1). The index is -1 for both, so callers have to go
    // by that.
    QTest::newRow("left edge line") << QPoint(0, 10) << -1 << QPoint(0, 0);
    QTest::newRow("right edge line of screen 0") << QPoint(193, 10) << -1 << QPoint(-1, -1);
    QTest::newRow("left edge line of screen 1") << QPoint(194, 0) << -1 << QPoint(0, 0);
    QTest::newRow("cell 1 starts") << QPoint(25, 1) << 1 << QPoint(1, 0);
    QTest::newRow("last pixel of cell 0") << QPoint(24, 32) << 0 << QPoint(0, 0);
    QTest::newRow("cell 2703") << QPoint(169, 1391) << 2703 << QPoint(7, 1);
    // 1564 is 4 * 384 + 28, and 28 is row 3, column 4 of its screen: x = 4 * 24 + 1 = 97 and y = 4
    // * 194 + 3 * 32 + 1 = 873.
    QTest::newRow("cell 1564") << QPoint(97, 873) << 1564 << QPoint(4, 3);
    QTest::newRow("cell 3071 first pixel") << QPoint(1527, 1519) << 3071 << QPoint(7, 5);
    QTest::newRow("cell 3071 last pixel") << QPoint(1550, 1550) << 3071 << QPoint(7, 5);
    QTest::newRow("last edge line") << QPoint(1551, 1551) << -1 << QPoint(-1, -1);
    // 1552 = 8 * 194 would be the left edge of a ninth screen. The remainder alone would give cell
    // (0, 0), as at x = 0, so the range has to be checked as well.
    QTest::newRow("right of the map") << QPoint(1552, 10) << -1 << QPoint(-1, -1);
    QTest::newRow("below the map") << QPoint(10, 1600) << -1 << QPoint(-1, -1);
    QTest::newRow("negative") << QPoint(-1, 5) << -1 << QPoint(-1, -1);
}

void TestMainWindow::cellIndexFromMapPos()
{
    QFETCH(QPoint, mapPos);
    QFETCH(int, index);
    QFETCH(QPoint, cell);
    QCOMPARE(MainWindowProbe::cellIndexFromMapPos(mapPos.x(), mapPos.y()), index);
    QCOMPARE(MainWindowProbe::cellFromMapPos(mapPos.x(), mapPos.y()), cell);
}

void TestMainWindow::mouseEditing_data()
{
    QTest::addColumn<int>("selected");
    // Cells maps a cell index to an object id, negative for a mirrored object. The preset is
    // written to the model before the steps; changed lists what the steps must alter, and a cell
    // not listed must keep its id.
    QTest::addColumn<Cells>("preset");
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<Cells>("changed");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QStringList>("messages");

    const QPoint c8 = mapPosOfIndex(8);
    const QPoint c9 = mapPosOfIndex(9);
    const QPoint c10 = mapPosOfIndex(10);
    const QStringList none;
    const QStringList tooMany = {QStringLiteral("Too many enemy on a screen! Only 1 allowed.")};

    QTest::newRow("left click puts the tile")
        << 5 << Cells() << Steps{press(c10, Qt::LeftButton), release(c10, Qt::LeftButton)}
        << Cells{{10, 5}} << 0 << 1 << none;
    QTest::newRow("left drag paints every cell passed")
        << 5 << Cells()
        << Steps{press(c8, Qt::LeftButton), moveHeld(c9, Qt::LeftButton),
                 moveHeld(c10, Qt::LeftButton), release(c10, Qt::LeftButton)}
        << Cells{{8, 5}, {9, 5}, {10, 5}} << 0 << 1 << none;
    // The right button puts the object mirrored, which is stored as the negative id.
    QTest::newRow("right button mirrors")
        << 7 << Cells() << Steps{press(mapPosOfIndex(20), Qt::RightButton)}
        << Cells{{20, -7}} << 0 << 1 << none;
    QTest::newRow("middle drag empties")
        << 7 << Cells{{30, 5}, {31, -6}}
        << Steps{press(mapPosOfIndex(30), Qt::MiddleButton),
                 moveHeld(mapPosOfIndex(31), Qt::MiddleButton)}
        << Cells{{30, 0}, {31, 0}} << 0 << 1 << none;
    QTest::newRow("moving without a button changes nothing")
        << 5 << Cells() << Steps{moveHeld(c10, Qt::NoButton), moveHeld(c9, Qt::NoButton)}
        << Cells() << 0 << 1 << none;
    QTest::newRow("edge line between screens")
        << 5 << Cells() << Steps{press(QPoint(194, 10), Qt::LeftButton)}
        << Cells() << 0 << 1 << none;
    QTest::newRow("right of the map")
        << 5 << Cells() << Steps{press(QPoint(1552, 10), Qt::LeftButton)}
        << Cells() << 0 << 1 << none;
    // Cells 48 to 95 make up screen 1. Cell 50 takes the enemy; cell 51 is refused with one
    // message and keeps its id.
    QTest::newRow("one enemy per screen")
        << 100 << Cells()
        << Steps{press(mapPosOfIndex(50), Qt::LeftButton), release(mapPosOfIndex(50), Qt::LeftButton),
                 press(mapPosOfIndex(51), Qt::LeftButton)}
        << Cells{{50, 100}} << 0 << 1 << tooMany;
    // Cell 95 is the last one of screen 1. The limit counts both enemy kinds together.
    QTest::newRow("other enemy kind in the same screen")
        << 101 << Cells{{50, 100}} << Steps{press(mapPosOfIndex(95), Qt::LeftButton)}
        << Cells() << 0 << 1 << tooMany;
    QTest::newRow("enemy in another screen")
        << 101 << Cells{{50, 100}} << Steps{press(mapPosOfIndex(100), Qt::LeftButton)}
        << Cells{{100, 101}} << 0 << 1 << none;
    // The enemy already in the clicked cell must not count against itself, so no message comes.
    QTest::newRow("same enemy into its own cell")
        << 100 << Cells{{50, 100}} << Steps{press(mapPosOfIndex(50), Qt::LeftButton)}
        << Cells() << 0 << 1 << none;
    // An enemy is not mirrored: the right button clears the cell instead of storing -100.
    QTest::newRow("right button with an enemy empties")
        << 100 << Cells{{50, 100}} << Steps{press(mapPosOfIndex(50), Qt::RightButton)}
        << Cells{{50, 0}} << 0 << 1 << none;
    // Markers are kept apart from the cell ids: cell 200 keeps its 9 and only the start index
    // moves.
    QTest::newRow("start marker moves")
        << 1000 << Cells{{200, 9}} << Steps{press(mapPosOfIndex(200), Qt::LeftButton)}
        << Cells() << 200 << 1 << none;
    QTest::newRow("end marker moves with the right button")
        << 1001 << Cells() << Steps{press(mapPosOfIndex(300), Qt::RightButton)}
        << Cells() << 0 << 300 << none;
    // The other way round, a tile put into the start cell changes its id and leaves the start
    // index alone.
    QTest::newRow("tile over the start cell keeps the marker")
        << 4 << Cells() << Steps{press(mapPosOfIndex(0), Qt::LeftButton)}
        << Cells{{0, 4}} << 0 << 1 << none;
}

void TestMainWindow::mouseEditing()
{
    QFETCH(int, selected);
    QFETCH(Cells, preset);
    QFETCH(Steps, steps);
    QFETCH(Cells, changed);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QStringList, messages);

    _resetMap();
    CHAModFile* model = m_probe->model();
    for (auto it = preset.cbegin(); it != preset.cend(); ++it)
        model->mapCell(it.key())->setObjectId(it.value());
    QVERIFY(m_probe->selectMapObject(selected));
    // Taken after the preset and the selection, so that only the steps can make a difference.
    const QVector<int> before = m_probe->cellIds();

    // Must exist before the steps, because it records the message boxes that open while the mouse
    // events are handled.
    ModalAnswerer answerer;
    for (const Step& step : steps)
        m_probe->mouse(step.type, step.mapPos, step.button, step.held);

    QVector<int> expected = before;
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        expected[it.key()] = it.value();
    const QVector<int> after = m_probe->cellIds();
    // Compares all cells and not just the changed ones, so that a stray write elsewhere is found
    // too.
    for (int i = 0; i < after.size(); ++i)
        QVERIFY2(after[i] == expected[i], qPrintable(QStringLiteral("cell %1: %2, expected %3")
                                                         .arg(QString::number(i),
                                                              QString::number(after[i]),
                                                              QString::number(expected[i]))));
    QCOMPARE(int(model->startMapCellIndex()), start);
    QCOMPARE(int(model->endMapCellIndex()), end);

    QStringList texts;
    for (const auto& box : answerer.boxes) {
        QCOMPARE(box.icon, QMessageBox::Information);
        QCOMPARE(box.title, QStringLiteral("Hoard Atoll Editor"));
        texts << box.text;
    }
    QCOMPARE(texts, messages);
}

void TestMainWindow::placedCellsArePainted()
{
    _resetMap();
    CHAModFile* model = m_probe->model();
    // Bound once and read after the clicks, so mapImage() has to refer to the live picture and not
    // to a copy.
    const QImage& map = m_probe->mapImage();
    QVERIFY(m_probe->selectMapObject(3));
    m_probe->mouse(QEvent::MouseButtonPress, mapPosOfIndex(500), Qt::LeftButton, Qt::LeftButton);
    m_probe->mouse(QEvent::MouseButtonPress, mapPosOfIndex(501), Qt::RightButton, Qt::RightButton);
    // Move the mouse away so that no cell shows the hover frame.
    m_probe->mouse(QEvent::MouseMove, QPoint(194, 194), Qt::NoButton, Qt::NoButton);

    const CMapObj* tile = model->mapObjects()->value(3);
    QCOMPARE(regionOf(map, model->mapCell(500)->position()), expectedCellPicture(tile, false));
    QCOMPARE(regionOf(map, model->mapCell(501)->position()), expectedCellPicture(tile, true));
    QCOMPARE(regionOf(map, model->mapCell(502)->position()),
             expectedCellPicture(model->mapObjects()->value(0), false));

    // The button shows the picture as painted.
    const QImage shown = m_probe->mapButton()->icon().pixmap(QSize(1560, 1560)).toImage();
    QCOMPARE(regionOf(shown, model->mapCell(501)->position()), expectedCellPicture(tile, true));
}

void TestMainWindow::hoverFrameFollowsMouse()
{
    _resetMap();
    CHAModFile* model = m_probe->model();
    const QImage& map = m_probe->mapImage();
    const QRgb red = qRgba(200, 0, 0, 255);
    const QPoint cell10 = model->mapCell(10)->position();

    m_probe->mouse(QEvent::MouseMove, mapPosOfIndex(10), Qt::NoButton, Qt::NoButton);
    QCOMPARE(m_probe->hoveredCell(), 10);
    // These are the corner pixels of the 24 x 32 cell, as the frame runs along its outermost
    // pixels.
    for (const QPoint& corner : {QPoint(0, 0), QPoint(23, 0), QPoint(0, 31), QPoint(23, 31)})
        QCOMPARE(map.pixel(cell10 + corner), red);
    // Cell 10 is row 1, column 2 of screen 0, so mapPosOfIndex() gives (2 * 24 + 6, 32 + 6) = (54,
    // 38), the position named here.
    QCOMPARE(m_probe->ui().statusBar->currentMessage(),
             QStringLiteral("Screen: (0,0) Cell: (2,1) Position: (54,38) Cell Index: (10) "
                            "Object Id: (0)"));

    // Onto the edge line: the frame goes and the status bar empties.
    m_probe->mouse(QEvent::MouseMove, QPoint(193, 40), Qt::NoButton, Qt::NoButton);
    QCOMPARE(m_probe->hoveredCell(), -1);
    // The frame is drawn into the map image itself, so leaving a cell has to paint that cell
    // again.
    QCOMPARE(regionOf(map, cell10), expectedCellPicture(model->mapObjects()->value(0), false));
    QVERIFY(m_probe->ui().statusBar->currentMessage().isEmpty());

    // The start cell never shows the frame.
    m_probe->mouse(QEvent::MouseMove, mapPosOfIndex(0), Qt::NoButton, Qt::NoButton);
    QCOMPARE(m_probe->hoveredCell(), 0);
    QVERIFY(map.pixel(model->mapCell(0)->position() + QPoint(23, 0)) != red);
}

void TestMainWindow::markersOnOneCell()
{
    _resetMap();
    CHAModFile* model = m_probe->model();
    QVERIFY(m_probe->selectMapObject(1001));
    m_probe->mouse(QEvent::MouseButtonPress, mapPosOfIndex(0), Qt::LeftButton, Qt::LeftButton);
    // The edge line is in no cell, so no frame is left. The frame has the same red as the pixels
    // counted below and would spoil the count.
    m_probe->mouse(QEvent::MouseMove, QPoint(194, 194), Qt::NoButton, Qt::NoButton);
    QCOMPARE(int(model->startMapCellIndex()), 0);
    QCOMPARE(int(model->endMapCellIndex()), 0);

    // Only the end marker's pen colour shows; the old end cell is empty again.
    const QImage region = regionOf(m_probe->mapImage(), model->mapCell(0)->position());
    int endPixels = 0;
    for (int y = 0; y < region.height(); ++y)
        for (int x = 0; x < region.width(); ++x) {
            QVERIFY(region.pixel(x, y) != qRgba(0, 0, 200, 255));
            endPixels += region.pixel(x, y) == qRgba(200, 0, 0, 255);
        }
    QVERIFY(endPixels > 0);
    QCOMPARE(regionOf(m_probe->mapImage(), model->mapCell(1)->position()),
             expectedCellPicture(model->mapObjects()->value(0), false));
}

void TestMainWindow::pickModeSelectsObject_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("cellAfter");

    // Cell 40 holds -7. A pick takes the object without its mirroring, so 7 is selected and the
    // cell stays -7. With the middle button the selection stays at tile 1, set by _resetMap(), and
    // the cell is emptied.
    QTest::newRow("left picks") << Qt::LeftButton << 7 << -7;
    QTest::newRow("right picks") << Qt::RightButton << 7 << -7;
    QTest::newRow("middle still empties") << Qt::MiddleButton << 1 << 0;
}

void TestMainWindow::pickModeSelectsObject()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(int, selected);
    QFETCH(int, cellAfter);
    _resetMap();
    m_probe->model()->mapCell(40)->setObjectId(-7);
    QVector<int> expected = m_probe->cellIds();
    expected[40] = cellAfter;

    // The key press alone must switch the mode and the cursor. The mouse events below carry Alt as
    // well, because the click's own modifiers decide.
    QTest::keyPress(m_window.get(), Qt::Key_Alt);
    QVERIFY(m_probe->pickMode());
    QCOMPARE(m_probe->mapButton()->cursor().shape(), Qt::ClosedHandCursor);
    m_probe->mouse(QEvent::MouseButtonPress, mapPosOfIndex(40), button, button,
                   Qt::AltModifier);
    QCOMPARE(m_probe->selected()->id(), selected);
    QCOMPARE(m_probe->ui().groupBoxSelected->title(),
             QStringLiteral("Selected: (Id: %1)").arg(selected));
    QCOMPARE(m_probe->cellIds(), expected);
    m_probe->mouse(QEvent::MouseButtonRelease, mapPosOfIndex(40), button, Qt::NoButton,
                   Qt::AltModifier);

    QTest::keyRelease(m_window.get(), Qt::Key_Alt);
    QVERIFY(!m_probe->pickMode());
    QCOMPARE(m_probe->mapButton()->cursor().shape(), Qt::CrossCursor);
}

// The click tells whether Alt is held: a menu opened with Alt+F takes the
// key's release, and Alt may be pressed while another window had the keys.
void TestMainWindow::pickModeFollowsTheClick_data()
{
    QTest::addColumn<bool>("altPressedBefore");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("picks");

    QTest::newRow("alt held at the click") << false << Qt::KeyboardModifiers(Qt::AltModifier)
                                           << true;
    QTest::newRow("alt's release went to a menu")
        << true << Qt::KeyboardModifiers(Qt::NoModifier) << false;
    // Alt has to be tested as one flag among others, not by equality.
    QTest::newRow("alt with another modifier")
        << true << (Qt::AltModifier | Qt::ShiftModifier) << true;
}

void TestMainWindow::pickModeFollowsTheClick()
{
    QFETCH(bool, altPressedBefore);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, picks);
    _resetMap();
    m_probe->model()->mapCell(40)->setObjectId(7);
    if (altPressedBefore)
        QTest::keyPress(m_window.get(), Qt::Key_Alt);

    const QPoint pos = mapPosOfIndex(40);
    m_probe->mouse(QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton, modifiers);
    // Read after the press, which itself must correct a mode that the keys left wrong.
    QCOMPARE(m_probe->pickMode(), picks);
    QCOMPARE(m_probe->mapButton()->cursor().shape(),
             picks ? Qt::ClosedHandCursor : Qt::CrossCursor);
    m_probe->mouse(QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton, modifiers);
    // If the click picks, tile 7 becomes selected and the cell keeps it. If not, the click is a
    // normal edit and puts the selected tile 1 over the 7, even though the window last heard that
    // Alt was down.
    QCOMPARE(m_probe->selected()->id(), picks ? 7 : 1);
    QCOMPARE(m_probe->model()->mapCell(40)->objectId(), picks ? 7 : 1);
    // Sent in each row, even where no key press came before, because a click with Alt turns the
    // mode on too.
    QTest::keyRelease(m_window.get(), Qt::Key_Alt);
}

// Losing the focus must end the mode, since the release of Alt then goes to another window. For
// that reason no release is sent here.
void TestMainWindow::pickModeEndsWithTheFocus()
{
    _resetMap();
    QApplication::setActiveWindow(m_window.get());
    // Activation arrives as an event, so QTRY_VERIFY handles events until it is there or the time
    // is up. A window that was not active could not lose the focus later.
    QTRY_VERIFY(m_window->isActiveWindow());
    QTest::keyPress(m_window.get(), Qt::Key_Alt);
    QVERIFY(m_probe->pickMode());

    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    QTRY_VERIFY(!m_window->isActiveWindow());
    QVERIFY(!m_probe->pickMode());
    QCOMPARE(m_probe->mapButton()->cursor().shape(), Qt::CrossCursor);
    QApplication::setActiveWindow(m_window.get());
}

void TestMainWindow::paletteSelection_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("editable");

    QTest::newRow("empty cell") << 0 << true;
    QTest::newRow("tile 54") << 54 << true;
    QTest::newRow("start marker") << 1000 << false;
    QTest::newRow("end marker") << 1001 << false;
    QTest::newRow("enemy 100") << 100 << false;
    QTest::newRow("enemy 101") << 101 << false;
}

void TestMainWindow::paletteSelection()
{
    QFETCH(int, id);
    QFETCH(bool, editable);
    auto& ui = m_probe->ui();
    CMapObj* object = m_probe->model()->mapObjects()->value(id);
    QVERIFY(object);

    // Give the object flags so that a disabled box visibly shows none.
    CMapObjProperties all;
    all.fromByte(0xFF);
    object->setProperties(all);
    // Starts from another object, so that the click really changes the selection and loads the
    // boxes after the flags were set.
    m_probe->selectMapObject(1);

    m_probe->paletteButton(id)->click();
    QCOMPARE(m_probe->selected()->id(), id);
    QCOMPARE(ui.groupBoxSelected->title(), QStringLiteral("Selected: (Id: %1)").arg(id));
    QCOMPARE(ui.groupBoxProperties->isEnabled(), editable);
    // The object has all flags set, so each box must be checked for a tile or the empty cell, and
    // clear for a marker or an enemy in spite of its flags.
    for (QCheckBox* box : ui.groupBoxProperties->findChildren<QCheckBox*>())
        QCOMPARE(box->isChecked(), editable);
    object->setProperties(CMapObjProperties());
}

void TestMainWindow::propertyCheckBoxes_data()
{
    QTest::addColumn<QString>("checkBox");
    QTest::addColumn<int>("bit");

    // The order matters: a name's place in the array is its bit in the property byte, from
    // checkBoxMOWall at bit 0 to checkBoxMOMedicine at bit 7.
    const char* names[] = {"checkBoxMOWall", "checkBoxMOPoison", "checkBoxMOHoard",
                           "checkBoxMOWeapon", "checkBoxMOVane", "checkBoxMOKey",
                           "checkBoxMOChest", "checkBoxMOMedicine"};
    for (int bit = 0; bit < 8; ++bit)
        QTest::newRow(names[bit]) << QString::fromLatin1(names[bit]) << bit;
}

void TestMainWindow::propertyCheckBoxes()
{
    QFETCH(QString, checkBox);
    QFETCH(int, bit);
    CMapObj* tile = m_probe->model()->mapObjects()->value(12);
    CMapObjProperties mixed;
    // 0x5A is 01011010 in binary: bits 1, 3, 4 and 6 are set and the others clear, so the rows
    // cover both states of a box.
    mixed.fromByte(0x5A);
    tile->setProperties(mixed);
    QVERIFY(m_probe->selectMapObject(12));

    auto* box = m_window->findChild<QCheckBox*>(checkBox);
    QVERIFY(box);
    const bool wasSet = (0x5A >> bit) & 1;
    QCOMPARE(box->isChecked(), wasSet);
    box->click();
    // Only the box's own bit may change. Bit 3 is set, so its click gives 0x5A ^ 0x08 = 0x52; bit
    // 0 is clear and gives 0x5B.
    QCOMPARE(int(tile->properties().toByte()), 0x5A ^ (1 << bit));
    box->click();
    QCOMPARE(int(tile->properties().toByte()), 0x5A);
    tile->setProperties(CMapObjProperties());
}

void TestMainWindow::newProject()
{
    _resetMap();
    // The pointer is used again after New, so the editor must reset this model in place and not
    // replace it.
    CHAModFile* model = m_probe->model();
    model->mapCell(7)->setObjectId(9);
    model->setStartMapCellIndex(40);
    const int objectCount = model->mapObjects()->size();

    // The changed map is unsaved: New asks about it alone.
    {
        // Each answerer lives in a block of its own, so that its list holds only the boxes of one
        // New.
        ModalAnswerer answerer;
        answerer.pressNext(QMessageBox::Cancel);
        m_probe->ui().actionNew->trigger();
        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes[0].icon, QMessageBox::Question);
        QCOMPARE(answerer.boxes[0].text, QStringLiteral("The project has unsaved changes!"));
        QCOMPARE(model->mapCell(7)->objectId(), 9);
    }
    {
        ModalAnswerer answerer;
        answerer.pressNext(QMessageBox::Discard);
        m_probe->ui().actionNew->trigger();
        QCOMPARE(answerer.boxes.size(), 1);
    }
    QCOMPARE(model->mapCell(7)->objectId(), 0);
    QCOMPARE(int(model->startMapCellIndex()), 0);
    QCOMPARE(int(model->endMapCellIndex()), 1);
    QCOMPARE(model->mapObjects()->size(), objectCount);
    QCOMPARE(m_window->windowTitle(),
             QStringLiteral("Hoard Atoll editor for Videoton TV Computer[*]"));

    // Every cell but the two marker cells shows the empty-cell picture.
    const QImage empty = expectedCellPicture(model->mapObjects()->value(0), false);
    // New puts the markers back into cells 0 and 1, which are therefore checked on their own
    // below.
    for (const CMapCell* cell : *model->mapCells())
        if (cell->index() > 1)
            QCOMPARE(regionOf(m_probe->mapImage(), cell->position()), empty);
    QVERIFY(regionOf(m_probe->mapImage(), model->mapCell(0)->position()) != empty);
    QVERIFY(regionOf(m_probe->mapImage(), model->mapCell(1)->position()) != empty);
}

#include "tst_mainwindow.moc"

} // namespace

QTEST_MAIN(TestMainWindow)
