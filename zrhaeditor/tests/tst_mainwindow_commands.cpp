/*
 * Drives the editor's main window through its menu actions and checks what a user would see:
 * message boxes, file dialogs, status bar, window title and written files. Tests that need
 * settings write zrhaeditor.cfg first and construct the window afterwards. A ModalAnswerer is
 * created before a command that opens a box or file dialog; it collects what was shown and gives
 * the answers queued with chooseNext() or pressNext(), while MainWindowProbe reaches the window's
 * actions and model. The tests share one temporary folder and the current working folder, so files
 * written to the latter have to be removed by the test itself or by init().
 */
#include "filebytes.h"
#include "testutil_dialogs.h"
#include "testutil_mainwindow.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Compared exactly with the title of the message boxes, so a change to the name shown there has to
// be made here too.
const QString boxTitle = QStringLiteral("Hoard Atoll Editor");

// The window's title as set, with Qt's place for the modified mark.
QString windowTitleOf(const QString& project)
{
    // With the project "/tmp/mine.xml" the result is plainTitle followed by " - /tmp/mine.xml[*]".
    // Both values go into one arg() call, so a "%2" inside the first is not replaced. The "[*]" is
    // kept because windowTitle() returns the placeholder as it was set.
    return project.isEmpty() ? plainTitle + QStringLiteral("[*]")
                             : QStringLiteral("%1 - %2[*]").arg(plainTitle, project);
}

// The window reads "./zrhaeditor.cfg" when it is constructed; every test
// runs in a fresh working folder.
void writeConfig(const QStringList& lines)
{
    // The lines "a=1" and "b=2" become "a=1\nb=2\n". A failed write marks the running test as
    // failed, but QVERIFY returns only from this helper, so the caller carries on.
    QVERIFY(writeFileBytes(QStringLiteral("zrhaeditor.cfg"), lines.join(QLatin1Char('\n')).toUtf8() + '\n'));
}

QStringList sortedFiles(const QString& folder)
{
    // Gives bare file names; subfolders are left out, and so are hidden files, as QDir::Hidden is
    // not asked for.
    QStringList files = QDir(folder).entryList(QDir::Files);
    // A list to be compared with this one must go through the same sort(), since QCOMPARE on lists
    // is sensitive to order.
    files.sort();
    return files;
}

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test: it fills the table for the slot of the same name, which then runs once for each
// row.
class TestMainWindowCommands : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test function, and again for each row
    // of a data-driven one, so no row sees the temporary files of another.
    void init();
    void cleanup();

    void initFailureIsReported_data();
    void initFailureIsReported();
    void generateWritesExactFileSet();
    void sampleConfigGeneratesIntoCurrentFolder();
    void generateCommandReports_data();
    void generateCommandReports();
    void buildAndRun_data();
    void buildAndRun();
    void f5StartsBuildAndRun();
    void compileAndRunCommands();
    void toolWithoutProgramNamesTheSetting_data();
    void toolWithoutProgramNamesTheSetting();
    void saveAndOpenProject();
    void cancelledFileDialogsChangeNothing();
    void fileDialogsStartInConfiguredFolder_data();
    void fileDialogsStartInConfiguredFolder();
    void fileDialogStartsInProgramFolderByDefault();
    void binaryExportAndImport();
    void mapObjectsImage();
    void greyMapObjectsImageOverLimitSaysSo();
    void dialogsOpenModal_data();
    void dialogsOpenModal();
    void aboutBox();
    // Has to remain the last slot, because the order of declaration is the order of execution. A
    // new test belongs above it.
    void closeAsksConfirmation();

private:
    // Only joins the names; the file need not exist. For an invalid temporary folder filePath()
    // gives an empty string, which is why init() checks the folder first.
    QString _path(const QString& name) const { return m_dir.filePath(name); }

    // Lives as long as the test object, so its path is the same in all tests; cleanup() empties it
    // in between, and the destructor deletes it at the end.
    QTemporaryDir m_dir;
};

void TestMainWindowCommands::init()
{
    QVERIFY(m_dir.isValid());
    // The working folder is shared by the tests, so a configuration left by the previous one would
    // steer the next window. The result is ignored because there is often no file to remove.
    QFile::remove(QStringLiteral("zrhaeditor.cfg"));
}

void TestMainWindowCommands::cleanup()
{
    // This deletes the folder itself along with its contents, so it must be made again under the
    // same path, or the next test could not write to _path(). It also runs after a test that
    // failed and returned early.
    QDir(m_dir.path()).removeRecursively();
    QDir().mkpath(m_dir.path());
}

void TestMainWindowCommands::initFailureIsReported_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("message");

    // Each row supplies one more resource than the row before, so init() gets one step further
    // before it fails: first the project, then the font bitmap, then the character table. The
    // message of a row therefore names the first resource absent from its list.
    QTest::newRow("no default project")
        << QStringList() << QStringLiteral("Couldn't initialize main data from resource: 'hoard_atoll.xml'!");
    QTest::newRow("no font bitmap")
        << QStringList({"hoard_atoll.xml"})
        << QStringLiteral("Couldn't initialize font from resource: 'tvc_font.bmp'! ");
    QTest::newRow("no chartable")
        << QStringList({"hoard_atoll.xml", "tvc_font.bmp"})
        << QStringLiteral("Couldn't initialize font chartable from resource: 'tvc_font_chartable.txt'! ");
}

