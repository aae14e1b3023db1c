/*
 * Checks the color dialog through its widgets: a click on a palette button picks the current
 * color, and a click on a target button gives that color to the target. The fixture imports the
 * default project into a new model and opens a new dialog on it for each test run, so edits don't
 * carry over. Expected looks are compared as whole style sheets, and stored results are read from
 * the model after accept() or reject(). The dialog has to get its model before its init(), which
 * fills the widgets from it.
 */
#include "testutil_dialogs.h"
#include "zrhacoloreffects.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

using Zr::ZrTVC16Colors;

class TestDialogColors : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function, and again for each row of a data-driven one.
    // If the import check fails, it returns early with m_dialog still null, and Qt Test then
    // doesn't run the test function.
    void init();
    void cleanup();

    // Qt Test pairs a slot ending in _data with the test of the same name and runs that test once
    // per row.
    void paletteStyles_data();
    void paletteStyles();
    void openShowsProjectColors();
    void targetTextColorThreshold_data();
    void targetTextColorThreshold();
    void okWritesEveryEditedTable();
    void okWithoutChangesKeepsColors();
    void cancelWritesNothing();
    void blackWithIntensityReadsBackAsBlack();
    void pairButtonWithoutProjectChangesNothing();
    void screenshot();

private:
    // The dereference relies on init() having made the dialog. A wrong name ends the whole program
    // through qFatal in widgetOf, so callers need no null check.
    QPushButton* button(const char* name) { return widgetOf<QPushButton>(*m_dialog, name); }
    void click(const char* name) { button(name)->click(); }
    QString style(const char* name) { return button(name)->styleSheet(); }
    // Builds the exact style sheet text to expect. The comparison is case-sensitive, so the case
    // of the hex digits matters: palette buttons use "#0000FF", while target buttons showing the
    // same blue use "#0000ff".
    static QString styleOf(const QString& rgb, const QString& text)
    {
        return QStringLiteral("QPushButton {background-color: %1; color: %2; border: 1px solid "
                              "gray;} QPushButton:pressed {border: 2px solid black;}")
            .arg(rgb, text);
    }

    // The dialog works on this model through a raw pointer, so the model has to outlive it.
    // Members are destroyed in reverse order, which keeps that true even without cleanup().
    std::unique_ptr<CHAModFile> m_model;
    std::unique_ptr<zrHAColorEffects> m_dialog;
};

void TestDialogColors::init()
{
    m_model = std::make_unique<CHAModFile>();
    QVERIFY(importDefaultProject(*m_model));
    m_dialog = std::make_unique<zrHAColorEffects>();
    m_dialog->setModFile(m_model.get());
    m_dialog->init();
}

void TestDialogColors::cleanup()
{
    // The dialog goes first because it still points to the model.
    m_dialog.reset();
    m_model.reset();
}

void TestDialogColors::paletteStyles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    const struct {
        const char* name;
        const char* rgb;
        const char* text;
    } rows[] = {
        {"pushButtonDarkBlack", "#000000", "white"},
        {"pushButtonDarkBlue", "#000092", "white"},
        {"pushButtonDarkRed", "#920000", "white"},
        {"pushButtonDarkMagenta", "#920092", "white"},
        {"pushButtonDarkGreen", "#009200", "white"},
        {"pushButtonDarkCyan", "#009292", "white"},
        {"pushButtonDarkYellow", "#929200", "white"},
        {"pushButtonGray", "#929292", "white"},
        {"pushButtonBlack", "#000000", "white"},
        {"pushButtonLightBlue", "#0000FF", "white"},
        {"pushButtonLightRed", "#FF0000", "black"},
        {"pushButtonLightMagenta", "#FF00FF", "black"},
        {"pushButtonLightGreen", "#00FF00", "black"},
        {"pushButtonLightCyan", "#00FFFF", "black"},
        {"pushButtonLightYellow", "#FFFF00", "black"},
        {"pushButtonWhite", "#FFFFFF", "black"},
    };
    // The button's object name doubles as the row name, so a failure report names the button at
    // once.
    for (const auto& row : rows)
        QTest::newRow(row.name) << row.name << styleOf(row.rgb, row.text);
}

void TestDialogColors::paletteStyles()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    auto* paletteButton = m_dialog->findChild<QPushButton*>(name);
    QVERIFY(paletteButton);
    QCOMPARE(paletteButton->styleSheet(), expected);
    QCOMPARE(paletteButton->size(), QSize(32, 32));
    // A newly opened dialog has dark blue as its current color, marked by an "X"; the other
    // palette buttons carry no text.
    QCOMPARE(paletteButton->text(), name == "pushButtonDarkBlue" ? QString("X") : QString());
}

