/*
 * Checks the dialog that places the game area and the three indicators on the main screen picture
 * and loads, saves, imports and exports that picture. Each test starts with a filled dialog,
 * changes boxes or clicks file buttons with queued answers, and looks at the preview icon, the
 * project or the written files. Positions stay in the dialog until accept(), but a loaded picture
 * goes into the project at once, so reject() has to put the earlier one back. Tests that change
 * the project themselves call the dialog's init() again to refill it.
 */
#include "testutil_dialogs.h"
#include "zr8bittvccolor16.h"
#include "zrhamainscreen.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <memory>

namespace {

using Zr::Zr8BitTVCColor16;

class TestDialogMainScreen : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openShowsLayout();
    void ranges_data();
    void ranges();
    void indicatorSamples_data();
    void indicatorSamples();
    void gameAreaPreview();
    void switchingIndicatorKeepsPositions();
    void okWritesLayout();
    void cancelRestoresPictureUnchanged();
    void loadThenOkKeepsPicture();
    void badFilesChangeNothing_data();
    void badFilesChangeNothing();
    void saveIntoMissingFolderNamesCause();
    void exportAfterLoadSurvivesCancel();
    void screenshot();

private:
    // The template argument must be the real widget class as well as the name being right, since
    // the result is used without a null check.
    template <typename T>
    T* child(const char* name) { return widgetOf<T>(*m_dialog, name); }
    // The preview is 256 x 240 for a picture of 128 x 240, so each picture pixel is two preview
    // pixels wide. Picture column x is therefore found at preview columns 2x and 2x + 1, while
    // rows match one to one.
    QImage preview() { return iconImage(child<QPushButton>("pushButtonMainScreen")); }
    QString writeBluePicture();

    // The project is declared before the dialog that points to it, so the dialog is destroyed
    // first.
    std::unique_ptr<CHAModFile> m_model;
    std::unique_ptr<zrHAMainScreen> m_dialog;
};

void TestDialogMainScreen::init()
{
    m_model = std::make_unique<CHAModFile>();
    QVERIFY(importDefaultProject(*m_model));
    m_dialog = std::make_unique<zrHAMainScreen>();
    m_dialog->setModFile(m_model.get());
    m_dialog->init();
}

void TestDialogMainScreen::cleanup()
{
    // The dialog keeps a plain pointer to the project and has to be released before it.
    m_dialog.reset();
    m_model.reset();
}

QString TestDialogMainScreen::writeBluePicture()
{
    // The size of 64 x 32 differs from the main screen's on purpose of the checks: loading has to
    // scale it to 128 x 240. One plain colour keeps the expected pixels independent of how the
    // scaling is done.
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 255));
    const QString file = QDir::current().absoluteFilePath("blue.png");
    picture.save(file, "PNG");
    return file;
}

void TestDialogMainScreen::openShowsLayout()
{
    QVERIFY(!child<QGroupBox>("groupBoxGameArea")->isChecked());
    auto* combo = child<QComboBox>("comboBoxIndicators");
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->currentText(), QString("Life"));
    QCOMPARE(combo->itemText(2), QString("Score"));
    QCOMPARE(child<QSpinBox>("spinBoxIndiLeft")->value(), 54);
    QCOMPARE(child<QSpinBox>("spinBoxIndiTop")->value(), 130);
    QCOMPARE(child<QSpinBox>("spinBoxGameAreaLeft")->value(), 1);
    QCOMPARE(child<QSpinBox>("spinBoxGameAreaTop")->value(), 42);
    QCOMPARE(child<QPushButton>("pushButtonMainScreen")->iconSize(), QSize(256, 240));
    QCOMPARE(preview().size(), QSize(256, 240));
}

void TestDialogMainScreen::ranges_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("maximum");
    QTest::newRow("game area left") << "spinBoxGameAreaLeft" << 16;
    QTest::newRow("game area top") << "spinBoxGameAreaTop" << 48;
    // One step of a left position is two picture pixels. An indicator sample is ten pixels wide,
    // so at 59 it covers columns 118 to 127 and ends exactly at the right edge.
    QTest::newRow("indicator left") << "spinBoxIndiLeft" << 59;
    QTest::newRow("indicator top") << "spinBoxIndiTop" << 239;
}

