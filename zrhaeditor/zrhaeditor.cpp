/*
 * Runs the main window of a map editor, joining a project model to a painted map, an object
 * palette and the commands that open, save, import, export, build and run. init() has to follow
 * construction, because it creates the model and the map that the other handlers use. Mouse events
 * are turned into cell indexes, change the model and repaint one shared image through a painter
 * that stays open on it; the map button then gets that image as its icon. Unsaved work is found by
 * comparing a digest of the model with the one kept at the last save or load.
 */
#include "zrhaeditor.h"

#include "cmapbutton.h"
#include "cmapcell.h"
#include "cmapenemyobj.h"
#include "cmapobj.h"
#include "modfile.h"
#include "zrconfig.h"
#include "zrhadialoghelpers.h"
#include "zrhaeditorpaths.h"
#include "zrlogger.h"
#include "zrsavefileset.h"
#include "zrspritespool.h"
#include "zrutils.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

#include <csignal>
#include <cstdlib>
#include <new>

namespace {

// Latin-1 conversions turn this into a QString, so its characters must stay within that set.
const char* const programTitle = "Hoard Atoll editor for Videoton TV Computer";
const char* const defaultProjectName = "hoard_atoll.xml";
const char* const fontBitmapName = "tvc_font.bmp";
const char* const fontChartableName = "tvc_font_chartable.txt";

constexpr int mapImageSize = 1560;
constexpr int mapButtonSize = 1580;
// A 1,560-pixel icon centred in a 1,580-pixel button, less one pixel.
constexpr int mapPositionShift = 11;
// Cell indexes run from 0 to this value; _cell() answers null for anything outside, which is why
// -1 can stand for "no cell".
constexpr int lastCellIndex = CHAModFile::cellCount - 1;
constexpr int maxEnemiesOnScreen = 1;

const QSize cellPictureSize(CHAModFile::cellViewWidth, CHAModFile::cellViewHeight);
// The palette's buttons: tiles larger, the empty cell, markers and enemies small.
const QSize paletteTileButtonSize(68, 84);
const QSize paletteSmallButtonSize(44, 52);
constexpr int tileGridColumns = 3;

// Stretches an object's image to exactly one map cell, ignoring its proportions, so that it covers
// the whole of what the cell showed before. The fast transformation copies pixels without
// blending, which keeps their edges hard. Mirroring is left to right, not top to bottom.
QImage cellPicture(const QImage& objectImage, bool mirrored)
{
    const QImage picture = objectImage.scaled(cellPictureSize, Qt::IgnoreAspectRatio,
                                              Qt::FastTransformation);
    return mirrored ? picture.mirrored(true, false) : picture;
}

// The empty cell counts as editable here: it has properties like a tile, and isTileId() is what
// keeps it out of the tile grid.
bool hasEditableProperties(int id)
{
    return !CHAModFile::isEnemyId(id) && id != CHAModFile::startMarkerId
        && id != CHAModFile::endMarkerId;
}

bool isTileId(int id)
{
    return id != CHAModFile::emptyObjectId && hasEditableProperties(id);
}

} // namespace

void zrHAEditor::setUpProcess()
{
    // By default this signal ends the process when a write would pass the file size limit.
    // Ignored, the write fails with an error instead, which the saving code can report.
    std::signal(SIGXFSZ, SIG_IGN);
}

zrHAEditor::zrHAEditor(QWidget* parent)
    : QMainWindow(parent)
    , Zr::ZrObject(QString())
    , m_about(nullptr)
{
    // Resources that are linked in from a static library have to be registered by hand, and this
    // has to happen before setupUi() asks for them.
    Q_INIT_RESOURCE(zrhaeditor_ui);
    setLogger(Zr::ZrLogger::globalInstance());
    Zr::ZrConfig::globalInstance()->load(zrHAEditorPaths::configFile());
    // setupUi() also connects the on_<object>_<signal> slots by their names, so renaming an action
    // or check box in the form without its slot cuts the link with no compile error.
    m_ui.setupUi(this);
    setWindowTitle(QStringLiteral("%1[*]").arg(QLatin1String(programTitle)));
    m_ui.actionBuild_Run->setShortcut(QKeySequence(Qt::Key_F5));
    _setupAboutBox();
    _arrangeToolbox();
    // Accepting the colour effects redraws palette and map. The loop below ties all five dialogs
    // to the comparison with the saved state; finished is emitted for OK and Cancel alike, and an
    // unchanged project simply compares equal.
    connect(&m_colorEffectsDialog, &QDialog::accepted, this, &zrHAEditor::_showProject);
    for (QDialog* dialog : std::initializer_list<QDialog*>{
             &m_mainScreenDialog, &m_guyDataDialog, &m_colorEffectsDialog, &m_prologEpilogDialog,
             &m_spritesDialog})
        connect(dialog, &QDialog::finished, this, &zrHAEditor::_noteProjectChange);

    // One opaque black pixel is enough here: _generateMapArea() scales it up to the full map,
    // which gives a black ground without a second fill.
    m_mapImage = QImage(1, 1, QImage::Format_ARGB32);
    m_mapImage.fill(QColor(0, 0, 0, 255));

    Zr::ZrSpritesPool::globalInstance()->setLogger(Zr::ZrLogger::globalInstance());
}

zrHAEditor::~zrHAEditor()
{
    delete m_mapButton;
    // The painter is open on m_mapImage and must end before that image is destroyed with the other
    // members.
    m_mapPainter.reset();
    m_modFile.reset();
}