// Builds the window directly and not with startedWindow(), because here init() is expected to
// return false.
void TestMainWindowCommands::initFailureIsReported()
{
    QFETCH(QStringList, present);
    QFETCH(QString, message);
    // Copies the row's files out of the program's embedded resources, so those present are the
    // real ones and only the absent file can cause the failure.
    for (const QString& name : present)
        QVERIFY(QFile::copy(QStringLiteral(":/zrHAEditor/res/") + name, _path(name)));

    zrHAEditor window;
    MainWindowProbe probe(window);
    // Must come before window.init(), which would otherwise find its resources in the usual place
    // and succeed.
    probe.setResourceFolder(m_dir.path() + QLatin1Char('/'));
    window.show();
    ModalAnswerer answerer;
    QVERIFY(!window.init());

    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(answerer.boxes[0].title, boxTitle);
    // Only the start is compared, since the expected text ends where the reason for the failure
    // may follow.
    QVERIFY2(answerer.boxes[0].text.startsWith(message), qPrintable(answerer.boxes[0].text));
}

void TestMainWindowCommands::generateWritesExactFileSet()
{
    // The folder has to exist before generating: a missing one is an error, as
    // generateCommandReports() shows.
    const QString out = _path(QStringLiteral("tvc"));
    QVERIFY(QDir().mkpath(out));
    writeConfig({QStringLiteral("TVCSource.Path=%1").arg(out)});
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    QVERIFY(probe.generateBins());

    // Eight fixed names plus five characters with four files each make 28. The whole list is
    // compared, so a surplus file fails the test just as a missing one does.
    QStringList expected = {"MAIN_SCREEN.msbin", "MAIN_SCREEN.ZX7", "OBJECTS.mobin", "OBJECTS.ZX7",
                            "MODS.mdbin", "MODS.ZX7", "SOUNDS.sobin", "SOUNDS.ZX7"};
    // "GUY" adds GUY.spbin, GUY.ZX7, GUY.spdsc and GUY.tvcdb.
    for (const char* character : {"GUY", "GUYW", "ENEMY", "BOSS", "SWORD"})
        for (const char* suffix : {".spbin", ".ZX7", ".spdsc", ".tvcdb"})
            expected << QString::fromLatin1(character) + QLatin1String(suffix);
    expected.sort();
    QCOMPARE(sortedFiles(out), expected);
    QCOMPARE(QFileInfo(out + QStringLiteral("/MAIN_SCREEN.msbin")).size(), 64 * 240);
    // 54 * 6 * 32 is 10368 bytes, the same size that the import in binaryExportAndImport() insists
    // on. If this format changes, both places must follow.
    QCOMPARE(QFileInfo(out + QStringLiteral("/OBJECTS.mobin")).size(), 54 * 6 * 32);
}

void TestMainWindowCommands::sampleConfigGeneratesIntoCurrentFolder()
{
    // The sample names every key with its default: an empty generation
    // folder, which is the current (the program's) folder.
    const QString sample = QFINDTESTDATA("../zrhaeditor.cfg.sample");
    // QFINDTESTDATA returns an empty string when it finds nothing, so a sample that has been moved
    // is caught here and not as a puzzling failure later.
    QVERIFY(QFile::exists(sample));
    // QFile::copy() refuses to overwrite an existing file; this works because init() has just
    // removed any old configuration.
    QVERIFY(QFile::copy(sample, QStringLiteral("zrhaeditor.cfg")));
    auto window = startedWindow();
    QVERIFY(window);
    QVERIFY(MainWindowProbe(*window).generateBins());
    for (const char* name : {"MAIN_SCREEN.msbin", "OBJECTS.ZX7", "MODS.mdbin", "SOUNDS.sobin",
                             "GUY.spdsc"}) {
        QVERIFY2(QFile::exists(QString::fromLatin1(name)), name);
        // The files land in the working folder, which cleanup() does not touch, so the ones
        // checked are deleted here. Otherwise a later run could find them and pass without
        // generating anything.
        QFile::remove(QString::fromLatin1(name));
    }
}

void TestMainWindowCommands::generateCommandReports_data()
{
    QTest::addColumn<QString>("configuredFolder");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("cause");

    QTest::newRow("relative folder") << QStringLiteral("gen") << QMessageBox::Information
                                     << QStringLiteral("TVC binary files generating is finished.")
                                     << QString();
    // absolutePath() does not need the folder to exist. In a working folder "/w" it gives
    // "/w/no/such/folder", and arg() puts that in both places of the expected cause, so the
    // message has to show the full path although the setting is relative.
    const QString missing = QDir(QStringLiteral("no/such/folder")).absolutePath();
    // No message: Generate's own, which names the log file.
    QTest::newRow("missing folder")
        << QStringLiteral("no/such/folder") << QMessageBox::Critical << QString()
        << QStringLiteral("Couldn't export main screen to binary file: %1/MAIN_SCREEN.msbin\n"
                          "The folder %1 does not exist.")
               .arg(missing);
}