void TestDialogMainScreen::ranges()
{
    QFETCH(QString, name);
    QFETCH(int, maximum);
    auto* box = m_dialog->findChild<QSpinBox*>(name);
    QCOMPARE(box->minimum(), 0);
    QCOMPARE(box->maximum(), maximum);
}

void TestDialogMainScreen::indicatorSamples_data()
{
    QTest::addColumn<int>("combo");
    QTest::addColumn<int>("inkPixels");
    // Number of ink pixels at the start of the ten-pixel sample; the rest shows the background
    // colours. Life thus has 8 ink and 2 background pixels.
    QTest::newRow("life") << 0 << 8;
    QTest::newRow("weapon") << 1 << 4;
    QTest::newRow("score") << 2 << 6;
}

// Each indicator: ink pixels alternating left and right colour, then the
// background pairs, on two rows; the row below stays as the picture has it.
void TestDialogMainScreen::indicatorSamples()
{
    QFETCH(int, combo);
    QFETCH(int, inkPixels);
    // All three indicators get the same four colours, so one set of expected values serves
    // whichever indicator the row selects.
    m_model->setDisplayInkLifeLeftColor(Zr::TVC16ColorLightRed);
    m_model->setDisplayInkLifeRightColor(Zr::TVC16ColorLightBlue);
    m_model->setDisplayBckLifeLeftColor(Zr::TVC16ColorWhite);
    m_model->setDisplayBckLifeRightColor(Zr::TVC16ColorDarkGreen);
    m_model->setDisplayInkWeaponLeftColor(Zr::TVC16ColorLightRed);
    m_model->setDisplayInkWeaponRightColor(Zr::TVC16ColorLightBlue);
    m_model->setDisplayBckWeaponLeftColor(Zr::TVC16ColorWhite);
    m_model->setDisplayBckWeaponRightColor(Zr::TVC16ColorDarkGreen);
    m_model->setDisplayInkHoardLeftColor(Zr::TVC16ColorLightRed);
    m_model->setDisplayInkHoardRightColor(Zr::TVC16ColorLightBlue);
    m_model->setDisplayBckHoardLeftColor(Zr::TVC16ColorWhite);
    m_model->setDisplayBckHoardRightColor(Zr::TVC16ColorDarkGreen);
    // The fixture filled the dialog before these colours were set, so it has to be filled again to
    // pick them up.
    m_dialog->init();
    child<QComboBox>("comboBoxIndicators")->setCurrentIndex(combo);
    child<QSpinBox>("spinBoxIndiLeft")->setValue(20);
    child<QSpinBox>("spinBoxIndiTop")->setValue(100);

    const QImage shown = preview();
    const QImage picture = m_model->mainScreen().convertToFormat(QImage::Format_RGB32);
    const QRgb inkLeft = qRgb(255, 0, 0), inkRight = qRgb(0, 0, 255);
    const QRgb bgLeft = qRgb(255, 255, 255), bgRight = qRgb(0, 146, 0);
    for (int i = 0; i < 10; ++i) {
        const bool ink = i < inkPixels;
        // Even pixels take the left colour and odd ones the right. For life, i = 7 is still ink
        // and gives blue at preview columns 94 and 95, while i = 8 is background and gives white
        // at 96 and 97.
        const QRgb expected = (i % 2 == 0) ? (ink ? inkLeft : bgLeft) : (ink ? inkRight : bgRight);
        // Left position 20 at two picture pixels per step is picture column 40.
        const int x = 40 + i;
        for (int y : {100, 101}) {
            QCOMPARE(shown.pixel(2 * x, y), expected);
            QCOMPARE(shown.pixel(2 * x + 1, y), expected);
        }
        QCOMPARE(shown.pixel(2 * x, 102), picture.pixel(x, 102));
    }
    // Column 50 is the first one after the ten sample pixels, 40 to 49, and must still show the
    // picture.
    QCOMPARE(shown.pixel(2 * 50, 100), picture.pixel(50, 100));
}

