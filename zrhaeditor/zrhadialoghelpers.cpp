/*
 * Wraps Qt's file dialogs and message boxes so that the editing dialogs behave alike, and prepares
 * those dialogs and their preview pictures. Setting up a dialog loads the global configuration,
 * from which the file questions later read their start folders. A cancelled file question gives an
 * empty string, which callers have to check for.
 */
#include "zrhadialoghelpers.h"

#include "zrconfig.h"
#include "zrhaeditorpaths.h"
#include "zrlogger.h"
#include "zrobject.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QSpinBox>
#include <QPixmap>

namespace {

// File names and file contents go into these boxes: markup in them is shown,
// not rendered. The informative text's label keeps a format of its own.
void showPlainTextBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                      const QString& text, const QString& cause)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setInformativeText(cause);
    box.setTextFormat(Qt::PlainText);
    // Reaches the informative text's label too. That label is a child created by
    // setInformativeText(), so this loop has to follow that call.
    for (QLabel* label : box.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    // Blocks until the user closes the box, which lives on the stack.
    box.exec();
}

} // namespace

QString zrHADialogHelpers::askOpenFile(QWidget* parent, const QString& caption,
                                       const QString& folderKey, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, _startFolder(folderKey), filter);
}

QString zrHADialogHelpers::askSaveFile(QWidget* parent, const QString& caption,
                                       const QString& folderKey, const QString& filter,
                                       const QString& defaultSuffix)
{
    // Built by hand because the static getSaveFileName() offers no way to set a default suffix.
    QFileDialog dialog(parent, caption, _startFolder(folderKey), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    // value(0) gives an empty string for an empty list, where indexing would be out of range.
    return dialog.selectedFiles().value(0);
}

QString zrHADialogHelpers::askFolder(QWidget* parent, const QString& caption,
                                     const QString& folderKey)
{
    return QFileDialog::getExistingDirectory(parent, caption, _startFolder(folderKey),
                                             QFileDialog::ShowDirsOnly);
}

void zrHADialogHelpers::showCritical(QWidget* parent, const QString& text,
                                     const QString& cause)
{
    showPlainTextBox(parent, QMessageBox::Critical, tr("Hoard Atoll Editor"), text,
                                 cause);
}

void zrHADialogHelpers::showInformation(QWidget* parent, const QString& text)
{
    showPlainTextBox(parent, QMessageBox::Information, tr("Hoard Atoll Editor"), text,
                                 QString());
}

void zrHADialogHelpers::showWarning(QWidget* parent, const QString& text)
{
    showPlainTextBox(parent, QMessageBox::Warning, tr("Hoard Atoll Editor"), text,
                                 QString());
}

// QSpinBox moves a value outside the new range to the nearest limit, so set the range before the
// value.
void zrHADialogHelpers::setRangeOf(QSpinBox* box, CHAModFile::ByteField field)
{
    const CHAModFile::ByteFieldInfo& info = CHAModFile::byteFieldInfo(field);
    box->setRange(info.minimum, info.maximum);
}

QSize zrHADialogHelpers::previewSize()
{
    // Twice the 128 pixels of the main screen's width, at its full height of 240.
    return QSize(256, 240);
}

void zrHADialogHelpers::setPreview(QAbstractButton* button, const QImage& picture)
{
    // Ignoring the aspect ratio allows the width alone to double, and the fast transformation
    // repeats pixels instead of blending their colours.
    button->setIcon(QPixmap::fromImage(
        picture.scaled(previewSize(), Qt::IgnoreAspectRatio, Qt::FastTransformation)));
}

QRect zrHADialogHelpers::gameArea(int left, int top)
{
    // Only the left is doubled: left 10 and top 20 give x 20 to 115 and y 20 to 211.
    return QRect(2 * left, top, 96, 192);
}

void zrHADialogHelpers::_useGlobals(Zr::ZrObject* object)
{
    object->setLogger(Zr::ZrLogger::globalInstance());
    // Runs at each dialog set-up, so the folder keys are read from the file's current content.
    Zr::ZrConfig::globalInstance()->load(zrHAEditorPaths::configFile());
}

void zrHADialogHelpers::_makeModal(QDialog* dialog)
{
    // Replaces the flags given to the dialog's constructor instead of adding to them. Qt hides a
    // visible window on such a change, so this belongs before showing it.
    dialog->setWindowFlags(Qt::WindowCloseButtonHint);
    dialog->setModal(true);
}

QString zrHADialogHelpers::_startFolder(const QString& folderKey)
{
    // The fallback is relative to the process's working directory.
    return Zr::ZrConfig::globalInstance()->getStrValue(folderKey, QStringLiteral("./"));
}
