/*
 * Makes the window's write commands fail in several ways and checks that old files keep their
 * bytes, that nothing new appears and that the box names the cause. The obstacles are a pipe in
 * place of a file, a file-size limit, a refused name and a hoard count beyond a byte. A test
 * usually takes a snapshot of the folder, triggers the action with the dialog answers queued, and
 * compares the folder again. The temporary directory is emptied after each data row, and the
 * generation folder in it is made anew before the next one.
 */
#include "filebytes.h"
#include "filesizelimit.h"
#include "pipewithreader.h"
#include "testutil_childtest.h"
#include "testutil_mainwindow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <memory>

#include <sys/resource.h>

namespace {

// Has no return value because QVERIFY returns without one; a failure leaves this function only and
// the caller goes on.
void writeGenerationFolder(const QString& folder)
{
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFileBytes(QStringLiteral("zrhaeditor.cfg"),
                           QStringLiteral("TVCSource.Path=%1\n").arg(folder).toUtf8()));
}

// Lets the data rows name an action by its object name; an unknown name gives null.
QAction* actionOf(zrHAEditor& window, const QString& name)
{
    return window.findChild<QAction*>(name);
}

// Every entry of a folder, a pipe or a folder among them, with the bytes of
// each file.
QMap<QString, QByteArray> entriesIn(const QString& folder)
{
    QMap<QString, QByteArray> entries;
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // Only regular files are read, since reading a pipe could block. The listing does not go
        // down into folders, so a subfolder is just one "<special>" entry and needs a snapshot of
        // its own.
        const QFileInfo info(dir.filePath(name));
        entries.insert(name, info.isFile() ? fileBytes(info.filePath()) : QByteArray("<special>"));
    }
    return entries;
}

// The cells whose object carries the hoard flag.
int hoardsOnMap(MainWindowProbe& probe)
{
    int hoards = 0;
    for (int id : probe.cellIds()) {
        const CMapObj* object = probe.model()->mapObject(CHAModFile::objectIdOf(id));
        // A cell whose id has no object in the model counts as no hoard.
        hoards += object && object->properties().hoard() ? 1 : 0;
    }
    return hoards;
}

// Ticks Hoard on the tiles that fill most cells until more hoards lie on the
// map than a byte holds; gives their count, or -1.
int tickHoardsBeyondAByte(MainWindowProbe& probe)
{
    QMap<int, int> cellsOf;
    for (int id : probe.cellIds())
        ++cellsOf[CHAModFile::objectIdOf(id)];
    // The most frequent objects come first, so few tiles have to be ticked to pass the limit.
    QList<int> ids = cellsOf.keys();
    std::sort(ids.begin(), ids.end(), [&cellsOf](int a, int b) { return cellsOf[a] > cellsOf[b]; });
    for (int id : std::as_const(ids)) {
        // Passes over ids that are not tiles: only firstTileId up to firstTileId + tileCount - 1
        // are used.
        if (id < CHAModFile::firstTileId || id >= CHAModFile::firstTileId + CHAModFile::tileCount)
            continue;
        if (!probe.selectMapObject(id))
            return -1;
        // A click toggles the box, so a tile that is a hoard already must not be clicked, or its
        // cells would be lost from the count.
        if (!probe.ui().checkBoxMOHoard->isChecked())
            probe.ui().checkBoxMOHoard->click();
        // Counted again after each tile. 255 still fits a byte, so the loop ends at 256 or more.
        if (hoardsOnMap(probe) > 255)
            return hoardsOnMap(probe);
    }
    return -1;
}

// What the window writes lands whole or not at all, never into what is not a
// regular file, and every failure box names its cause as plain text.
class TestMainWindowWrites : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void writesRefuseAPipe_data();
    void writesRefuseAPipe();
    void failedGenerateKeepsOldFiles();
    void exportRefusesTheCopyName_data();
    void exportRefusesTheCopyName();
    void boxesShowPlainText_data();
    void boxesShowPlainText();
    void failedCommandKeepsEveryOldFile_data();
    void failedCommandKeepsEveryOldFile();
    void wrappedHoardCountIsRefused_data();
    void wrappedHoardCountIsRefused();
    void saveOverFileSizeLimitKeepsTheEditor();

private:
    QString _path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

void TestMainWindowWrites::init()
{
    QVERIFY(m_dir.isValid());
    // Cleanup removes the folder together with the rest, so it has to be made before each row.
    writeGenerationFolder(_path(QStringLiteral("tvc")));
}

