/*
 * Drives the editor's main window through its menu actions and compares what the map picture,
 * palette, title, message boxes and saved XML then say. A test writes its input files into a
 * temporary directory, starts a window of its own, queues the answers to the coming dialogs in a
 * ModalAnswerer, triggers an action and then looks at the boxes that were recorded. The model is
 * judged from outside, by exporting it again or by its digest. The directory lives as long as the
 * test object, so files of one test are still there in the next. Sprite characters sit in a pool
 * that is global to the process.
 */
#include "addressspacelimit.h"
#include "filebytes.h"
#include "projectfile.h"
#include "testutil_childtest.h"
#include "testutil_mainwindow.h"

#include "zrspritespool.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDomDocument>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Zr::ZrTVC16Colors;

// These have to be the exact RGB values the editor paints for its palette entries: a cell set to
// TVC16ColorDarkBlue is expected to give the pixel (0, 0, 146).
const QColor lightRed(255, 0, 0);
const QColor darkBlue(0, 0, 146);
const QColor lightYellow(255, 255, 0);

// The default project file with the texts of some elements replaced and
// other elements left out.
QByteArray editedDefault(const QMap<QString, QString>& texts, const QStringList& leftOut = {})
{
    // A default project that cannot be parsed gives an empty array rather than a half-edited file.
    QDomDocument doc;
    if (!doc.setContent(fileBytes(defaultProject)))
        return QByteArray();
    // Only the first element of each name is edited. A name the project lacks gives a null
    // element, on which the calls below do nothing.
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        QDomElement element = doc.elementsByTagName(it.key()).item(0).toElement();
        // The old children go first, so the new text replaces the old one instead of following it.
        // An empty text leaves the element in place without data, which is a different case from
        // leaving the element out.
        while (element.hasChildNodes())
            element.removeChild(element.firstChild());
        element.appendChild(doc.createTextNode(it.value()));
    }
    // Runs after the texts are set, so a name given in both lists ends up removed. A DOM node is
    // taken out through its parent.
    for (const QString& name : leftOut) {
        QDomNode element = doc.elementsByTagName(name).item(0);
        element.parentNode().removeChild(element);
    }
    return doc.toByteArray();
}

// The text of an element of the project as the model would save it.
QString savedValue(CHAModFile& model, const QString& file, const QString& tag)
{
    // Goes through a real export, so the value is what a later Open would read. The file is left
    // behind, and a tag that is absent gives an empty string, which the marker text keeps apart
    // from a failed export.
    QDomDocument doc;
    if (!model.exportToXml(file) || !doc.setContent(fileBytes(file)))
        return QStringLiteral("<not saved>");
    return doc.elementsByTagName(tag).item(0).toElement().text();
}

// The game font's bitmap with every glyph painted black, as BMP in Base64.
QString blackFontBitmap()
{
    // Starts from the default project's own bitmap so that the replacement has the same size and
    // only the pixels differ.
    QDomDocument doc;
    doc.setContent(fileBytes(defaultProject));
    const QString text = doc.elementsByTagName(QStringLiteral("Font_Bitmap")).item(0).toElement().text();
    QImage bitmap = QImage::fromData(QByteArray::fromBase64(text.toLatin1()), "BMP");
    bitmap.fill(Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bitmap.save(&buffer, "BMP");
    return QString::fromLatin1(bytes.toBase64());
}

// An empty cell that holds no marker: its stripes show the two colours.
const CMapCell* plainEmptyCell(CHAModFile& model)
{
    // Gives the first such cell in the model's order, or null when each empty cell is the start or
    // the end cell.
    for (const CMapCell* cell : *model.mapCells()) {
        if (cell->objectId() == CHAModFile::emptyObjectId
            && cell->index() != model.startMapCellIndex()
            && cell->index() != model.endMapCellIndex())
            return cell;
    }
    return nullptr;
}

// The window always shows the project the model now holds: after the colours
// dialog, after Open, New and the imports, and never a half-read file.
class TestMainWindowProject : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void colorsDialogRedrawsMap();
    void openDrawsTheOpenedColors();
    void openRefusesWhatIsNotAProject_data();
    void openRefusesWhatIsNotAProject();
    void openOutOfMemoryKeepsTheProject();
    void refusedModDataImportChangesNothing();
    void openStartsFromTheDefaultProject();
    void openShowsWhatItDropped_data();
    void openShowsWhatItDropped();
    void saveAsAddsTheProjectSuffix_data();
    void saveAsAddsTheProjectSuffix();
    void modDataImportShowsNewFlags();
    void spriteTransparencySurvivesSaveAndOpen();

private:
    QString _path(const QString& name) const { return m_dir.filePath(name); }
    // The stripes of an empty cell as the map picture shows them.
    static QPair<QColor, QColor> _emptyCellColors(MainWindowProbe& probe);

    // One directory serves all tests of the object. Names may repeat, as other.xml does, because a
    // test writes its input anew before it opens it.
    QTemporaryDir m_dir;
};

