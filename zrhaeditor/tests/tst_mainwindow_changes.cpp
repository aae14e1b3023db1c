/*
 * Drives the editor's main window through mouse events, actions and dialogs, and checks how it
 * tracks unsaved changes, asks before they are lost and reports saves that fail. A test takes a
 * window from startedWindow() and wraps it in a MainWindowProbe to reach the map, the model and
 * the widgets. Tests that open message boxes or file dialogs first create a ModalAnswerer, whose
 * answers must be queued before the action that needs them. Its boxes and fileDialogs lists grow
 * through a test, so a later count includes the earlier dialogs. Test functions share one
 * temporary directory, and files written by one are still there for the next.
 */
#include "descriptorlimit.h"
#include "filebytes.h"
#include "recordinglogger.h"
#include "specialfiles.h"
#include "testutil_mainwindow.h"

#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QWindow>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Compared in full with the text of the message box, so a new wording in the window needs the same
// change here.
const QString unsavedText = QStringLiteral("The project has unsaved changes!");

// A cell that shows neither tile 1 nor a marker, so painting tile 1 changes it.
int paintableCell(CHAModFile& model)
{
    // The comparison uses the signed id: a cell holding -1, tile 1 mirrored, also qualifies,
    // because a left click turns it into 1.
    for (const CMapCell* cell : *model.mapCells()) {
        if (cell->objectId() != 1 && cell->index() != model.startMapCellIndex()
            && cell->index() != model.endMapCellIndex())
            return cell->index();
    }
    // Callers hand the result straight to mapCell(), so the project a window starts with must
    // contain such a cell.
    return -1;
}