void TestDialogMainScreen::gameAreaPreview()
{
    const QImage picture = m_model->mainScreen().convertToFormat(QImage::Format_RGB32);
    // The box cuts 20 to its maximum of 16. That is picture column 32, or preview column 64, where
    // the left edge of the area is looked for below.
    child<QSpinBox>("spinBoxGameAreaLeft")->setValue(20);
    QCOMPARE(child<QSpinBox>("spinBoxGameAreaLeft")->value(), 16);
    child<QSpinBox>("spinBoxGameAreaTop")->setValue(48);
    // While the group box is unchecked, moving the area must leave the preview as the plain
    // picture.
    QCOMPARE(preview().pixel(64, 100), picture.pixel(32, 100));

    auto* box = child<QGroupBox>("groupBoxGameArea");
    box->setChecked(true);
    // setChecked() does not emit clicked(), so the slot that redraws the preview is called by
    // name, as a real click would do.
    QMetaObject::invokeMethod(m_dialog.get(), "on_groupBoxGameArea_clicked", Q_ARG(bool, true));
    const QImage shown = preview();
    QCOMPARE(shown.pixel(64, 100), qRgb(255, 255, 255));  // left edge at x 32
    QCOMPARE(shown.pixel(100, 48), qRgb(255, 255, 255));  // top edge at y 48
    int patterned = 0;
    // Of the 180 columns from 70 to 249, some but not all must have the pattern colour. This tells
    // a pattern from both an untouched picture and a solid fill without fixing its exact layout.
    for (int x = 70; x < 250; ++x)
        patterned += shown.pixel(x, 150) == qRgb(33, 0, 0) ? 1 : 0;
    QVERIFY(patterned > 0);
    QVERIFY(patterned < 180);
    // Preview column 62 is the picture pixel just left of the frame, which must not be painted
    // over.
    QCOMPARE(shown.pixel(62, 100), picture.pixel(31, 100));

    box->setChecked(false);
    QMetaObject::invokeMethod(m_dialog.get(), "on_groupBoxGameArea_clicked", Q_ARG(bool, false));
    QCOMPARE(preview().pixel(64, 100), picture.pixel(32, 100));
}

void TestDialogMainScreen::switchingIndicatorKeepsPositions()
{
    auto* combo = child<QComboBox>("comboBoxIndicators");
    combo->setCurrentIndex(1);
    QCOMPARE(child<QSpinBox>("spinBoxIndiLeft")->value(), 54);
    QCOMPARE(child<QSpinBox>("spinBoxIndiTop")->value(), 145);
    // The edited weapon position has to survive a visit to another indicator that uses the same
    // two boxes. It is kept in the dialog only: the project still has 54 at the end.
    child<QSpinBox>("spinBoxIndiLeft")->setValue(7);
    combo->setCurrentIndex(0);
    QCOMPARE(child<QSpinBox>("spinBoxIndiLeft")->value(), 54);
    QCOMPARE(child<QSpinBox>("spinBoxIndiTop")->value(), 130);
    combo->setCurrentIndex(1);
    QCOMPARE(child<QSpinBox>("spinBoxIndiLeft")->value(), 7);
    QCOMPARE(m_model->displayWeaponLeft(), quint8(54));
}