void TestMainWindowProject::init()
{
    // A failure here keeps the test function from running, so no test works with paths in a
    // directory that was not made.
    QVERIFY(m_dir.isValid());
}

QPair<QColor, QColor> TestMainWindowProject::_emptyCellColors(MainWindowProbe& probe)
{
    const CMapCell* cell = plainEmptyCell(*probe.model());
    // A pair of invalid colours equals no pair of real ones, so the caller's comparison fails
    // without a pixel being read.
    if (!cell)
        return {};
    // The pair holds the left colour first. For a cell at (48, 64) the left colour is read at (49,
    // 69) and the right one at (48, 69).
    const QImage& map = probe.mapImage();
    // Even columns show the right colour, odd ones the left.
    return {map.pixelColor(cell->position() + QPoint(1, 5)),
            map.pixelColor(cell->position() + QPoint(0, 5))};
}

void TestMainWindowProject::colorsDialogRedrawsMap()
{
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    // Both stripes start yellow, so the two colours set below each show as a change.
    QCOMPARE(_emptyCellColors(probe), qMakePair(lightYellow, lightYellow));

    probe.ui().actionEditColors->trigger();
    zrHAColorEffects& dialog = probe.colorsDialog();
    QVERIFY(dialog.isVisible());
    // A missing button records a failure and returns from the lambda only; the test body goes on
    // with the next click.
    const auto click = [&dialog](const char* name) {
        QPushButton* button = dialog.findChild<QPushButton*>(QLatin1String(name));
        QVERIFY(button);
        button->click();
    };
    // Entry 0 is the colour pair the clicks below fill; the result shows it is the one of the
    // empty cell. A colour button chooses the colour, and Left or Right then assigns it, so the
    // order of the clicks matters.
    dialog.findChild<QComboBox*>(QStringLiteral("comboBoxDoubleColors"))->setCurrentIndex(0);
    click("pushButtonLightRed");
    click("pushButtonDoubleLeft");
    click("pushButtonDarkBlue");
    click("pushButtonDoubleRight");
    dialog.accept();

    QCOMPARE(_emptyCellColors(probe), qMakePair(lightRed, darkBlue));
    // The palette button draws the same object and has to follow the change too. Its icon has the
    // stripes of the map: column 1 the left colour, column 0 the right.
    const QImage emptyButton =
        probe.paletteButton(CHAModFile::emptyObjectId)->icon().pixmap(QSize(24, 32)).toImage();
    QCOMPARE(emptyButton.pixelColor(1, 10), lightRed);
    QCOMPARE(emptyButton.pixelColor(0, 10), darkBlue);
}

void TestMainWindowProject::openDrawsTheOpenedColors()
{
    // A separate model makes the file, so the window can learn of the colours only by opening it.
    CHAModFile source;
    QVERIFY(source.importFromXml(defaultProject));
    source.setEmptyCellLeftColor(Zr::TVC16ColorLightRed);
    source.setEmptyCellRightColor(Zr::TVC16ColorDarkBlue);
    const QString project = _path(QStringLiteral("red.xml"));
    QVERIFY(source.exportToXml(project));

    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    ModalAnswerer answerer;
    // Answers are queued before the action, because trigger() returns only after the dialogs it
    // opens have been closed.
    answerer.chooseNext(project);
    probe.ui().actionOpen->trigger();
    QCOMPARE(answerer.boxes.size(), 0);
    QCOMPARE(_emptyCellColors(probe), qMakePair(lightRed, darkBlue));

    // New keeps the colours and shows the emptied map in them.
    answerer.pressNext(QMessageBox::Yes);
    probe.ui().actionNew->trigger();
    QCOMPARE(_emptyCellColors(probe), qMakePair(lightRed, darkBlue));
}