// The toolbox leaves most of its height to the tile palette: the empty cell,
// the markers and the enemies share one row, and the property boxes sit in a
// grid that gives every label its room.
void zrHAEditor::_arrangeToolbox()
{
    QVBoxLayout* toolbox = m_ui.verticalLayout;
    // The position is read before the boxes are taken out; afterwards indexOf() would no longer
    // find the enemies box and would return -1.
    const int at = toolbox->indexOf(m_ui.groupBoxEnemies);
    toolbox->removeWidget(m_ui.groupBoxEnemies);
    toolbox->removeWidget(m_ui.groupBoxEmptyStartEnd);
    auto* row = new QHBoxLayout();
    row->addWidget(m_ui.groupBoxEmptyStartEnd);
    row->addWidget(m_ui.groupBoxEnemies, 1);
    toolbox->insertLayout(at, row);

    // A horizontal scroll bar takes its height from inside the scroll area. Adding its extent to
    // the button height of 52 keeps the single row of buttons fully visible when the bar appears.
    const int barHeight = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (QScrollArea* area : {m_ui.scrollAreaEnemies, m_ui.scrollAreaEmptyStartEnd}) {
        area->setFrameShape(QFrame::NoFrame);
        area->widget()->layout()->setContentsMargins(0, 0, 0, 0);
        area->setFixedHeight(paletteSmallButtonSize.height() + barHeight);
        // The parent is taken to be the group box, so the form must keep each of these scroll
        // areas directly inside its box.
        QGroupBox* group = qobject_cast<QGroupBox*>(area->parentWidget());
        // Lifts the height limits a form may have set, so that the box shrinks to the fixed height
        // of its scroll area and leaves the rest to the tiles.
        group->setMinimumHeight(0);
        group->setMaximumHeight(QWIDGETSIZE_MAX);
        group->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    }
    const int spacing = m_ui.gridLayout_emptyStartEndObjects->spacing();
    // Room for the empty cell and both markers without scrolling: 3 * 44 = 132 pixels plus two
    // gaps. The enemies below get room for at least two buttons, 88 pixels plus one gap, and
    // scroll beyond that.
    m_ui.scrollAreaEmptyStartEnd->setMinimumWidth(3 * paletteSmallButtonSize.width()
                                                  + 2 * spacing);
    m_ui.scrollAreaEnemies->setMinimumWidth(2 * paletteSmallButtonSize.width()
                                            + spacing);
    m_ui.groupBoxSelected->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_ui.groupBoxProperties->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    toolbox->setStretchFactor(m_ui.groupBoxObjects, 1);

    // Constructing the grid with the box as its parent installs it as the box's layout, so the
    // form must not give this box a layout of its own.
    auto* boxes = new QGridLayout(m_ui.groupBoxProperties);
    QCheckBox* const checkBoxes[] = {
        m_ui.checkBoxMOWall, m_ui.checkBoxMOPoison, m_ui.checkBoxMOHoard, m_ui.checkBoxMOWeapon,
        m_ui.checkBoxMOVane, m_ui.checkBoxMOKey, m_ui.checkBoxMOChest, m_ui.checkBoxMOMedicine};
    // Fills column by column, four boxes to a column: k = 5, the key box, lands in row 1, column
    // 1. The array holds eight boxes, so flagCount may not grow past that without a new entry.
    for (int k = 0; k < CMapObjProperties::flagCount; ++k)
        boxes->addWidget(checkBoxes[k], k % 4, k / 4);
    m_ui.groupBoxProperties->setMinimumHeight(0);

    m_ui.gridLayout_mapObjects->setContentsMargins(0, 0, 0, 0);
    // Wide enough for three tile buttons side by side, 3 * 68 = 204 pixels, plus two gaps, a
    // vertical scroll bar and the frame on both sides. Less would bring up a horizontal scroll
    // bar.
    m_ui.scrollAreaMapObjects->setMinimumWidth(
        tileGridColumns * paletteTileButtonSize.width()
        + (tileGridColumns - 1) * m_ui.gridLayout_mapObjects->spacing() + barHeight
        + 2 * m_ui.scrollAreaMapObjects->frameWidth());
}

void zrHAEditor::_setupAboutBox()
{
    m_aboutUi.setupUi(&m_about);
    m_aboutUi.labelVersion->setText(QStringLiteral("v0.9"));
    m_aboutUi.labelCreator->setText(QString::fromUtf8("Created by Ábel Szőke"));
    m_aboutUi.labelDate->setText(QStringLiteral("2025 - 2026"));

    const QString homePage = QStringLiteral("https://ha.example.org");
    const QString email = QStringLiteral("ha@example.org");
    // arg() replaces both %1 markers at once, so one address serves as link target and as visible
    // text.
    m_aboutUi.labelHomePage->setText(QStringLiteral("<a href=%1>%1</a>").arg(homePage));
    m_aboutUi.labelHomePage->setOpenExternalLinks(true);
    m_aboutUi.labelEmail->setText(QStringLiteral("<a href=mailto:%1>%1</a>").arg(email));
    m_aboutUi.labelEmail->setOpenExternalLinks(true);

    m_about.setWindowTitle(QString::fromLatin1(programTitle));
    m_about.setWindowFlags(Qt::WindowCloseButtonHint);
    m_about.setModal(true);
}

bool zrHAEditor::init()
{
    // The plain new would throw on lack of memory; the nothrow form returns null, which is what
    // the check below relies on. The model must exist before _generateMapArea(), whose _clearMap()
    // writes to it.
    m_modFile.reset(new (std::nothrow) CHAModFile(nullptr));
    if (!m_modFile) {
        _showCritical(tr("Couldn't create mod file handler instance!"));
        return false;
    }
    m_modFile->setLogger(logger());

    if (!_generateMapArea()) {
        _showCritical(tr("Couldn't generate map area!"));
        return false;
    }

    // Loaded after the map area, since _clearMap() would otherwise wipe the default map again.
    // _showProject() then replaces the blank picture, and _markSaved() makes this state the one
    // that later edits are compared with.
    if (!_loadDefaultProject(*m_modFile))
        return false;
    _showProject();
    _markSaved();
    return true;
}

// The built-in default project: its project file, then the game font.
bool zrHAEditor::_loadDefaultProject(CHAModFile& project)
{
    // Works on the model passed in rather than on m_modFile, because _adoptProject() fills a fresh
    // model with the defaults before it dares to replace the current one. The first step that
    // fails reports its cause and ends the loading.
    const QString projectName = QString::fromLatin1(defaultProjectName);
    if (!project.importFromXml(m_resourceFolder + projectName)) {
        _showCritical(tr("Couldn't initialize main data from resource: '%1'!").arg(projectName));
        return false;
    }

    Zr::ZrBitmapFont* font = project.font();
    const QString bitmapName = QString::fromLatin1(fontBitmapName);
    if (!font->loadBitmaps(m_resourceFolder + bitmapName, CHAModFile::fontCellWidth,
                           CHAModFile::fontCellHeight)) {
        _showCritical(tr("Couldn't initialize font from resource: '%1'! %2")
                          .arg(bitmapName, font->lastErrorStr()));
        return false;
    }
    const QString chartableName = QString::fromLatin1(fontChartableName);
    if (!font->loadChartable(m_resourceFolder + chartableName)) {
        _showCritical(tr("Couldn't initialize font chartable from resource: '%1'! %2")
                          .arg(chartableName, font->lastErrorStr()));
        return false;
    }
    font->setTransparent(0);
    return true;
}

void zrHAEditor::_setProjectFile(const QString& file)
{
    if (file == m_projectFile)
        return;
    m_projectFile = file;
    // A stamp belongs to one file. Callers that open or save set the new stamp before they come
    // here, so it matches and stays; after New the empty name matches no stamped file and the old
    // stamp is dropped.
    if (m_projectStamp.file() != file)
        m_projectStamp = CFileStamp();
    const QString title = QString::fromLatin1(programTitle);
    // Qt shows [*] as an asterisk while the window is marked modified and hides it otherwise;
    // without this placeholder setWindowModified() would have nothing to show in the title.
    setWindowTitle(file.isEmpty() ? QStringLiteral("%1[*]").arg(title)
                                  : QStringLiteral("%1 - %2[*]").arg(title, file));
}

void zrHAEditor::_markSaved()
{
    // Call this after the last change that belongs to the saved or loaded state: whatever is
    // altered later counts as unsaved.
    m_savedDigest = m_modFile->contentDigest();
    setWindowModified(false);
}

// A project whose values the reader changed differs from its file until it
// is saved, whatever edits follow.
void zrHAEditor::_markChangedByReading()
{
    m_savedDigest.clear();
    setWindowModified(true);
}

// Compares the whole project, so a dialog left with OK but no change, or an
// edit taken back, leaves nothing unsaved.
void zrHAEditor::_noteProjectChange()
{
    if (m_modFile)
        setWindowModified(m_modFile->contentDigest() != m_savedDigest);
}

