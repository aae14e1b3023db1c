#ifndef ZRHADIALOGHELPERS_H
#define ZRHADIALOGHELPERS_H

#include "modfile.h"

#include <QCoreApplication>
#include <QRect>
#include <QSize>
#include <QString>

class QAbstractButton;
class QDialog;
class QImage;
class QSpinBox;
class QWidget;

namespace Zr {
class ZrObject;
}

// The set-up, file questions, message boxes and main screen previews that the
// editing dialogs share. Each file dialog starts in the folder that its
// configuration key names ("./" when the key is missing).
class zrHADialogHelpers
{
    Q_DECLARE_TR_FUNCTIONS(zrHADialogHelpers)

public:
    // Readies an editing dialog: the global logger and configuration, then
    // its form, then a close button as its only decoration, modal.
    template <typename Form>
    static void setUpDialog(QDialog* dialog, Zr::ZrObject* object, Form& form)
    {
        _useGlobals(object);
        form.setupUi(dialog);
        _makeModal(dialog);
    }

    static QString askOpenFile(QWidget* parent, const QString& caption, const QString& folderKey,
                               const QString& filter);
    // A name typed without a suffix gets the default suffix, when one is
    // given, before the dialog asks about replacing an existing file.
    static QString askSaveFile(QWidget* parent, const QString& caption, const QString& folderKey,
                               const QString& filter, const QString& defaultSuffix = QString());
    static QString askFolder(QWidget* parent, const QString& caption, const QString& folderKey);

    // The cause, when there is one, is the box's informative text.
    static void showCritical(QWidget* parent, const QString& text,
                             const QString& cause = QString());
    static void showInformation(QWidget* parent, const QString& text);
    static void showWarning(QWidget* parent, const QString& text);

    // The model's range of a rule byte, which an imported mod data binary
    // must keep too.
    static void setRangeOf(QSpinBox* box, CHAModFile::ByteField field);

    // The main screen picture at double width, as its preview buttons show it.
    static QSize previewSize();
    static void setPreview(QAbstractButton* button, const QImage& picture);
    // The game area on the main screen picture; its left counts pixel pairs.
    static QRect gameArea(int left, int top);

private:
    static void _useGlobals(Zr::ZrObject* object);
    static void _makeModal(QDialog* dialog);
    static QString _startFolder(const QString& folderKey);
};

#endif