void TestMainWindowProject::openRefusesWhatIsNotAProject_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("cause");
    // The rows fail at different depths: the first has the right root but no content, the second
    // is well-formed with a foreign root, and the third is not well-formed at all. Only a part of
    // the box's text is given, so the parser's own wording after "Error: " stays open.
    QTest::newRow("root only") << QByteArray("<Hoard_Atoll_MOD></Hoard_Atoll_MOD>")
                               << QStringLiteral("It holds no map");
    QTest::newRow("svg") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>")
                         << QStringLiteral("Its root element is <svg>");
    QTest::newRow("cut short") << QByteArray("<Hoard_Atoll_MOD>\n<Version>")
                               << QStringLiteral("format! Error: ");
}

void TestMainWindowProject::openRefusesWhatIsNotAProject()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, cause);
    const QString file = _path(QStringLiteral("other.xml"));
    QVERIFY(writeFileBytes(file, content));
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    // Kept to show below that a refused Open does not put another model object in place of this
    // one.
    CHAModFile* model = probe.model();
    const QString title = window->windowTitle();
    const QVector<int> cells = probe.cellIds();
    // Exporting before and after compares whatever reaches the project file, not just the cells
    // and the title.
    QVERIFY(model->exportToXml(_path(QStringLiteral("before.xml"))));

    ModalAnswerer answerer;
    answerer.chooseNext(file);
    probe.ui().actionOpen->trigger();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(answerer.boxes[0].text,
             QStringLiteral("Couldn't load project from file: '%1'!").arg(file));
    QVERIFY2(answerer.boxes[0].informativeText.contains(cause),
             qPrintable(answerer.boxes[0].informativeText));

    QCOMPARE(probe.model(), model);
    QCOMPARE(window->windowTitle(), title);
    QCOMPARE(probe.cellIds(), cells);
    QVERIFY(model->exportToXml(_path(QStringLiteral("after.xml"))));
    // The two exports are made at different moments, so their time stamps are taken out before the
    // comparison.
    QCOMPARE(withoutTimeStamp(fileBytes(_path(QStringLiteral("after.xml")))),
             withoutTimeStamp(fileBytes(_path(QStringLiteral("before.xml")))));
}

