/*
 * Runs the same checks over five editor dialogs: window frame, clipped texts, file dialog start
 * folders and behaviour without a project. Data rows name a dialog by a short string, openDialog
 * turns that string into a constructed and usually filled dialog, and the test bodies see only a
 * QDialog whose widgets they look up by object name. The project is rebuilt for each row, while
 * the current folder holds the configuration file that the dialogs read. That file therefore has
 * to be written or removed before a dialog is constructed.
 */
#include "testutil_dialogs.h"
#include "zrhacoloreffects.h"
#include "zrhaguydata.h"
#include "zrhamainscreen.h"
#include "zrhaprologepilog.h"
#include "zrhasprites.h"
#include "zrspritespool.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>

#include <memory>

namespace {

// A dialog handed the project (or none) and, with fill, filled from it.
template <typename Dialog>
std::unique_ptr<QDialog> opened(CHAModFile* model, bool fill)
{
    // The project is handed over before init(), which fills the widgets from it. A null model
    // takes the same path, so init() also runs without a project unless fill is false.
    auto dialog = std::make_unique<Dialog>();
    dialog->setModFile(model);
    if (fill)
        dialog->init();
    return dialog;
}

// Each dialog reads the configuration file when it is constructed.
std::unique_ptr<QDialog> openDialog(const QString& kind, CHAModFile* model, bool fill = true)
{
    if (kind == QLatin1String("colors"))
        return opened<zrHAColorEffects>(model, fill);
    if (kind == QLatin1String("guydata"))
        return opened<zrHAGuyData>(model, fill);
    if (kind == QLatin1String("mainscreen"))
        return opened<zrHAMainScreen>(model, fill);
    if (kind == QLatin1String("story"))
        return opened<zrHAPrologEpilog>(model, fill);
    // There is no test on this last return, so any string not matched above opens the sprite
    // dialog. A new kind needs its own branch before it, or its rows would check the wrong dialog.
    return opened<zrHASprites>(model, fill);
}

// The sort of file dialog a button is expected to open. Rows store it as an int, and the check on
// it tells only Save apart: Open and Folder are treated alike.
enum Mode { Open, Save, Folder };

// What the widgets of a form show, for telling whether anything changed.
QStringList formState(const QDialog& dialog)
{
    // Each entry starts with the object name, so a mismatch points at its widget. findChildren
    // walks the child tree in a fixed order, so two dialogs of one type built the same way give
    // lists that can be compared entry by entry.
    QStringList state;
    for (const QComboBox* combo : dialog.findChildren<QComboBox*>())
        state.append(QString("%1 %2 %3").arg(combo->objectName(), QString::number(combo->count()),
                                              combo->currentText()));
    for (const QSpinBox* spin : dialog.findChildren<QSpinBox*>())
        state.append(QString("%1 %2").arg(spin->objectName(), QString::number(spin->value())));
    // QAbstractButton covers push buttons, check boxes and radio buttons in one pass. The style
    // sheet is part of the entry so that a colour set through it counts as a change too.
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
        state.append(QString("%1 %2 %3 %4").arg(button->objectName(), button->text(),
                                                 button->isChecked() ? "on" : "off",
                                                 button->styleSheet()));
    // A group box is not a QAbstractButton, so its check mark needs a loop of its own.
    for (const QGroupBox* box : dialog.findChildren<QGroupBox*>())
        state.append(QString("%1 %2 %3").arg(box->objectName(), box->title(),
                                              box->isChecked() ? "on" : "off"));
    for (const QPlainTextEdit* edit : dialog.findChildren<QPlainTextEdit*>())
        state.append(QString("%1 %2").arg(edit->objectName(), edit->toPlainText()));
    return state;
}

class TestDialogForms : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row but after the _data function, so the _data functions
    // cannot use m_model.
    void init();
    void cleanup();

    void fileDialogStartFolders_data();
    void fileDialogStartFolders();
    void textsFit_data();
    void textsFit();
    void windowFrame_data();
    void windowFrame();
    void withoutProject_data();
    void withoutProject();

private:
    std::unique_ptr<CHAModFile> m_model;
};

void TestDialogForms::init()
{
    m_model = std::make_unique<CHAModFile>();
    // When the import fails, the row fails here and its test body is not run.
    QVERIFY(importDefaultProject(*m_model));
}

void TestDialogForms::cleanup()
{
    // The result is ignored because the file need not exist at this point. The dialogs are locals
    // of the test bodies and are already destroyed, so none of them still points at the project
    // released next.
    QFile::remove(QStringLiteral("zrhaeditor.cfg"));
    m_model.reset();
}