// Paints the selected object (tile 1) into a cell with a left click.
void paintCell(MainWindowProbe& probe, int index)
{
    // position() is the top left corner of the cell in the map image; 4 pixels right and down lies
    // inside the cell. A cell at (48, 64) is clicked at (52, 68).
    const QPoint pos = probe.model()->mapCell(index)->position() + QPoint(4, 4);
    probe.mouse(QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
    // The last argument is the set of buttons still held after the event, hence NoButton on
    // release while the press names the button twice.
    probe.mouse(QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
}

// Paints a cell back to the object it held, mirrored with the right button.
void paintBack(MainWindowProbe& probe, int index, int id)
{
    // The sign of an id only says whether the object is mirrored, so the selection takes the
    // absolute value and the mouse button carries the sign: -5 selects 5 and clicks right, 5
    // selects 5 and clicks left. A failed QVERIFY leaves this helper only; the caller goes on.
    QVERIFY(probe.selectMapObject(std::abs(id)));
    const Qt::MouseButton button = id < 0 ? Qt::RightButton : Qt::LeftButton;
    const QPoint pos = probe.model()->mapCell(index)->position() + QPoint(4, 4);
    probe.mouse(QEvent::MouseButtonPress, pos, button, button);
    probe.mouse(QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}

void setEnemyWait(MainWindowProbe& probe, int value)
{
    // The spin box is found by its object name at run time, so renaming it in the form breaks this
    // without a compile error. setValue() clamps to the range of the box: the 33 used by the tests
    // must lie within it and differ from the value in the default project.
    probe.guyDataDialog().findChild<QSpinBox*>(QStringLiteral("spinBoxEnemyWait"))->setValue(value);
}

using Edit = std::function<void(MainWindowProbe&)>;

// The window tells unsaved changes in its title and asks about them before
// they could be lost; a failed save leaves the project where it was.
class TestMainWindowChanges : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before every test function and every data row, and does not count it as
    // a test. The other slots run in the order they are declared here, with a slot ending in _data
    // supplying the rows for the one it is named after.
    void init();

    void editsMarkTheTitle_data();
    void editsMarkTheTitle();
    void commandsAskAboutUnsavedChanges_data();
    void commandsAskAboutUnsavedChanges();
    void savingFromTheQuestion();
    void unchangedProjectIsNotAskedAboutSaving();
    void failedSaveAsKeepsPathAndTitle();
    void savingOverAnotherEditorsSaveAsks_data();
    void savingOverAnotherEditorsSaveAsks();
    void savingOverSomethingElseAsksUnread();
    void saveThatCannotReadTheFileSaysWhy();
    void leavingTheMapClearsHover();
    void failedMapObjectsImageSaveNamesCause();
    // Last: a confirmed quit ends the event loop for the rest of the run.
    void quitDiscardingChangesCloses();

private:
    // Only builds a path and creates nothing. Tests that need a failing save rely on this: they
    // ask for a file in the folder "missing", which does not exist.
    QString _path(const QString& name) const { return m_dir.filePath(name); }

    // Lives as long as the test object and deletes its contents when destroyed. Tests use
    // different file names to keep out of each other's way; those run once per row write their
    // starting file anew.
    QTemporaryDir m_dir;
};

void TestMainWindowChanges::init()
{
    // A failure here makes Qt Test skip the test function it was about to run.
    QVERIFY(m_dir.isValid());
}

void TestMainWindowChanges::editsMarkTheTitle_data()
{
    // The rows wrap their lambdas in Edit(...) because the value streamed into a row must have
    // exactly the type of its column.
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<bool>("modified");
    QTest::newRow("cell painted")
        << Edit([](MainWindowProbe& probe) { paintCell(probe, paintableCell(*probe.model())); })
        << true;
    // The mark depends on the content and not on the act of painting: putting tile 1 where tile 1
    // already is leaves the project unmodified.
    QTest::newRow("cell painted with what it holds") << Edit([](MainWindowProbe& probe) {
        for (const CMapCell* cell : *probe.model()->mapCells()) {
            if (cell->objectId() == 1) {
                paintCell(probe, cell->index());
                return;
            }
        }
        QFAIL("no cell holds tile 1");
    }) << false;
    QTest::newRow("cell painted back by hand") << Edit([](MainWindowProbe& probe) {
        const int index = paintableCell(*probe.model());
        const int before = probe.model()->mapCell(index)->objectId();
        paintCell(probe, index);
        // Without this check a click that changed nothing would also end unmodified, and the row
        // would pass without testing the way back.
        QVERIFY(probe.model()->mapCell(index)->objectId() != before);
        paintBack(probe, index, before);
        QCOMPARE(probe.model()->mapCell(index)->objectId(), before);
    }) << false;
    QTest::newRow("start marker moved and back") << Edit([](MainWindowProbe& probe) {
        CHAModFile* model = probe.model();
        const int start = model->startMapCellIndex();
        // Picks a neighbour that exists and differs from the start cell: start 0 gives 1, start 7
        // gives 6.
        const int elsewhere = start == 0 ? 1 : start - 1;
        // paintCell() paints whatever is selected, so with the marker selected the same click
        // moves the start cell instead of placing tile 1.
        QVERIFY(probe.selectMapObject(CHAModFile::startMarkerId));
        paintCell(probe, elsewhere);
        QCOMPARE(int(model->startMapCellIndex()), elsewhere);
        paintCell(probe, start);
        QCOMPARE(int(model->startMapCellIndex()), start);
    }) << false;
    QTest::newRow("property box")
        << Edit([](MainWindowProbe& probe) { probe.ui().checkBoxMOWall->click(); }) << true;
    // The second click restores the first value, so the project equals its saved state again and
    // the mark has to go.
    QTest::newRow("property box twice") << Edit([](MainWindowProbe& probe) {
        probe.ui().checkBoxMOWall->click();
        probe.ui().checkBoxMOWall->click();
    }) << false;
    QTest::newRow("rules dialog, OK with a change") << Edit([](MainWindowProbe& probe) {
        // trigger() returns with the dialog still open, which lets the row edit its fields and
        // then close it through accept() or reject().
        probe.ui().actionGuyData->trigger();
        setEnemyWait(probe, 33);
        probe.guyDataDialog().accept();
    }) << true;
    QTest::newRow("rules dialog, OK without a change") << Edit([](MainWindowProbe& probe) {
        probe.ui().actionGuyData->trigger();
        probe.guyDataDialog().accept();
    }) << false;
    QTest::newRow("rules dialog, cancelled") << Edit([](MainWindowProbe& probe) {
        probe.ui().actionGuyData->trigger();
        // The value is changed before the dialog is rejected, to show that an edit reaches the
        // project only through OK.
        setEnemyWait(probe, 33);
        probe.guyDataDialog().reject();
    }) << false;
}

void TestMainWindowChanges::editsMarkTheTitle()
{
    QFETCH(Edit, edit);
    QFETCH(bool, modified);
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    QVERIFY(!window->isWindowModified());
    // "[*]" is Qt's placeholder for the modified mark. windowTitle() returns it as set, whatever
    // the state, so the visible result has to be read elsewhere.
    QCOMPARE(window->windowTitle(), plainTitle + QStringLiteral("[*]"));

    edit(probe);
    QCOMPARE(window->isWindowModified(), modified);
    // The native window holds the title as shown, with the placeholder turned into "*" or removed.
    QCOMPARE(window->windowHandle()->title(),
             modified ? plainTitle + QLatin1Char('*') : plainTitle);
}

void TestMainWindowChanges::commandsAskAboutUnsavedChanges_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    // True where the answer lets the command go on and give up the current project. Quit with
    // Discard has no row, since it closes the window the checks below expect to be visible;
    // quitDiscardingChangesCloses() covers it.
    QTest::addColumn<bool>("replaced");
    QTest::newRow("new, cancel") << "actionNew" << QMessageBox::Cancel << false;
    QTest::newRow("open, cancel") << "actionOpen" << QMessageBox::Cancel << false;
    QTest::newRow("quit, cancel") << "actionQuit" << QMessageBox::Cancel << false;
    QTest::newRow("new, discard") << "actionNew" << QMessageBox::Discard << true;
    QTest::newRow("open, discard") << "actionOpen" << QMessageBox::Discard << true;
}

// One question, nothing else before it; Cancel keeps the project, its changes
// and the window as they are.
void TestMainWindowChanges::commandsAskAboutUnsavedChanges()
{
    QFETCH(QString, action);
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, replaced);
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    const QString project = _path(QStringLiteral("default.xml"));
    // A copy of the default project gives Open something to load whose cell differs from the
    // painted one.
    QVERIFY(writeFileBytes(project, fileBytes(defaultProject)));
    const int index = paintableCell(*probe.model());
    const int before = probe.model()->mapCell(index)->objectId();
    paintCell(probe, index);
    QVERIFY(window->isWindowModified());

    ModalAnswerer answerer;
    answerer.pressNext(answer);
    // Queued for every row, though only "open, discard" gets as far as a file dialog; the count of
    // fileDialogs below proves that.
    answerer.chooseNext(project);
    window->findChild<QAction*>(action)->trigger();
    // Exactly one box: the question about changes takes the place of the "Are you sure" question
    // that New and Quit ask for an unchanged project.
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Question);
    QCOMPARE(answerer.boxes[0].title, QStringLiteral("Hoard Atoll Editor"));
    QCOMPARE(answerer.boxes[0].text, unsavedText);
    QCOMPARE(answerer.boxes[0].informativeText, QStringLiteral("Do you want to save them?"));
    QCOMPARE(answerer.fileDialogs.size(), int(replaced && action == QLatin1String("actionOpen")));
    QVERIFY(window->isVisible());
    QCOMPARE(window->isWindowModified(), !replaced);
    // Cancel keeps the painted tile 1, New leaves an empty map with 0, and Open brings back the
    // object the default project has in that cell.
    const int expected = !replaced ? 1 : action == QLatin1String("actionNew") ? 0 : before;
    QCOMPARE(probe.model()->mapCell(index)->objectId(), expected);
}

