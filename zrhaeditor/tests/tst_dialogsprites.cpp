/*
 * Drives the sprite dialog through its real widgets and compares what it shows, what it leaves in
 * the global sprite pool and what it writes to disk. Before each test the pool is cleared and a
 * default project imported, then a fresh dialog is opened on it. The tests click buttons while a
 * ModalAnswerer supplies the file names and answers and records the message boxes. The pool is
 * shared by the dialog and the tests, so a loaded sheet can be seen there before OK or Cancel.
 * Animation is stepped by calling the timer's slot directly, so no test has to wait for the clock.
 */
#include "filesizelimit.h"
#include "pipewithreader.h"
#include "testutil_dialogs.h"
#include "zrhasprites.h"
#include "zrsprite.h"
#include "zrspritespool.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QMap>
#include <QPushButton>
#include <QTimer>
#include <QTest>

#include <memory>

namespace {

using Zr::ZrSpritesPool;

// Gives the texts in list order, so a comparison checks the order and the count as well as the
// names.
QStringList itemsOf(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

// A sheet of two 16 x 16 frames side by side: red, then blue.
QImage redBlueSheet()
{
    // RGB32 carries no alpha, so the frames are told apart by colour alone.
    QImage sheet(32, 16, QImage::Format_RGB32);
    sheet.fill(QColor(255, 0, 0));
    // Only columns 16 to 31 are repainted; columns 0 to 15 keep the red of the fill.
    for (int y = 0; y < 16; ++y)
        for (int x = 16; x < 32; ++x)
            sheet.setPixel(x, y, qRgb(0, 0, 255));
    return sheet;
}

// Qt Test runs each private slot as a test, apart from init(), cleanup() and the _data() slots.
// The _data() slots supply rows to the test of the same name, and init() and cleanup() run again
// around every row.
class TestDialogSprites : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openSelectsFirstCharacter();
    void animationCycles();
    void playOffPicksByHand();
    void emptyPoolDisablesControls();
    void previewsAreEnlargements();
    void loadSheetThenCancelRestores();
    void loadSheetThenOkKeeps();
    void badSheetChangesNothing_data();
    void badSheetChangesNothing();
    void saveWritesSheetAndDescriptor();
    void saveFailures_data();
    void saveFailures();
    void exportAndImportBinaries();
    void loadIntoEmptyPoolUsesDescriptorName();
    void screenshot();

private:
    // Widgets are reached by name, so a widget renamed in the form shows up when the tests run and
    // not when they are compiled.
    template <typename T>
    T* child(const char* name) { return widgetOf<T>(*m_dialog, name); }
    QComboBox* frames() { return child<QComboBox>("comboBoxFrame"); }
    // Calls the timer's slot by name through the meta-object system. The dialog lives in the
    // test's thread, so the call is direct and the next frame is already selected when it returns.
    void tick() { QMetaObject::invokeMethod(m_dialog.get(), "on_animTimer_timeout"); }
    // Absolute paths are needed because the expected messages quote the whole path.
    QString path(const QString& name) const { return QDir::current().absoluteFilePath(name); }
    // Reads the pool and not the combo box, so a test can tell a change in the stored sprites from
    // a change in the display.
    QStringList enemyMovements()
    {
        return ZrSpritesPool::globalInstance()->character("Enemy")->movementNames();
    }

    // Declared before the dialog, which holds a raw pointer to it: members are destroyed in
    // reverse order, so the model outlives the dialog here too.
    std::unique_ptr<CHAModFile> m_model;
    std::unique_ptr<zrHASprites> m_dialog;
};

void TestDialogSprites::init()
{
    // The pool is global and outlives each test. Characters loaded or left by the previous test
    // have to go before the default project fills it again.
    ZrSpritesPool::globalInstance()->clearCharacters();
    m_model = std::make_unique<CHAModFile>();
    QVERIFY(importDefaultProject(*m_model));
    m_dialog = std::make_unique<zrHASprites>();
    m_dialog->setModFile(m_model.get());
    // Has to follow the import and setModFile(), since the combo boxes are filled from the pool at
    // this point.
    m_dialog->init();
}

void TestDialogSprites::cleanup()
{
    // The dialog goes first because it was given a raw pointer to the model.
    m_dialog.reset();
    m_model.reset();
}

// Checks the state right after opening: the first character and its first movement are chosen, and
// the animation is already playing. While it plays, the frame box is disabled because the timer
// moves it.
void TestDialogSprites::openSelectsFirstCharacter()
{
    QCOMPARE(itemsOf(child<QComboBox>("comboBoxSprite")),
             (QStringList{"Guy", "GuyW", "Enemy", "Boss", "Sword"}));
    QCOMPARE(itemsOf(child<QComboBox>("comboBoxMovement")),
             (QStringList{"Walk_Right", "Walk_Down", "Walk_Left", "Walk_Up"}));
    QCOMPARE(itemsOf(frames()), (QStringList{"01", "02", "03"}));
    QCOMPARE(frames()->currentText(), QString("01"));
    QVERIFY(child<QCheckBox>("checkBoxPlay")->isChecked());
    QVERIFY(!frames()->isEnabled());
    QVERIFY(child<QGroupBox>("groupBoxSprites")->isEnabled());
    QVERIFY(child<QGroupBox>("groupBoxAnimation")->isEnabled());
    auto* timer = m_dialog->findChild<QTimer*>("animTimer");
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 100);
}

