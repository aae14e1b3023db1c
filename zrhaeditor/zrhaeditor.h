#ifndef ZRHAEDITOR_H
#define ZRHAEDITOR_H

#include "cfilestamp.h"
#include "cmapobjproperties.h"
#include "ui_dialogabout.h"
#include "ui_zrhaeditor.h"
#include "zrhacoloreffects.h"
#include "zrhaguydata.h"
#include "zrhamainscreen.h"
#include "zrhaprologepilog.h"
#include "zrhasprites.h"
#include "zrobject.h"

#include <QDialog>
#include <QImage>
#include <QMap>
#include <QMainWindow>
#include <QMessageBox>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <memory>

class CHAModFile;
class CMapButton;
class CMapCell;
class CMapObj;
class QCloseEvent;
class QKeyEvent;
class QPainter;
class QPushButton;

// The editor's main window: the map view, the object palette and every
// menu command. The map is one picture that a painter keeps open for the
// window's whole life; edits repaint only the cells they touch.
class zrHAEditor : public QMainWindow, private Zr::ZrObject
{
    Q_OBJECT

public:
    explicit zrHAEditor(QWidget* parent = nullptr);
    ~zrHAEditor() override;

    // What the process needs before any window: a write beyond the file-size
    // limit fails like one on a full disk, which the user is told about,
    // instead of ending the process with the edits lost.
    static void setUpProcess();

    // Loads the default project and draws it; false after a failure that the
    // user has been told about.
    bool init();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onMapMouseMove(int x, int y, bool leftButton, bool rightButton, bool middleButton,
                        Qt::KeyboardModifiers modifiers);
    void onMapMouseLeft();
    void on_actionNew_triggered(bool checked);
    void on_actionOpen_triggered(bool checked);
    void on_actionSave_triggered(bool checked);
    void on_actionSave_as_triggered(bool checked);
    void on_actionQuit_triggered(bool checked);
    void on_actionMainScreen_triggered(bool checked);
    void on_actionSprites_triggered(bool checked);
    void on_actionEditColors_triggered(bool checked);
    void on_actionLoad_map_objects_image_triggered(bool checked);
    void on_actionSave_map_objects_image_triggered(bool checked);
    void on_actionImport_from_mobin_triggered(bool checked);
    void on_actionExport_to_mobin_triggered(bool checked);
    void on_actionGuyData_triggered(bool checked);
    void on_actionStory_triggered(bool checked);
    void on_actionImport_triggered(bool checked);
    void on_actionExport_triggered(bool checked);
    void on_actionGenerate_bins_triggered(bool checked);
    void on_actionCompile_assembly_triggered(bool checked);
    void on_actionRun_triggered(bool checked);
    void on_actionBuild_Run_triggered(bool checked);
    void on_actionEditor_triggered(bool checked);
    void on_checkBoxMOWall_clicked(bool checked);
    void on_checkBoxMOPoison_clicked(bool checked);
    void on_checkBoxMOHoard_clicked(bool checked);
    void on_checkBoxMOWeapon_clicked(bool checked);
    void on_checkBoxMOVane_clicked(bool checked);
    void on_checkBoxMOKey_clicked(bool checked);
    void on_checkBoxMOChest_clicked(bool checked);
    void on_checkBoxMOMedicine_clicked(bool checked);

private:
    // Start-up and title.
    void _setupAboutBox();
    void _arrangeToolbox();
    bool _loadDefaultProject(CHAModFile& project);
    void _setProjectFile(const QString& file);

    // Unsaved changes: the title's [*] follows them, and the commands that
    // replace the project or end the program ask about them first.
    void _markSaved();
    void _markChangedByReading();
    void _noteProjectChange();
    bool _hasUnsavedChanges();
    bool _settleUnsavedChanges();

    // Map view.
    static QPoint _cellFromMapPos(const int& x, const int& y);
    static int _cellIndexFromMapPos(const int& x, const int& y);
    bool _generateMapArea();
    bool _clearMap();
    CMapCell* _cell(const int& index) const;
    bool _cellImage(const int& index, QImage& picture, const bool& markers);
    bool _placeMapObject(const int& index, int id, const bool& redraw, const bool& force);
    bool _setStartCell(const int& index, const bool& redraw);
    bool _setEndCell(const int& index, const bool& redraw);
    bool _setMarkerCell(const int& index, const bool& redraw, const bool& start);
    void _redrawMap(const bool& force);
    void _hoverCell(const int& index);
    void _setPickMode(bool on);

    // Shows the project as the model now holds it: palette, selection and map.
    void _showProject();
    bool _adoptProject(const QString& file);

    // Object palette.
    bool _fillObjectPalette();
    QPushButton* _paletteButton(const CMapObj* object, const QString& objectName,
                                const QString& toolTip, const QSize& size);
    bool _selectMapObject(const int& id);
    void _renewLostSelection();
    void _setSelectedProperty(CMapObjProperties::Flag flag, bool on);

    // File commands.
    QString _askOpenFile(const QString& caption, const QString& key, const QString& filter);
    QString _askSaveFile(const QString& caption, const QString& key, const QString& filter,
                         const QString& defaultSuffix = QString());
    bool _save();
    bool _saveAs();
    bool _saveTo(const QString& file);
    bool _mayOverwrite(const QString& file);
    bool _loadMapObjects(const QString& file);

    // Generate, build and run.
    bool _generateBins();
    bool _build(QString& failure);
    bool _run(QString& failure);
    bool _runTool(const QString& prefix, QString& failure);

    // Message boxes titled with the program's name.
    void _showCritical(const QString& message, const QString& cause = QString());
    void _showInformation(const QString& message);
    void _showGenerateFailure();
    static QString _logFile();
    bool _askYesNo(const QString& question);
    void _showReadProblems(const QString& file, const QStringList& problems);
    QMessageBox::StandardButton _askToSaveChanges();

    Ui_zrHAEditorClass m_ui;
    Ui_DialogAbout m_aboutUi;
    QDialog m_about;
    zrHAMainScreen m_mainScreenDialog;
    zrHAGuyData m_guyDataDialog;
    zrHAColorEffects m_colorEffectsDialog;
    zrHAPrologEpilog m_prologEpilogDialog;
    zrHASprites m_spritesDialog;
    std::unique_ptr<CHAModFile> m_modFile;
    // Owned by the project model; cleared by Qt when the model replaces it.
    QPointer<CMapObj> m_selectedObject;
    // The palette's buttons by object id, made anew from the model's objects.
    QMap<int, QPointer<QPushButton>> m_paletteButtons;
    QPointer<CMapButton> m_mapButton;
    std::unique_ptr<QPainter> m_mapPainter;
    QImage m_mapImage;
    QString m_projectFile;
    // The project file as this editor last read or wrote it.
    CFileStamp m_projectStamp;
    // The project as last opened, saved or created.
    QByteArray m_savedDigest;
    // The cell text the map view put in the status bar.
    QString m_cellStatus;
    bool m_pickMode = false;
    // A mouse button is held on the map: the edits of one stroke.
    bool m_stroking = false;
    int m_hoveredCell = -1;
    // Folder of the compiled-in default project and game font.
    QString m_resourceFolder = QStringLiteral(":/zrHAEditor/res/");

    friend class MainWindowProbe;
};

#endif