bool zrHAEditor::_hasUnsavedChanges()
{
    // Painting only sets the modified mark and leaves the comparison to the end of a stroke, so
    // the mark is brought up to date before it is trusted to decide a question.
    _noteProjectChange();
    return isWindowModified();
}

// True when the project may be replaced: its changes were saved or dropped.
bool zrHAEditor::_settleUnsavedChanges()
{
    switch (_askToSaveChanges()) {
    case QMessageBox::Save:
        // A cancelled file dialog or a failed write returns false, so the caller keeps the project
        // and does not close or replace it.
        return _save();
    case QMessageBox::Discard:
        return true;
    // Cancel ends up here, and so does closing the question box with Escape.
    default:
        return false;
    }
}

// With unsaved changes, their question is the only one.
void zrHAEditor::closeEvent(QCloseEvent* event)
{
    const bool leave = _hasUnsavedChanges() ? _settleUnsavedChanges()
                                            : _askYesNo(tr("Are you sure you want to exit?"));
    if (leave) {
        event->accept();
        // Accepting the event closes just this window, while dialogs opened with show() may still
        // be up; quit() asks the application itself to end.
        QCoreApplication::quit();
    } else {
        event->ignore();
    }
}

void zrHAEditor::on_actionQuit_triggered(bool)
{
    // Goes through closeEvent(), so the menu asks the same questions as the window's close button.
    close();
}

void zrHAEditor::on_actionEditor_triggered(bool)
{
    m_about.show();
}

// Map view

QPoint zrHAEditor::_cellFromMapPos(const int& x, const int& y)
{
    const QPoint screen = CHAModFile::screenFromMapPos(x, y);
    const int pitch = CHAModFile::screenViewPitch;
    // The + 1 skips the black line at the screen's left edge, so the first pixel after it gives (x
    // - x) / width = column 0. A position on that line gives -1 / width, which integer division
    // also rounds to 0; _cellIndexFromMapPos() therefore sorts out the lines itself before it
    // calls this.
    const int column = (x - (screen.x() * pitch + 1)) / CHAModFile::cellViewWidth;
    const int row = (y - (screen.y() * pitch + 1)) / CHAModFile::cellViewHeight;
    if (x >= 0 && y >= 0 && column < CHAModFile::screenCellColumns
        && row < CHAModFile::screenCellRows)
        return QPoint(column, row);
    return QPoint(-1, -1);
}

int zrHAEditor::_cellIndexFromMapPos(const int& x, const int& y)
{
    if (x < 0 || y < 0)
        return -1;
    const QPoint screen = CHAModFile::screenFromMapPos(x, y);
    const int pitch = CHAModFile::screenViewPitch;
    const int left = screen.x() * pitch;
    const int top = screen.y() * pitch;
    // The two black lines between screens belong to no cell.
    if (x == left || x == left + pitch - 1 || y == top || y == top + pitch - 1)
        return -1;
    const QPoint cell = _cellFromMapPos(x, y);
    // Cells are numbered screen by screen, screens row by row, and within a screen row by row.
    // Cell (2,0) of screen (1,0) thus has the index cellsPerScreen + 2. Neighbours across a screen
    // edge are therefore not neighbours in index.
    const int index = screen.y() * CHAModFile::screensPerRow * CHAModFile::cellsPerScreen
        + screen.x() * CHAModFile::cellsPerScreen + cell.y() * CHAModFile::screenCellColumns
        + cell.x();
    return (index < 0 || index > lastCellIndex) ? -1 : index;
}

bool zrHAEditor::_generateMapArea()
{
    m_mapButton = new (std::nothrow) CMapButton(m_ui.scrollAreaWidgetContents);
    if (!m_mapButton) {
        _writeLog(QStringLiteral("Couldn't create map button instance!"), QtCriticalMsg,
                  ZR_SOURCE_POS);
        return false;
    }
    connect(m_mapButton, &CMapButton::onMouseEvent, this, &zrHAEditor::onMapMouseMove);
    connect(m_mapButton, &CMapButton::mouseLeft, this, &zrHAEditor::onMapMouseLeft);
    m_mapButton->setFixedSize(mapButtonSize, mapButtonSize);
    m_mapButton->setIconSize(QSize(mapImageSize, mapImageSize));
    m_ui.verticalLayout_3->addWidget(m_mapButton);

    // Has to be done before the painter opens, as the painter keeps drawing into this one image;
    // assigning a new image later would pull the device from under it.
    m_mapImage = m_mapImage.scaled(mapImageSize, mapImageSize,
                                   Qt::IgnoreAspectRatio, Qt::FastTransformation);
    m_mapPainter.reset(new (std::nothrow) QPainter(&m_mapImage));
    if (!m_mapPainter) {
        _writeLog(QStringLiteral("Couldn't create map painter instance!"), QtCriticalMsg,
                  ZR_SOURCE_POS);
        return false;
    }
    // Runs while the model has no project yet, so _fillObjectPalette() and the drawing have to
    // cope with an empty list of objects.
    return _clearMap();
}

bool zrHAEditor::_clearMap()
{
    m_modFile->clearMap();
    // Start and end go to two different cells, the first two of the map, so that both markers
    // exist and can be seen.
    m_modFile->setStartMapCellIndex(0);
    m_modFile->setEndMapCellIndex(1);
    _showProject();
    // Without a project file the next Save asks for a name instead of writing the blank map over
    // the previous file. The saved digest is left alone here; init() and New take a new one
    // afterwards.
    _setProjectFile(QString());
    return true;
}

CMapCell* zrHAEditor::_cell(const int& index) const
{
    if (!m_modFile || index < 0 || index > lastCellIndex)
        return nullptr;
    return m_modFile->mapCell(index);
}

bool zrHAEditor::_cellImage(const int& index, QImage& picture, const bool& markers)
{
    const CMapCell* cell = _cell(index);
    if (!cell)
        return false;
    // A negative id in a cell means the same object mirrored, so the list is searched by the
    // absolute value and the sign is passed on as the mirror flag.
    const CMapObj* object = m_modFile->mapObjects()->value(std::abs(cell->objectId()));
    if (!object)
        return false;
    picture = cellPicture(object->image(), cell->objectId() < 0);
    if (markers) {
        // -1 stands for "no marker here" and leads to a null lookup below. The markers are not
        // stored in the cells, only as two indexes in the model, hence the comparison by index.
        int markerId = -1;
        if (index == m_modFile->startMapCellIndex())
            markerId = CHAModFile::startMarkerId;
        else if (index == m_modFile->endMapCellIndex())
            markerId = CHAModFile::endMarkerId;
        if (const CMapObj* marker = m_modFile->mapObjects()->value(markerId)) {
            // The marker is painted over the cell's own picture, so the object beneath shows
            // wherever the marker image is transparent.
            QPainter painter(&picture);
            painter.drawImage(0, 0, marker->image());
        }
    }
    return true;
}

