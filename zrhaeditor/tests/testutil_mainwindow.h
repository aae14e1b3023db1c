#ifndef TESTUTIL_MAINWINDOW_H
#define TESTUTIL_MAINWINDOW_H

#include "cmapbutton.h"
#include "cmapcell.h"
#include "cmapobj.h"
#include "modfile.h"
#include "testutil_modalanswerer.h"
#include "zrhaeditor.h"
#include "zrlogger.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QVector>

#include <memory>

// The project the editor starts with, and the window title without a project.
inline const QString defaultProject = QStringLiteral(":/zrHAEditor/res/hoard_atoll.xml");
inline const QString plainTitle =
        QStringLiteral("Hoard Atoll editor for Videoton TV Computer");

// The box of a failed Generate: it names the log file that the failure went to.
inline QString generateFailureText()
{
    return QStringLiteral("Couldn't generate TVC binaries! See the log file: '%1' for more "
                          "information.")
        .arg(QDir::toNativeSeparators(Zr::ZrLogger::globalInstance()->currentFile()));
}

// A shown main window with the default project; null when init failed.
inline std::unique_ptr<zrHAEditor> startedWindow()
{
    auto window = std::make_unique<zrHAEditor>();
    window->show();
    return window->init() ? std::move(window) : nullptr;
}

// Reaches the main window's private state for the tests.
class MainWindowProbe
{
public:
    explicit MainWindowProbe(zrHAEditor& window) : m_window(window) {}

    CHAModFile* model() const { return m_window.m_modFile.get(); }
    CMapObj* selected() const { return m_window.m_selectedObject; }
    QPushButton* paletteButton(int id) const { return m_window.m_paletteButtons.value(id); }
    const QImage& mapImage() const { return m_window.m_mapImage; }
    CMapButton* mapButton() const { return m_window.m_mapButton; }
    int hoveredCell() const { return m_window.m_hoveredCell; }
    bool pickMode() const { return m_window.m_pickMode; }
    Ui_zrHAEditorClass& ui() { return m_window.m_ui; }
    Ui_DialogAbout& aboutUi() { return m_window.m_aboutUi; }
    zrHAColorEffects& colorsDialog() { return m_window.m_colorEffectsDialog; }
    zrHAGuyData& guyDataDialog() { return m_window.m_guyDataDialog; }
    zrHASprites& spritesDialog() { return m_window.m_spritesDialog; }
    QDialog& about() { return m_window.m_about; }
    void setResourceFolder(const QString& folder) { m_window.m_resourceFolder = folder; }
    bool selectMapObject(int id) { return m_window._selectMapObject(id); }
    bool clearMap() { return m_window._clearMap(); }
    bool generateBins() { return m_window._generateBins(); }
    static int cellIndexFromMapPos(int x, int y) { return zrHAEditor::_cellIndexFromMapPos(x, y); }
    static QPoint cellFromMapPos(int x, int y) { return zrHAEditor::_cellFromMapPos(x, y); }

    QVector<int> cellIds() const
    {
        QVector<int> ids;
        for (const CMapCell* cell : *model()->mapCells())
            ids.append(cell->objectId());
        return ids;
    }

    // Sends a real mouse event to the map button at a map position; the map
    // position lies 11 pixels left of and above the button position.
    void mouse(QEvent::Type type, const QPoint& mapPos, Qt::MouseButton button,
               Qt::MouseButtons held, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        const QPointF local(mapPos + QPoint(11, 11));
        QMouseEvent event(type, local, mapButton()->mapToGlobal(local), button, held,
                          modifiers);
        QApplication::sendEvent(mapButton(), &event);
    }

private:
    zrHAEditor& m_window;
};

#endif