// Reading a project that takes more memory than is left fails with the
// system's reason; the project stays as it was, its unsaved edit with it. In
// a child process, whose address space is limited.
void TestMainWindowProject::openOutOfMemoryKeepsTheProject()
{
    // The child is told to run this one function by its name, so the string has to follow when the
    // function is renamed.
    const QString function = QStringLiteral("openOutOfMemoryKeepsTheProject");
    // The variable tells the two processes apart. The parent does not have it and only starts the
    // child; the child has it and goes on to the real test. Without it, the child would start a
    // child of its own in turn.
    if (qEnvironmentVariableIsEmpty("ZR_MEMORY_LIMIT_CHILD")) {
        QProcessEnvironment variables;
        variables.insert(QStringLiteral("ZR_MEMORY_LIMIT_CHILD"), QStringLiteral("1"));
        // The sanitizer's allocator then fails as the system's does, instead
        // of ending the process; what it frees is unmapped at once.
        const QString sanitizer = qEnvironmentVariable("ASAN_OPTIONS");
        // Options already set are kept and joined with a colon: "detect_leaks=0" becomes
        // "detect_leaks=0:allocator_may_return_null=1:quarantine_size_mb=0".
        variables.insert(QStringLiteral("ASAN_OPTIONS"),
                         sanitizer + (sanitizer.isEmpty() ? "" : ":")
                             + QStringLiteral("allocator_may_return_null=1:quarantine_size_mb=0"));
        const ChildTest child = runTestInChild(function, variables);
        // Asked before the result, so that a system without such limits shows as a skip in the
        // parent as well.
        if (child.skipped)
            QSKIP("The address space cannot be limited here.");
        QVERIFY2(child.passed, child.output.constData());
        return;
    }

    // A text of 32 Mi characters, which the reader holds as 64 MiB and more
    // besides the file's bytes. Room is left for the box that tells.
    const QString file = _path(QStringLiteral("huge.xml"));
    QByteArray bytes = fileBytes(defaultProject);
    // The filler goes in just before the closing root tag, so the file stays well-formed XML
    // however long it gets.
    bytes.replace("</Hoard_Atoll_MOD>",
                  "<Filler>" + QByteArray(32 << 20, 'x') + "</Filler></Hoard_Atoll_MOD>");
    QVERIFY(writeFileBytes(file, bytes));
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    // Makes the unsaved edit. Because of it Open first asks whether to discard, which is the first
    // of the two boxes counted below.
    QVERIFY(probe.selectMapObject(1));
    probe.ui().checkBoxMOWall->click();
    QVERIFY(window->isWindowModified());
    CHAModFile* model = probe.model();
    // Taken after the edit, so an equal digest at the end shows that the edit is still there, not
    // merely the default project.
    const QByteArray edited = model->contentDigest();
    const QString title = window->windowTitle();

    // Limited once the file is chosen: the dialogs before take memory of
    // their own (a thread's stack, pictures).
    std::unique_ptr<AddressSpaceLimit> limit;
    ModalAnswerer answerer;
    answerer.pressNext(QMessageBox::Discard);
    answerer.chooseNext(file, [&limit, &bytes] {
        // The allowance is the file's size plus 32 MiB, a little over 64 MiB in all. The raw bytes
        // take about half of it, and the 64 MiB of their UTF-16 text no longer fit in the rest.
        limit = std::make_unique<AddressSpaceLimit>(rlim_t(bytes.size()) + (32 << 20));
    });
    probe.ui().actionOpen->trigger();
    // Still null if the file dialog never came, in which case nothing was limited and the checks
    // below would mean nothing.
    QVERIFY(limit);
    if (!limit->isSet())
        QSKIP("The address space cannot be limited here.");
    // Lifted before the checks, since they need memory themselves.
    limit.reset();
    // Box 0 is the question about the unsaved edit, answered with Discard; box 1 tells of the
    // failure.
    QCOMPARE(answerer.boxes.size(), 2);
    QCOMPARE(answerer.boxes[1].icon, QMessageBox::Critical);
    QCOMPARE(answerer.boxes[1].text,
             QStringLiteral("Couldn't load project from file: '%1'!").arg(file));
    // The last words are the system's text for ENOMEM, so the cause has come through from the
    // failed read to the user.
    QCOMPARE(answerer.boxes[1].informativeText,
             QStringLiteral("Couldn't read project file: '%1'! Cannot allocate memory").arg(file));
    QCOMPARE(probe.model(), model);
    QCOMPARE(model->contentDigest(), edited);
    QVERIFY(window->isWindowModified());
    QCOMPARE(window->windowTitle(), title);
}