void TestDialogForms::fileDialogStartFolders_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("caption");
    // An empty filter, as in the folder rows, switches the filter check off.
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("mode");

    const QString images("Images (*.bmp *.jpg *.jpeg *.png *.tga);;All files (*.*)");
    const QString msbin("TVC HA Main Screen Binary (*.msbin)");
    const QString font("BMP (*.bmp *.chartable)");
    QTest::newRow("load main screen") << "mainscreen" << "pushButtonLoadMS"
        << "File.LastLoadMainScreenPath" << "Load main screen image" << images << int(Open);
    QTest::newRow("import main screen") << "mainscreen" << "pushButtonImportMS"
        << "File.LastMSBinImportPath" << "Import main screen from binary" << msbin << int(Open);
    QTest::newRow("save main screen") << "mainscreen" << "pushButtonSaveMS"
        << "File.LastSaveMainScreenPath" << "Save main screen image" << "BMP (*.bmp)" << int(Save);
    QTest::newRow("export main screen") << "mainscreen" << "pushButtonExportMS"
        << "File.LastMSBinExportPath" << "Export main screen image to binary" << msbin << int(Save);
    QTest::newRow("load font") << "story" << "pushButtonLoadFromImage"
        << "File.LastLoadFontBitmap" << "Load font bitmap and chartable" << font << int(Open);
    QTest::newRow("save font") << "story" << "pushButtonSaveToImage"
        << "File.LastSaveFontBitmap" << "Save font bitmap and chartable" << font << int(Save);
    QTest::newRow("import sprites") << "sprites" << "pushButtonImportSprites"
        << "Path.LastLoadSpritesPath" << "Import sprites from sbins. Select sbin folder"
        << QString() << int(Folder);
    QTest::newRow("export sprites") << "sprites" << "pushButtonExportSprites"
        << "Path.LastSaveSpritesPath" << "Export sprites to sbins. Select target folder"
        << QString() << int(Folder);
    QTest::newRow("load sprite") << "sprites" << "pushButtonLoadSprite"
        << "File.LastLoadSpritePath" << "Load 'Guy' sprite from image"
        << "Images (*.bmp *.png *.tga);;All files (*.*)" << int(Open);
    QTest::newRow("save sprite") << "sprites" << "pushButtonSaveSprite"
        << "File.LastSaveSpritePath" << "Save 'Guy' sprite to image" << "BMP (*.bmp)"
        << int(Save);
}

// The configured folder when the key is set, the current folder without it;
// the configuration file is never written.
void TestDialogForms::fileDialogStartFolders()
{
    QFETCH(QString, dialog);
    QFETCH(QString, button);
    QFETCH(QString, key);
    QFETCH(QString, caption);
    QFETCH(QString, filter);
    QFETCH(int, mode);

    // The key doubles as the name of a folder below the current one, for example
    // "Path.LastLoadSpritesPath". The configured folder thus exists and differs from the current
    // folder, which is the expected fallback.
    QVERIFY(QDir::current().mkpath(key));
    const QString configured = QDir(key).absolutePath();
    const QByteArray config = QString("%1=%2\n").arg(key, configured).toUtf8();
    // The pass with the key has to come first: the second pass removes the file the first one
    // wrote, and fails if it is no longer there.
    for (const bool withKey : {true, false}) {
        if (withKey)
            QVERIFY(writeFileBytes(QStringLiteral("zrhaeditor.cfg"), config));
        else
            QVERIFY(QFile::remove(QStringLiteral("zrhaeditor.cfg")));
        std::unique_ptr<QDialog> shown = openDialog(dialog, m_model.get());
        auto* pushButton = widgetOf<QPushButton>(*shown, button.toLatin1().constData());
        QVERIFY(pushButton->isEnabled());
        // The answerer must exist before the click, because a modal file dialog holds click()
        // until something closes it. No file is queued, so only the question that was asked
        // matters here.
        ModalAnswerer answerer;
        pushButton->click();
        QCOMPARE(answerer.fileDialogs.size(), 1);
        const ModalAnswerer::FileDialog& question = answerer.fileDialogs.at(0);
        QCOMPARE(question.caption, caption);
        QCOMPARE(question.folder, withKey ? configured : QDir::currentPath());
        if (!filter.isEmpty())
            QCOMPARE(question.filter, filter);
        QCOMPARE(question.mode == QFileDialog::AcceptSave, mode == Save);
        shown->reject();
        if (withKey)
            QCOMPARE(fileBytes(QStringLiteral("zrhaeditor.cfg")), config);
    }
}

