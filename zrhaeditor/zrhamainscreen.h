#ifndef ZRHAMAINSCREEN_H
#define ZRHAMAINSCREEN_H

#include "ui_zrhamainscreen.h"
#include "zr8bittvccolor16.h"
#include "zrobject.h"

#include <QDialog>
#include <QImage>

#include <array>

class CHAModFile;
class QPainter;

// The main screen dialog: edits the main screen picture and the places of
// the game area and the three indicators on it. A loaded or imported picture
// goes into the project at once and Cancel puts back the one taken at
// opening; the layout values are written only on OK.
class zrHAMainScreen : public QDialog, private Zr::ZrObject
{
    Q_OBJECT

public:
    explicit zrHAMainScreen(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~zrHAMainScreen() override;

    void setModFile(CHAModFile* modFile);
    void init();

public slots:
    void done(int r) override;
    void reject() override;

private slots:
    void on_pushButtonLoadMS_clicked(bool checked);
    void on_pushButtonImportMS_clicked(bool checked);
    void on_pushButtonSaveMS_clicked(bool checked);
    void on_pushButtonExportMS_clicked(bool checked);
    void on_groupBoxGameArea_clicked(bool checked = false);
    void on_spinBoxGameAreaLeft_valueChanged(int i);
    void on_spinBoxGameAreaTop_valueChanged(int i);
    void on_comboBoxIndicators_currentIndexChanged(int index);
    void on_spinBoxIndiLeft_valueChanged(int i);
    void on_spinBoxIndiTop_valueChanged(int i);
    void _showGameArea();
    void _drawIndicator(QPainter& painter, uchar left, uchar top, uchar value, uchar max,
                        Zr::ZrTVC16Colors bgLeft, Zr::ZrTVC16Colors bgRight,
                        Zr::ZrTVC16Colors inkLeft, Zr::ZrTVC16Colors inkRight);

private:
    // Indexes into the indicator positions.
    enum Position { LifeLeft, LifeTop, WeaponLeft, WeaponTop, HoardLeft, HoardTop, PositionCount };

    void _setPreview(const QImage& picture);
    void _takeNewPicture();

    Ui_DialogMainScreen m_ui;
    CHAModFile* m_modFile = nullptr;
    QImage m_undoPicture;
    QImage m_workPicture;
    std::array<uchar, PositionCount> m_positions{};
    uchar* m_selectedLeft = nullptr;
    uchar* m_selectedTop = nullptr;
};

#endif