void TestMainWindowWrites::cleanup()
{
    // Leaves no files to the next row, as several tests expect an empty folder. The directory
    // itself is made again because m_dir creates it only once, for the whole object.
    QDir(m_dir.path()).removeRecursively();
    QDir().mkpath(m_dir.path());
}

void TestMainWindowWrites::writesRefuseAPipe_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("target");
    // The place %1 takes the path of the target. A null message stands for the text of Generate,
    // which has no file dialog and so no chosen path.
    QTest::addColumn<QString>("message");
    QTest::newRow("export to mobin") << "actionExport_to_mobin" << "objects.mobin"
                                     << "Couldn't export map objects binary to file: '%1'!";
    QTest::newRow("export to mdbin") << "actionExport" << "mods.mdbin"
                                     << "Couldn't export mod data to binary file: '%1'!";
    QTest::newRow("save map objects image") << "actionSave_map_objects_image" << "objects.bmp"
                                            << "Couldn't save map objects image to file: '%1'!";
    // No message: Generate's own, which names the log file.
    QTest::newRow("generate") << "actionGenerate_bins" << "tvc/MAIN_SCREEN.msbin" << QString();
}

void TestMainWindowWrites::writesRefuseAPipe()
{
    QFETCH(QString, action);
    QFETCH(QString, target);
    QFETCH(QString, message);
    const QString pipePath = _path(target);
    // With a reader at its other end, a pipe would take a plain write without blocking. That makes
    // the untouched pipe at the end a proof that the editor did not write to it.
    const PipeWithReader pipe(pipePath);
    QVERIFY(pipe.isValid());
    auto window = startedWindow();
    QVERIFY(window);

    ModalAnswerer answerer;
    // The export commands show two boxes, the question about the taken name and the failure;
    // Generate shows the failure alone.
    const bool asksForFile = action != QLatin1String("actionGenerate_bins");
    if (asksForFile) {
        answerer.chooseNext(pipePath);
        // The file dialog asks before it chooses a name that is taken.
        answerer.pressNext(QMessageBox::Yes);
    }
    actionOf(*window, action)->trigger();
    QCOMPARE(answerer.boxes.size(), asksForFile ? 2 : 1);
    const ModalAnswerer::Box& box = answerer.boxes.last();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.text, message.isNull() ? generateFailureText() : message.arg(pipePath));
    // Only the end is compared, because the lines before the cause differ from command to command.
    QVERIFY2(box.informativeText.endsWith(
                 QStringLiteral("\nCouldn't open file: '%1'! It is not a regular file.").arg(pipePath)),
             qPrintable(box.informativeText));
    // A failed command may not leave a message of success in the status bar.
    QVERIFY(MainWindowProbe(*window).ui().statusBar->currentMessage().isEmpty());
    QVERIFY(pipe.isUntouched());
}

// A full disk stops Generate at its first file, says why, and leaves every
// file of the earlier Generate as it was.
void TestMainWindowWrites::failedGenerateKeepsOldFiles()
{
    const QString folder = _path(QStringLiteral("tvc"));
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    // The first Generate runs without a limit and gives the old files that have to survive.
    QVERIFY(probe.generateBins());
    const QMap<QString, QByteArray> before = entriesIn(folder);
    QVERIFY(before.contains(QStringLiteral("MAIN_SCREEN.msbin")));

    ModalAnswerer answerer;
    {
        // A limit of 0 bytes makes the first byte written fail, in place of a full disk. The block
        // ends the limit before the checks begin.
        const FileSizeLimit full(0);
        probe.ui().actionGenerate_bins->trigger();
    }
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(answerer.boxes[0].text, generateFailureText());
    const QString screen = folder + QStringLiteral("/MAIN_SCREEN.msbin");
    // The main screen is the first file written, so it is the one named. "File too large" is the
    // system's text for the limit that was hit.
    QCOMPARE(answerer.boxes[0].informativeText,
             QStringLiteral("Couldn't export main screen to binary file: %1\n"
                            "Error in write file: '%1'! File too large")
                 .arg(screen));
    // Compares names as well as bytes, so a temporary file left in the folder would fail here too.
    QCOMPARE(entriesIn(folder), before);
}