// Puts an object into a cell, a negative id meaning mirrored. True means the request was dealt
// with, even if nothing was placed because of the enemy limit. With force a cell is painted
// although it already holds the id, and the limit is not applied: when the map is redrawn, the
// enemy being painted is itself one of those counted.
bool zrHAEditor::_placeMapObject(const int& index, int id, const bool& redraw, const bool& force)
{
    CMapCell* cell = _cell(index);
    if (!cell)
        return false;
    int objectId = std::abs(id);
    if (!m_modFile->mapObjects()->contains(objectId))
        return false;
    if (!force && cell->objectId() == id)
        return true;

    if (CHAModFile::isEnemyId(objectId)) {
        if (id > 0 && !force
            && m_modFile->enemyCountOnScreen(CHAModFile::screenFromMapPos(cell->position()))
                >= maxEnemiesOnScreen) {
            _showInformation(tr("Too many enemy on a screen! Only %1 allowed.")
                                 .arg(maxEnemiesOnScreen));
            return true;
        }
        // An enemy cannot be mirrored: the cell is emptied instead.
        if (id <= 0) {
            id = CHAModFile::emptyObjectId;
            objectId = CHAModFile::emptyObjectId;
        }
    }
    if (objectId == CHAModFile::startMarkerId) {
        // A marker moves to this cell without touching the object stored there. Because the
        // absolute id is compared, the right button places a marker just as the left one does.
        _setStartCell(index, true);
        return true;
    }
    if (objectId == CHAModFile::endMarkerId) {
        _setEndCell(index, true);
        return true;
    }

    const CMapObj* object = m_modFile->mapObjects()->value(objectId);
    if (!object)
        return false;
    // This covers a marker that may lie on the cell. With redraw off the caller has to follow up
    // with _redrawMap(), directly or through _hoverCell(), which paints the markers again and
    // updates the button.
    m_mapPainter->drawImage(cell->position(), cellPicture(object->image(), id < 0));
    if (redraw)
        _redrawMap(false);
    // Compared before the new id is stored. This mark is quick and may be too strict; the end of
    // the stroke puts it right with a full comparison.
    if (cell->objectId() != id)
        setWindowModified(true);
    cell->setObjectId(id);
    return true;
}

bool zrHAEditor::_setStartCell(const int& index, const bool& redraw)
{
    return _setMarkerCell(index, redraw, true);
}

bool zrHAEditor::_setEndCell(const int& index, const bool& redraw)
{
    return _setMarkerCell(index, redraw, false);
}

bool zrHAEditor::_setMarkerCell(const int& index, const bool& redraw, const bool& start)
{
    const int oldIndex = start ? m_modFile->startMapCellIndex() : m_modFile->endMapCellIndex();
    // Wipes the marker off its old cell by painting the cell's object without markers. If the
    // other marker lies there it goes too, until _redrawMap() sets both again.
    if (const CMapCell* oldCell = _cell(oldIndex)) {
        QImage picture;
        if (_cellImage(oldIndex, picture, false))
            m_mapPainter->drawImage(oldCell->position(), picture);
    }

    bool placed = false;
    // An index outside the map leaves the marker without a cell, and the function returns false.
    quint16 newIndex = CHAModFile::noCellIndex;
    const int markerId = start ? CHAModFile::startMarkerId : CHAModFile::endMarkerId;
    const CMapCell* cell = _cell(index);
    if (cell) {
        if (const CMapObj* marker = m_modFile->mapObjects()->value(markerId))
            m_mapPainter->drawImage(cell->position(), marker->image());
        newIndex = quint16(index);
        placed = true;
    }
    // _redrawMap() sets both markers to where they already are on every repaint, so an unchanged
    // index must not mark the project as modified.
    if (int(newIndex) != oldIndex)
        setWindowModified(true);
    if (start)
        m_modFile->setStartMapCellIndex(newIndex);
    else
        m_modFile->setEndMapCellIndex(newIndex);

    // _redrawMap() comes back to this function for both markers, but with redraw off, which ends
    // the recursion after one round.
    if (redraw)
        _redrawMap(false);
    return placed;
}

void zrHAEditor::_redrawMap(const bool& force)
{
    // Unforced, every cell already holds its own id and would be skipped.
    if (force) {
        for (const CMapCell* cell : std::as_const(*m_modFile->mapCells()))
            _placeMapObject(cell->index(), cell->objectId(), false, true);
    }
    // The markers come after the cells, since painting a cell covers what lies on it.
    _setStartCell(m_modFile->startMapCellIndex(), false);
    _setEndCell(m_modFile->endMapCellIndex(), false);
    // Converts the whole picture: 1,560 * 1,560 pixels of 4 bytes, about 9.7 million bytes. This
    // is the costly step of a repaint, so callers try to reach it once per event.
    if (m_mapButton)
        m_mapButton->setIcon(QIcon(QPixmap::fromImage(m_mapImage)));
}

void zrHAEditor::_hoverCell(const int& index)
{
    bool repainted = false;
    // The old cell is restored from the model before the new one is framed. When both are the same
    // cell, the other order would wipe out the fresh frame.
    if (const CMapCell* oldCell = _cell(m_hoveredCell)) {
        QImage picture;
        if (_cellImage(m_hoveredCell, picture, true)) {
            m_mapPainter->drawImage(oldCell->position(), picture);
            repainted = true;
        }
    }

    if (const CMapCell* cell = _cell(index)) {
        QImage picture;
        if (_cellImage(index, picture, true)) {
            QPainter framePainter(&picture);
            framePainter.setPen(QPen(QColor(200, 0, 0, 255), 1));
            // With a one-pixel pen drawRect() covers one pixel more than the given width and
            // height, so 23 by 31 draws a frame of 24 by 32 pixels.
            framePainter.drawRect(QRect(0, 0, 23, 31));
            framePainter.end();
            m_mapPainter->drawImage(cell->position(), picture);
            _redrawMap(false);
        }
    } else if (repainted) {
        _redrawMap(false);
    }
    m_hoveredCell = index;
}

void zrHAEditor::onMapMouseMove(int x, int y, bool leftButton, bool rightButton,
                                bool middleButton, Qt::KeyboardModifiers modifiers)
{
    x -= mapPositionShift;
    y -= mapPositionShift;
    const QPoint screen = CHAModFile::screenFromMapPos(x, y);
    const QPoint cellPos = _cellFromMapPos(x, y);
    const int index = _cellIndexFromMapPos(x, y);

    // Alt released while a menu had the keyboard never reached the window,
    // so the click itself tells whether Alt is held.
    _setPickMode(modifiers.testFlag(Qt::AltModifier));

    // Painting a cell back by hand can undo a change, so the end of a
    // stroke compares the whole project.
    if (leftButton || rightButton || middleButton) {
        // Remembers that a button was down. The first event without one ends the stroke, so the
        // digest of the whole project is worked out once per stroke and not for each painted cell.
        m_stroking = true;
    } else if (m_stroking) {
        m_stroking = false;
        _noteProjectChange();
    }

    if (!m_selectedObject || index == -1) {
        m_ui.statusBar->showMessage(QString());
        _hoverCell(index);
        return;
    }

    const CMapCell* cell = _cell(index);
    if (cell) {
        // The text is built before a click is applied, so it names the object the cell held until
        // then. It is kept so that onMapMouseLeft() can tell its own text from other messages.
        m_cellStatus =
            tr("Screen: (%1,%2) Cell: (%3,%4) Position: (%5,%6) Cell Index: (%7) Object Id: (%8)")
                .arg(QString::number(screen.x()), QString::number(screen.y()),
                     QString::number(cellPos.x()), QString::number(cellPos.y()),
                     QString::number(x), QString::number(y), QString::number(index),
                     QString::number(cell->objectId()));
        m_ui.statusBar->showMessage(m_cellStatus);
    }

    // The left button paints the selected object, the right one the same object mirrored, and the
    // middle one id 0 whatever is selected.
    int id = 0;
    if (leftButton) {
        id = m_selectedObject->id();
    } else if (rightButton) {
        id = -m_selectedObject->id();
    } else if (!middleButton) {
        _hoverCell(index);
        return;
    }

    // With Alt held a click picks up the object under the pointer instead of painting. The
    // absolute id is used because a mirrored cell has no palette entry of its own. The middle
    // button is not affected by Alt.
    if (m_pickMode && (leftButton || rightButton) && cell) {
        _selectMapObject(std::abs(cell->objectId()));
        return;
    }
    // The hover frame's redraw shows the placed cell; a second one would
    // hand the whole picture to the button twice.
    _placeMapObject(index, id, false, false);
    _hoverCell(index);
}