void TestMainWindowChanges::savingFromTheQuestion()
{
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    const int index = paintableCell(*probe.model());
    paintCell(probe, index);

    // Save whose file dialog is cancelled saves nothing and replaces nothing.
    ModalAnswerer answerer;
    // No file is queued with chooseNext(), so the file dialog that follows Save ends as cancelled.
    answerer.pressNext(QMessageBox::Save);
    probe.ui().actionNew->trigger();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.fileDialogs.size(), 1);
    QCOMPARE(probe.model()->mapCell(index)->objectId(), 1);
    QVERIFY(window->isWindowModified());

    // Save into a file writes the changes before New empties the map.
    const QString project = _path(QStringLiteral("saved.xml"));
    answerer.pressNext(QMessageBox::Save);
    answerer.chooseNext(project);
    probe.ui().actionNew->trigger();
    // The second box of the test, the first being the one from the cancelled attempt.
    QCOMPARE(answerer.boxes.size(), 2);
    QCOMPARE(probe.model()->mapCell(index)->objectId(), 0);
    QVERIFY(!window->isWindowModified());
    // A separate model reads the file back, because the window's own map is already empty: the
    // cell must be 1 on disk while it is 0 in the window.
    CHAModFile saved;
    QVERIFY(saved.importFromXml(project));
    QCOMPARE(saved.mapCell(index)->objectId(), 1);
}