void TestMainWindowWrites::exportRefusesTheCopyName_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");
    QTest::newRow("mobin") << "actionExport_to_mobin" << "objects.ZX7"
                           << "Couldn't export map objects binary to file: '%1'!";
    // The suffix has to be recognised in lower case too, not only as the program itself writes it.
    QTest::newRow("mdbin, lower case") << "actionExport" << "mods.zx7"
                                       << "Couldn't export mod data to binary file: '%1'!";
}

// The compressed copy takes the name with ".ZX7": it would replace the very
// file the user asked for.
void TestMainWindowWrites::exportRefusesTheCopyName()
{
    QFETCH(QString, action);
    QFETCH(QString, target);
    QFETCH(QString, message);
    auto window = startedWindow();
    QVERIFY(window);
    const QString file = _path(target);

    ModalAnswerer answerer;
    answerer.chooseNext(file);
    actionOf(*window, action)->trigger();
    // The chosen name is not taken yet, so no question comes first and the only box is the
    // refusal.
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(answerer.boxes[0].text, message.arg(file));
    QVERIFY2(answerer.boxes[0].informativeText.endsWith(
                 QStringLiteral("\nThe file name must not end in '.ZX7': its ZX7 copy takes that "
                                "name!")),
             qPrintable(answerer.boxes[0].informativeText));
    QVERIFY(MainWindowProbe(*window).ui().statusBar->currentMessage().isEmpty());
    // Counts files only; the generation folder made by init is no file and does not disturb the
    // check.
    QVERIFY(QDir(m_dir.path()).entryList(QDir::Files).isEmpty());
}

void TestMainWindowWrites::boxesShowPlainText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("shown");
    // The markup reaches the box by two ways: here through the root element of the content, in the
    // next row through the name of the file.
    QTest::newRow("html root in the file")
        << "page.xml" << QByteArray("<html><body>Hoard</body></html>") << "<html>";
    QTest::newRow("markup in the file name") << "<i>.xml" << QByteArray("not xml") << "<i>.xml";
}

// A box whose text looks like markup would show it rendered, without the
// element names that tell what is wrong.
void TestMainWindowWrites::boxesShowPlainText()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, shown);
    const QString file = _path(name);
    QVERIFY(writeFileBytes(file, content));
    auto window = startedWindow();
    QVERIFY(window);

    ModalAnswerer answerer;
    answerer.chooseNext(file);
    MainWindowProbe(*window).ui().actionOpen->trigger();
    QCOMPARE(answerer.boxes.size(), 1);
    const ModalAnswerer::Box& box = answerer.boxes[0];
    QCOMPARE(box.icon, QMessageBox::Critical);
    // Both texts are searched together, because the markup may stand in either of them.
    QVERIFY2((box.text + box.informativeText).contains(shown),
             qPrintable(box.text + '\n' + box.informativeText));
    // The box has a format for each of its two texts, and both must be plain.
    QCOMPARE(box.textFormat, Qt::PlainText);
    QCOMPARE(box.informativeTextFormat, Qt::PlainText);
}

void TestMainWindowWrites::failedCommandKeepsEveryOldFile_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("chosen");
    // The file where a pipe is put. With a file dialog it is the ZX7 copy and not the chosen file,
    // so the command fails only at its second output.
    QTest::addColumn<QString>("attacked");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("failure");
    const QString special = QStringLiteral("Couldn't open file: '%1'! It is not a regular file.");
    QTest::newRow("export to mobin, pipe at the copy")
        << "actionExport_to_mobin" << "objects.mobin" << "objects.ZX7"
        << "Couldn't export map objects binary to file: '%1'!"
        << "Couldn't save ZX7 compressed file: '%1'!\n" + special;
    QTest::newRow("export to mdbin, pipe at the copy")
        << "actionExport" << "mods.mdbin" << "mods.ZX7"
        << "Couldn't export mod data to binary file: '%1'!"
        << "Couldn't save ZX7 compressed file: '%1'!\n" + special;
    QTest::newRow("generate, pipe at the mod data")
        << "actionGenerate_bins" << QString() << "tvc/MODS.mdbin" << QString()
        << "Couldn't save mod data to binary file: '%1'!\n" + special;
    QTest::newRow("generate, pipe at a sprite descriptor")
        << "actionGenerate_bins" << QString() << "tvc/GUY.spdsc" << QString()
        << "Couldn't export 'Guy' character sprite descriptor to file: %1\n" + special;
    // An empty failure text picks the file-size limit instead of a pipe. No file is named, since
    // the one that fails depends on the sizes measured in the test.
    QTest::newRow("generate, disk full part way")
        << "actionGenerate_bins" << QString() << "tvc/MAIN_SCREEN.msbin" << QString()
        << QString();
}