void TestDialogForms::textsFit_data()
{
    QTest::addColumn<QString>("dialog");
    for (const char* kind : {"colors", "guydata", "mainscreen", "story", "sprites"})
        QTest::newRow(kind) << QString(kind);
}

void TestDialogForms::textsFit()
{
    QFETCH(QString, dialog);
    std::unique_ptr<QDialog> shown = openDialog(dialog, m_model.get());
    // Comparing the joined list with an empty string makes a failure print the entries found
    // instead of just a differing count.
    QCOMPARE(clippedTexts(*shown).join(QLatin1Char(',')), QString());
    shown->reject();
}

void TestDialogForms::windowFrame_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("maximum");
    // Only this dialog may grow, from 630 to 710 in height, and only "guydata" may shrink, from
    // 409 to 400. The other three have equal minimum and maximum sizes and are fixed.
    QTest::newRow("colors") << "colors" << "DialogColorEffects" << "Edit colors" << QSize(340, 630)
                            << QSize(340, 630) << QSize(340, 710);
    QTest::newRow("guydata") << "guydata" << "DialogGuyData" << "Edit Guy, Enemy and Boss data"
                             << QSize(500, 409) << QSize(500, 400) << QSize(500, 409);
    QTest::newRow("mainscreen") << "mainscreen" << "DialogMainScreen" << "Change Main Screen"
                                << QSize(420, 560) << QSize(420, 560) << QSize(420, 560);
    QTest::newRow("story") << "story" << "DialogPrologEpilog" << "Edit story" << QSize(420, 686)
                           << QSize(420, 686) << QSize(420, 686);
    QTest::newRow("sprites") << "sprites" << "DialogSprites" << "Modify sprites" << QSize(450, 380)
                             << QSize(450, 380) << QSize(450, 380);
}

// A modal window whose title bar offers the close button alone.
void TestDialogForms::windowFrame()
{
    QFETCH(QString, dialog);
    QFETCH(QString, name);
    QFETCH(QString, title);
    QFETCH(QSize, size);
    QFETCH(QSize, minimum);
    QFETCH(QSize, maximum);
    std::unique_ptr<QDialog> shown = openDialog(dialog, m_model.get());
    QCOMPARE(shown->objectName(), name);
    QCOMPARE(shown->windowTitle(), title);
    QCOMPARE(shown->size(), size);
    QCOMPARE(shown->minimumSize(), minimum);
    QCOMPARE(shown->maximumSize(), maximum);
    QVERIFY(shown->isModal());
    // Qt itself adds the title and the system menu that carries the close button.
    const Qt::WindowFlags buttons = Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint
        | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint;
    // The mask drops the window type and the other hints, so only the four title bar buttons are
    // compared.
    QCOMPARE(shown->windowFlags() & buttons, Qt::WindowFlags(Qt::WindowCloseButtonHint));
    shown->reject();
}

void TestDialogForms::withoutProject_data()
{
    // The columns and rows go to the test being prepared, so calling the other data function
    // directly gives this test the same five dialogs.
    textsFit_data();
}

// Without a project, opening fills nothing and neither button writes or
// undoes anything; the global sprite pool keeps its characters.
void TestDialogForms::withoutProject()
{
    QFETCH(QString, dialog);
    // An empty list would make the later comparisons pass without proving anything, hence the
    // check that there are names to lose.
    const QList<QString> characters = Zr::ZrSpritesPool::globalInstance()->characterNames();
    QVERIFY(!characters.isEmpty());
    for (const bool ok : {false, true}) {
        std::unique_ptr<QDialog> shown = openDialog(dialog, nullptr);
        // The reference dialog never gets init(), so the comparison shows that init() with a null
        // project leaves the widgets as the constructor set them.
        const std::unique_ptr<QDialog> fresh = openDialog(dialog, nullptr, false);
        QCOMPARE(formState(*shown), formState(*fresh));
        if (ok)
            shown->accept();
        else
            shown->reject();
        QCOMPARE(shown->result(), ok ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QCOMPARE(Zr::ZrSpritesPool::globalInstance()->characterNames(), characters);
    }
}

#include "tst_dialogforms.moc"

} // namespace

// This macro defines main(), so it has to stand outside the anonymous namespace. The moc include
// has to stay inside, where the class is declared.
QTEST_MAIN(TestDialogForms)
