/*
 * Drives three combo boxes as a chain: choosing a sprite fills the movements, choosing a movement
 * fills the frames, and choosing a frame draws the three previews. The timer plays a movement by
 * advancing the frame box, so playback and manual choice share one drawing path. m_character
 * points into the global pool, so whatever replaces the pool's content has to be followed by a new
 * lookup or a reset of the pointer. init() needs the project from setModFile() and copies the pool
 * before anything can be edited; done() stops the timer on every way out. Sheets are loaded and
 * saved as an image with a text descriptor beside it.
 */
#include "zrhasprites.h"

#include "modfile.h"
#include "zrhadialoghelpers.h"
#include "zrimageext.h"
#include "zrsprite.h"
#include "zrsavefileset.h"
#include "zrspritedesc.h"
#include "zrutils.h"

#include <QDir>
#include <QFileInfo>
#include <QPixmap>

namespace {

// Size of the smallest preview in pixels; the other two are 2 and 4 times as large, 24 x 52 and 48
// x 104.
constexpr int kSmallFrameWidth = 12;
constexpr int kSmallFrameHeight = 26;

// The descriptor of a sprite sheet: the same folder and complete base name.
QString descriptorFileOf(const QString& imageFile)
{
    // completeBaseName() drops only the last suffix, so "hero.v2.bmp" gets "hero.v2.spdsc".
    // Loading and saving both come here, which is how a saved pair is found again.
    const QFileInfo info(imageFile);
    return QDir(info.absolutePath())
        .absoluteFilePath(info.completeBaseName() + QStringLiteral(".spdsc"));
}

// The sheet must hold every frame: movements stand in rows, frames side by side.
QSize sheetSizeOf(const Zr::ZrSpriteDesc& desc)
{
    // The widest row sets the width and the heights add up: 4 frames of 12 x 26 above 6 frames of
    // 16 x 20 need max(48, 96) = 96 by 26 + 20 = 46 pixels.
    QSize size(0, 0);
    for (const Zr::ZrSpriteDescMov& movement : desc.movements()) {
        size.setWidth(qMax(size.width(), movement.width() * movement.count()));
        size.setHeight(size.height() + movement.height());
    }
    return size;
}

// The fast transformation repeats pixels instead of blending them, so a sprite pixel becomes a
// sharp square of factor by factor.
QPixmap enlarged(const QImage& image, int factor)
{
    return QPixmap::fromImage(image.scaled(image.width() * factor, image.height() * factor,
                                           Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

} // namespace

// The timer is a member and also a child of the dialog, since connection by name searches the
// children. Members are destroyed before the QObject base, so the timer has left the child list
// before the base deletes what is on it.
zrHASprites::zrHASprites(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , Zr::ZrObject(QString())
    , m_undoPool(QString(), nullptr)
    , m_animTimer(this)
{
    // Named before the form is built, so the form binds its timeout slot by name.
    m_animTimer.setObjectName(QStringLiteral("animTimer"));
    zrHADialogHelpers::setUpDialog(this, this, m_ui);
    m_ui.pushButtonSmallFrame->setIconSize(QSize(kSmallFrameWidth, kSmallFrameHeight));
    m_ui.pushButtonFrame->setIconSize(QSize(2 * kSmallFrameWidth, 2 * kSmallFrameHeight));
    m_ui.pushButtonBigFrame->setIconSize(QSize(4 * kSmallFrameWidth, 4 * kSmallFrameHeight));
}

zrHASprites::~zrHASprites() = default;

void zrHASprites::setModFile(CHAModFile* modFile)
{
    m_modFile = modFile;
}

void zrHASprites::init()
{
    if (!m_modFile)
        return;
    // Taken before the boxes are filled, because filling them already selects movements on the
    // pool's characters.
    m_undoPool.cloneFrom(Zr::ZrSpritesPool::globalInstance());
    // Clearing a filled box reports index -1. The sprite slot then finds an empty name and drops
    // the character pointer left from an earlier opening.
    m_ui.comboBoxSprite->clear();
    m_ui.comboBoxMovement->clear();
    m_ui.comboBoxFrame->clear();
    const QList<QString> names = Zr::ZrSpritesPool::globalInstance()->characterNames();
    // The index change that follows runs the sprite slot, which fills the other two boxes.
    m_ui.comboBoxSprite->addItems(names);
    if (!names.isEmpty())
        m_ui.comboBoxSprite->setCurrentIndex(0);
    // Needed for an empty pool, where no index slot gets as far as setting the controls.
    _enableControls();
    // One frame each 100 ms, so ten a second. The timer runs even when playback is off; its slot
    // then does nothing.
    m_animTimer.start(animationInterval);
}

// QDialog::reject() ends here too, so the timer stops for OK and Cancel alike.
void zrHASprites::done(int r)
{
    m_animTimer.stop();
    QDialog::done(r);
}

// The pool gets back copies of the characters as they were at opening; the
// pointer into the edited pool is dropped with them. Without a project no copy
// was taken, and the pool is left alone.
void zrHASprites::reject()
{
    m_animTimer.stop();
    if (m_modFile) {
        Zr::ZrSpritesPool::globalInstance()->cloneFrom(&m_undoPool);
        m_character = nullptr;
    }
    QDialog::reject();
}

// Enabled states follow the box contents, so this has to run after the boxes are filled: without a
// sprite the whole group is off, without a frame the animation is.
void zrHASprites::_enableControls()
{
    m_ui.groupBoxSprites->setEnabled(m_ui.comboBoxSprite->count() > 0);
    m_ui.groupBoxAnimation->setEnabled(m_ui.comboBoxFrame->count() > 0);
}

void zrHASprites::on_comboBoxSprite_currentIndexChanged(int index)
{
    // Both boxes are emptied before the lookup, so that no movement or frame of the previous
    // character stays when the new one is missing.
    m_ui.comboBoxMovement->clear();
    m_ui.comboBoxFrame->clear();
    const QString name = m_ui.comboBoxSprite->currentText();
    // The character is found by the box's text; the index serves only to tell an empty box. Other
    // methods can therefore pass 0 to refresh the sprite on show, whatever its place in the list.
    m_character = name.isEmpty() ? nullptr : Zr::ZrSpritesPool::globalInstance()->character(name);
    if (!m_character || index < 0)
        return;
    const QList<QString> movements = m_character->movementNames();
    m_ui.comboBoxMovement->addItems(movements);
    if (!movements.isEmpty())
        m_ui.comboBoxMovement->setCurrentIndex(0);
    m_ui.checkBoxPlay->setChecked(true);
    _enableControls();
}

void zrHASprites::on_comboBoxMovement_currentIndexChanged(int index)
{
    m_ui.comboBoxFrame->clear();
    if (!m_character || index < 0)
        return;
    // lastFrameIdx() takes no movement name, so the movement has to be selected first.
    if (!m_character->selectMovement(m_ui.comboBoxMovement->currentText()))
        return;
    const int lastFrame = m_character->lastFrameIdx();
    // Labels count from 1 with two digits: a last index of 3 gives "01" to "04". A last index of
    // -1 adds nothing, and the animation group is then switched off.
    for (int n = 1; n <= lastFrame + 1; ++n)
        m_ui.comboBoxFrame->addItem(QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')));
    if (lastFrame >= 0)
        m_ui.comboBoxFrame->setCurrentIndex(0);
    _enableControls();
}

// The previews are pixel enlargements of one 12 x 26 picture of the frame.
void zrHASprites::on_comboBoxFrame_currentIndexChanged(int index)
{
    if (!m_character || index < 0)
        return;
    // Undoes the label's count from 1: "03" is frame 2. toInt() reads base 10, so the leading zero
    // does no harm to "08" or "09".
    const int frameIndex = m_ui.comboBoxFrame->currentText().toInt() - 1;
    const QImage frame = m_character->frame(m_ui.comboBoxMovement->currentText(), frameIndex);
    // Every frame is brought to 12 x 26, whatever its own size and proportions, so the buttons
    // keep their sizes while a movement plays.
    const QImage small = frame.scaled(kSmallFrameWidth, kSmallFrameHeight, Qt::IgnoreAspectRatio,
                                      Qt::FastTransformation);
    const QSize size = small.size();
    m_ui.pushButtonSmallFrame->setIconSize(size);
    m_ui.pushButtonFrame->setIconSize(2 * size);
    m_ui.pushButtonBigFrame->setIconSize(4 * size);
    m_ui.pushButtonSmallFrame->setIcon(enlarged(small, 1));
    m_ui.pushButtonFrame->setIcon(enlarged(small, 2));
    m_ui.pushButtonBigFrame->setIcon(enlarged(small, 4));
}

// While the timer moves the frame box the user cannot, or the two would pull the index in
// different directions.
void zrHASprites::on_checkBoxPlay_stateChanged(int)
{
    m_ui.comboBoxFrame->setEnabled(!m_ui.checkBoxPlay->isChecked());
}

void zrHASprites::on_animTimer_timeout()
{
    const int count = m_ui.comboBoxFrame->count();
    if (!m_ui.groupBoxAnimation->isEnabled() || !m_ui.checkBoxPlay->isChecked() || count < 1)
        return;
    // Wraps after the last frame: with 4 frames index 3 goes to 0. Setting the index redraws
    // through the frame slot; a single frame stays at 0 and is not redrawn.
    const int next = m_ui.comboBoxFrame->currentIndex() + 1;
    m_ui.comboBoxFrame->setCurrentIndex(next < count ? next : 0);
}

void zrHASprites::on_pushButtonImportSprites_clicked(bool)
{
    const QString folder = zrHADialogHelpers::askFolder(
        this, tr("Import sprites from sbins. Select sbin folder"),
        QStringLiteral("Path.LastLoadSpritesPath"));
    if (folder.isEmpty() || !m_modFile)
        return;
    const bool imported = m_modFile->spritesFromSPBins(folder);
    // Runs after a failure as well, and before the message, because the timer keeps firing while a
    // message box is open and the frame slot uses the character pointer. The slot looks the shown
    // name up afresh.
    on_comboBoxSprite_currentIndexChanged(0);
    if (imported)
        zrHADialogHelpers::showInformation(
            this, tr("Sprites (*.spbin, *.spdsc) imported from directory: '%1'!").arg(folder));
    else
        zrHADialogHelpers::showCritical(
            this, tr("Couldn't import sprites from directory: '%1'!").arg(folder),
            m_modFile->lastErrorStr());
}

void zrHASprites::on_pushButtonExportSprites_clicked(bool)
{
    const QString folder = zrHADialogHelpers::askFolder(
        this, tr("Export sprites to sbins. Select target folder"),
        QStringLiteral("Path.LastSaveSpritesPath"));
    if (folder.isEmpty() || !m_modFile)
        return;
    if (m_modFile->spritesToSPBins(folder))
        zrHADialogHelpers::showInformation(
            this, tr("Sprites (*.spbin, *.spdsc) exported to directory: '%1'!").arg(folder));
    else
        zrHADialogHelpers::showCritical(
            this, tr("Couldn't export sprites to directory: '%1'!").arg(folder),
            m_modFile->lastErrorStr());
}

void zrHASprites::on_pushButtonLoadSprite_clicked(bool)
{
    const QString name = m_ui.comboBoxSprite->currentText();
    const QString file = zrHADialogHelpers::askOpenFile(
        this, tr("Load '%1' sprite from image").arg(name),
        QStringLiteral("File.LastLoadSpritePath"),
        tr("Images (*.bmp *.png *.tga);;All files (*.*)"));
    if (file.isEmpty())
        return;
    const QString error = _loadSprite(name, file);
    if (!error.isEmpty())
        zrHADialogHelpers::showCritical(
            this, tr("Couldn't load sprite: '%1' from file: '%2'! %3").arg(name, file, error));
    // The pointer and the lists are renewed after either outcome, as the import may have changed
    // the movements and frame counts.
    on_comboBoxSprite_currentIndexChanged(0);
}

void zrHASprites::on_pushButtonSaveSprite_clicked(bool)
{
    const QString name = m_ui.comboBoxSprite->currentText();
    const QString file = zrHADialogHelpers::askSaveFile(
        this, tr("Save '%1' sprite to image").arg(name),
        QStringLiteral("File.LastSaveSpritePath"), tr("BMP (*.bmp)"));
    if (file.isEmpty())
        return;
    const QString error = _saveSprite(name, file);
    if (!error.isEmpty())
        zrHADialogHelpers::showCritical(
            this, tr("Couldn't save sprite: '%1' to file: '%2'! %3").arg(name, file, error));
}

// Every check runs before the pool changes, so a file that cannot be read or
// does not fit its descriptor leaves the character as it was. Gives the
// failure text, empty on success.
QString zrHASprites::_loadSprite(const QString& name, const QString& imageFile)
{
    QString format;
    QImage sheet;
    // The call gives its failure as text, so an empty string means the sheet was read.
    const QString imageError = Zr::ZrImageExt::imageFromFile(imageFile, format, sheet);
    if (!imageError.isEmpty())
        return tr("Couldn't load sprite image from '%1'! %2").arg(imageFile, imageError);
    const QString descFile = descriptorFileOf(imageFile);
    QStringList lines;
    if (!Zr::ZrUtils::readTxtFile(descFile, lines, QString()))
        return tr("Couldn't load sprite descriptor from '%1'! %2")
            .arg(descFile, Zr::ZrUtils::lastError());
    Zr::ZrSpriteDesc desc(QString(), nullptr);
    // deserialize() takes one string with semicolons between the entries, while the file holds one
    // entry a line; _saveSprite() does the reverse.
    desc.deserialize(lines.join(QLatin1Char(';')));
    if (!desc.isValid())
        return tr("Invalid sprite descriptor!");
    // Worked out only from a valid descriptor. A larger sheet is accepted; one of 90 x 46 is
    // refused where 96 x 46 is needed.
    const QSize needed = sheetSizeOf(desc);
    if (sheet.width() < needed.width() || sheet.height() < needed.height())
        return tr("Sprite image size: %1x%2 is smaller than its descriptor's frames need: %3x%4!")
            .arg(QString::number(sheet.width()), QString::number(sheet.height()),
                 QString::number(needed.width()), QString::number(needed.height()));
    // The first step that touches the pool.
    if (!Zr::ZrSpritesPool::globalInstance()->importSprite(desc, sheet, name))
        return tr("Couldn't import sprite!");
    return QString();
}

// Gives the failure text, empty on success.
QString zrHASprites::_saveSprite(const QString& name, const QString& imageFile)
{
    Zr::ZrSpritesPool* pool = Zr::ZrSpritesPool::globalInstance();
    const Zr::ZrSpriteDesc desc = pool->exportSpriteDescriptor(name);
    if (!desc.isValid())
        return tr("Couldn't export sprite descriptor!");
    QImage sheet;
    if (!pool->exportSprite(name, sheet))
        return tr("Couldn't export sprite image!");
    QByteArray bytes;
    // Encoded in memory, so that a failure here comes before anything is handed over for writing.
    // The format is BMP whatever suffix the chosen name has.
    if (!Zr::ZrImageExt::imageToQByteArray(sheet, QStringLiteral("BMP"), bytes))
        return tr("Couldn't save sprite image to '%1'!").arg(imageFile);
    // The image and its descriptor are replaced together or not at all, so
    // that the pair always matches.
    Zr::ZrSaveFileSet files;
    files.add(imageFile, bytes, tr("Couldn't save sprite image to '%1'!").arg(imageFile));
    const QString descFile = descriptorFileOf(imageFile);
    // Semicolons become line breaks, so "a;b" is stored as two lines, which _loadSprite() joins
    // again.
    if (!Zr::ZrUtils::addTxtFile(files, descFile, desc.serialize().split(QLatin1Char(';')).join(u'\n'),
                                 QString(), tr("Couldn't save sprite descriptor to '%1'!").arg(descFile)))
        return tr("Couldn't save sprite descriptor to '%1'! %2")
            .arg(descFile, Zr::ZrUtils::lastError());
    // Up to here the files were only collected; commit() does the replacing, and failure() brings
    // back the text given with the file concerned.
    if (!files.commit())
        return files.failure() + QLatin1Char(' ') + files.errorString();
    return QString();
}