// Without changes Open asks nothing, New and Quit only their own question,
// also after a dialog left with OK and after a save.
void TestMainWindowChanges::unchangedProjectIsNotAskedAboutSaving()
{
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    ModalAnswerer answerer;

    probe.ui().actionGuyData->trigger();
    probe.guyDataDialog().accept();
    // With no file queued the dialog is cancelled, so the project stays loaded for the steps
    // below.
    probe.ui().actionOpen->trigger();
    QCOMPARE(answerer.fileDialogs.size(), 1);
    QCOMPARE(answerer.boxes.size(), 0);

    paintCell(probe, paintableCell(*probe.model()));
    // The project has no file yet, so a plain Save has to ask for one.
    answerer.chooseNext(_path(QStringLiteral("unchanged.xml")));
    probe.ui().actionSave->trigger();
    QVERIFY(!window->isWindowModified());

    answerer.pressNext(QMessageBox::No);
    probe.ui().actionNew->trigger();
    answerer.pressNext(QMessageBox::No);
    probe.ui().actionQuit->trigger();
    QCOMPARE(answerer.boxes.size(), 2);
    QCOMPARE(answerer.boxes[0].text,
             QStringLiteral("Are you sure you want to create a new project?"));
    QCOMPARE(answerer.boxes[1].text, QStringLiteral("Are you sure you want to exit?"));
    QVERIFY(window->isVisible());
}

void TestMainWindowChanges::failedSaveAsKeepsPathAndTitle()
{
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    const QString project = _path(QStringLiteral("mine.xml"));
    const QString unreachable = _path(QStringLiteral("missing/mine.xml"));
    // Both values go into one arg() call, so a "%1" or "%2" inside the path would not be replaced
    // in turn. The placeholder for the modified mark stays at the end.
    const QString title = QStringLiteral("%1 - %2[*]").arg(plainTitle, project);
    ModalAnswerer answerer;

    // Without a project file a failed Save As leaves the plain title.
    answerer.chooseNext(unreachable);
    probe.ui().actionSave_as->trigger();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(window->windowTitle(), plainTitle + QStringLiteral("[*]"));

    answerer.chooseNext(project);
    probe.ui().actionSave_as->trigger();
    QCOMPARE(window->windowTitle(), title);

    // The change gives the failing save a modified mark that it must leave in place.
    paintCell(probe, paintableCell(*probe.model()));
    answerer.chooseNext(unreachable);
    probe.ui().actionSave_as->trigger();
    QCOMPARE(answerer.boxes.size(), 2);
    QCOMPARE(answerer.boxes[1].icon, QMessageBox::Critical);
    // The file dialog resolves a path in a missing folder its own way.
    const QString failed = answerer.boxes[1].text;
    QVERIFY2(failed.startsWith(QStringLiteral("Couldn't save project to file: '"))
                 && failed.endsWith(QStringLiteral("/missing/mine.xml'!")),
             qPrintable(failed));
    QVERIFY(!answerer.boxes[1].informativeText.isEmpty());
    QCOMPARE(window->windowTitle(), title);
    QVERIFY(window->isWindowModified());

    // The next Save writes the project file without asking.
    QVERIFY(QFile::remove(project));
    // The file was removed just before, so its presence afterwards proves that Save wrote it to
    // the old path and not to the unreachable one. A missing file does not count as changed on
    // disk: no further box appears.
    probe.ui().actionSave->trigger();
    // Three dialogs from the three Save As calls; the plain Save adds none.
    QCOMPARE(answerer.fileDialogs.size(), 3);
    QCOMPARE(answerer.boxes.size(), 2);
    QVERIFY(QFile::exists(project));
    QVERIFY(!window->isWindowModified());
}