// A message shown since the last cell text, such as a save, stays.
void zrHAEditor::onMapMouseLeft()
{
    // No cell is hovered from now on, so the last frame is taken off the map.
    _hoverCell(-1);
    if (m_ui.statusBar->currentMessage() == m_cellStatus)
        m_ui.statusBar->clearMessage();
}

void zrHAEditor::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Alt)
        _setPickMode(true);
    // The base class still gets the event, so Alt keeps working for the menus.
    QMainWindow::keyPressEvent(event);
}

void zrHAEditor::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Alt)
        _setPickMode(false);
    QMainWindow::keyReleaseEvent(event);
}

// The release of an Alt held while the window loses the focus goes elsewhere.
void zrHAEditor::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        _setPickMode(false);
    QMainWindow::changeEvent(event);
}

void zrHAEditor::_setPickMode(bool on)
{
    m_pickMode = on;
    // The button is made in _generateMapArea(), while this can be called for window events that
    // arrive without it.
    if (m_mapButton)
        m_mapButton->setCursor(on ? Qt::ClosedHandCursor : Qt::CrossCursor);
}

// Object palette

void zrHAEditor::_showProject()
{
    // Needed whenever the map objects were replaced: the buttons show the old images and the
    // selection must be set to an object of the current model. The forced redraw then paints each
    // cell with the new pictures.
    _fillObjectPalette();
    _redrawMap(true);
}

QPushButton* zrHAEditor::_paletteButton(const CMapObj* object, const QString& objectName,
                                        const QString& toolTip, const QSize& size)
{
    auto* button = new QPushButton(this);
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    button->setFixedSize(size);
    button->setIcon(QIcon(QPixmap::fromImage(object->image())));
    button->setIconSize(size);
    const int id = object->id();
    // The click handler keeps a copy of the id, not the object pointer, so it looks the object up
    // in the model at the time of the click.
    connect(button, &QPushButton::clicked, this, [this, id] { _selectMapObject(id); });
    m_paletteButtons.insert(id, button);
    return button;
}

bool zrHAEditor::_fillObjectPalette()
{
    // The id is noted before the selection is cleared, so that the same object can be chosen again
    // at the end if the project has it.
    const int selectedId = m_selectedObject ? m_selectedObject->id() : CHAModFile::firstTileId;
    m_selectedObject.clear();
    // qDeleteAll() deletes the buttons but leaves their pointers in the container, so the
    // container must be emptied as well. Deleted buttons leave their layouts by themselves.
    qDeleteAll(m_paletteButtons);
    m_paletteButtons.clear();

    m_ui.pushButtonSelectedMapObject->setFixedSize(paletteSmallButtonSize);
    m_ui.pushButtonSelectedMapObject->setIconSize(cellPictureSize);
    const QMap<int, CMapObj*>& objects = *m_modFile->mapObjects();

    int placed = 0;
    for (const CMapObj* object : objects) {
        const int id = object->id();
        if (!isTileId(id))
            continue;
        QPushButton* button = _paletteButton(
            object, QStringLiteral("MapObject_%1").arg(CHAModFile::paddedId(id)),
            tr("Map object (id: %1)").arg(id), paletteTileButtonSize);
        // The place follows from the tiles added so far, not from the id, so unused ids leave no
        // gaps. The fourth tile, placed = 3, goes to row 1, column 0.
        m_ui.gridLayout_mapObjects->addWidget(button, placed / tileGridColumns,
                                              placed % tileGridColumns);
        ++placed;
    }

    struct Fixed
    {
        int id;
        const char* objectName;
        const char* toolTip;
    };
    const Fixed fixedObjects[] = {
        {CHAModFile::emptyObjectId, "EmptyMapObject_%1", QT_TR_NOOP("Empty cell (id: %1)")},
        {CHAModFile::startMarkerId, "StartMapObject_%1", QT_TR_NOOP("Start marker (id: %1)")},
        {CHAModFile::endMarkerId, "EndMapObject_%1", QT_TR_NOOP("End marker (id: %1)")},
    };
    int column = 0;
    for (const Fixed& fixed : fixedObjects) {
        if (const CMapObj* object = objects.value(fixed.id)) {
            const QString id = CHAModFile::paddedId(fixed.id);
            m_ui.gridLayout_emptyStartEndObjects->addWidget(
                _paletteButton(object, QString::fromLatin1(fixed.objectName).arg(id),
                               tr(fixed.toolTip).arg(fixed.id), paletteSmallButtonSize),
                0, column);
        }
        // Counted even if the object is missing, so that each of the three keeps its own column.
        ++column;
    }

    // Enemy ids end at 119, however many enemies the project counts.
    column = 0;
    for (int id = CHAModFile::firstEnemyId; CHAModFile::isEnemyId(id)
         && column < m_modFile->enemyCount(); ++id) {
        // Null both for an id without an object and for an object that is not an enemy; either way
        // the id is passed over and uses up no column.
        const auto* enemy = qobject_cast<const CMapEnemyObj*>(objects.value(id));
        if (!enemy)
            continue;
        m_ui.gridLayout_enemies->addWidget(
            _paletteButton(enemy,
                           QStringLiteral("EnemyMapObject_%1_%2")
                               .arg(enemy->name(), CHAModFile::paddedId(id)),
                           tr("Enemy: %1 (id: %2)").arg(enemy->name(), QString::number(id)),
                           paletteSmallButtonSize),
            0, column++);
    }

    // Before the first project there are no tiles, and nothing to select.
    const int id = objects.contains(selectedId) ? selectedId : CHAModFile::firstTileId;
    if (objects.contains(id))
        _selectMapObject(id);
    return true;
}