void TestDialogMainScreen::okWritesLayout()
{
    child<QSpinBox>("spinBoxGameAreaLeft")->setValue(3);
    child<QSpinBox>("spinBoxGameAreaTop")->setValue(5);
    child<QComboBox>("comboBoxIndicators")->setCurrentIndex(2);
    child<QSpinBox>("spinBoxIndiLeft")->setValue(59);
    child<QSpinBox>("spinBoxIndiTop")->setValue(300);
    m_dialog->accept();
    // The third indicator, shown as "Score", is stored in the Hoard fields. Its top of 300 is cut
    // to 239 by the box, and the life and weapon positions come back as they were although their
    // boxes were not touched.
    QCOMPARE((QList<int>{m_model->gameAreaLeft(), m_model->gameAreaTop(),
                         m_model->displayLifeLeft(), m_model->displayLifeTop(),
                         m_model->displayWeaponLeft(), m_model->displayWeaponTop(),
                         m_model->displayHoardLeft(), m_model->displayHoardTop()}),
             (QList<int>{3, 5, 54, 130, 54, 145, 59, 239}));

    // A stored value beyond the range is shown, and stored again, clamped.
    m_model->setGameAreaLeft(40);
    m_model->setGameAreaTop(200);
    m_dialog->init();
    m_dialog->accept();
    QCOMPARE(m_model->gameAreaLeft(), quint8(16));
    QCOMPARE(m_model->gameAreaTop(), quint8(48));
}

// A picture the project's setter would scale and recolour must come back as it was.
void TestDialogMainScreen::cancelRestoresPictureUnchanged()
{
    QImage odd(100, 60, QImage::Format_RGB888);
    odd.fill(QColor(20, 30, 40));
    // restoreMainScreen keeps the picture as given, so the project really holds 100 x 60 pixels in
    // RGB888 when the dialog opens.
    m_model->restoreMainScreen(odd);
    m_dialog->init();
    child<QSpinBox>("spinBoxGameAreaLeft")->setValue(9);
    m_dialog->reject();
    QCOMPARE(m_model->mainScreen().size(), QSize(100, 60));
    QCOMPARE(m_model->mainScreen().format(), QImage::Format_RGB888);
    QCOMPARE(m_model->mainScreen(), odd);
    QCOMPARE(m_model->gameAreaLeft(), quint8(1));

    // QImage shares its data but behaves as a value, so this copy keeps the old picture when the
    // project gets a new one.
    const QImage original = m_model->mainScreen();
    m_dialog->init();
    ModalAnswerer answerer;
    answerer.chooseNext(writeBluePicture());
    child<QPushButton>("pushButtonLoadMS")->click();
    QCOMPARE(answerer.fileDialogs.size(), 1);
    // The load has already replaced the project's picture before OK or cancel, which is what gives
    // reject() something to undo.
    QCOMPARE(m_model->mainScreen().size(), QSize(128, 240));
    m_dialog->reject();
    QCOMPARE(m_model->mainScreen(), original);
    QCOMPARE(m_model->mainScreen().format(), QImage::Format_RGB888);
}

void TestDialogMainScreen::loadThenOkKeepsPicture()
{
    ModalAnswerer answerer;
    answerer.chooseNext(writeBluePicture());
    child<QPushButton>("pushButtonLoadMS")->click();
    QVERIFY(answerer.boxes.isEmpty());
    QCOMPARE(preview().pixel(0, 0), qRgb(0, 0, 255));
    m_dialog->accept();
    const QImage stored = m_model->mainScreen();
    QCOMPARE(stored.size(), QSize(128, 240));
    // The last column and row are blue too, so the scaled picture fills the whole screen without a
    // border.
    QCOMPARE(stored.pixel(127, 239), qRgb(0, 0, 255));
}

void TestDialogMainScreen::badFilesChangeNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("fileName");
    // Empty bytes mean that no file is created. The two save rows use this and point into a folder
    // that does not exist.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("picture not an image")
        << "pushButtonLoadMS" << "bad.png" << QByteArray("no picture here")
        << "Couldn't load main screen image! Unsupported image format!";
    // Ten bytes are far from the 15360 that a 128 x 240 picture takes at two pixels per byte.
    QTest::newRow("binary of wrong size")
        << "pushButtonImportMS" << "short.msbin" << QByteArray(10, '\x2a')
        << "Couldn't load main screen binary file! %1";
    QTest::newRow("save into a missing folder")
        << "pushButtonSaveMS" << "missing/screen.bmp" << QByteArray()
        << "Couldn't save main screen image to file: '%1'!";
    QTest::newRow("export into a missing folder")
        << "pushButtonExportMS" << "missing/screen.msbin" << QByteArray()
        << "Couldn't export main screen image to binary: '%1'!";
}