void TestMainWindowChanges::savingOverAnotherEditorsSaveAsks_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::newRow("save anyway") << QMessageBox::Save;
    QTest::newRow("cancel") << QMessageBox::Cancel;
    // NoButton stands for pressing Enter, which takes the default button of the box. The expected
    // outcome is the same as for Cancel.
    QTest::newRow("enter keeps the other save") << QMessageBox::NoButton;
}

// Two editors on one file: the second save may not silently revert the first.
void TestMainWindowChanges::savingOverAnotherEditorsSaveAsks()
{
    QFETCH(QMessageBox::StandardButton, answer);
    const QString project = _path(QStringLiteral("shared.xml"));
    QVERIFY(writeFileBytes(project, fileBytes(defaultProject)));
    auto first = startedWindow();
    auto second = startedWindow();
    QVERIFY(first && second);
    MainWindowProbe a(*first);
    MainWindowProbe b(*second);
    ModalAnswerer answerer;
    // Both windows load the same file before either one saves, so each remembers the same state of
    // it.
    answerer.chooseNext(project);
    a.ui().actionOpen->trigger();
    answerer.chooseNext(project);
    b.ui().actionOpen->trigger();
    QCOMPARE(answerer.boxes.size(), 0);

    const int index = paintableCell(*a.model());
    // The first editor changes a cell and the second the enemy wait, so the file read back later
    // tells whose save it holds.
    paintCell(a, index);
    a.ui().actionSave->trigger();
    // The file is still as this window opened it, so the first save goes through unasked.
    QCOMPARE(answerer.boxes.size(), 0);

    b.ui().actionGuyData->trigger();
    setEnemyWait(b, 33);
    b.guyDataDialog().accept();
    answerer.pressNext(answer);
    b.ui().actionSave->trigger();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Question);
    QCOMPARE(answerer.boxes[0].text,
             QStringLiteral("The project file: '%1' was changed on disk since it was opened or "
                            "saved!")
                 .arg(project));

    const bool saved = answer == QMessageBox::Save;
    CHAModFile onDisk;
    QVERIFY(onDisk.importFromXml(project));
    // After Save the file holds the second editor's project: the cell is not 1 and the wait is 33.
    // After Cancel or Enter it holds the first editor's: the cell is 1 and the wait is not 33.
    QCOMPARE(onDisk.mapCell(index)->objectId() == 1, !saved);
    QCOMPARE(onDisk.enemyWait() == 33, saved);
    QCOMPARE(second->isWindowModified(), !saved);

    // The editor that wrote last saves again unasked; the other one is asked.
    (saved ? b : a).ui().actionSave->trigger();
    QCOMPARE(answerer.boxes.size(), 1);
    (saved ? a : b).ui().actionSave->trigger();
    // Declining does not make the window accept the file on disk as known: after Cancel or Enter
    // the second editor is asked again at its next save. After Save it is the first editor whose
    // knowledge of the file is out of date.
    QCOMPARE(answerer.boxes.size(), 2);
    QCOMPARE(answerer.boxes[1].text, answerer.boxes[0].text);
}