void TestMainWindowCommands::generateCommandReports()
{
    QFETCH(QString, configuredFolder);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(QString, message);
    QFETCH(QString, cause);
    // "gen" lies in the working folder, outside the reach of cleanup(). It is removed at the start
    // as well as at the end, since a failed check returns before the last line and would leave old
    // files behind.
    QDir(QStringLiteral("gen")).removeRecursively();
    QVERIFY(QDir().mkpath(QStringLiteral("gen")));
    writeConfig({QStringLiteral("TVCSource.Path=%1").arg(configuredFolder)});
    auto window = startedWindow();
    QVERIFY(window);

    ModalAnswerer answerer;
    MainWindowProbe(*window).ui().actionGenerate_bins->trigger();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].icon, icon);
    QCOMPARE(answerer.boxes[0].title, boxTitle);
    // A null message in the row selects generateFailureText(), which is called only now that the
    // window has been started; the rows are built before that.
    QCOMPARE(answerer.boxes[0].text, message.isNull() ? generateFailureText() : message);
    QCOMPARE(answerer.boxes[0].informativeText, cause);
    if (icon == QMessageBox::Critical) {
        // The file named holds what went wrong.
        const QString log = Zr::ZrLogger::globalInstance()->currentFile();
        // The full path differs between machines, so only the file's name with its leading slash
        // is looked for in the log.
        QVERIFY2(fileBytes(log).contains("/MAIN_SCREEN.msbin"), qPrintable(log));
    }
    // Shows that the relative folder was resolved against the working folder, as this check uses
    // the same relative path.
    if (icon == QMessageBox::Information)
        QVERIFY(QFile::exists(QStringLiteral("gen/MODS.mdbin")));
    QDir(QStringLiteral("gen")).removeRecursively();
}

void TestMainWindowCommands::buildAndRun_data()
{
    // The first three columns choose which step breaks; "order" is the exact text the two scripts
    // must leave in the log, and "message" is the start of the single box expected, or empty for
    // none.
    QTest::addColumn<bool>("generationFails");
    QTest::addColumn<int>("buildExit");
    QTest::addColumn<bool>("emulatorMissing");
    QTest::addColumn<QByteArray>("order");
    QTest::addColumn<QString>("message");

    QTest::newRow("all succeed") << false << 0 << false << QByteArray("build after generate\nrun\n")
                                 << QString();
    // Exit code 3 makes the build count as failed although the script ran and wrote its line; the
    // missing "run" line shows that the emulator was not started after it.
    QTest::newRow("assembler fails") << false << 3 << false
                                     << QByteArray("build after generate\n")
                                     << QStringLiteral("Couldn't compile tvc assembly code! ");
    QTest::newRow("emulator cannot start") << false << 0 << true
                                           << QByteArray("build after generate\n")
                                           << QStringLiteral("Couldn't run cas file in the emulator! ");
    // The expected log is empty because a failed generation must stop the command before either
    // script runs.
    QTest::newRow("generation fails") << true << 0 << false << QByteArray()
                                      << QStringLiteral("Couldn't generate TVC binaries! See the log "
                                                        "file: '");
}

void TestMainWindowCommands::buildAndRun()
{
    QFETCH(bool, generationFails);
    QFETCH(int, buildExit);
    QFETCH(bool, emulatorMissing);
    QFETCH(QByteArray, order);
    QFETCH(QString, message);

    const QString out = _path(QStringLiteral("src"));
    // Both scripts append to this one file, so its lines tell which of them ran and in what order.
    const QString log = _path(QStringLiteral("order.log"));
    QVERIFY(QDir().mkpath(out));
    // Stand-ins for the assembler and the emulator: each notes that it ran.
    QVERIFY(writeFileBytes(_path(QStringLiteral("build.sh")),
                           QStringLiteral("[ -f MODS.mdbin ] && [ -f GUY.spbin ] && "
                                          "echo 'build after generate' >> '%1'\nexit %2\n")
                               .arg(log, QString::number(buildExit))
                               .toUtf8()));
    QVERIFY(writeFileBytes(_path(QStringLiteral("run.sh")),
                           QStringLiteral("echo run >> '%1'\n").arg(log).toUtf8()));
    // build.sh looks for MODS.mdbin and GUY.spbin by bare name, so its line appears only if it is
    // started in Build.Path and after the files were generated there. Pointing TVCSource.Path at a
    // folder that was not created is what makes generation fail, and a program path that does not
    // exist is what keeps the emulator from starting.
    writeConfig({
        QStringLiteral("TVCSource.Path=%1").arg(generationFails ? _path("missing") : out),
        QStringLiteral("Build.Program=sh"),
        QStringLiteral("Build.Arguments=%1").arg(_path(QStringLiteral("build.sh"))),
        QStringLiteral("Build.Path=%1").arg(out),
        QStringLiteral("Build.CommandMode=true"),
        QStringLiteral("Run.Program=%1").arg(emulatorMissing ? _path("no-emulator") : "/bin/sh"),
        QStringLiteral("Run.Arguments=%1").arg(_path(QStringLiteral("run.sh"))),
        QStringLiteral("Run.WaitForFinish=true"),
    });
    auto window = startedWindow();
    QVERIFY(window);

    ModalAnswerer answerer;
    MainWindowProbe(*window).ui().actionBuild_Run->trigger();
    // Read straight after trigger(), so this relies on both tools having ended by then. The
    // configuration asks for that in two ways: Build.CommandMode for the assembler and
    // Run.WaitForFinish for the emulator.
    QCOMPARE(fileBytes(log), order);
    if (message.isEmpty()) {
        QCOMPARE(answerer.boxes.size(), 0);
    } else {
        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(answerer.boxes[0].title, boxTitle);
        // The rest of the text varies: the log file's name after a failed generation, the runner's
        // reason after a failed tool.
        QVERIFY2(answerer.boxes[0].text.startsWith(message), qPrintable(answerer.boxes[0].text));
        // The runner's own reason follows the command's text.
        if (!generationFails)
            QVERIFY(answerer.boxes[0].text.size() > message.size());
    }
}