bool zrHAEditor::_selectMapObject(const int& id)
{
    CMapObj* object = m_modFile->mapObject(id);
    if (!object)
        return false;
    m_selectedObject = object;

    m_ui.pushButtonSelectedMapObject->setIcon(
        QIcon(QPixmap::fromImage(cellPicture(object->image(), false))));
    m_ui.groupBoxSelected->setTitle(tr("Selected: (Id: %1)").arg(id));

    CMapObjProperties properties;
    const bool editable = hasEditableProperties(id);
    m_ui.groupBoxProperties->setEnabled(editable);
    // Markers and enemies keep the default-constructed properties, so the disabled boxes do not go
    // on showing the flags of the object selected before.
    if (editable)
        properties = object->properties();
    // setChecked() does not emit clicked(), the signal the slots below listen to, so showing an
    // object's flags never writes them back to it.
    m_ui.checkBoxMOWall->setChecked(properties.wall());
    m_ui.checkBoxMOPoison->setChecked(properties.poison());
    m_ui.checkBoxMOHoard->setChecked(properties.hoard());
    m_ui.checkBoxMOWeapon->setChecked(properties.weapon());
    m_ui.checkBoxMOVane->setChecked(properties.vane());
    m_ui.checkBoxMOKey->setChecked(properties.key());
    m_ui.checkBoxMOChest->setChecked(properties.chest());
    m_ui.checkBoxMOMedicine->setChecked(properties.medicine());
    return true;
}

void zrHAEditor::_renewLostSelection()
{
    // A failed replacement of the map objects may have deleted the selection.
    if (!m_selectedObject)
        _fillObjectPalette();
}

void zrHAEditor::_setSelectedProperty(CMapObjProperties::Flag flag, bool on)
{
    if (!m_selectedObject)
        return;
    // Changes one flag in a copy and writes the whole set back, which leaves the other flags as
    // they were. Map cells hold just an object id, so the change applies to the object wherever it
    // is placed. Setting a flag back to its saved value clears the modified mark again.
    CMapObjProperties properties = m_selectedObject->properties();
    properties.setFlag(flag, on);
    m_selectedObject->setProperties(properties);
    _noteProjectChange();
}

void zrHAEditor::on_checkBoxMOWall_clicked(bool)
{
    // By the time clicked() arrives the box has already switched, so isChecked() gives the new
    // state. The other seven slots work in the same way, each with its own flag.
    _setSelectedProperty(CMapObjProperties::Wall, m_ui.checkBoxMOWall->isChecked());
}

void zrHAEditor::on_checkBoxMOPoison_clicked(bool)
{
    _setSelectedProperty(CMapObjProperties::Poison, m_ui.checkBoxMOPoison->isChecked());
}

void zrHAEditor::on_checkBoxMOHoard_clicked(bool)
{
    _setSelectedProperty(CMapObjProperties::Hoard, m_ui.checkBoxMOHoard->isChecked());
}

void zrHAEditor::on_checkBoxMOWeapon_clicked(bool)
{
    _setSelectedProperty(CMapObjProperties::Weapon, m_ui.checkBoxMOWeapon->isChecked());
}

void zrHAEditor::on_checkBoxMOVane_clicked(bool)
{
    _setSelectedProperty(CMapObjProperties::Vane, m_ui.checkBoxMOVane->isChecked());
}

void zrHAEditor::on_checkBoxMOKey_clicked(bool)
{
    _setSelectedProperty(CMapObjProperties::Key, m_ui.checkBoxMOKey->isChecked());
}

void zrHAEditor::on_checkBoxMOChest_clicked(bool)
{
    _setSelectedProperty(CMapObjProperties::Chest, m_ui.checkBoxMOChest->isChecked());
}

void zrHAEditor::on_checkBoxMOMedicine_clicked(bool)
{
    _setSelectedProperty(CMapObjProperties::Medicine, m_ui.checkBoxMOMedicine->isChecked());
}

// File commands

QString zrHAEditor::_askOpenFile(const QString& caption, const QString& key,
                                 const QString& filter)
{
    return zrHADialogHelpers::askOpenFile(this, caption, key, filter);
}

QString zrHAEditor::_askSaveFile(const QString& caption, const QString& key,
                                 const QString& filter, const QString& defaultSuffix)
{
    return zrHADialogHelpers::askSaveFile(this, caption, key, filter, defaultSuffix);
}

void zrHAEditor::on_actionNew_triggered(bool)
{
    const bool replace = _hasUnsavedChanges()
        ? _settleUnsavedChanges()
        : _askYesNo(tr("Are you sure you want to create a new project?"));
    if (!replace)
        return;
    // Clears the map and resets its markers without loading the default project. The new digest
    // must be taken after this, or the blank map would count as an unsaved change.
    _clearMap();
    _markSaved();
}

void zrHAEditor::on_actionOpen_triggered(bool)
{
    // Unsaved work is settled before the file dialog. Choosing Discard and then cancelling the
    // dialog still keeps the project, with its changes and its modified mark.
    if (_hasUnsavedChanges() && !_settleUnsavedChanges())
        return;
    const QString file = _askOpenFile(tr("Open project file"), QStringLiteral("File.LastOpenedPath"),
                                      tr("TVC HA Editor project (*.xml)"));
    if (file.isEmpty())
        return;
    _adoptProject(file);
}

// The file is read over the default project into a model of its own, which
// replaces the project only when the whole import succeeded: what the file
// leaves out is the default's, never the previous project's.
bool zrHAEditor::_adoptProject(const QString& file)
{
    // Both readings fill the global sprite pool; a refused file gives the
    // previous project its characters back.
    Zr::ZrSpritesPool* sprites = Zr::ZrSpritesPool::globalInstance();
    // A local copy of the pool's contents, taken before the defaults are loaded, as that loading
    // already overwrites the shared pool.
    Zr::ZrSpritesPool previousSprites;
    previousSprites.cloneFrom(sprites);

    std::unique_ptr<CHAModFile> project(new (std::nothrow) CHAModFile(nullptr));
    if (!project) {
        _showCritical(tr("Couldn't create mod file handler instance!"));
        return false;
    }
    project->setLogger(logger());
    if (!_loadDefaultProject(*project)) {
        sprites->cloneFrom(&previousSprites);
        return false;
    }
    // Taken before the file is read: a write in between shows as a change.
    const CFileStamp stamp(file);
    if (!project->importFromXml(file)) {
        sprites->cloneFrom(&previousSprites);
        _showCritical(tr("Couldn't load project from file: '%1'!").arg(file),
                      project->lastErrorStr());
        return false;
    }
    // The old model is destroyed here, and the objects it owns with it; from this point there is
    // no way back, so every step that can refuse the file comes before.
    m_modFile = std::move(project);
    m_projectStamp = stamp;
    _showProject();
    _markSaved();
    // Has to follow _markSaved(), which would otherwise store a new digest and take this mark
    // away.
    if (m_modFile->readChangedValues())
        _markChangedByReading();
    _setProjectFile(file);
    m_ui.statusBar->clearMessage();
    _showReadProblems(file, m_modFile->readProblems());
    return true;
}

void zrHAEditor::on_actionSave_triggered(bool)
{
    _save();
}

void zrHAEditor::on_actionSave_as_triggered(bool)
{
    _saveAs();
}

bool zrHAEditor::_save()
{
    return m_projectFile.isEmpty() ? _saveAs() : _saveTo(m_projectFile);
}