// A pipe, a device or a folder put in place of the project file is not
// read to compare it, which would block or never end; the user is asked.
void TestMainWindowChanges::savingOverSomethingElseAsksUnread()
{
    const auto specials = makeSpecialFiles(m_dir.path(), QStringLiteral("special"));
    QVERIFY(!specials.isEmpty());
    const QString project = _path(QStringLiteral("replaced.xml"));
    QVERIFY(writeFileBytes(project, fileBytes(defaultProject)));
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    ModalAnswerer answerer;
    answerer.chooseNext(project);
    probe.ui().actionOpen->trigger();

    int asked = 0;
    for (const auto& special : specials) {
        // QFile::link() does not overwrite, so the path must be free first. From the second round
        // on this removes the link of the round before, not the file it points to.
        QVERIFY(QFile::remove(project));
        QVERIFY(QFile::link(special.second, project));
        probe.ui().actionSave->trigger();
        // The expected count rises by one in each round; the name of the special file is printed
        // if it does not match.
        QVERIFY2(answerer.boxes.size() == ++asked, qPrintable(special.first));
        QVERIFY(answerer.boxes.last().text.contains(QStringLiteral("was changed on disk")));
        // The link being in place shows that the unanswered question led to no write that replaced
        // it.
        QVERIFY(QFileInfo(project).isSymLink());
    }
}

// With no descriptor free, Save cannot read the project file to tell whether
// another program changed it: it says why and writes nothing, and does not
// ask about a change that is not there. With descriptors back, it saves
// unasked.
void TestMainWindowChanges::saveThatCannotReadTheFileSaysWhy()
{
    const QString project = _path(QStringLiteral("project.xml"));
    const QString other = _path(QStringLiteral("other.xml"));
    QVERIFY(writeFileBytes(project, fileBytes(defaultProject)));
    // Well-formed XML but no project, so opening it brings up the failure box wanted below.
    QVERIFY(writeFileBytes(other, "<svg/>"));
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    ModalAnswerer answerer;
    // A failure box first: the sanitizer's first check of a type's calls
    // needs a pipe, which no free descriptor would make a false report.
    answerer.chooseNext(other);
    probe.ui().actionOpen->trigger();
    QCOMPARE(answerer.boxes.size(), 1);
    answerer.chooseNext(project);
    probe.ui().actionOpen->trigger();
    // Still one box: the project itself opened without a complaint, and further boxes come from
    // Save.
    QCOMPARE(answerer.boxes.size(), 1);
    paintCell(probe, paintableCell(*probe.model()));
    QVERIFY(window->isWindowModified());

    {
        // The block ends the limit before the checks, which need descriptors themselves to read
        // the project file.
        DescriptorLimit limit(64);
        QVERIFY(limit.isSet());
        limit.takeAllBut(0);
        probe.ui().actionSave->trigger();
    }
    QCOMPARE(answerer.boxes.size(), 2);
    QCOMPARE(answerer.boxes[1].icon, QMessageBox::Critical);
    QCOMPARE(answerer.boxes[1].text,
             QStringLiteral("Couldn't save project to file: '%1'!").arg(project));
    // The last sentence is the system's own text for running out of descriptors, so this
    // comparison depends on its wording and language.
    QCOMPARE(answerer.boxes[1].informativeText,
             QStringLiteral("Couldn't read it to tell whether it was changed on disk since it "
                            "was opened or saved! Too many open files"));
    // Byte for byte the file as opened: the save stopped before writing, and the project in the
    // window keeps its mark.
    QCOMPARE(fileBytes(project), fileBytes(defaultProject));
    QVERIFY(window->isWindowModified());

    // The failed attempt must leave no trace: the same Save now compares the file, finds it
    // unchanged and writes it without a box.
    probe.ui().actionSave->trigger();
    QCOMPARE(answerer.boxes.size(), 2);
    QVERIFY(fileBytes(project) != fileBytes(defaultProject));
    QVERIFY(!window->isWindowModified());
}