void TestDialogColors::openShowsProjectColors()
{
    auto* combo = widgetOf<QComboBox>(*m_dialog, "comboBoxDoubleColors");
    QCOMPARE(combo->count(), 7);
    QCOMPARE(combo->currentText(), QString("Empty cell"));
    QCOMPARE(combo->itemText(6), QString("Hoard indicator BG"));
    QCOMPARE(button("pushButtonDoubleLeft")->text(), QString("Empty cell left"));
    QCOMPARE(button("pushButtonDoubleRight")->text(), QString("Empty cell right"));
    // Default project: empty cell 168 twice, border 0, hoard border 168, key border 130,
    // text background 168, text 0.
    QCOMPARE(style("pushButtonDoubleLeft"), styleOf("#ffff00", "black"));
    QCOMPARE(style("pushButtonDoubleRight"), styleOf("#ffff00", "black"));
    QCOMPARE(style("pushButtonBasicBorder"), styleOf("#000000", "white"));
    QCOMPARE(style("pushButtonHoardBorder"), styleOf("#ffff00", "black"));
    QCOMPARE(style("pushButtonKeyBorder"), styleOf("#0000ff", "white"));
    QCOMPARE(style("pushButtonPoisonBorder"), styleOf("#920000", "white"));
    QCOMPARE(style("pushButtonTextBG"), styleOf("#ffff00", "black"));
    QCOMPARE(style("pushButtonText"), styleOf("#000000", "white"));

    // Choosing another entry has to relabel and recolor the same two buttons, since one left/right
    // pair serves all the entries of the combo box.
    combo->setCurrentIndex(1);
    QCOMPARE(button("pushButtonDoubleLeft")->text(), QString("Life indicator left"));
    QCOMPARE(style("pushButtonDoubleRight"), styleOf("#00ff00", "black"));
}

// The number in a row name is the color value. The rows lie on both sides of the change in text
// color: 130 still gets white text and 136 gets black. Grey, 42, and black with intensity, 128,
// stay on the white side.
void TestDialogColors::targetTextColorThreshold_data()
{
    QTest::addColumn<QString>("paletteButton");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0 dark black") << "pushButtonDarkBlack" << styleOf("#000000", "white");
    QTest::newRow("42 grey") << "pushButtonGray" << styleOf("#929292", "white");
    QTest::newRow("128 black") << "pushButtonBlack" << styleOf("#000000", "white");
    QTest::newRow("130 bright blue") << "pushButtonLightBlue" << styleOf("#0000ff", "white");
    QTest::newRow("136 bright red") << "pushButtonLightRed" << styleOf("#ff0000", "black");
    QTest::newRow("170 white") << "pushButtonWhite" << styleOf("#ffffff", "black");
}

void TestDialogColors::targetTextColorThreshold()
{
    QFETCH(QString, paletteButton);
    QFETCH(QString, expected);
    m_dialog->findChild<QPushButton*>(paletteButton)->click();
    QCOMPARE(m_dialog->findChild<QPushButton*>(paletteButton)->text(), QString("X"));
    // The marker must leave its starting place. This holds for each row because none of them picks
    // dark blue.
    QCOMPARE(button("pushButtonDarkBlue")->text(), QString());
    click("pushButtonVaneBorder");
    QCOMPARE(style("pushButtonVaneBorder"), expected);
    // The same color goes to a single target and then to one half of the pair, so both kinds of
    // button must choose the same text color for it.
    click("pushButtonDoubleRight");
    QCOMPARE(style("pushButtonDoubleRight"), expected);
}

// Makes edits in two combo box entries before accepting, so colors set for the first entry must
// survive the switch to the other. Red goes to the border and the left half of the empty cell;
// after the switch to index 3, green goes to the right half of the weapon ink and to the text.
void TestDialogColors::okWritesEveryEditedTable()
{
    click("pushButtonLightRed");
    click("pushButtonBasicBorder");
    click("pushButtonDoubleLeft");
    widgetOf<QComboBox>(*m_dialog, "comboBoxDoubleColors")->setCurrentIndex(3);
    click("pushButtonLightGreen");
    click("pushButtonDoubleRight");
    click("pushButtonText");
    // Edits stay in the dialog until it is accepted, so the model still has the imported border
    // color here.
    QCOMPARE(m_model->borderColor(), Zr::TVC16ColorDarkBlack);

    m_dialog->accept();
    QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
    QCOMPARE(m_model->borderColor(), Zr::TVC16ColorLightRed);
    QCOMPARE(m_model->emptyCellLeftColor(), Zr::TVC16ColorLightRed);
    // The untouched half of an edited pair keeps its imported color, here and in the weapon ink
    // below, where only the right half was changed.
    QCOMPARE(m_model->emptyCellRightColor(), Zr::TVC16ColorLightYellow);
    QCOMPARE(m_model->displayInkWeaponLeftColor(), Zr::TVC16ColorLightBlue);
    QCOMPARE(m_model->displayInkWeaponRightColor(), Zr::TVC16ColorLightGreen);
    QCOMPARE(m_model->textColor(), Zr::TVC16ColorLightGreen);
    QCOMPARE(m_model->hoardBorderColor(), Zr::TVC16ColorLightYellow);
}