void TestDialogSprites::animationCycles()
{
    QStringList shown;
    // Opening leaves frame 01 selected, so five ticks give 02, 03, then the wrap to 01, then 02
    // and 03.
    for (int i = 0; i < 5; ++i) {
        tick();
        shown.append(frames()->currentText());
    }
    QCOMPARE(shown, (QStringList{"02", "03", "01", "02", "03"}));

    // A movement of one frame stays on it.
    child<QComboBox>("comboBoxSprite")->setCurrentText("Sword");
    QCOMPARE(itemsOf(frames()), QStringList{"01"});
    tick();
    tick();
    QCOMPARE(frames()->currentText(), QString("01"));
}

void TestDialogSprites::playOffPicksByHand()
{
    // One tick moves from 01 to 02. The two ticks after play is switched off must leave it there.
    tick();
    auto* play = child<QCheckBox>("checkBoxPlay");
    play->setChecked(false);
    QVERIFY(frames()->isEnabled());
    tick();
    tick();
    QCOMPARE(frames()->currentText(), QString("02"));
    // Play has to go on from the frame picked by hand: from 01 the next tick gives 02, whereas
    // going on from the earlier 02 would give 03.
    frames()->setCurrentIndex(0);
    play->setChecked(true);
    QVERIFY(!frames()->isEnabled());
    tick();
    QCOMPARE(frames()->currentText(), QString("02"));

    // Closing with OK has to stop the timer, as the dialog object lives on after it is closed.
    m_dialog->accept();
    QVERIFY(!m_dialog->findChild<QTimer*>("animTimer")->isActive());
}

void TestDialogSprites::emptyPoolDisablesControls()
{
    ZrSpritesPool::globalInstance()->clearCharacters();
    // init() can be called again on the same dialog; it must drop the items of the characters that
    // were just cleared.
    m_dialog->init();
    QCOMPARE(child<QComboBox>("comboBoxSprite")->count(), 0);
    QCOMPARE(child<QComboBox>("comboBoxMovement")->count(), 0);
    QCOMPARE(frames()->count(), 0);
    QVERIFY(!child<QGroupBox>("groupBoxSprites")->isEnabled());
    QVERIFY(!child<QGroupBox>("groupBoxAnimation")->isEnabled());
    // This group stays enabled with no character to show, unlike the two above.
    QVERIFY(child<QGroupBox>("groupBoxSprite")->isEnabled());
    QVERIFY(m_dialog->findChild<QTimer*>("animTimer")->isActive());
    // The timer keeps running with an empty pool, so its slot must cope with zero frames and not
    // try to step to a next one.
    tick();
    QCOMPARE(frames()->count(), 0);
}