void TestMainWindowChanges::leavingTheMapClearsHover()
{
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    // A reference, so the copies taken below show what the window has painted since; unframed is
    // an independent copy from before the hover.
    const QImage& map = probe.mapImage();
    const int index = paintableCell(*probe.model());
    const QPoint cell = probe.model()->mapCell(index)->position();
    // The copied area is 24 by 32 pixels from the corner of the cell, where the hover frame is
    // expected to show.
    const QImage unframed = map.copy(QRect(cell, QSize(24, 32)));
    QStatusBar* status = probe.ui().statusBar;

    probe.mouse(QEvent::MouseMove, cell + QPoint(4, 4), Qt::NoButton, Qt::NoButton);
    QCOMPARE(probe.hoveredCell(), index);
    QVERIFY(map.copy(QRect(cell, QSize(24, 32))) != unframed);
    QVERIFY(!status->currentMessage().isEmpty());

    QEvent leave(QEvent::Leave);
    // The mouse events are simulated, so the leave has to be sent by hand. sendEvent() delivers at
    // once and does not take ownership, which allows an event on the stack and its reuse further
    // down.
    QApplication::sendEvent(probe.mapButton(), &leave);
    // -1 means that no cell is hovered.
    QCOMPARE(probe.hoveredCell(), -1);
    QCOMPARE(map.copy(QRect(cell, QSize(24, 32))), unframed);
    QVERIFY(status->currentMessage().isEmpty());

    // A message shown since the cell text stays.
    probe.mouse(QEvent::MouseMove, cell + QPoint(4, 4), Qt::NoButton, Qt::NoButton);
    status->showMessage(QStringLiteral("saved"));
    // Leaving may clear only the text the hover put there; clearing the status bar regardless
    // would wipe "saved" as well.
    QApplication::sendEvent(probe.mapButton(), &leave);
    QCOMPARE(status->currentMessage(), QStringLiteral("saved"));
}

void TestMainWindowChanges::failedMapObjectsImageSaveNamesCause()
{
    // Declared before the window so that it is destroyed after it: the window's model is given a
    // pointer to this logger.
    RecordingLogger log;
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    probe.model()->setLogger(&log);
    const QString file = _path(QStringLiteral("missing/objects.bmp"));

    ModalAnswerer answerer;
    answerer.chooseNext(file);
    probe.ui().actionSave_map_objects_image->trigger();
    QCOMPARE(answerer.boxes.size(), 1);
    // The file dialog resolves a path in a missing folder its own way.
    const QString prefix = QStringLiteral("Couldn't save map objects image to file: '");
    // Cuts the path out of the message: mid() drops the text up to the opening quote and
    // chopped(2) the closing "'!", so "...file: '/tmp/x/missing/objects.bmp'!" gives
    // "/tmp/x/missing/objects.bmp".
    const QString chosen = answerer.boxes[0].text.mid(prefix.size()).chopped(2);
    QVERIFY2(chosen.endsWith(QStringLiteral("/missing/objects.bmp")), qPrintable(chosen));
    QCOMPARE(answerer.boxes[0].text,
             QStringLiteral("Couldn't save map objects image to file: '%1'!").arg(chosen));
    // The message shows the folder with the separators of the platform, while the file path stays
    // as the dialog gave it.
    const QString folder = QDir::toNativeSeparators(QFileInfo(chosen).path());
    QCOMPARE(answerer.boxes[0].informativeText,
             QStringLiteral("Couldn't save map objects image to BMP file: %1!\n"
                            "The folder %2 does not exist.")
                 .arg(chosen, folder));
    // The cause must reach the log as a critical message too, not just the box.
    QVERIFY(log.contains(
        QStringLiteral("Couldn't save map objects image to BMP file: %1!").arg(chosen),
        QtCriticalMsg));
}

void TestMainWindowChanges::quitDiscardingChangesCloses()
{
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    paintCell(probe, paintableCell(*probe.model()));

    ModalAnswerer answerer;
    answerer.pressNext(QMessageBox::Discard);
    // close() returns true only if the window accepted the close event, so Discard has to let it
    // through. One box in total means no exit question follows.
    QVERIFY(window->close());
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].text, unsavedText);
    QVERIFY(!window->isVisible());
}

#include "tst_mainwindow_changes.moc"

} // namespace

// Supplies main(), which creates the application object and runs the slots. The moc output is
// included inside the unnamed namespace because the test class is declared there.
QTEST_MAIN(TestMainWindowChanges)