void TestMainWindowCommands::f5StartsBuildAndRun()
{
    // The missing folder makes the command fail at its first step, so one known box proves that F5
    // reached it, without any tool being set up.
    writeConfig({QStringLiteral("TVCSource.Path=%1").arg(_path(QStringLiteral("missing")))});
    auto window = startedWindow();
    QVERIFY(window);
    window->activateWindow();
    // A shortcut is delivered only to the active window, and activation is asynchronous on most
    // platforms, so the key must not be sent before this wait succeeds.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    ModalAnswerer answerer;
    QTest::keyClick(window.get(), Qt::Key_F5);
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].text, generateFailureText());
}

void TestMainWindowCommands::compileAndRunCommands()
{
    const QString log = _path(QStringLiteral("order.log"));
    QVERIFY(writeFileBytes(_path(QStringLiteral("tool.sh")), QStringLiteral("echo tool >> '%1'\n").arg(log).toUtf8()));
    // The settings are swapped in comparison with buildAndRun(): here the build uses WaitForFinish
    // and the run uses CommandMode, so between them the two tests cover both modes for both tools.
    writeConfig({
        QStringLiteral("Build.Program=/bin/sh"),
        QStringLiteral("Build.Arguments=%1").arg(_path(QStringLiteral("tool.sh"))),
        QStringLiteral("Build.WaitForFinish=true"),
        QStringLiteral("Run.Program=/bin/sh"),
        QStringLiteral("Run.Arguments=%1").arg(_path(QStringLiteral("tool.sh"))),
        QStringLiteral("Run.CommandMode=true"),
    });
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);

    ModalAnswerer answerer;
    probe.ui().actionCompile_assembly->trigger();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Information);
    QCOMPARE(answerer.boxes[0].text, QStringLiteral("TVC assembly code compiling is finished."));
    probe.ui().actionRun->trigger();
    QCOMPARE(answerer.boxes.size(), 1); // a successful run shows nothing
    // One line from each command. Neither action starts the other's tool, or there would be more
    // than two.
    QCOMPARE(fileBytes(log), QByteArray("tool\ntool\n"));
}

void TestMainWindowCommands::toolWithoutProgramNamesTheSetting_data()
{
    QTest::addColumn<QStringList>("config");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("setting");

    const QString compile = QStringLiteral("Couldn't compile tvc assembly code!");
    // An empty list means that no configuration file is written at all, which also changes the
    // file name the message must give.
    QTest::newRow("compile without a configuration file")
        << QStringList() << "actionCompile_assembly" << compile << "Build.Program";
    QTest::newRow("run with an empty program")
        << QStringList{"Run.Program=", "Run.Arguments=game.cas"} << "actionRun"
        << "Couldn't run cas file in the emulator!" << "Run.Program";
    // TVCSource.Path names a folder that exists, so generation succeeds and the command gets as
    // far as the assembler. Run.Program is set, which leaves the blank Build.Program as the only
    // thing to complain about.
    QTest::newRow("build and run with blanks for a program")
        << QStringList{"TVCSource.Path=src", "Build.Program=\"  \"", "Run.Program=/bin/true"}
        << "actionBuild_Run" << compile << "Build.Program";
}

