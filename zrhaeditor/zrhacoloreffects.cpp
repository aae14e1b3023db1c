/*
 * Applies one picked colour out of a 16-colour palette to the colour fields of a mod file.
 * setModFile() has to come before init(), which copies the model's colours into m_colors and
 * repaints the buttons. From then on a palette click only changes the current colour, and a click
 * on a target button writes that colour into m_colors. Fields with a button of their own are
 * reached by field number, left and right pairs through two pointers that follow the combo box.
 * The model sees nothing of this until done() gets a positive result and copies the table back.
 */
#include "zrhacoloreffects.h"

#include "modfile.h"
#include "zrhadialoghelpers.h"

#include <iterator>

namespace {

using ButtonMember = QPushButton* Ui_DialogColorEffects::*;

// The button is a pointer to a form member, so one constant table can serve any dialog instance
// through m_ui.*button.
struct PaletteEntry {
    ButtonMember button;
    Zr::ZrTVC16Colors color;
};

// Drives the button fills in the constructor and the X mark in _setCurrentColor(). Clicks do not
// come through here: each button also needs its own slot passing the same colour, so both places
// must agree.
const PaletteEntry kPalette[] = {
    {&Ui_DialogColorEffects::pushButtonDarkBlack, Zr::TVC16ColorDarkBlack},
    {&Ui_DialogColorEffects::pushButtonDarkBlue, Zr::TVC16ColorDarkBlue},
    {&Ui_DialogColorEffects::pushButtonDarkRed, Zr::TVC16ColorDarkRed},
    {&Ui_DialogColorEffects::pushButtonDarkMagenta, Zr::TVC16ColorDarkMagenta},
    {&Ui_DialogColorEffects::pushButtonDarkGreen, Zr::TVC16ColorDarkGreen},
    {&Ui_DialogColorEffects::pushButtonDarkCyan, Zr::TVC16ColorDarkCyan},
    {&Ui_DialogColorEffects::pushButtonDarkYellow, Zr::TVC16ColorDarkYellow},
    {&Ui_DialogColorEffects::pushButtonGray, Zr::TVC16ColorGray},
    {&Ui_DialogColorEffects::pushButtonBlack, Zr::TVC16ColorBlack},
    {&Ui_DialogColorEffects::pushButtonLightBlue, Zr::TVC16ColorLightBlue},
    {&Ui_DialogColorEffects::pushButtonLightRed, Zr::TVC16ColorLightRed},
    {&Ui_DialogColorEffects::pushButtonLightMagenta, Zr::TVC16ColorLightMagenta},
    {&Ui_DialogColorEffects::pushButtonLightGreen, Zr::TVC16ColorLightGreen},
    {&Ui_DialogColorEffects::pushButtonLightCyan, Zr::TVC16ColorLightCyan},
    {&Ui_DialogColorEffects::pushButtonLightYellow, Zr::TVC16ColorLightYellow},
    {&Ui_DialogColorEffects::pushButtonWhite, Zr::TVC16ColorWhite},
};

using Color = CHAModFile::ColorField;

// Ties a button to the one field it shows.
struct SingleTarget {
    ButtonMember button;
    Color field;
};

// Used for repainting only; the field a click changes is named in that button's slot. These 10
// fields and the 7 pairs of kPairs make up the 24 colours.
const SingleTarget kSingleTargets[] = {
    {&Ui_DialogColorEffects::pushButtonBasicBorder, Color::Border},
    {&Ui_DialogColorEffects::pushButtonPoisonBorder, Color::PoisonBorder},
    {&Ui_DialogColorEffects::pushButtonHoardBorder, Color::HoardBorder},
    {&Ui_DialogColorEffects::pushButtonWeaponBorder, Color::WeaponBorder},
    {&Ui_DialogColorEffects::pushButtonVaneBorder, Color::VaneBorder},
    {&Ui_DialogColorEffects::pushButtonKeyBorder, Color::KeyBorder},
    {&Ui_DialogColorEffects::pushButtonChestBorder, Color::ChestBorder},
    {&Ui_DialogColorEffects::pushButtonMedicineBorder, Color::MedicineBorder},
    {&Ui_DialogColorEffects::pushButtonTextBG, Color::TextBG},
    {&Ui_DialogColorEffects::pushButtonText, Color::Text},
};

// The three texts stay untranslated here and go through tr() when they are shown, so a static
// table does not fix the language at start-up.
struct PairTexts {
    const char* combo;
    const char* left;
    const char* right;
    Color leftField;
    Color rightField;
};

// The row order is the combo box order: init() adds the rows one by one and the index slot uses
// the box's index straight into this table. The context string has to equal the class name, or
// tr() would not find the translations.
const PairTexts kPairs[] = {
    {QT_TRANSLATE_NOOP("zrHAColorEffects", "Empty cell"),
     QT_TRANSLATE_NOOP("zrHAColorEffects", "Empty cell left"),
     QT_TRANSLATE_NOOP("zrHAColorEffects", "Empty cell right"), Color::EmptyCellLeft,
     Color::EmptyCellRight},
    {QT_TRANSLATE_NOOP("zrHAColorEffects", "Life indicator"),
     QT_TRANSLATE_NOOP("zrHAColorEffects", "Life indicator left"),
     QT_TRANSLATE_NOOP("zrHAColorEffects", "Life indicator right"), Color::DisplayInkLifeLeft,
     Color::DisplayInkLifeRight},
    {QT_TRANSLATE_NOOP("zrHAColorEffects", "Life indicator BG"),
     QT_TRANSLATE_NOOP("zrHAColorEffects", "Life indicator BG left"),
     QT_TRANSLATE_NOOP("zrHAColorEffects", "Life indicator BG right"), Color::DisplayBckLifeLeft,
     Color::DisplayBckLifeRight},
    {QT_TRANSLATE_NOOP("zrHAColorEffects", "Weapon indicator"),
     QT_TRANSLATE_NOOP("zrHAColorEffects", "Weapon indicator left"),
     QT_TRANSLATE_NOOP("zrHAColorEffects", "Weapon indicator right"),
     Color::DisplayInkWeaponLeft, Color::DisplayInkWeaponRight},
    {QT_TRANSLATE_NOOP("zrHAColorEffects", "Weapon indicator BG"),
     QT_TRANSLATE_NOOP("zrHAColorEffects", "Weapon indicator BG left"),
     QT_TRANSLATE_NOOP("zrHAColorEffects", "Weapon indicator BG right"),
     Color::DisplayBckWeaponLeft, Color::DisplayBckWeaponRight},
    {QT_TRANSLATE_NOOP("zrHAColorEffects", "Hoard indicator"),
     QT_TRANSLATE_NOOP("zrHAColorEffects", "Hoard indicator left"),
     QT_TRANSLATE_NOOP("zrHAColorEffects", "Hoard indicator right"), Color::DisplayInkHoardLeft,
     Color::DisplayInkHoardRight},
    {QT_TRANSLATE_NOOP("zrHAColorEffects", "Hoard indicator BG"),
     QT_TRANSLATE_NOOP("zrHAColorEffects", "Hoard indicator BG left"),
     QT_TRANSLATE_NOOP("zrHAColorEffects", "Hoard indicator BG right"), Color::DisplayBckHoardLeft,
     Color::DisplayBckHoardRight},
};
constexpr int kPairCount = int(std::size(kPairs));

// Dark colours up to bright blue carry white text, the brighter ones black.
// With a border of its own the button is one flat fill of the true colour,
// where the style would shade it.
QString colorStyleSheet(const QString& background, Zr::ZrTVC16Colors color)
{
    // The limit is compared with the enumerator's numeric value: 130 itself still gets white text,
    // 131 would get black.
    const QString text = color <= 130 ? QStringLiteral("white") : QStringLiteral("black");
    // The pressed rule replaces just the border, so fill and text colour stay the same while the
    // button is held down.
    return QStringLiteral("QPushButton {background-color: %1; color: %2; border: 1px solid gray;}"
                          " QPushButton:pressed {border: 2px solid black;}")
        .arg(background, text);
}

// Fill and text colour both come from the same value, so a target button stays readable whatever
// colour is applied to it.
QString targetStyleSheet(Zr::ZrTVC16Colors color)
{
    return colorStyleSheet(Zr::Zr8BitTVCColor16::TVC16ColorToRGBString(color), color);
}

} // namespace