// What a file leaves out is the default project's, never the project open
// before it: sprite characters, font and sounds alike.
void TestMainWindowProject::openStartsFromTheDefaultProject()
{
    const QString withoutSword = _path(QStringLiteral("without_sword.xml"));
    // The first project names four characters and a single sound. The elements of Sword and of the
    // other sounds are left out as well, because elements without a place would be reported in a
    // box and mark the project as modified.
    QVERIFY(writeFileBytes(withoutSword,
                           editedDefault({{"Sprite_Characters", "Guy;GuyW;Enemy;Boss"},
                                          {"Font_Bitmap", blackFontBitmap()},
                                          {"Sound_Names", "Title"},
                                          {"Title_sound", "3000,001,240"}},
                                         {"Sprite_Sword", "Step_sound", "Hoard_sound",
                                          "Weapon_sound", "Key_sound", "Chest_sound",
                                          "Vane_sound", "Medicine_sound", "Poison_sound",
                                          "Sword_sound", "EnemyHit_sound", "Death_sound",
                                          "Victory_sound"})));
    // The second project lacks the font and sprite sections, names a sound "Zap" without giving
    // its element, and gives Title a value that is no sound.
    const QString leavingOut = _path(QStringLiteral("leaving_out.xml"));
    QVERIFY(writeFileBytes(leavingOut,
                           editedDefault({{"Sound_Names", "Zap;Title"}, {"Title_sound", "x"}},
                                         {"Font", "Sprites"})));

    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    // The pool is shared by the whole process and not owned by the project, so characters of an
    // earlier project would stay in it unless Open replaces them.
    Zr::ZrSpritesPool* pool = Zr::ZrSpritesPool::globalInstance();
    // The default's values are noted before the first Open, as the later checks compare with them.
    const QImage gameFont = probe.model()->font()->fontBitmap();
    const QList<QString> defaultCharacters = pool->characterNames();
    QVERIFY(defaultCharacters.contains(QStringLiteral("Sword")));
    const QString defaultTitle = savedValue(*probe.model(), _path("start.xml"), "Title_sound");
    ModalAnswerer answerer;

    answerer.chooseNext(withoutSword);
    probe.ui().actionOpen->trigger();
    QCOMPARE(pool->characterNames(), (QList<QString>{"Guy", "GuyW", "Enemy", "Boss"}));
    // Each part of this file has a place in the project, so Open has nothing to tell and leaves
    // the project unmodified.
    QVERIFY(!window->isWindowModified());
    QCOMPARE(probe.model()->font()->fontBitmap().pixel(0, 0), qRgb(0, 0, 0));
    QCOMPARE(savedValue(*probe.model(), _path("a.xml"), "Sprite_Characters"),
             QStringLiteral("Guy;GuyW;Enemy;Boss"));

    // A refused file leaves the open project its characters.
    const QString refused = _path(QStringLiteral("refused.xml"));
    // This comes between the two good files: the pool must still hold the four characters
    // afterwards, so a refused file may not have reset it on the way.
    QVERIFY(writeFileBytes(refused, QByteArray("<svg/>")));
    answerer.chooseNext(refused);
    probe.ui().actionOpen->trigger();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(pool->characterNames(), (QList<QString>{"Guy", "GuyW", "Enemy", "Boss"}));

    answerer.chooseNext(leavingOut);
    probe.ui().actionOpen->trigger();
    // Twelve sounds, Sword and the game font were missing or changed in the project before; what
    // returns here can only come from the default project.
    QCOMPARE(pool->characterNames(), defaultCharacters);
    QCOMPARE(probe.model()->font()->fontBitmap(), gameFont);
    // A sound that is named without an element is saved as plain 240. Title goes back to the
    // default's value, not to the 3000,001,240 of the project opened first.
    QCOMPARE(savedValue(*probe.model(), _path("b.xml"), "Zap_sound"), QStringLiteral("240"));
    QCOMPARE(savedValue(*probe.model(), _path("b.xml"), "Title_sound"), defaultTitle);
    // The file's title sound "x" was not taken: the project differs from it.
    QVERIFY(window->isWindowModified());
}

