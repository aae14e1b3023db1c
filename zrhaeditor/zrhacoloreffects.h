/*
 * Declares a modal colour editor that works on a private copy of the model's colours. The owner
 * calls setModFile(), then init(), then shows the dialog; the slots change the copy, and done()
 * decides whether it reaches the model.
 */
#ifndef ZRHACOLOREFFECTS_H
#define ZRHACOLOREFFECTS_H

#include "modfile.h"
#include "ui_zrhacoloreffects.h"
#include "zr8bittvccolor16.h"
#include "zrobject.h"

#include <QDialog>

#include <array>

// The colours dialog: edits the project's 24 TVC colours in a table of its
// own (in the model's field order), filled at every opening and written back
// only on OK.
class zrHAColorEffects : public QDialog, private Zr::ZrObject
{
    Q_OBJECT

public:
    // Taken from the model, so the table grows along with its field list.
    static constexpr int colorCount = CHAModFile::colorFieldCount;

    explicit zrHAColorEffects(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~zrHAColorEffects() override;

    void setModFile(CHAModFile* modFile);
    void init();

public slots:
    // Stores the table in the model for a result above 0, then closes.
    void done(int r) override;
    void reject() override;

private slots:
    // setupUi() connects these slots by name, so renaming a slot or its widget breaks the link
    // without a compile error.
    void on_pushButtonDarkBlack_clicked(bool checked);
    void on_pushButtonDarkBlue_clicked(bool checked);
    void on_pushButtonDarkRed_clicked(bool checked);
    void on_pushButtonDarkMagenta_clicked(bool checked);
    void on_pushButtonDarkGreen_clicked(bool checked);
    void on_pushButtonDarkCyan_clicked(bool checked);
    void on_pushButtonDarkYellow_clicked(bool checked);
    void on_pushButtonGray_clicked(bool checked);
    void on_pushButtonBlack_clicked(bool checked);
    void on_pushButtonLightBlue_clicked(bool checked);
    void on_pushButtonLightRed_clicked(bool checked);
    void on_pushButtonLightMagenta_clicked(bool checked);
    void on_pushButtonLightGreen_clicked(bool checked);
    void on_pushButtonLightCyan_clicked(bool checked);
    void on_pushButtonLightYellow_clicked(bool checked);
    void on_pushButtonWhite_clicked(bool checked);
    void on_pushButtonBasicBorder_clicked(bool checked);
    void on_pushButtonPoisonBorder_clicked(bool checked);
    void on_pushButtonHoardBorder_clicked(bool checked);
    void on_pushButtonWeaponBorder_clicked(bool checked);
    void on_pushButtonVaneBorder_clicked(bool checked);
    void on_pushButtonKeyBorder_clicked(bool checked);
    void on_pushButtonChestBorder_clicked(bool checked);
    void on_pushButtonMedicineBorder_clicked(bool checked);
    void on_pushButtonTextBG_clicked(bool checked);
    void on_pushButtonText_clicked(bool checked);
    // These two act on whichever pair the combo box has selected.
    void on_pushButtonDoubleLeft_clicked(bool checked);
    void on_pushButtonDoubleRight_clicked(bool checked);
    void on_comboBoxDoubleColors_currentIndexChanged(int index);

private:
    void _loadColors();
    void _setCurrentColor(Zr::ZrTVC16Colors color);
    void _setSingleColor(CHAModFile::ColorField field);
    void _setDoubleColor(Zr::ZrTVC16Colors* target);
    void _updateSingleColorButtons();
    void _updateDoubleColorButtons();

    Ui_DialogColorEffects m_ui;
    // Not owned; null until setModFile() is called.
    CHAModFile* m_modFile = nullptr;
    // The colour that the next click on a target button applies.
    Zr::ZrTVC16Colors m_currentColor = Zr::TVC16ColorDarkBlue;
    // Both point into m_colors, or are both null while no known pair is selected.
    Zr::ZrTVC16Colors* m_leftColor = nullptr;
    Zr::ZrTVC16Colors* m_rightColor = nullptr;
    // Indexed by the numeric value of ColorField.
    std::array<Zr::ZrTVC16Colors, colorCount> m_colors;
};

#endif