// A command that writes several files writes all or none: whichever file
// fails, every file of the command stays as it was, and the box names it.
void TestMainWindowWrites::failedCommandKeepsEveryOldFile()
{
    QFETCH(QString, action);
    QFETCH(QString, chosen);
    QFETCH(QString, attacked);
    QFETCH(QString, message);
    QFETCH(QString, failure);
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    // Old files of every name the command writes, none with the new bytes.
    QVERIFY(probe.generateBins());
    const QString tvc = _path(QStringLiteral("tvc"));
    QStringList names;
    // The sizes come from a real Generate, so the limit used below follows the project and is no
    // fixed number.
    qint64 largestBinary = 0;
    qint64 largestText = 0;
    for (const QFileInfo& info : QDir(tvc).entryInfoList(QDir::Files)) {
        names << QStringLiteral("tvc/") + info.fileName();
        qint64& largest = info.suffix() == QLatin1String("tvcdb") ? largestText : largestBinary;
        largest = qMax(largest, info.size());
    }
    // The limit will be largestBinary. This makes sure that at least one assembler text is longer,
    // as otherwise nothing would fail.
    QVERIFY(largestText > largestBinary);
    // An export writes only the chosen file and its compressed copy, so those two replace the
    // names of Generate.
    if (!chosen.isEmpty())
        names = QStringList{chosen, attacked};
    // Short marker texts differ from anything the command writes, so even a rewrite with the same
    // output as before would be noticed.
    for (const QString& name : std::as_const(names))
        QVERIFY(writeFileBytes(_path(name), "old " + name.toLatin1()));
    const bool fullDisk = failure.isEmpty();
    std::unique_ptr<PipeWithReader> pipe;
    if (!fullDisk) {
        // The pipe takes the very name of an old file, so the regular file has to go first.
        QVERIFY(QFile::remove(_path(attacked)));
        pipe = std::make_unique<PipeWithReader>(_path(attacked));
        QVERIFY(pipe->isValid());
    }
    // Taken after the pipe is in place. Two snapshots are needed, because the outer one sees the
    // tvc folder only as a single entry.
    const QMap<QString, QByteArray> before = entriesIn(m_dir.path());
    const QMap<QString, QByteArray> tvcBefore = entriesIn(tvc);

    ModalAnswerer answerer;
    if (!chosen.isEmpty()) {
        answerer.chooseNext(_path(chosen));
        answerer.pressNext(QMessageBox::Yes); // the name is taken
    }
    {
        // Every binary fits, the longer assembler text of a sprite does not.
        const FileSizeLimit limit(fullDisk ? rlim_t(largestBinary) : RLIM_INFINITY);
        actionOf(*window, action)->trigger();
    }
    QVERIFY(!answerer.boxes.isEmpty());
    // For an export the last box follows the question about the taken name; for Generate it is the
    // only one.
    const ModalAnswerer::Box& box = answerer.boxes.last();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.text, message.isNull() ? generateFailureText() : message.arg(_path(chosen)));
    // The main screen comes first and fits, so a cause that names another file shows that the
    // command had passed at least one file when it failed.
    if (fullDisk)
        QVERIFY2(box.informativeText.endsWith(QStringLiteral("! File too large"))
                     && !box.informativeText.contains(QStringLiteral("MAIN_SCREEN")),
                 qPrintable(box.informativeText));
    else
        QCOMPARE(box.informativeText, failure.arg(_path(attacked)));
    QCOMPARE(entriesIn(m_dir.path()), before);
    QCOMPARE(entriesIn(tvc), tvcBefore);
    if (pipe)
        QVERIFY(pipe->isUntouched());
}

void TestMainWindowWrites::wrappedHoardCountIsRefused_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("target");
    QTest::newRow("generate") << "actionGenerate_bins" << QString() << "tvc/MODS.mdbin";
    QTest::newRow("export to mdbin") << "actionExport"
                                     << "Couldn't export mod data to binary file: '%1'!"
                                     << "mods.mdbin";
}