void TestMainWindowProject::openShowsWhatItDropped_data()
{
    QTest::addColumn<QByteArray>("content");
    // In the byte row the expected numbers are the values modulo 256: 1000000 is 3906 x 256 + 64
    // and gives 64, -5 gives 251, and 300 gives 44.
    QTest::addColumn<QStringList>("lines");
    // The Guy's colour and frames, which no character then takes, are listed last.
    QStringList guyFrames;
    // Matches opening tags only, since a closing tag has a slash after the bracket. Names need an
    // underscore and two digits at their end, which keeps Guy_Movements and Guy_Max_Life out.
    const QRegularExpression frame(QStringLiteral("<(Guy_Transparent_Color|Guy_\\w+_\\d\\d)>"));
    for (const QRegularExpressionMatch& match : frame.globalMatch(fileBytes(defaultProject)))
        guyFrames.append(QStringLiteral("%1 was left out: the project has no place for it")
                             .arg(match.captured(1)));
    // The emptied movement list is reported first. Without movements Guy has no frames, so each of
    // his frame elements in the file, and his colour, loses its place.
    QTest::newRow("guy without movements")
        << editedDefault({{"Guy_Movements", ""}})
        << QStringList{"The Guy_Movements does not contain any data in the project file!"}
               + guyFrames;
    // The cut stays, but the project no longer says what its file says.
    QTest::newRow("values cut to a byte")
        << editedDefault({{"Guy_Movements", ""},
                          {"Guy_Max_Life", "1000000"},
                          {"Enemy_Wait", "-5"},
                          {"Boss_Countdown", "300"}})
        << QStringList{"The Guy_Movements does not contain any data in the project file!",
                       "Guy_Max_Life: 1000000 was read as 64", "Enemy_Wait: -5 was read as 251",
                       "Boss_Countdown: 300 was read as 44"}
               + guyFrames;
    // Sound values are held at their upper limit, not wrapped: 5000 becomes 4095 and 300 becomes
    // 255, where a wrapped byte would be 44. The value 240 is in range and stays.
    QTest::newRow("story and sound cut")
        << editedDefault({{"Prolog", QString(600, QLatin1Char('p'))},
                          {"Step_sound", "5000,300,240"}})
        << QStringList{"Prolog: a text of 600 characters was read as its first 456",
                       "Step_sound: 5000,300,240 was read as 4095,255,240"};

    // The box lists 20 lines; the log holds them all.
    QMap<QString, QString> emptyRows;
    QStringList lines;
    // Six rows make a screen, both counted from 1: row 7 gives SC02Row_1, and row 20 gives
    // SC04Row_2.
    for (int row = 1; row <= 25; ++row) {
        const QString tag = QStringLiteral("SC%1Row_%2").arg(1 + (row - 1) / 6, 2, 10,
                                                              QLatin1Char('0'))
                                .arg(1 + (row - 1) % 6);
        emptyRows.insert(tag, QString());
        // Only the first 20 rows are expected by name, because the box stops listing there.
        if (row <= 20)
            lines.append(QStringLiteral("The '%1' map row is not found in the project file!")
                             .arg(tag));
    }
    // Past the box: the count of the rest and the hoards on the map, now fewer.
    lines.append(QStringLiteral("And 2 more, see the log file: '<log>'."));
    QTest::newRow("more lines than the box shows") << editedDefault(emptyRows) << lines;
}

// What the import dropped or changed is told once the project is open, and
// the project no longer says what its file says.
void TestMainWindowProject::openShowsWhatItDropped()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, lines);
    const QString file = _path(QStringLiteral("dropping.xml"));
    QVERIFY(writeFileBytes(file, content));
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);

    ModalAnswerer answerer;
    answerer.chooseNext(file);
    probe.ui().actionOpen->trigger();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(answerer.boxes[0].text,
             QStringLiteral("The project file: '%1' was opened, but parts of it were dropped or "
                            "changed!")
                 .arg(file));
    // The data rows are built with a placeholder, and the path of the log is filled in here from
    // the running logger, with the separators of the platform.
    lines.replaceInStrings(QStringLiteral("<log>"),
                           QDir::toNativeSeparators(Zr::ZrLogger::globalInstance()->currentFile()));
    // Compares the full list, so an extra line, a missing one or another order fails as well.
    QCOMPARE(answerer.boxes[0].informativeText.split(QLatin1Char('\n')), lines);
    // The title shows that the file was opened in spite of the box; the modified mark shows that
    // saving would now write something else.
    QVERIFY(window->windowTitle().contains(file));
    QVERIFY(window->isWindowModified());
    // A dialog left with OK and no edit does not take the mark away.
    probe.ui().actionGuyData->trigger();
    probe.guyDataDialog().accept();
    QVERIFY(window->isWindowModified());
}

void TestMainWindowProject::saveAsAddsTheProjectSuffix_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::newRow("no suffix") << "plain" << "plain.xml";
    QTest::newRow("project suffix") << "given.xml" << "given.xml";
    // Only a missing suffix is added; one that was typed is kept even when it is not .xml.
    QTest::newRow("other suffix") << "notes.txt" << "notes.txt";
}