// The runner would say no more than that it could not start ' '.
void TestMainWindowCommands::toolWithoutProgramNamesTheSetting()
{
    QFETCH(QStringList, config);
    QFETCH(QString, action);
    QFETCH(QString, command);
    QFETCH(QString, setting);
    if (!config.isEmpty())
        writeConfig(config);
    // Only the build and run row uses this folder; for the others it is harmless.
    QVERIFY(QDir().mkpath(QStringLiteral("src")));
    auto window = startedWindow();
    QVERIFY(window);

    ModalAnswerer answerer;
    // The data rows hold object names, so renaming an action in the form makes findChild() return
    // null here.
    window->findChild<QAction*>(action)->trigger();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
    // Without a file beside the program the message names the user's.
    const QString configFile = QDir::toNativeSeparators(
            config.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
                                       + QStringLiteral("/zrhaeditor.cfg")
                             : QDir::current().absoluteFilePath(QStringLiteral("zrhaeditor.cfg")));
    // For the empty run program this expects "Couldn't run cas file in the emulator! No program is
    // set! Set 'Run.Program' in the configuration file: '...'." with the full path of
    // zrhaeditor.cfg in the working folder.
    QCOMPARE(answerer.boxes[0].text,
             QStringLiteral("%1 No program is set! Set '%2' in the configuration file: '%3'.")
                 .arg(command, setting, configFile));
    // Made in the working folder, so cleanup() would not remove it.
    QDir(QStringLiteral("src")).removeRecursively();
}

void TestMainWindowCommands::saveAndOpenProject()
{
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    const QString project = _path(QStringLiteral("mine.xml"));

    // Save without a project file asks for one first.
    ModalAnswerer answerer;
    answerer.chooseNext(project);
    // The value -5 serves as a marker: a new project has 0 in this cell, as checked further down,
    // so finding -5 again after opening proves that it came from the file.
    probe.model()->mapCell(77)->setObjectId(-5);
    probe.ui().actionSave->trigger();
    QCOMPARE(answerer.fileDialogs.size(), 1);
    QCOMPARE(answerer.boxes.size(), 0);
    QCOMPARE(window->windowTitle(), windowTitleOf(project));
    QCOMPARE(probe.ui().statusBar->currentMessage(),
             QStringLiteral("Project file: '%1' saved").arg(project));
    QProcess xmllint;
    // Needs the xmllint program on the machine; if it cannot be started, waitForFinished() returns
    // false and the test fails. The option --noout only suppresses the output, so this checks that
    // the XML is well formed, not its content.
    xmllint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), project});
    QVERIFY(xmllint.waitForFinished());
    QCOMPARE(xmllint.exitCode(), 0);

    // A second save writes to the same file without asking.
    QFile::remove(project);
    probe.ui().actionSave->trigger();
    QCOMPARE(answerer.fileDialogs.size(), 1);
    QVERIFY(QFile::exists(project));

    // A broken file is reported and leaves the title alone.
    const QString broken = _path(QStringLiteral("broken.xml"));
    // Cut off after an opening tag, so the parser must fail and not merely find unknown elements.
    QVERIFY(writeFileBytes(broken, "<Hoard_Atoll_MOD><Version>"));
    answerer.chooseNext(broken);
    probe.ui().actionOpen->trigger();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(answerer.boxes[0].text,
             QStringLiteral("Couldn't load project from file: '%1'!").arg(broken));
    QVERIFY2(answerer.boxes[0].informativeText.startsWith(
                 QStringLiteral("Invalid XML file: '%1' format! Error: ").arg(broken)),
             qPrintable(answerer.boxes[0].informativeText));
    QCOMPARE(window->windowTitle(), windowTitleOf(project));

    // New forgets the file; opening the saved one brings the map back.
    answerer.pressNext(QMessageBox::Yes);
    probe.ui().actionNew->trigger();
    QCOMPARE(window->windowTitle(), windowTitleOf(QString()));
    QCOMPARE(probe.model()->mapCell(77)->objectId(), 0);
    answerer.chooseNext(project);
    probe.ui().actionOpen->trigger();
    // The two boxes are the error for the broken file and the question from New; opening the good
    // file must not add a third.
    QCOMPARE(answerer.boxes.size(), 2);
    QCOMPARE(probe.model()->mapCell(77)->objectId(), -5);
    QCOMPARE(window->windowTitle(), windowTitleOf(project));
    QCOMPARE(probe.selected()->id(), 1);
    // The rebuilt palette holds each object once.
    QCOMPARE(probe.ui().gridLayout_mapObjects->count(), 54);
    QCOMPARE(probe.ui().gridLayout_emptyStartEndObjects->count(), 3);
    QCOMPARE(probe.ui().gridLayout_enemies->count(), 2);
}