void TestDialogColors::okWithoutChangesKeepsColors()
{
    // A second import serves as the reference, because m_model is the object that accept() writes
    // to.
    CHAModFile fresh;
    QVERIFY(importDefaultProject(fresh));
    m_dialog->accept();
    // Gathers the colors into one list so that a single comparison covers them; the order matters
    // only in that both sides share it.
    const auto all = [](const CHAModFile& m) {
        return QList<int>{m.borderColor(), m.poisonBorderColor(), m.hoardBorderColor(),
                          m.weaponBorderColor(), m.vaneBorderColor(), m.keyBorderColor(),
                          m.chestBorderColor(), m.medicineBorderColor(), m.emptyCellLeftColor(),
                          m.emptyCellRightColor(), m.textBGColor(), m.textColor(),
                          m.displayInkLifeLeftColor(), m.displayInkLifeRightColor(),
                          m.displayBckLifeLeftColor(), m.displayBckLifeRightColor(),
                          m.displayInkWeaponLeftColor(), m.displayInkWeaponRightColor(),
                          m.displayBckWeaponLeftColor(), m.displayBckWeaponRightColor(),
                          m.displayInkHoardLeftColor(), m.displayInkHoardRightColor(),
                          m.displayBckHoardLeftColor(), m.displayBckHoardRightColor()};
    };
    QCOMPARE(all(*m_model), all(fresh));
}

void TestDialogColors::cancelWritesNothing()
{
    click("pushButtonWhite");
    click("pushButtonBasicBorder");
    click("pushButtonDoubleLeft");
    m_dialog->reject();
    QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
    // The clicks had put white on both targets in the dialog, so the old black and yellow show
    // that reject() left the model alone.
    QCOMPARE(m_model->borderColor(), Zr::TVC16ColorDarkBlack);
    QCOMPARE(m_model->emptyCellLeftColor(), Zr::TVC16ColorLightYellow);

    // The next opening shows the project again, with the marker back on dark blue.
    m_dialog->init();
    QCOMPARE(style("pushButtonBasicBorder"), styleOf("#000000", "white"));
    QCOMPARE(button("pushButtonDarkBlue")->text(), QString("X"));
    QCOMPARE(button("pushButtonWhite")->text(), QString());
}

// The two blacks look alike on the buttons but differ in value, 128 with intensity and 0 without.
// The text background starts as yellow, so reading dark black proves both that the color was
// written and that the intensity was dropped.
void TestDialogColors::blackWithIntensityReadsBackAsBlack()
{
    click("pushButtonBlack");
    click("pushButtonTextBG");
    m_dialog->accept();
    QCOMPARE(m_model->textBGColor(), Zr::TVC16ColorDarkBlack);
}

// Uses its own dialog that never gets a model. The combo box then stays empty, so the pair buttons
// have no entry to edit: a click must leave the style empty and the form's own text in place. The
// final accept() must also get through without a model.
void TestDialogColors::pairButtonWithoutProjectChangesNothing()
{
    zrHAColorEffects dialog;
    dialog.init();
    auto* left = widgetOf<QPushButton>(dialog, "pushButtonDoubleLeft");
    QCOMPARE(widgetOf<QComboBox>(dialog, "comboBoxDoubleColors")->count(), 0);
    left->click();
    QCOMPARE(left->styleSheet(), QString());
    QCOMPARE(left->text(), QString("Double Left"));
    dialog.accept();
}

// The window checks run each time; the picture is saved only when ZR_DIALOG_SHOTS names a folder.
void TestDialogColors::screenshot()
{
    QCOMPARE(m_dialog->windowTitle(), QString("Edit colors"));
    QCOMPARE(m_dialog->size(), QSize(340, 630));
    QVERIFY(m_dialog->isModal());
    // Masking leaves just the maximize bit, so equality with empty flags means that the window
    // offers no maximize button.
    QCOMPARE(m_dialog->windowFlags() & Qt::WindowMaximizeButtonHint, Qt::WindowFlags());
    saveScreenshot(*m_dialog, QStringLiteral("dialog_colors"));
}

#include "tst_dialogcolors.moc"

} // namespace

// Supplies main() with a QApplication, which the widgets need before the first of them is created.
QTEST_MAIN(TestDialogColors)
