/*
 * Edits the main screen picture, the game area's corner and the places of three indicators. init()
 * copies the positions out of the model, and done() stores them only for a positive result.
 * Pictures work the other way round: loading or importing changes the model at once, and reject()
 * puts back the one init() kept. The slots redraw through _showGameArea(), which paints its marks
 * on a converted copy, so they don't reach the stored picture. setModFile() has to come before
 * init().
 */
#include "zrhamainscreen.h"

#include "modfile.h"
#include "zrhadialoghelpers.h"

#include <QPainter>

namespace {

// An indicator is ten pixels wide; its left counts pixel pairs.
constexpr int kIndicatorWidth = 10;
// Equal to the width, so one unit of value fills one pixel before rounding to a pair.
constexpr uchar kIndicatorMax = 10;

} // namespace

zrHAMainScreen::zrHAMainScreen(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , Zr::ZrObject(QString())
{
    zrHADialogHelpers::setUpDialog(this, this, m_ui);
    m_ui.pushButtonMainScreen->setIconSize(zrHADialogHelpers::previewSize());
    using Byte = CHAModFile::ByteField;
    const auto setRange = &zrHADialogHelpers::setRangeOf;
    setRange(m_ui.spinBoxGameAreaLeft, Byte::GameAreaLeft);
    setRange(m_ui.spinBoxGameAreaTop, Byte::GameAreaTop);
    // These two boxes serve all three indicators in turn, and take their range from the life
    // indicator's fields.
    setRange(m_ui.spinBoxIndiLeft, Byte::DisplayLifeLeft);
    setRange(m_ui.spinBoxIndiTop, Byte::DisplayLifeTop);
}

zrHAMainScreen::~zrHAMainScreen() = default;

void zrHAMainScreen::setModFile(CHAModFile* modFile)
{
    m_modFile = modFile;
}

void zrHAMainScreen::init()
{
    if (!m_modFile)
        return;
    // The undo point for reject(): loading and importing replace m_workPicture but leave this one
    // alone.
    m_undoPicture = m_modFile->mainScreen();
    m_workPicture = m_undoPicture.copy();
    // setChecked() doesn't emit clicked, so on_groupBoxGameArea_clicked() doesn't run here.
    m_ui.groupBoxGameArea->setChecked(false);
    m_ui.spinBoxGameAreaLeft->setValue(m_modFile->gameAreaLeft());
    m_ui.spinBoxGameAreaTop->setValue(m_modFile->gameAreaTop());
    _setPreview(m_undoPicture);
    // Filled before the combo box is, since selecting an item reads from here. The order must
    // match the LifeLeft to HoardTop indexes and the left and top pairs the combo box slot works
    // out.
    m_positions = {m_modFile->displayLifeLeft(),   m_modFile->displayLifeTop(),
                   m_modFile->displayWeaponLeft(), m_modFile->displayWeaponTop(),
                   m_modFile->displayHoardLeft(),  m_modFile->displayHoardTop()};
    // On a later opening this moves the index to -1, and the first addItem() then selects 0. That
    // change makes the slot load the new life position even if life was already selected.
    m_ui.comboBoxIndicators->clear();
    m_ui.comboBoxIndicators->addItem(tr("Life"));
    m_ui.comboBoxIndicators->addItem(tr("Weapon"));
    m_ui.comboBoxIndicators->addItem(tr("Score"));
    m_ui.comboBoxIndicators->setCurrentIndex(0);
    // The spin boxes set above may have drawn the preview with earlier positions; this draws it
    // with all values in place.
    _showGameArea();
}

void zrHAMainScreen::done(int r)
{
    if (r > 0 && m_modFile) {
        m_modFile->setGameAreaLeft(quint8(m_ui.spinBoxGameAreaLeft->value()));
        m_modFile->setGameAreaTop(quint8(m_ui.spinBoxGameAreaTop->value()));
        // The indicator boxes show one pair at a time, so all three pairs come from m_positions,
        // which the box slots keep current.
        m_modFile->setDisplayLifeLeft(m_positions[LifeLeft]);
        m_modFile->setDisplayLifeTop(m_positions[LifeTop]);
        m_modFile->setDisplayWeaponLeft(m_positions[WeaponLeft]);
        m_modFile->setDisplayWeaponTop(m_positions[WeaponTop]);
        m_modFile->setDisplayHoardLeft(m_positions[HoardLeft]);
        m_modFile->setDisplayHoardTop(m_positions[HoardTop]);
    }
    QDialog::done(r);
}

// The picture taken at opening goes back as it was: storing it through the
// project's picture setter would scale and recolour it.
void zrHAMainScreen::reject()
{
    if (m_modFile)
        m_modFile->restoreMainScreen(m_undoPicture);
    // Ends in done() with Rejected, so the edited positions are dropped as well.
    QDialog::reject();
}

void zrHAMainScreen::_setPreview(const QImage& picture)
{
    zrHADialogHelpers::setPreview(m_ui.pushButtonMainScreen, picture);
}

// Needs a model, which the load and import slots check first. The picture is read back from the
// model, so the preview shows it as the project holds it.
void zrHAMainScreen::_takeNewPicture()
{
    m_workPicture = m_modFile->mainScreen();
    _showGameArea();
}

void zrHAMainScreen::_showGameArea()
{
    // Changing a spin box's range can move its value and emit valueChanged, so this may be reached
    // before a model is set.
    if (!m_modFile)
        return;
    // Painted in 32 bits whatever the stored format, which may be indexed.
    QImage preview = m_workPicture.convertToFormat(QImage::Format_RGB32);
    // A painter can't open a null image, so it is handed on without marks.
    if (preview.isNull()) {
        _setPreview(preview);
        return;
    }
    {
        // The enclosing block ends the painter before the finished picture is handed on.
        QPainter painter(&preview);
        if (m_ui.groupBoxGameArea->isChecked()) {
            const QRect area = zrHADialogHelpers::gameArea(m_ui.spinBoxGameAreaLeft->value(),
                                                           m_ui.spinBoxGameAreaTop->value());
            painter.fillRect(area, QBrush(QColor(33, 0, 0, 255), Qt::Dense2Pattern));
            painter.setPen(QColor(255, 255, 255, 255));
            // The brush is still the painter's default of none, so this adds an outline and leaves
            // the pattern visible.
            painter.drawRect(area);
        }
        // The values 8, 4 and 6 are fixed samples that show both ink and background; they don't
        // come from the project.
        _drawIndicator(painter, m_positions[LifeLeft], m_positions[LifeTop], 8,
                       kIndicatorMax, m_modFile->displayBckLifeLeftColor(),
                       m_modFile->displayBckLifeRightColor(), m_modFile->displayInkLifeLeftColor(),
                       m_modFile->displayInkLifeRightColor());
        _drawIndicator(painter, m_positions[WeaponLeft], m_positions[WeaponTop], 4,
                       kIndicatorMax, m_modFile->displayBckWeaponLeftColor(),
                       m_modFile->displayBckWeaponRightColor(),
                       m_modFile->displayInkWeaponLeftColor(),
                       m_modFile->displayInkWeaponRightColor());
        _drawIndicator(painter, m_positions[HoardLeft], m_positions[HoardTop], 6,
                       kIndicatorMax, m_modFile->displayBckHoardLeftColor(),
                       m_modFile->displayBckHoardRightColor(),
                       m_modFile->displayInkHoardLeftColor(),
                       m_modFile->displayInkHoardRightColor());
    }
    _setPreview(preview);
}

// An indicator is five pixel pairs on two rows: the ink pairs of the filled
// part, then the background pairs.
void zrHAMainScreen::_drawIndicator(QPainter& painter, uchar left, uchar top, uchar value,
                                    uchar max, Zr::ZrTVC16Colors bgLeft,
                                    Zr::ZrTVC16Colors bgRight, Zr::ZrTVC16Colors inkLeft,
                                    Zr::ZrTVC16Colors inkRight)
{
    if (max == 0)
        return;
    // The division comes first and drops its remainder: a max of 3 gives 3 pixels a unit, so a
    // value of 2 fills 6. The value should not exceed max, as the ink loop runs to this count
    // without looking at the width.
    int filled = (kIndicatorWidth / max) * value;
    // Rounds up to a whole pair, since colours are drawn in pairs. A value of 5 out of 10 becomes
    // 6 pixels: three ink pairs, then two background pairs.
    if (filled % 2 != 0)
        ++filled;
    // Only the left is doubled; the top counts single rows. A left of 20 starts at pixel 40.
    const int x = 2 * left;
    // Each pair is two vertical lines, and drawLine() paints both end points, which gives the two
    // rows.
    const auto drawPair = [&](int i, Zr::ZrTVC16Colors leftColor, Zr::ZrTVC16Colors rightColor) {
        painter.setPen(Zr::Zr8BitTVCColor16::TVC16ColorToQColor(leftColor));
        painter.drawLine(x + i, top, x + i, top + 1);
        painter.setPen(Zr::Zr8BitTVCColor16::TVC16ColorToQColor(rightColor));
        painter.drawLine(x + i + 1, top, x + i + 1, top + 1);
    };
    int i = 0;
    for (; i < filled; i += 2)
        drawPair(i, inkLeft, inkRight);
    for (i = filled; i < kIndicatorWidth; i += 2)
        drawPair(i, bgLeft, bgRight);
}

void zrHAMainScreen::on_groupBoxGameArea_clicked(bool checked)
{
    if (!checked && m_modFile)
        _setPreview(m_modFile->mainScreen());
    _showGameArea();
}

void zrHAMainScreen::on_spinBoxGameAreaLeft_valueChanged(int)
{
    _showGameArea();
}

void zrHAMainScreen::on_spinBoxGameAreaTop_valueChanged(int)
{
    _showGameArea();
}

void zrHAMainScreen::on_comboBoxIndicators_currentIndexChanged(int index)
{
    // An emptied list reports -1, as during init(). The null pointers then keep the position slots
    // from writing into any pair.
    if (index < 0 || index > 2) {
        m_selectedLeft = nullptr;
        m_selectedTop = nullptr;
        return;
    }
    // Both pointers move before the boxes are set, because setValue() runs the slots that write
    // through them. Going from life at 10 to weapon at 30 with the old pointer would put 30 into
    // life. The score, index 2, uses entries 4 and 5.
    m_selectedLeft = &m_positions[2 * index];
    m_selectedTop = &m_positions[2 * index + 1];
    m_ui.spinBoxIndiLeft->setValue(*m_selectedLeft);
    m_ui.spinBoxIndiTop->setValue(*m_selectedTop);
}

void zrHAMainScreen::on_spinBoxIndiLeft_valueChanged(int i)
{
    if (m_selectedLeft)
        *m_selectedLeft = uchar(i);
    _showGameArea();
}

void zrHAMainScreen::on_spinBoxIndiTop_valueChanged(int i)
{
    if (m_selectedTop)
        *m_selectedTop = uchar(i);
    _showGameArea();
}

void zrHAMainScreen::on_pushButtonLoadMS_clicked(bool)
{
    const QString file = zrHADialogHelpers::askOpenFile(
        this, tr("Load main screen image"), QStringLiteral("File.LastLoadMainScreenPath"),
        tr("Images (*.bmp *.jpg *.jpeg *.png *.tga);;All files (*.*)"));
    if (file.isEmpty() || !m_modFile)
        return;
    QString error;
    // On failure the slot returns before _takeNewPicture(), so the preview stays as it was.
    if (!m_modFile->loadMainScreen(file, error)) {
        zrHADialogHelpers::showCritical(this, tr("Couldn't load main screen image! %1").arg(error));
        return;
    }
    _takeNewPicture();
}

void zrHAMainScreen::on_pushButtonImportMS_clicked(bool)
{
    const QString file = zrHADialogHelpers::askOpenFile(
        this, tr("Import main screen from binary"), QStringLiteral("File.LastMSBinImportPath"),
        tr("TVC HA Main Screen Binary (*.msbin)"));
    if (file.isEmpty() || !m_modFile)
        return;
    if (!m_modFile->mainScreenFromMSBin(file)) {
        zrHADialogHelpers::showCritical(this,
                                        tr("Couldn't load main screen binary file! %1").arg(file),
                                        m_modFile->lastErrorStr());
        return;
    }
    _takeNewPicture();
}

void zrHAMainScreen::on_pushButtonSaveMS_clicked(bool)
{
    const QString file = zrHADialogHelpers::askSaveFile(
        this, tr("Save main screen image"), QStringLiteral("File.LastSaveMainScreenPath"),
        tr("BMP (*.bmp)"));
    if (file.isEmpty() || !m_modFile)
        return;
    // The model does the saving, not the preview, so the area and indicator marks stay out of the
    // file.
    if (!m_modFile->saveMainScreen(file))
        zrHADialogHelpers::showCritical(
            this, tr("Couldn't save main screen image to file: '%1'!").arg(file),
            m_modFile->lastErrorStr());
}

void zrHAMainScreen::on_pushButtonExportMS_clicked(bool)
{
    const QString file = zrHADialogHelpers::askSaveFile(
        this, tr("Export main screen image to binary"), QStringLiteral("File.LastMSBinExportPath"),
        tr("TVC HA Main Screen Binary (*.msbin)"));
    if (file.isEmpty() || !m_modFile)
        return;
    // A picture loaded since opening is exported even before OK, as loading already put it into
    // the model.
    if (!m_modFile->mainScreenToMSBin(file))
        zrHADialogHelpers::showCritical(
            this, tr("Couldn't export main screen image to binary: '%1'!").arg(file),
            m_modFile->lastErrorStr());
}