// Open lists only .xml files, and shows nothing of the project saved before.
void TestMainWindowProject::saveAsAddsTheProjectSuffix()
{
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    const QString file = _path(saved);

    ModalAnswerer answerer;
    answerer.chooseNext(_path(typed));
    probe.ui().actionSave_as->trigger();
    QCOMPARE(answerer.boxes.size(), 0);
    QVERIFY(QFile::exists(file));
    // For "plain" the two names differ, so no file may exist under the typed name. In the other
    // rows they are the same file.
    QCOMPARE(QFile::exists(_path(typed)), typed == saved);
    // The [*] is Qt's place for the modified mark, and windowTitle() gives it back unreplaced.
    QVERIFY(window->windowTitle().endsWith(QStringLiteral(" - %1[*]").arg(file)));
    QStatusBar* status = probe.ui().statusBar;
    QCOMPARE(status->currentMessage(), QStringLiteral("Project file: '%1' saved").arg(file));

    // A second file, opened in the same window, has to clear the status bar's message about the
    // save.
    const QString other = _path(QStringLiteral("other.xml"));
    QVERIFY(writeFileBytes(other, fileBytes(defaultProject)));
    answerer.chooseNext(other);
    probe.ui().actionOpen->trigger();
    QCOMPARE(answerer.boxes.size(), 0);
    QVERIFY(window->windowTitle().endsWith(QStringLiteral(" - %1[*]").arg(other)));
    QCOMPARE(status->currentMessage(), QString());
}

void TestMainWindowProject::refusedModDataImportChangesNothing()
{
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    const QString mdbin = _path(QStringLiteral("mods.mdbin"));
    // Starts from a valid export and breaks one byte, so that nothing else can be the reason for
    // the refusal.
    QVERIFY(probe.model()->modDataToMDBin(mdbin));
    QByteArray bytes = fileBytes(mdbin);
    // 149 does not fit a signed byte, where it would read as -107; the message below expects it as
    // 149.
    bytes[16] = char(149); // the game area's left edge, 0 to 16 in the editor
    QVERIFY(writeFileBytes(mdbin, bytes));
    QVERIFY(probe.model()->exportToXml(_path(QStringLiteral("before.xml"))));

    ModalAnswerer answerer;
    answerer.chooseNext(mdbin);
    probe.ui().actionImport->trigger();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].text,
             QStringLiteral("Couldn't import mod data from binary file: '%1'!").arg(mdbin));
    QCOMPARE(answerer.boxes[0].informativeText,
             QStringLiteral("Couldn't load mod from binary file: '%1'!\nGame_Area_Left is 149, "
                            "outside 0 - 16")
                 .arg(mdbin));
    // Values read ahead of the bad byte must not stay in the model either, so the whole export is
    // compared.
    QVERIFY(probe.model()->exportToXml(_path(QStringLiteral("after.xml"))));
    QCOMPARE(withoutTimeStamp(fileBytes(_path(QStringLiteral("after.xml")))),
             withoutTimeStamp(fileBytes(_path(QStringLiteral("before.xml")))));
}

void TestMainWindowProject::modDataImportShowsNewFlags()
{
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    auto& ui = probe.ui();
    CMapObj* selected = probe.selected();
    QVERIFY(selected);
    CMapObjProperties flags;
    // 0x21 is 0010 0001 in binary, bits 0 and 5.
    flags.fromByte(0x21); // wall and key
    selected->setProperties(flags);
    const QString mdbin = _path(QStringLiteral("mods.mdbin"));
    QVERIFY(probe.model()->modDataToMDBin(mdbin));
    flags.fromByte(0xDE); // every other flag
    // 0xDE is the complement of 0x21, so the import has to change each of the eight flags, four of
    // them never being the same by chance.
    selected->setProperties(flags);
    // Selecting again loads the check boxes from the changed flags. The check after it makes sure
    // they do not already show what the import should bring.
    probe.selectMapObject(selected->id());
    QVERIFY(!ui.checkBoxMOWall->isChecked());

    ModalAnswerer answerer;
    answerer.chooseNext(mdbin);
    ui.actionImport->trigger();
    QCOMPARE(answerer.boxes.size(), 0);
    QCOMPARE(probe.selected()->properties().toByte(), quint8(0x21));
    // The list is in the order of the bits, so an index is a bit number: Wall is 0 and Key is 5,
    // the two bits of 0x21.
    const QList<QCheckBox*> boxes = {ui.checkBoxMOWall, ui.checkBoxMOPoison, ui.checkBoxMOHoard,
                                     ui.checkBoxMOWeapon, ui.checkBoxMOVane, ui.checkBoxMOKey,
                                     ui.checkBoxMOChest, ui.checkBoxMOMedicine};
    for (int bit = 0; bit < boxes.size(); ++bit)
        QCOMPARE(boxes.at(bit)->isChecked(), bit == 0 || bit == 5);
}