// The chosen path becomes the project file only once the project is there.
// A name without a suffix gets the one that Open lists.
bool zrHAEditor::_saveAs()
{
    const QString file = _askSaveFile(tr("Save project to file"),
                                      QStringLiteral("File.LastSavedPath"),
                                      tr("TVC HA Editor project (*.xml)"), QStringLiteral("xml"));
    // _saveTo() has set the stamp for this path by the time _setProjectFile() runs, so the stamp
    // is kept. On failure the project stays tied to its previous file.
    if (file.isEmpty() || !_saveTo(file))
        return false;
    _setProjectFile(file);
    return true;
}

bool zrHAEditor::_saveTo(const QString& file)
{
    if (!_mayOverwrite(file))
        return false;
    if (!m_modFile->exportToXml(file)) {
        _showCritical(tr("Couldn't save project to file: '%1'!").arg(file),
                      m_modFile->lastErrorStr());
        return false;
    }
    // Taken anew after writing; with the old stamp the editor's own write would look like a change
    // by another program at the next save.
    m_projectStamp = CFileStamp(file);
    _markSaved();
    m_ui.statusBar->showMessage(tr("Project file: '%1' saved").arg(file));
    return true;
}

// Another editor may have saved the file since this one read or wrote it;
// saving over it unasked would revert that work. A file that cannot be read
// to tell is not saved over either: the user learns why and may try again.
bool zrHAEditor::_mayOverwrite(const QString& file)
{
    // The stamp covers just the file this project was opened from or last saved to. For another
    // path there is nothing to compare with, so no question is asked here.
    if (m_projectStamp.file() != file)
        return true;
    QString reason;
    switch (m_projectStamp.changeOnDisk(reason)) {
    case CFileStamp::Change::None:
        return true;
    case CFileStamp::Change::Unknown:
        _showCritical(tr("Couldn't save project to file: '%1'!").arg(file),
                      tr("Couldn't read it to tell whether it was changed on disk since it was "
                         "opened or saved! %1")
                          .arg(reason));
        return false;
    case CFileStamp::Change::Changed:
        break;
    }
    QMessageBox box(QMessageBox::Question, tr("Hoard Atoll Editor"),
                    tr("The project file: '%1' was changed on disk since it was opened or saved!")
                        .arg(file),
                    QMessageBox::Save | QMessageBox::Cancel, this);
    // The message contains a file name; as plain text, characters that look like markup are shown
    // as they are.
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(tr("Save anyway, over those changes?"));
    box.button(QMessageBox::Save)->setText(tr("Save anyway"));
    // Enter must not overwrite the other program's work.
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Save;
}

bool zrHAEditor::_loadMapObjects(const QString& file)
{
    const QString path = QFileInfo(file).absoluteFilePath();
    QString error;
    const bool loaded = m_modFile->loadMapObjects(path, error);
    // Compared before the result is looked at, because a load that fails halfway may have altered
    // the objects already. For the same reason the selection is checked again below.
    _noteProjectChange();
    if (loaded) {
        _showProject();
        return true;
    }
    _renewLostSelection();
    _showCritical(tr("Couldn't load map object file: '%1'! %2").arg(path, error));
    return false;
}

void zrHAEditor::on_actionLoad_map_objects_image_triggered(bool)
{
    const QString file = _askOpenFile(
        tr("Load map objects image"), QStringLiteral("File.LastLoadMapObjPath"),
        tr("Images (*.bmp *.jpg *.jpeg *.png *.tga);;All files (*.*)"));
    if (file.isEmpty())
        return;
    _loadMapObjects(file);
}

void zrHAEditor::on_actionSave_map_objects_image_triggered(bool)
{
    const QString file = _askSaveFile(tr("Save map objects image"),
                                      QStringLiteral("File.LastSaveMapObjPath"), tr("BMP (*.bmp)"));
    if (file.isEmpty())
        return;
    if (m_modFile->saveMapObjectsImage(file))
        m_ui.statusBar->showMessage(tr("Map objects image saved to '%1' file.").arg(file));
    else
        _showCritical(tr("Couldn't save map objects image to file: '%1'!").arg(file),
                      m_modFile->lastErrorStr());
}

void zrHAEditor::on_actionImport_from_mobin_triggered(bool)
{
    const QString file = _askOpenFile(tr("Import map objects from binary"),
                                      QStringLiteral("File.LastOBinImportPath"),
                                      tr("TVC HA Map Objects Binary (*.mobin)"));
    if (file.isEmpty())
        return;
    const bool imported = m_modFile->mapObjectsFromMOBin(file);
    // As with the image, a failed import can leave changed objects behind, so the modified mark is
    // updated in both cases.
    _noteProjectChange();
    if (!imported) {
        _renewLostSelection();
        _showCritical(tr("Couldn't import map objects from binary file: '%1'!").arg(file),
                      m_modFile->lastErrorStr());
        return;
    }
    _showProject();
}

void zrHAEditor::on_actionExport_to_mobin_triggered(bool)
{
    const QString file = _askSaveFile(tr("Export map objects to binary"),
                                      QStringLiteral("File.LastOBinExportedPath"),
                                      tr("TVC HA Map Objects Binary (*.mobin)"));
    if (file.isEmpty())
        return;
    // An export is not a save: the digest and the file stamp stay as they are, so unsaved changes
    // remain unsaved.
    if (m_modFile->mapObjectsToMOBin(file))
        m_ui.statusBar->showMessage(tr("Map objects binary exported to '%1' file.").arg(file));
    else
        _showCritical(tr("Couldn't export map objects binary to file: '%1'!").arg(file),
                      m_modFile->lastErrorStr());
}

void zrHAEditor::on_actionImport_triggered(bool)
{
    const QString file = _askOpenFile(tr("Import mod data from binary"),
                                      QStringLiteral("File.LastMBinImportedPath"),
                                      tr("TVC HA Mod Data Binary (*.mdbin)"));
    if (file.isEmpty())
        return;
    if (!m_modFile->modDataFromMDBin(file)) {
        _showCritical(tr("Couldn't import mod data from binary file: '%1'!").arg(file),
                      m_modFile->lastErrorStr());
        return;
    }
    _showProject();
    _noteProjectChange();
}

void zrHAEditor::on_actionExport_triggered(bool)
{
    const QString file = _askSaveFile(tr("Export mod data to binary"),
                                      QStringLiteral("File.LastMBinExportedPath"),
                                      tr("TVC HA Mod Data Binary (*.mdbin)"));
    if (file.isEmpty())
        return;
    if (m_modFile->modDataToMDBin(file))
        m_ui.statusBar->showMessage(tr("Data exported to '%1' file.").arg(file));
    else
        _showCritical(tr("Couldn't export mod data to binary file: '%1'!").arg(file),
                      m_modFile->lastErrorStr());
}

// Generate, build and run

bool zrHAEditor::_generateBins()
{
    // Without a configured folder the path is empty, and QDir then resolves it to the current
    // working directory.
    const QString configured =
        Zr::ZrConfig::globalInstance()->getStrValue(QStringLiteral("TVCSource.Path"), QString());
    const QString folder = QDir::toNativeSeparators(QDir(configured).absolutePath());
    const auto path = [&folder](const char* name) {
        return QStringLiteral("%1/%2").arg(folder, QLatin1String(name));
    };
    // All files or none: a game built from a mix of old and new ones breaks.
    Zr::ZrSaveFileSet files;
    // Each step adds its files to the set and the chain stops at the first failure. If the sounds
    // fail, for example, the sprites are not attempted and saveFiles() is not reached.
    return m_modFile->mainScreenToMSBin(path("MAIN_SCREEN.msbin"), files)
        && m_modFile->mapObjectsToMOBin(path("OBJECTS.mobin"), files)
        && m_modFile->modDataToMDBin(path("MODS.mdbin"), files)
        && m_modFile->soundsDataToSOBin(path("SOUNDS.sobin"), files)
        && m_modFile->spritesToSPBins(folder, files) && m_modFile->saveFiles(files);
}