void TestMainWindowCommands::cancelledFileDialogsChangeNothing()
{
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    auto& ui = probe.ui();
    const QVector<int> cells = probe.cellIds();
    // A marker: a command that reported success despite the cancelled dialog would overwrite it.
    ui.statusBar->showMessage(QStringLiteral("unchanged"));

    ModalAnswerer answerer;
    const QList<QAction*> actions = {ui.actionOpen, ui.actionSave_as,
                                     ui.actionLoad_map_objects_image,
                                     ui.actionSave_map_objects_image, ui.actionImport_from_mobin,
                                     ui.actionExport_to_mobin, ui.actionImport, ui.actionExport};
    // No file is queued with chooseNext(), so each dialog is cancelled. Eight actions must give
    // exactly eight dialogs and no box.
    for (QAction* action : actions)
        action->trigger();
    QCOMPARE(answerer.fileDialogs.size(), actions.size());
    QCOMPARE(answerer.boxes.size(), 0);
    QCOMPARE(ui.statusBar->currentMessage(), QStringLiteral("unchanged"));
    QCOMPARE(window->windowTitle(), windowTitleOf(QString()));
    QCOMPARE(probe.cellIds(), cells);
    // The folder starts empty, so a file found here would have been written by a cancelled
    // command.
    QCOMPARE(sortedFiles(m_dir.path()), QStringList());
}

void TestMainWindowCommands::fileDialogsStartInConfiguredFolder_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("filter");
    // Tells whether the dialog must be in save or open mode; "key" is the setting that holds this
    // command's own start folder.
    QTest::addColumn<bool>("save");

    const QString project = QStringLiteral("TVC HA Editor project (*.xml)");
    const QString mobin = QStringLiteral("TVC HA Map Objects Binary (*.mobin)");
    const QString mdbin = QStringLiteral("TVC HA Mod Data Binary (*.mdbin)");
    QTest::newRow("open project") << "actionOpen" << "Open project file"
                                  << "File.LastOpenedPath" << project << false;
    QTest::newRow("save project as") << "actionSave_as" << "Save project to file"
                                     << "File.LastSavedPath" << project << true;
    QTest::newRow("load map objects image")
        << "actionLoad_map_objects_image" << "Load map objects image" << "File.LastLoadMapObjPath"
        << "Images (*.bmp *.jpg *.jpeg *.png *.tga);;All files (*.*)" << false;
    QTest::newRow("save map objects image")
        << "actionSave_map_objects_image" << "Save map objects image"
        << "File.LastSaveMapObjPath" << "BMP (*.bmp)" << true;
    QTest::newRow("import from mobin") << "actionImport_from_mobin"
                                       << "Import map objects from binary"
                                       << "File.LastOBinImportPath" << mobin << false;
    QTest::newRow("export to mobin") << "actionExport_to_mobin" << "Export map objects to binary"
                                     << "File.LastOBinExportedPath" << mobin << true;
    QTest::newRow("import from mdbin") << "actionImport" << "Import mod data from binary"
                                       << "File.LastMBinImportedPath" << mdbin << false;
    QTest::newRow("export to mdbin") << "actionExport" << "Export mod data to binary"
                                     << "File.LastMBinExportedPath" << mdbin << true;
}