// A character loaded from a sheet whose descriptor names cyan as its
// transparent colour: Save As, Generate, Open and Generate again give the
// same sprite files, and Open finds nothing to drop or change.
void TestMainWindowProject::spriteTransparencySurvivesSaveAndOpen()
{
    // Sends Generate's output to the temporary tvc folder. The name has no path, so the settings
    // file lands in the current directory of the process.
    QVERIFY(writeFileBytes(QStringLiteral("zrhaeditor.cfg"),
                           QStringLiteral("TVCSource.Path=%1\n").arg(_path("tvc")).toUtf8()));
    QVERIFY(QDir().mkpath(_path(QStringLiteral("tvc"))));
    // Holds two frames of 8 x 8 side by side, as "Walk,8,8,2" says. The red pixel lies in the
    // first; the blue one at (12, 5) is (4, 5) of the second.
    QImage sheet(16, 8, QImage::Format_RGB32);
    sheet.fill(QColor(0, 255, 255));
    sheet.setPixelColor(2, 3, lightRed);
    sheet.setPixelColor(12, 5, darkBlue);
    QVERIFY(sheet.save(_path(QStringLiteral("guy.bmp")), "BMP"));
    // The descriptor lies beside the bitmap under the same base name; only the bitmap is chosen in
    // the dialog below.
    QVERIFY(writeFileBytes(_path(QStringLiteral("guy.spdsc")), "Guy\n0,255,255,0\nWalk,8,8,2"));
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    ModalAnswerer answerer;

    probe.ui().actionSprites->trigger();
    zrHASprites& sprites = probe.spritesDialog();
    sprites.findChild<QComboBox*>(QStringLiteral("comboBoxSprite"))->setCurrentText("Guy");
    answerer.chooseNext(_path(QStringLiteral("guy.bmp")));
    sprites.findChild<QPushButton*>(QStringLiteral("pushButtonLoadSprite"))->click();
    sprites.accept();
    const QString project = _path(QStringLiteral("cyan.xml"));
    answerer.chooseNext(project);
    probe.ui().actionSave_as->trigger();

    // Runs Generate and collects the four files of the character. Each run leaves one box in the
    // answerer, which the count at the end relies on.
    const auto generated = [&] {
        probe.ui().actionGenerate_bins->trigger();
        QMap<QString, QByteArray> files;
        for (const char* name : {"GUY.spbin", "GUY.spdsc", "GUY.tvcdb", "GUY.ZX7"})
            files.insert(QLatin1String(name), fileBytes(_path(QStringLiteral("tvc/")) + name));
        return files;
    };
    const QMap<QString, QByteArray> before = generated();
    // The same text as the descriptor loaded above: name, transparent colour and frames came
    // through the project unchanged.
    QCOMPARE(before.value("GUY.spdsc"), QByteArray("Guy\n0,255,255,0\nWalk,8,8,2"));
    // Only the two drawn pixels are opaque in the mask planes.
    QCOMPARE(before.value("GUY.spbin").count(char(0xFF)), 2 * 32 - 2);

    answerer.chooseNext(project);
    probe.ui().actionOpen->trigger();
    QVERIFY(!window->isWindowModified());
    QCOMPARE(generated(), before);
    // The two boxes are those of the two Generate runs, so loading the sprite, Save As and Open
    // had nothing to tell.
    QCOMPARE(answerer.boxes.size(), 2);
    for (const ModalAnswerer::Box& box : answerer.boxes)
        QCOMPARE(box.text, QStringLiteral("TVC binary files generating is finished."));
}

#include "tst_mainwindow_project.moc"

} // namespace

// Defines main, so it stands outside the unnamed namespace, while the moc include above has to
// stay inside it with the class.
QTEST_MAIN(TestMainWindowProject)