bool zrHAEditor::_build(QString& failure)
{
    return _runTool(QStringLiteral("Build."), failure);
}

bool zrHAEditor::_run(QString& failure)
{
    return _runTool(QStringLiteral("Run."), failure);
}

// Without a program the runner would only say that it could not start ' '.
bool zrHAEditor::_runTool(const QString& prefix, QString& failure)
{
    Zr::ZrConfig* config = Zr::ZrConfig::globalInstance();
    // The prefix selects the tool's group of settings, so "Build." reads Build.CommandMode,
    // Build.Program and so on. Switches that are not set count as off.
    const bool commandMode = config->getBoolValue(prefix + QStringLiteral("CommandMode"), false);
    const bool showConsole = config->getBoolValue(prefix + QStringLiteral("ShowCMD"), false);
    const bool wait = config->getBoolValue(prefix + QStringLiteral("WaitForFinish"), false);
    const QString folder = config->getStrValue(prefix + QStringLiteral("Path"), QString());
    const QString programKey = prefix + QStringLiteral("Program");
    const QString program = config->getStrValue(programKey, QString());
    const QString arguments = config->getStrValue(prefix + QStringLiteral("Arguments"), QString());
    // A program name made up of blanks counts as not set. The message gives the full key and the
    // configuration file, so the user knows what to fill in where.
    if (program.trimmed().isEmpty()) {
        failure = tr("No program is set! Set '%1' in the configuration file: '%2'.")
                          .arg(programKey,
                               QDir::toNativeSeparators(
                                       QFileInfo(zrHAEditorPaths::configFile()).absoluteFilePath()));
        return false;
    }
    if (Zr::ZrUtils::run(program, arguments, folder, commandMode, showConsole, wait))
        return true;
    // failure is written just when false is returned, so callers may use it in that case alone.
    failure = Zr::ZrUtils::lastError();
    return false;
}

void zrHAEditor::on_actionGenerate_bins_triggered(bool)
{
    if (_generateBins())
        _showInformation(tr("TVC binary files generating is finished."));
    else
        _showGenerateFailure();
}

void zrHAEditor::on_actionCompile_assembly_triggered(bool)
{
    QString failure;
    if (_build(failure))
        _showInformation(tr("TVC assembly code compiling is finished."));
    else
        _showCritical(tr("Couldn't compile tvc assembly code! %1").arg(failure));
}

void zrHAEditor::on_actionRun_triggered(bool)
{
    QString failure;
    if (!_run(failure))
        _showCritical(tr("Couldn't run cas file in the emulator! %1").arg(failure));
}

void zrHAEditor::on_actionBuild_Run_triggered(bool)
{
    // The three steps depend on one another, and a failure ends the sequence, so that an earlier
    // build is not started as if it held the current project. Success is not announced, unlike
    // after the separate commands.
    if (!_generateBins()) {
        _showGenerateFailure();
        return;
    }
    QString failure;
    if (!_build(failure)) {
        _showCritical(tr("Couldn't compile tvc assembly code! %1").arg(failure));
        return;
    }
    if (!_run(failure))
        _showCritical(tr("Couldn't run cas file in the emulator! %1").arg(failure));
}

void zrHAEditor::_showGenerateFailure()
{
    _showCritical(tr("Couldn't generate TVC binaries! See the log file: '%1' for more information.")
                      .arg(_logFile()),
                  m_modFile->lastErrorStr());
}

// Dialog commands

void zrHAEditor::on_actionMainScreen_triggered(bool)
{
    // The model is handed over at each opening because opening a project replaces it, and init()
    // follows so that the dialog starts from the current one. show() returns at once; the result
    // is picked up through the signals connected in the constructor. The four commands below
    // follow the same order.
    m_mainScreenDialog.setModFile(m_modFile.get());
    m_mainScreenDialog.init();
    m_mainScreenDialog.show();
}

void zrHAEditor::on_actionGuyData_triggered(bool)
{
    m_guyDataDialog.setModFile(m_modFile.get());
    m_guyDataDialog.init();
    m_guyDataDialog.show();
}

void zrHAEditor::on_actionEditColors_triggered(bool)
{
    m_colorEffectsDialog.setModFile(m_modFile.get());
    m_colorEffectsDialog.init();
    m_colorEffectsDialog.show();
}

void zrHAEditor::on_actionStory_triggered(bool)
{
    m_prologEpilogDialog.setModFile(m_modFile.get());
    m_prologEpilogDialog.init();
    m_prologEpilogDialog.show();
}

void zrHAEditor::on_actionSprites_triggered(bool)
{
    m_spritesDialog.setModFile(m_modFile.get());
    m_spritesDialog.init();
    m_spritesDialog.show();
}

// Message boxes

void zrHAEditor::_showCritical(const QString& message, const QString& cause)
{
    zrHADialogHelpers::showCritical(this, message, cause);
}

void zrHAEditor::_showInformation(const QString& message)
{
    zrHADialogHelpers::showInformation(this, message);
}

QMessageBox::StandardButton zrHAEditor::_askToSaveChanges()
{
    QMessageBox box(QMessageBox::Question, tr("Hoard Atoll Editor"),
                    tr("The project has unsaved changes!"),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setInformativeText(tr("Do you want to save them?"));
    // Escape and the window's close button count as Cancel, the box's only rejecting button, so
    // nothing is lost by dismissing the question.
    return QMessageBox::StandardButton(box.exec());
}

// What Open dropped or changed of the file, in one box over the opened project.
void zrHAEditor::_showReadProblems(const QString& file, const QStringList& problems)
{
    constexpr int shownProblems = 20;
    if (problems.isEmpty())
        return;
    // Caps the box at 20 lines plus one that counts the rest: 23 problems give 20 lines and "And 3
    // more". With exactly 20 that last line is left out.
    QStringList lines = problems.mid(0, shownProblems);
    if (problems.size() > shownProblems)
        lines.append(tr("And %1 more, see the log file: '%2'.")
                         .arg(QString::number(problems.size() - shownProblems), _logFile()));
    _showCritical(tr("The project file: '%1' was opened, but parts of it were dropped or "
                     "changed!")
                      .arg(file),
                  lines.join(QLatin1Char('\n')));
}

// Where the user finds the lines that a failure logged.
QString zrHAEditor::_logFile()
{
    return QDir::toNativeSeparators(Zr::ZrLogger::globalInstance()->currentFile());
}

bool zrHAEditor::_askYesNo(const QString& question)
{
    // Only a clear Yes counts as consent; No and a dismissed box both give false.
    return QMessageBox::question(this, tr("Hoard Atoll Editor"), question,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
        == QMessageBox::Yes;
}