void TestMainWindowCommands::fileDialogsStartInConfiguredFolder()
{
    QFETCH(QString, action);
    QFETCH(QString, caption);
    QFETCH(QString, key);
    QFETCH(QString, filter);
    QFETCH(bool, save);
    const QString folder = _path(QStringLiteral("start"));
    QVERIFY(QDir().mkpath(folder));
    // Every other command's folder is another one, which must not steer this dialog.
    QStringList config;
    for (const char* other : {"File.LastOpenedPath", "File.LastSavedPath",
                              "File.LastLoadMapObjPath", "File.LastSaveMapObjPath",
                              "File.LastOBinImportPath", "File.LastOBinExportedPath",
                              "File.LastMBinImportedPath", "File.LastMBinExportedPath"})
        config << QStringLiteral("%1=%2").arg(QLatin1String(other),
                                              key == QLatin1String(other) ? folder : m_dir.path());
    writeConfig(config);
    auto window = startedWindow();
    QVERIFY(window);

    ModalAnswerer answerer;
    QAction* command = window->findChild<QAction*>(action);
    command->trigger();
    // The second opening checks that a cancelled dialog leaves the start folder as it was.
    command->trigger();
    QCOMPARE(answerer.fileDialogs.size(), 2);
    for (const auto& dialog : answerer.fileDialogs) {
        QCOMPARE(dialog.caption, caption);
        QCOMPARE(dialog.folder, folder);
        QCOMPARE(dialog.filter, filter);
        QCOMPARE(dialog.mode, save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    }
}

void TestMainWindowCommands::fileDialogStartsInProgramFolderByDefault()
{
    auto window = startedWindow();
    QVERIFY(window);
    ModalAnswerer answerer;
    MainWindowProbe(*window).ui().actionOpen->trigger();
    QCOMPARE(answerer.fileDialogs.size(), 1);
    // No configuration is written here, so the dialog must fall back to the current folder.
    QCOMPARE(answerer.fileDialogs[0].folder, QDir::currentPath());
}

void TestMainWindowCommands::binaryExportAndImport()
{
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    auto& ui = probe.ui();
    ModalAnswerer answerer;

    const QString mobin = _path(QStringLiteral("objects.mobin"));
    answerer.chooseNext(mobin);
    ui.actionExport_to_mobin->trigger();
    QCOMPARE(ui.statusBar->currentMessage(),
             QStringLiteral("Map objects binary exported to '%1' file.").arg(mobin));
    // Exporting writes a second file beside the chosen one, with the same base name and the
    // extension ZX7.
    QVERIFY(QFile::exists(_path(QStringLiteral("objects.ZX7"))));

    const QString mdbin = _path(QStringLiteral("mods.mdbin"));
    answerer.chooseNext(mdbin);
    ui.actionExport->trigger();
    QCOMPARE(ui.statusBar->currentMessage(), QStringLiteral("Data exported to '%1' file.").arg(mdbin));

    // Importing the mod data back restores the map.
    const int cell = 1000;
    const int id = probe.model()->mapCell(cell)->objectId();
    // Picks a value that is sure to differ from the original: 8 if the cell holds 9, otherwise 9.
    // Without a real change the import below would prove nothing.
    probe.model()->mapCell(cell)->setObjectId(id == 9 ? 8 : 9);
    answerer.chooseNext(mdbin);
    ui.actionImport->trigger();
    QCOMPARE(probe.model()->mapCell(cell)->objectId(), id);

    answerer.chooseNext(mobin);
    ui.actionImport_from_mobin->trigger();
    // Covers all the commands so far, as the answerer has been collecting since the start of the
    // test.
    QCOMPARE(answerer.boxes.size(), 0);
    QCOMPARE(probe.selected()->id(), 1);

    // A failed import from mobin is reported like the other commands.
    const QString empty = _path(QStringLiteral("empty.mobin"));
    QVERIFY(writeFileBytes(empty, QByteArray()));
    answerer.chooseNext(empty);
    ui.actionImport_from_mobin->trigger();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(answerer.boxes[0].text,
             QStringLiteral("Couldn't import map objects from binary file: '%1'!").arg(empty));
    QCOMPARE(answerer.boxes[0].informativeText,
             QStringLiteral("Couldn't load map objects binary file: '%1'! File size must be "
                            "10368 bytes")
                 .arg(empty));
    // A failed import must still leave an object selected, not a null selection.
    QVERIFY(probe.selected());

    const QString badMdbin = _path(QStringLiteral("bad.mdbin"));
    QVERIFY(writeFileBytes(badMdbin, "xy"));
    answerer.chooseNext(badMdbin);
    ui.actionImport->trigger();
    QCOMPARE(answerer.boxes.size(), 2);
    // Index 1, because the box from the failed mobin import is still first in the list.
    QCOMPARE(answerer.boxes[1].text,
             QStringLiteral("Couldn't import mod data from binary file: '%1'!").arg(badMdbin));
    QCOMPARE(answerer.boxes[1].informativeText,
             QStringLiteral("Couldn't load mod from binary file: '%1'! File size must be "
                            "3168 bytes")
                 .arg(badMdbin));
}

void TestMainWindowCommands::mapObjectsImage()
{
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    auto& ui = probe.ui();
    ModalAnswerer answerer;

    // A BMP picture whatever the extension.
    const QString saved = _path(QStringLiteral("objects.png"));
    answerer.chooseNext(saved);
    ui.actionSave_map_objects_image->trigger();
    QCOMPARE(ui.statusBar->currentMessage(),
             QStringLiteral("Map objects image saved to '%1' file.").arg(saved));
    // "BM" are the first two bytes of a BMP file, so the format is judged by content.
    QCOMPARE(fileBytes(saved).left(2), QByteArray("BM"));

    const QString bmp = _path(QStringLiteral("objects.bmp"));
    QVERIFY(QFile::copy(saved, bmp));
    // Moves the selection away from object 1, so that finding 1 selected after loading shows that
    // the load reset it.
    probe.selectMapObject(30);
    answerer.chooseNext(bmp);
    ui.actionLoad_map_objects_image->trigger();
    QCOMPARE(answerer.boxes.size(), 0);
    QCOMPARE(probe.selected()->id(), 1);
    QCOMPARE(ui.gridLayout_mapObjects->count(), 54);

    const QString notImage = _path(QStringLiteral("text.bmp"));
    QVERIFY(writeFileBytes(notImage, "not a picture"));
    answerer.chooseNext(notImage);
    ui.actionLoad_map_objects_image->trigger();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
    QVERIFY2(answerer.boxes[0].text.startsWith(
                 QStringLiteral("Couldn't load map object file: '%1'! ").arg(notImage)),
             qPrintable(answerer.boxes[0].text));
    QVERIFY(probe.selected());
}

// An 8-bit grey picture within the allocation limit as a file, but not as
// the 32 bits a pixel that Qt decodes it to.
void TestMainWindowCommands::greyMapObjectsImageOverLimitSaysSo()
{
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    const QImage before = probe.model()->mapObjectsImage();
    // At one byte a pixel this is 1024 * 1024 = 1048576 bytes, exactly 1 MB; at four bytes a pixel
    // it is 4 MB, over the limit set below.
    QImage grey(1024, 1024, QImage::Format_Grayscale8);
    grey.fill(Qt::gray);
    const QString png = _path(QStringLiteral("grey.png"));
    QVERIFY(grey.save(png, "PNG"));

    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1);
    ModalAnswerer answerer;
    answerer.chooseNext(png);
    probe.ui().actionLoad_map_objects_image->trigger();
    // The limit applies to the whole process, so it is put back before the first check: a failing
    // QCOMPARE returns at once and would leave 1 MB in force for the later tests.
    QImageReader::setAllocationLimit(limit);

    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(answerer.boxes[0].text,
             QStringLiteral("Couldn't load map object file: '%1'! Image of 1024x1024 pixels "
                            "exceeds the allocation limit of 1 MB!")
                 .arg(png));
    // Compares the pictures by content, so a load that failed halfway and changed some objects
    // would be noticed.
    QCOMPARE(probe.model()->mapObjectsImage(), before);
}