void TestDialogSprites::previewsAreEnlargements()
{
    child<QComboBox>("comboBoxSprite")->setCurrentText("Boss");
    // Moves to frame index 1 of Boss's first movement, Waiting, which is the frame fetched from
    // the pool below.
    tick();
    const QImage frame = ZrSpritesPool::globalInstance()->character("Boss")->frame("Waiting", 1);
    // The larger previews are expected to be the small picture blown up: 12 x 26 doubled is 24 x
    // 52, and doubled again 48 x 104. Scaling the original frame straight to those sizes could
    // pick other pixels. The fast mode mixes no colours, and the common RGB32 format matters
    // because images of different formats do not compare equal.
    const QImage small = frame.scaled(12, 26, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                             .convertToFormat(QImage::Format_RGB32);
    auto* smallButton = child<QPushButton>("pushButtonSmallFrame");
    auto* middleButton = child<QPushButton>("pushButtonFrame");
    auto* bigButton = child<QPushButton>("pushButtonBigFrame");
    QCOMPARE(smallButton->iconSize(), QSize(12, 26));
    QCOMPARE(middleButton->iconSize(), QSize(24, 52));
    QCOMPARE(bigButton->iconSize(), QSize(48, 104));
    QCOMPARE(iconImage(smallButton), small);
    QCOMPARE(iconImage(middleButton),
             small.scaled(24, 52, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    QCOMPARE(iconImage(bigButton),
             small.scaled(48, 104, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

// A load changes the pool at once, before OK. The test therefore checks the new movement first and
// then that reject() brings back both the movement names and the pixels.
void TestDialogSprites::loadSheetThenCancelRestores()
{
    const QStringList before = enemyMovements();
    const QImage frameBefore = ZrSpritesPool::globalInstance()->character("Enemy")->frame(
        "Waiting", 0);
    QVERIFY(redBlueSheet().save(path("hop.bmp"), "BMP"));
    // The descriptor holds a name, the transparent colour as four numbers, and one entry per
    // movement: name, frame width, frame height and frame count. Two frames of 16 x 16 fit the 32
    // x 16 sheet exactly. Newlines separate the parts here, semicolons in other tests; both must
    // be read.
    QVERIFY(writeFileBytes(path("hop.spdsc"), "Pirate\n255,255,255,255\nHop,16,16,2"));
    child<QComboBox>("comboBoxSprite")->setCurrentText("Enemy");

    ModalAnswerer answerer;
    // Only the sheet is chosen; the dialog finds hop.spdsc beside it by the same base name.
    answerer.chooseNext(path("hop.bmp"));
    child<QPushButton>("pushButtonLoadSprite")->click();
    QVERIFY(answerer.boxes.isEmpty());
    QCOMPARE(enemyMovements(), QStringList{"Hop"});
    QCOMPARE(itemsOf(child<QComboBox>("comboBoxMovement")), QStringList{"Hop"});
    QCOMPARE(itemsOf(frames()), (QStringList{"01", "02"}));
    // Point (6, 13) is the middle of the 12 x 26 preview, well inside a frame that has one colour:
    // red for frame 01, and blue after the tick.
    QCOMPARE(iconImage(child<QPushButton>("pushButtonSmallFrame")).pixel(6, 13), qRgb(255, 0, 0));
    tick();
    QCOMPARE(iconImage(child<QPushButton>("pushButtonSmallFrame")).pixel(6, 13), qRgb(0, 0, 255));

    m_dialog->reject();
    QCOMPARE(enemyMovements(), before);
    QCOMPARE(ZrSpritesPool::globalInstance()->character("Enemy")->frame("Waiting", 0),
             frameBefore);
}

void TestDialogSprites::loadSheetThenOkKeeps()
{
    QVERIFY(redBlueSheet().save(path("hop.bmp"), "BMP"));
    QVERIFY(writeFileBytes(path("hop.spdsc"), "Pirate;255,255,255,255;Hop,16,16,2"));
    child<QComboBox>("comboBoxSprite")->setCurrentText("Enemy");
    ModalAnswerer answerer;
    answerer.chooseNext(path("hop.bmp"));
    child<QPushButton>("pushButtonLoadSprite")->click();
    QVERIFY(answerer.boxes.isEmpty());
    m_dialog->accept();
    QCOMPARE(enemyMovements(), QStringList{"Hop"});
    // The descriptor says Pirate, but Enemy was selected: the sheet replaces the selected
    // character and the name in the descriptor adds no new one.
    QVERIFY(!ZrSpritesPool::globalInstance()->isExist("Pirate"));
}

void TestDialogSprites::badSheetChangesNothing_data()
{
    // An empty descriptor means that no descriptor file is written. In the reason, %1 stands for
    // the descriptor's path and %2 for the image's path; a row uses at most one of them.
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<bool>("goodImage");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing descriptor") << QByteArray() << true
                                        << "Couldn't load sprite descriptor from '%1'! Couldn't "
                                           "open file: '%1'! No such file or directory";
    QTest::newRow("invalid descriptor") << QByteArray("Enemy;nonsense") << true
                                        << "Invalid sprite descriptor!";
    // Four frames of 16 pixels need a width of 64, but the sheet is only 32 wide.
    QTest::newRow("sheet too small") << QByteArray("Enemy;255,255,255,255;Hop,16,16,4") << true
                                     << "Sprite image size: 32x16 is smaller than its "
                                        "descriptor's frames need: 64x16!";
    QTest::newRow("not an image") << QByteArray("Enemy;255,255,255,255;Hop,16,16,2") << false
                                  << "Couldn't load sprite image from '%2'! Unsupported image "
                                     "format!";
}

void TestDialogSprites::badSheetChangesNothing()
{
    QFETCH(QByteArray, descriptor);
    QFETCH(bool, goodImage);
    QFETCH(QString, reason);
    const QString image = path("bad.bmp");
    if (goodImage)
        QVERIFY(redBlueSheet().save(image, "BMP"));
    else
        QVERIFY(writeFileBytes(image, "not a picture"));
    // The rows share one file name, so a descriptor left by another row would spoil the row that
    // needs it to be missing.
    QFile::remove(path("bad.spdsc"));
    if (!descriptor.isEmpty())
        QVERIFY(writeFileBytes(path("bad.spdsc"), descriptor));
    child<QComboBox>("comboBoxSprite")->setCurrentText("Enemy");
    const QStringList before = enemyMovements();

    ModalAnswerer answerer;
    answerer.chooseNext(image);
    child<QPushButton>("pushButtonLoadSprite")->click();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes.at(0).icon, QMessageBox::Critical);
    QCOMPARE(answerer.boxes.at(0).title, QString("Hoard Atoll Editor"));
    // arg() fills the lowest-numbered marker present, so a text with only %2 takes the image path
    // as its single argument.
    const QString detail = reason.contains("%2") ? reason.arg(image)
                                                 : reason.contains("%1")
                                                       ? reason.arg(path("bad.spdsc"))
                                                       : reason;
    // Passing both values in one arg() call fills the markers in a single pass, so a percent sign
    // inside the path or the detail is not taken for a marker.
    QCOMPARE(answerer.boxes.at(0).text,
             QString("Couldn't load sprite: 'Enemy' from file: '%1'! %2").arg(image, detail));
    // The pool, the selection and the movement list are checked separately: a failed load may not
    // touch the stored sprite or the display.
    QCOMPARE(enemyMovements(), before);
    QCOMPARE(child<QComboBox>("comboBoxSprite")->currentText(), QString("Enemy"));
    QCOMPARE(itemsOf(child<QComboBox>("comboBoxMovement")), before);
}

void TestDialogSprites::saveWritesSheetAndDescriptor()
{
    child<QComboBox>("comboBoxSprite")->setCurrentText("Boss");
    auto* boss = ZrSpritesPool::globalInstance()->character("Boss");
    // Copies are taken before saving, because the load further down replaces Boss's frames.
    const QImage waiting0 = boss->frame("Waiting", 0);
    const QImage attack1 = boss->frame("Attack", 1);
    const QColor transparent = boss->transparentColor();

    ModalAnswerer answerer;
    answerer.chooseNext(path("boss.bmp"));
    child<QPushButton>("pushButtonSaveSprite")->click();
    QVERIFY(answerer.boxes.isEmpty());
    const int w = waiting0.width(), h = waiting0.height();
    // The whole text is compared, so the order of the movements, the newlines between parts and
    // the lack of a final newline are all fixed here.
    QCOMPARE(QString::fromUtf8(fileBytes(path("boss.spdsc"))),
             QString("Boss\n%1,%2,%3,%4\nWaiting,%5,%6,2\nAttack,%7,%8,2")
                 .arg(QString::number(transparent.red()), QString::number(transparent.green()),
                      QString::number(transparent.blue()), QString::number(transparent.alpha()),
                      QString::number(w), QString::number(h), QString::number(attack1.width()),
                      QString::number(attack1.height())));
    QImage sheet(path("boss.bmp"));
    // Each movement takes one row of the sheet with its two frames side by side. The sheet is as
    // wide as the wider row and as high as both rows together.
    QCOMPARE(sheet.size(), QSize(qMax(2 * w, 2 * attack1.width()), h + attack1.height()));

    // The pair loads back into the same frames.
    answerer.chooseNext(path("boss.bmp"));
    child<QPushButton>("pushButtonLoadSprite")->click();
    QVERIFY(answerer.boxes.isEmpty());
    // The character is looked up again after the load and the old pointer is not relied on. The
    // conversion to RGB32 leaves only the colours to compare, not the format the file was read in.
    boss = ZrSpritesPool::globalInstance()->character("Boss");
    QCOMPARE(boss->frame("Attack", 1).convertToFormat(QImage::Format_RGB32),
             attack1.convertToFormat(QImage::Format_RGB32));
}

// The sheet and its descriptor are replaced together: whichever fails, both
// old files keep their bytes.
void TestDialogSprites::saveFailures_data()
{
    // "blocked" names a path occupied by a pipe or, when "pipe" is false, by a folder; empty means
    // nothing is in the way. A size limit of 0 means none. Here %1 is the image's path and %2 the
    // descriptor's, the other way round from badSheetChangesNothing_data().
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("blocked");
    QTest::addColumn<bool>("pipe");
    QTest::addColumn<int>("sizeLimit");
    QTest::addColumn<QString>("reason");
    QTest::newRow("sheet into a missing folder")
        << "missing/boss.bmp" << QString() << false << 0
        << "Couldn't save sprite image to '%1'! Couldn't open file: '%1' for write! No such file "
           "or directory";
    QTest::newRow("descriptor name taken by a folder")
        << "blocked.bmp" << "blocked.spdsc" << false << 0
        << "Couldn't save sprite descriptor to '%2'! Couldn't open file: '%2'! It is not a "
           "regular file.";
    QTest::newRow("descriptor name taken by a pipe")
        << "piped.bmp" << "piped.spdsc" << true << 0
        << "Couldn't save sprite descriptor to '%2'! Couldn't open file: '%2'! It is not a "
           "regular file.";
    QTest::newRow("sheet name taken by a pipe")
        << "pipe.bmp" << "pipe.bmp" << true << 0
        << "Couldn't save sprite image to '%1'! Couldn't open file: '%1'! It is not a regular "
           "file.";
    QTest::newRow("sheet past the file-size limit")
        << "large.bmp" << QString() << false << 1000
        << "Couldn't save sprite image to '%1'! Error in write file: '%1'! File too large";
}

void TestDialogSprites::saveFailures()
{
    QFETCH(QString, image);
    QFETCH(QString, blocked);
    QFETCH(bool, pipe);
    QFETCH(int, sizeLimit);
    QFETCH(QString, reason);
    // Declared out here so that the pipe still exists when isUntouched() is asked after the save.
    std::unique_ptr<PipeWithReader> pipeInTheWay;
    if (pipe) {
        pipeInTheWay = std::make_unique<PipeWithReader>(path(blocked));
        QVERIFY(pipeInTheWay->isValid());
    } else if (!blocked.isEmpty()) {
        QVERIFY(QDir::current().mkpath(blocked));
    }
    const QString descriptor = QString(image).replace(".bmp", ".spdsc");
    QMap<QString, QByteArray> old;
    // Both names get old contents to compare later, except the one that is blocked. For
    // blocked.bmp, the sheet holds "old blocked.bmp" while blocked.spdsc is a folder. Nothing can
    // be written under missing/, as that folder does not exist.
    if (!image.startsWith("missing/")) {
        for (const QString& file : {image, descriptor}) {
            if (file != blocked) {
                old.insert(file, "old " + file.toUtf8());
                QVERIFY(writeFileBytes(path(file), old.value(file)));
            }
        }
    }
    child<QComboBox>("comboBoxSprite")->setCurrentText("Boss");

    ModalAnswerer answerer;
    // The file dialog asks before it chooses a name that is taken.
    const bool taken = QFileInfo::exists(path(image));
    if (taken)
        answerer.pressNext(QMessageBox::Yes);
    answerer.chooseNext(path(image));
    {
        // The limit lives only around the click, so it is gone before the checks below run.
        std::unique_ptr<FileSizeLimit> limit;
        if (sizeLimit > 0)
            limit = std::make_unique<FileSizeLimit>(rlim_t(sizeLimit));
        child<QPushButton>("pushButtonSaveSprite")->click();
    }
    // A taken name brings the overwrite question first and then the error, so two boxes. Only the
    // missing-folder row has no such file and gets the error alone.
    QCOMPARE(answerer.boxes.size(), taken ? 2 : 1);
    QCOMPARE(answerer.boxes.last().icon, QMessageBox::Critical);
    QCOMPARE(answerer.boxes.last().text,
             QString("Couldn't save sprite: 'Boss' to file: '%1'! %2")
                 .arg(path(image), reason.contains("%1") ? reason.arg(path(image))
                                                          : reason.arg(path(descriptor))));
    if (pipe)
        QVERIFY(pipeInTheWay->isUntouched());
    for (auto it = old.cbegin(); it != old.cend(); ++it)
        QCOMPARE(fileBytes(path(it.key())), it.value());
    // Looks for leftovers with a leading dot, such as a temporary file that a failed save did not
    // remove. The Hidden filter is needed, since entryList() leaves such names out by default.
    const QStringList hidden = QDir::current().entryList(QDir::Hidden | QDir::Files | QDir::System);
    for (const QString& name : hidden)
        QVERIFY2(!name.startsWith('.'), qPrintable(name));
}

void TestDialogSprites::exportAndImportBinaries()
{
    const QString folder = path("sprites");
    QVERIFY(QDir::current().mkpath("sprites"));
    ModalAnswerer answerer;
    answerer.chooseNext(folder);
    child<QPushButton>("pushButtonExportSprites")->click();
    QCOMPARE(answerer.fileDialogs.size(), 1);
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes.at(0).icon, QMessageBox::Information);
    QCOMPARE(answerer.boxes.at(0).text,
             QString("Sprites (*.spbin, *.spdsc) exported to directory: '%1'!").arg(folder));
    QVERIFY(QFile::exists(QDir(folder).absoluteFilePath("BOSS.spbin")));

    // The record is emptied before each further step so that the count and index 0 refer to that
    // step's box.
    answerer.boxes.clear();
    answerer.chooseNext(folder);
    child<QPushButton>("pushButtonImportSprites")->click();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes.at(0).text,
             QString("Sprites (*.spbin, *.spdsc) imported from directory: '%1'!").arg(folder));
    QCOMPARE(child<QComboBox>("comboBoxSprite")->currentText(), QString("Guy"));
    QCOMPARE(itemsOf(frames()), (QStringList{"01", "02", "03"}));

    // A folder without sprite files must be reported as an error and not as an import of nothing.
    const QString empty = path("nothing");
    QVERIFY(QDir::current().mkpath("nothing"));
    answerer.boxes.clear();
    answerer.chooseNext(empty);
    child<QPushButton>("pushButtonImportSprites")->click();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes.at(0).icon, QMessageBox::Critical);
    QCOMPARE(answerer.boxes.at(0).text,
             QString("Couldn't import sprites from directory: '%1'!").arg(empty));
}

// With no character selected there is none to replace, so the sheet is stored under the
// descriptor's own name, unlike the Pirate case in loadSheetThenOkKeeps().
void TestDialogSprites::loadIntoEmptyPoolUsesDescriptorName()
{
    ZrSpritesPool::globalInstance()->clearCharacters();
    m_dialog->init();
    QVERIFY(redBlueSheet().save(path("hop.bmp"), "BMP"));
    QVERIFY(writeFileBytes(path("hop.spdsc"), "Hopper;255,255,255,255;Hop,16,16,2"));
    ModalAnswerer answerer;
    answerer.chooseNext(path("hop.bmp"));
    child<QPushButton>("pushButtonLoadSprite")->click();
    QVERIFY(answerer.boxes.isEmpty());
    QCOMPARE(ZrSpritesPool::globalInstance()->characterNames(), QList<QString>{"Hopper"});
    // The pool already has Hopper, but the character list is not refilled by the load; it shows
    // the name after the next init().
    QCOMPARE(child<QComboBox>("comboBoxSprite")->count(), 0);
    m_dialog->accept();
    m_dialog->init();
    QCOMPARE(itemsOf(child<QComboBox>("comboBoxSprite")), QStringList{"Hopper"});
}

void TestDialogSprites::screenshot()
{
    QCOMPARE(m_dialog->windowTitle(), QString("Modify sprites"));
    QCOMPARE(m_dialog->size(), QSize(450, 380));
    QVERIFY(m_dialog->isModal());
    child<QComboBox>("comboBoxSprite")->setCurrentText("Enemy");
    saveScreenshot(*m_dialog, QStringLiteral("dialog_sprites"));
}

#include "tst_dialogsprites.moc"

} // namespace

// Stands outside the unnamed namespace because it defines main(), which must be global.
QTEST_MAIN(TestDialogSprites)