// More hoards than the byte of the mod data holds would reach the game as a
// wrapped count: the user is told the count and the limit, and no file is
// written.
void TestMainWindowWrites::wrappedHoardCountIsRefused()
{
    QFETCH(QString, action);
    QFETCH(QString, message);
    QFETCH(QString, target);
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    const int hoards = tickHoardsBeyondAByte(probe);
    // Also catches the -1 that stands for too few cells. A count of 300 would be 44 in one byte.
    QVERIFY(hoards > 255);

    ModalAnswerer answerer;
    const bool asksForFile = action != QLatin1String("actionGenerate_bins");
    // No file has this name, so there is no question about replacing it and one box is expected
    // for both actions.
    if (asksForFile)
        answerer.chooseNext(_path(target));
    actionOf(*window, action)->trigger();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(answerer.boxes[0].text, asksForFile ? message.arg(_path(target)) : generateFailureText());
    // The count found on the map has to appear unwrapped, next to the limit.
    QCOMPARE(answerer.boxes[0].informativeText,
             QStringLiteral("Couldn't save mod data to binary file: '%1'! Too many hoards on the "
                            "map: %2, the file holds at most 255!")
                 .arg(_path(target))
                 .arg(hoards));
    // Nothing was generated earlier in this test, so both folders have to be without files.
    QVERIFY(QDir(_path(QStringLiteral("tvc"))).entryList(QDir::Files).isEmpty());
    QVERIFY(QDir(m_dir.path()).entryList(QDir::Files).isEmpty());
}

// A write beyond the file-size limit raises a signal that by default ends the
// process; the editor turns it off at start. The save runs in a child process
// that starts with the default disposition, as a started program does.
void TestMainWindowWrites::saveOverFileSizeLimitKeepsTheEditor()
{
    // The variable does two jobs: its presence marks the child process, and its value is the
    // parent's folder, in which the child saves.
    const QByteArray childFolder = qgetenv("ZR_SIZE_LIMIT_CHILD");
    if (childFolder.isEmpty()) {
        QProcessEnvironment variables;
        variables.insert(QStringLiteral("ZR_SIZE_LIMIT_CHILD"), m_dir.path());
        const ChildTest child =
            runTestInChild(QStringLiteral("saveOverFileSizeLimitKeepsTheEditor"), variables);
        // If the signal ended the child, it could not report success, so that case fails here and
        // leaves the parent running.
        QVERIFY2(child.passed, child.output.constData());
        return;
    }

    // The order matters: the default is restored first, because a signal ignored by the parent
    // stays ignored in the child, and setUpProcess() then has to change it by itself.
    std::signal(SIGXFSZ, SIG_DFL);
    zrHAEditor::setUpProcess();
    const QString file = QDir(QString::fromLocal8Bit(childFolder)).filePath("project.xml");
    QVERIFY(writeFileBytes(file, "old project"));
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    QVERIFY(probe.selectMapObject(1));
    probe.ui().checkBoxMOWall->click(); // an edit to save
    QVERIFY(window->isWindowModified());

    ModalAnswerer answerer;
    answerer.chooseNext(file);
    answerer.pressNext(QMessageBox::Yes); // the name is taken
    // Only the soft limit is lowered. A process may raise it again up to the hard limit, so the
    // old value can be put back after the save.
    rlimit limit{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &limit) == 0);
    const rlimit previous = limit;
    // 1000 bytes are less than a project needs, so the write starts and breaks off part way.
    limit.rlim_cur = 1000;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &limit) == 0);
    probe.ui().actionSave->trigger();
    // Put back before the checks, so that the test's own output is not limited.
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &previous) == 0);

    // The new project has no file yet, so Save asks for a name. Box 0 is the question about
    // replacing it, box 1 the failure.
    QCOMPARE(answerer.boxes.size(), 2);
    QCOMPARE(answerer.boxes[1].icon, QMessageBox::Critical);
    QCOMPARE(answerer.boxes[1].text,
             QStringLiteral("Couldn't save project to file: '%1'!").arg(file));
    QCOMPARE(answerer.boxes[1].informativeText,
             QStringLiteral("Couldn't write project file: '%1'!\n"
                            "Error in write file: '%1'! File too large")
                 .arg(file));
    // The old content is complete, so the partial new one never took the file's place.
    QCOMPARE(fileBytes(file), QByteArray("old project"));
    // The edit still counts as unsaved after the failure, so the user is not led to think it is on
    // disk.
    QVERIFY(window->isWindowModified());
}

#include "tst_mainwindow_writes.moc"

} // namespace

QTEST_MAIN(TestMainWindowWrites)
