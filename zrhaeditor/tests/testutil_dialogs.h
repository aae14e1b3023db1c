#ifndef TESTUTIL_DIALOGS_H
#define TESTUTIL_DIALOGS_H

#include "filebytes.h"
#include "modfile.h"
#include "testutil_modalanswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

// The editor's default project, as the main window imports it at start-up.
inline bool importDefaultProject(CHAModFile& model)
{
    return model.importFromXml(QStringLiteral(":/zrHAEditor/res/hoard_atoll.xml"));
}

// A dialog's widget by object name; fails the test when it is missing.
template <typename T>
T* widgetOf(QWidget& dialog, const char* name)
{
    T* widget = dialog.findChild<T*>(QLatin1String(name));
    if (!widget)
        qFatal("The dialog has no widget named %s", name);
    return widget;
}

inline QImage iconImage(const QAbstractButton* button)
{
    return button->icon().pixmap(button->iconSize()).toImage().convertToFormat(
        QImage::Format_RGB32);
}

// With ZR_DIALOG_SHOTS set to a folder, saves a picture of the dialog there,
// for a look at the forms by eye.
inline void saveScreenshot(QDialog& dialog, const QString& name)
{
    const QString folder = qEnvironmentVariable("ZR_DIALOG_SHOTS");
    if (folder.isEmpty())
        return;
    dialog.show();
    QTest::qWait(100);
    dialog.grab().save(QDir(folder).absoluteFilePath(name + QStringLiteral(".png")));
    dialog.hide();
}

// The names of the labels, check boxes and push buttons of a shown dialog
// whose text is wider than the room the layout gives it.
inline QStringList clippedTexts(QDialog& dialog)
{
    dialog.show();
    QCoreApplication::processEvents();
    QStringList clipped;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->sizeHint().width() > label->width())
            clipped.append(label->objectName());
    }
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
        if (box->sizeHint().width() > box->width())
            clipped.append(box->objectName());
    }
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        const int textWidth = button->fontMetrics().horizontalAdvance(button->text());
        if (!button->text().isEmpty() && textWidth + 4 > button->width())
            clipped.append(button->objectName());
    }
    dialog.hide();
    return clipped;
}

#endif