void TestDialogMainScreen::badFilesChangeNothing()
{
    QFETCH(QString, button);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const QString file = QDir::current().absoluteFilePath(fileName);
    if (!bytes.isEmpty())
        QVERIFY(writeFileBytes(file, bytes));
    // Both the project's picture and the preview are kept, since a failed load could disturb one
    // without the other.
    const QImage before = m_model->mainScreen();
    const QImage shownBefore = preview();

    ModalAnswerer answerer;
    answerer.chooseNext(file);
    m_dialog->findChild<QPushButton*>(button)->click();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes.at(0).icon, QMessageBox::Critical);
    QCOMPARE(answerer.boxes.at(0).title, QString("Hoard Atoll Editor"));
    // arg() is applied only when there is a %1 to fill, because Qt prints a warning when the
    // placeholder is missing.
    QCOMPARE(answerer.boxes.at(0).text, message.contains("%1") ? message.arg(file) : message);
    QCOMPARE(m_model->mainScreen(), before);
    QCOMPARE(preview(), shownBefore);
}

void TestDialogMainScreen::saveIntoMissingFolderNamesCause()
{
    const QString file = QDir::current().absoluteFilePath("missing/screen.bmp");
    ModalAnswerer answerer;
    answerer.chooseNext(file);
    child<QPushButton>("pushButtonSaveMS")->click();
    QCOMPARE(answerer.boxes.size(), 1);
    // The file path appears with forward slashes as it was chosen, while the folder is given in
    // the notation of the platform, so the two can differ on Windows.
    QCOMPARE(answerer.boxes.at(0).informativeText,
             QString("Couldn't save main screen to BMP file: %1!\nThe folder %2 does not exist.")
                 .arg(file, QDir::toNativeSeparators(QFileInfo(file).path())));
}

void TestDialogMainScreen::exportAfterLoadSurvivesCancel()
{
    ModalAnswerer answerer;
    answerer.chooseNext(writeBluePicture());
    const QString binary = QDir::current().absoluteFilePath("screen.msbin");
    const QString bitmap = QDir::current().absoluteFilePath("screen.bmp");
    // Answers are queued in the order load, export, save, and the clicks below must follow the
    // same order, or a button would get the path meant for another.
    answerer.chooseNext(binary);
    answerer.chooseNext(bitmap);
    child<QPushButton>("pushButtonLoadMS")->click();
    child<QPushButton>("pushButtonExportMS")->click();
    child<QPushButton>("pushButtonSaveMS")->click();
    QVERIFY(answerer.boxes.isEmpty());
    // The files are read only after the cancel: they must hold the loaded blue picture even though
    // the project has its earlier one back.
    m_dialog->reject();

    const QByteArray bytes = fileBytes(binary);
    // 128 x 240 pixels, two a byte; bright blue is 130 on the left, 65 on the right.
    QCOMPARE(bytes.size(), 128 * 240 / 2);
    // Both pixels of each byte are bright blue, so every byte is 130 + 65 = 195, which is 0xC3.
    QCOMPARE(bytes, QByteArray(bytes.size(), char(0xC3)));
    QImage saved(bitmap);
    QCOMPARE(saved.size(), QSize(128, 240));
    QCOMPARE(saved.pixel(5, 5), qRgb(0, 0, 255));
}

void TestDialogMainScreen::screenshot()
{
    QCOMPARE(m_dialog->windowTitle(), QString("Change Main Screen"));
    QCOMPARE(m_dialog->size(), QSize(420, 560));
    QVERIFY(m_dialog->isModal());
    // The game area is switched on, again with the slot called by hand, so that the saved
    // screenshot includes its frame and pattern.
    child<QGroupBox>("groupBoxGameArea")->setChecked(true);
    QMetaObject::invokeMethod(m_dialog.get(), "on_groupBoxGameArea_clicked", Q_ARG(bool, true));
    saveScreenshot(*m_dialog, QStringLiteral("dialog_mainscreen"));
}

#include "tst_dialogmainscreen.moc"

} // namespace

QTEST_MAIN(TestDialogMainScreen)