void TestMainWindowCommands::dialogsOpenModal_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("dialog");

    QTest::newRow("main screen") << "actionMainScreen" << "DialogMainScreen";
    QTest::newRow("guy data") << "actionGuyData" << "DialogGuyData";
    QTest::newRow("colours") << "actionEditColors" << "DialogColorEffects";
    QTest::newRow("story") << "actionStory" << "DialogPrologEpilog";
    QTest::newRow("sprites") << "actionSprites" << "DialogSprites";
}

void TestMainWindowCommands::dialogsOpenModal()
{
    QFETCH(QString, action);
    QFETCH(QString, dialog);
    auto window = startedWindow();
    QVERIFY(window);

    window->findChild<QAction*>(action)->trigger();
    // Reached while the dialog is still open, so the action must open it without waiting for it to
    // close. A dialog that blocked in exec() would hang the test, as no ModalAnswerer is present.
    QWidget* shown = QApplication::activeModalWidget();
    QVERIFY(shown);
    QCOMPARE(shown->objectName(), dialog);
    QVERIFY(shown->isVisible());
    QVERIFY(shown->isModal());
    // Closed here so that no modal dialog is left to block input to the windows of later tests.
    shown->close();
}

void TestMainWindowCommands::aboutBox()
{
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    QDialog& about = probe.about();
    auto& ui = probe.aboutUi();

    // The second round checks that the same dialog object can be opened again after OK has closed
    // it, with its size and texts unchanged.
    for (int opening = 0; opening < 2; ++opening) {
        probe.ui().actionEditor->trigger();
        QVERIFY(about.isVisible());
        QVERIFY(about.isModal());
        QCOMPARE(QApplication::activeModalWidget(), &about);
        QCOMPARE(about.size(), QSize(360, 222));
        // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
        QCOMPARE(about.minimumSize(), about.maximumSize());
        QVERIFY(about.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        // The hint combines the minimize and maximize bits, so the test for zero demands that
        // neither is set; testFlag() would only tell whether both are.
        QVERIFY(!(about.windowFlags() & Qt::WindowMinMaxButtonsHint));
        QCOMPARE(about.windowTitle(), plainTitle);
        QCOMPARE(ui.labelVersion->text(), QStringLiteral("v0.9"));
        QCOMPARE(ui.labelTitle->text(),
                 QStringLiteral("Hoard Atoll Editor For Videoton TV Computer Game"));
        QVERIFY(ui.labelCreator->text().startsWith(QStringLiteral("Created by ")));
        QVERIFY(ui.labelHomePage->openExternalLinks());
        QVERIFY(ui.labelEmail->text().startsWith(QStringLiteral("<a href=mailto:")));
        QVERIFY(!ui.pushButtonHoard->icon().isNull());
        QPushButton* ok = ui.buttonBox->button(QDialogButtonBox::Ok);
        QVERIFY(ok);
        QVERIFY(ok->isVisible());
        ok->click();
        QVERIFY(!about.isVisible());
    }
    saveScreenshot(about, QStringLiteral("dialog_about"));
}

void TestMainWindowCommands::closeAsksConfirmation()
{
    auto window = startedWindow();
    QVERIFY(window);
    ModalAnswerer answerer;

    // The refusal goes through the Quit action and the later acceptance through close(), so the
    // two ways out of the program are both shown to ask first.
    answerer.pressNext(QMessageBox::No);
    MainWindowProbe(*window).ui().actionQuit->trigger();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Question);
    QCOMPARE(answerer.boxes[0].title, boxTitle);
    QCOMPARE(answerer.boxes[0].text, QStringLiteral("Are you sure you want to exit?"));
    QVERIFY(window->isVisible());

    // Yes ends the event loop; this is the last test since no modal loop
    // runs after that.
    answerer.pressNext(QMessageBox::Yes);
    QVERIFY(window->close());
    // The second box shows that the earlier No was not remembered and the question was asked
    // again.
    QCOMPARE(answerer.boxes.size(), 2);
    QVERIFY(!window->isVisible());
}

#include "tst_mainwindow_commands.moc"

} // namespace

// Stands outside the unnamed namespace because it defines main(), whereas the moc output is
// included inside it, where the class it belongs to is declared.
QTEST_MAIN(TestMainWindowCommands)