zrHAColorEffects::zrHAColorEffects(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , Zr::ZrObject(QString())
{
    // Must come first: the form's button pointers used in the loop below are set by setupUi(),
    // which also connects the on_..._ slots by object name.
    zrHADialogHelpers::setUpDialog(this, this, m_ui);
    for (const PaletteEntry& entry : kPalette) {
        const QString background = Zr::Zr8BitTVCColor16::TVC16ColorToRGBString(entry.color).toUpper();
        (m_ui.*entry.button)->setStyleSheet(colorStyleSheet(background, entry.color));
    }
    // A std::array of enums starts out indeterminate. init() already paints from the table while
    // it fills the combo box, before the model's colours are loaded, so the entries need a valid
    // value here.
    m_colors.fill(Zr::TVC16ColorWhite);
}

zrHAColorEffects::~zrHAColorEffects() = default;

// Keeps the pointer without taking ownership, so the model has to outlive its use in init() and
// done(). The buttons do not change until init() is called.
void zrHAColorEffects::setModFile(CHAModFile* modFile)
{
    m_modFile = modFile;
}

// Call it before each opening, as it discards edits left in the table by a cancelled one. Without
// a model it leaves everything as it was.
void zrHAColorEffects::init()
{
    if (!m_modFile)
        return;
    _setCurrentColor(Zr::TVC16ColorDarkBlue);
    // Drops the rows of an earlier opening. The index then falls to -1, which makes the index slot
    // null both pair pointers.
    m_ui.comboBoxDoubleColors->clear();
    // The first row added to an empty box becomes current, so the index slot already runs here and
    // points at the first pair, painting it from the old table values.
    for (const PairTexts& pair : kPairs)
        m_ui.comboBoxDoubleColors->addItem(tr(pair.combo));
    m_ui.comboBoxDoubleColors->setCurrentIndex(0);
    // Loading overwrites the elements in place, so the pair pointers set above stay valid; the two
    // updates then replace the outdated fills.
    _loadColors();
    _updateSingleColorButtons();
    _updateDoubleColorButtons();
}

// Both ways of closing end here: accept() passes 1 and reject() passes 0, so a cancelled dialog
// leaves the model untouched. The colours are stored before the base call because that one emits
// the finished and accepted signals, whose receivers can then read the new values.
void zrHAColorEffects::done(int r)
{
    if (r > 0 && m_modFile) {
        for (int field = 0; field < colorCount; ++field)
            m_modFile->setColor(Color(field), m_colors[field]);
    }
    QDialog::done(r);
}

void zrHAColorEffects::reject()
{
    QDialog::reject();
}

// Needs a model; init() has checked for it. As in done(), the loop relies on the field enumerators
// running from 0 to colorCount - 1, because the same number serves as array index and as field.
void zrHAColorEffects::_loadColors()
{
    for (int field = 0; field < colorCount; ++field)
        m_colors[field] = m_modFile->color(Color(field));
}

// Rewrites the text of all palette buttons, so the old mark vanishes without having to remember
// where it was.
void zrHAColorEffects::_setCurrentColor(Zr::ZrTVC16Colors color)
{
    for (const PaletteEntry& entry : kPalette)
        (m_ui.*entry.button)->setText(entry.color == color ? QStringLiteral("X") : QString());
    m_currentColor = color;
}

// The field should have a row in kSingleTargets, otherwise its colour changes with no button
// showing it.
void zrHAColorEffects::_setSingleColor(CHAModFile::ColorField field)
{
    m_colors[size_t(field)] = m_currentColor;
    _updateSingleColorButtons();
}

// The target points into m_colors, so done() stores this change like any other. It is null while
// no known pair is selected, and the click then does nothing.
void zrHAColorEffects::_setDoubleColor(Zr::ZrTVC16Colors* target)
{
    if (!target)
        return;
    *target = m_currentColor;
    _updateDoubleColorButtons();
}

void zrHAColorEffects::_updateSingleColorButtons()
{
    for (const SingleTarget& target : kSingleTargets)
        (m_ui.*target.button)
                ->setStyleSheet(targetStyleSheet(m_colors[size_t(target.field)]));
}

// Skips a side without a target, which then keeps its last fill.
void zrHAColorEffects::_updateDoubleColorButtons()
{
    if (m_leftColor)
        m_ui.pushButtonDoubleLeft->setStyleSheet(targetStyleSheet(*m_leftColor));
    if (m_rightColor)
        m_ui.pushButtonDoubleRight->setStyleSheet(targetStyleSheet(*m_rightColor));
}

// Retargets the two shared buttons. Index 1, for example, points them at DisplayInkLifeLeft and
// DisplayInkLifeRight and labels them "Life indicator left" and "Life indicator right".
void zrHAColorEffects::on_comboBoxDoubleColors_currentIndexChanged(int index)
{
    // Qt reports -1 when the box is emptied, and that must not reach kPairs.
    if (index < 0 || index >= kPairCount) {
        m_leftColor = nullptr;
        m_rightColor = nullptr;
        m_ui.pushButtonDoubleLeft->setText(tr("Unknown left"));
        m_ui.pushButtonDoubleRight->setText(tr("Unknown right"));
        return;
    }
    // Addresses of std::array elements do not move, so the pointers hold for the dialog's
    // lifetime.
    m_leftColor = &m_colors[size_t(kPairs[index].leftField)];
    m_rightColor = &m_colors[size_t(kPairs[index].rightField)];
    m_ui.pushButtonDoubleLeft->setText(tr(kPairs[index].left));
    m_ui.pushButtonDoubleRight->setText(tr(kPairs[index].right));
    _updateDoubleColorButtons();
}

void zrHAColorEffects::on_pushButtonDoubleLeft_clicked(bool)
{
    _setDoubleColor(m_leftColor);
}

void zrHAColorEffects::on_pushButtonDoubleRight_clicked(bool)
{
    _setDoubleColor(m_rightColor);
}

// The palette slots from here on only choose the colour for later clicks; no field changes yet.
void zrHAColorEffects::on_pushButtonDarkBlack_clicked(bool)
{
    _setCurrentColor(Zr::TVC16ColorDarkBlack);
}

void zrHAColorEffects::on_pushButtonDarkBlue_clicked(bool)
{
    _setCurrentColor(Zr::TVC16ColorDarkBlue);
}

void zrHAColorEffects::on_pushButtonDarkRed_clicked(bool)
{
    _setCurrentColor(Zr::TVC16ColorDarkRed);
}

void zrHAColorEffects::on_pushButtonDarkMagenta_clicked(bool)
{
    _setCurrentColor(Zr::TVC16ColorDarkMagenta);
}

void zrHAColorEffects::on_pushButtonDarkGreen_clicked(bool)
{
    _setCurrentColor(Zr::TVC16ColorDarkGreen);
}

void zrHAColorEffects::on_pushButtonDarkCyan_clicked(bool)
{
    _setCurrentColor(Zr::TVC16ColorDarkCyan);
}

void zrHAColorEffects::on_pushButtonDarkYellow_clicked(bool)
{
    _setCurrentColor(Zr::TVC16ColorDarkYellow);
}

void zrHAColorEffects::on_pushButtonGray_clicked(bool)
{
    _setCurrentColor(Zr::TVC16ColorGray);
}

void zrHAColorEffects::on_pushButtonBlack_clicked(bool)
{
    _setCurrentColor(Zr::TVC16ColorBlack);
}

void zrHAColorEffects::on_pushButtonLightBlue_clicked(bool)
{
    _setCurrentColor(Zr::TVC16ColorLightBlue);
}

void zrHAColorEffects::on_pushButtonLightRed_clicked(bool)
{
    _setCurrentColor(Zr::TVC16ColorLightRed);
}

void zrHAColorEffects::on_pushButtonLightMagenta_clicked(bool)
{
    _setCurrentColor(Zr::TVC16ColorLightMagenta);
}

void zrHAColorEffects::on_pushButtonLightGreen_clicked(bool)
{
    _setCurrentColor(Zr::TVC16ColorLightGreen);
}

void zrHAColorEffects::on_pushButtonLightCyan_clicked(bool)
{
    _setCurrentColor(Zr::TVC16ColorLightCyan);
}

void zrHAColorEffects::on_pushButtonLightYellow_clicked(bool)
{
    _setCurrentColor(Zr::TVC16ColorLightYellow);
}

void zrHAColorEffects::on_pushButtonWhite_clicked(bool)
{
    _setCurrentColor(Zr::TVC16ColorWhite);
}

// The slots from here on put the current colour into one fixed field, which must match the
// button's row in kSingleTargets.
void zrHAColorEffects::on_pushButtonBasicBorder_clicked(bool)
{
    _setSingleColor(Color::Border);
}

void zrHAColorEffects::on_pushButtonPoisonBorder_clicked(bool)
{
    _setSingleColor(Color::PoisonBorder);
}

void zrHAColorEffects::on_pushButtonHoardBorder_clicked(bool)
{
    _setSingleColor(Color::HoardBorder);
}

void zrHAColorEffects::on_pushButtonWeaponBorder_clicked(bool)
{
    _setSingleColor(Color::WeaponBorder);
}

void zrHAColorEffects::on_pushButtonVaneBorder_clicked(bool)
{
    _setSingleColor(Color::VaneBorder);
}

void zrHAColorEffects::on_pushButtonKeyBorder_clicked(bool)
{
    _setSingleColor(Color::KeyBorder);
}

void zrHAColorEffects::on_pushButtonChestBorder_clicked(bool)
{
    _setSingleColor(Color::ChestBorder);
}

void zrHAColorEffects::on_pushButtonMedicineBorder_clicked(bool)
{
    _setSingleColor(Color::MedicineBorder);
}

void zrHAColorEffects::on_pushButtonTextBG_clicked(bool)
{
    _setSingleColor(Color::TextBG);
}

void zrHAColorEffects::on_pushButtonText_clicked(bool)
{
    _setSingleColor(Color::Text);
}
