#ifndef TESTUTIL_MAINWINDOW_H
#define TESTUTIL_MAINWINDOW_H

#include "cmapbutton.h"
#include "cmapcell.h"
#include "cmapobj.h"
#include "modfile.h"
#include "zrhaeditor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <QVector>

#include <deque>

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
               Qt::MouseButtons held) const
    {
        const QPointF local(mapPos + QPoint(11, 11));
        QMouseEvent event(type, local, mapButton()->mapToGlobal(local), button, held,
                          Qt::NoModifier);
        QApplication::sendEvent(mapButton(), &event);
    }

private:
    zrHAEditor& m_window;
};

// Answers the modal dialogs that the window opens while a command runs: each
// message box is recorded and answered with the next queued button (Ok or
// No when none is left), each file dialog with the next queued path (an
// empty path cancels it).
class ModalAnswerer
{
public:
    struct Box {
        QMessageBox::Icon icon;
        QString title;
        QString text;
    };
    struct FileDialog {
        QString caption;
        QString folder;
        QString filter;
        QFileDialog::AcceptMode mode;
    };

    ModalAnswerer()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { _answer(); });
        m_timer.start();
    }

    void pressNext(QMessageBox::StandardButton button) { m_buttons.push_back(button); }
    void chooseNext(const QString& path) { m_paths.push_back(path); }

    QList<Box> boxes;
    QList<FileDialog> fileDialogs;

private:
    void _answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes.append({box->icon(), box->windowTitle(), box->text()});
            QMessageBox::StandardButton button = box->button(QMessageBox::Ok)
                ? QMessageBox::Ok : QMessageBox::No;
            if (!m_buttons.empty()) {
                button = m_buttons.front();
                m_buttons.pop_front();
            }
            box->button(button)->click();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            fileDialogs.append({dialog->windowTitle(), dialog->directory().absolutePath(),
                                dialog->nameFilters().join(QStringLiteral(";;")),
                                dialog->acceptMode()});
            QString path;
            if (!m_paths.empty()) {
                path = m_paths.front();
                m_paths.pop_front();
            }
            if (path.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(path);
                static_cast<QDialog*>(dialog)->accept();
            }
        }
    }

    QTimer m_timer;
    std::deque<QMessageBox::StandardButton> m_buttons;
    std::deque<QString> m_paths;
};

#endif
