/*
 * Runs short shell scripts through ZrUtils::run and checks the result, the lastError text, the
 * files the scripts leave behind and the current folder of the process. The three flags of run
 * choose command mode or a child process, ask for a console, and ask to wait for the end. Before
 * each test or data row, init creates a new temporary folder and makes it current, and cleanup
 * goes back to the start folder. Relative paths in the tests therefore resolve inside the
 * temporary folder.
 */
#include "filebytes.h"
#include "recordinglogger.h"
#include "zrutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

using Zr::ZrUtils;

class tst_Process : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commandExitCodeFails();
    void commandWithEmptyArgumentsKeepsTheBlank();
    void commandIgnoresConsoleAndWait();
    void commandKeepsInnerBlanks();

    void workingFolderIsUsedAndRestored_data();
    void workingFolderIsUsedAndRestored();
    void emptyWorkingFolderLeavesCurrentFolder();
    void processFolderStaysWhileTheProgramRuns_data();
    void processFolderStaysWhileTheProgramRuns();

    void argumentsSplitAtBlanks();
    void waitedChildFailures_data();
    void waitedChildFailures();
    void missingProgram_data();
    void missingProgram();
    void detachedProgramRuns();
    void consoleRequestIsLogged();

private:
    QString script(const QString& name, const QByteArray& body) const;
    QString readText(const QString& name) const;

    // Assigning a new folder in init deletes the previous one with its contents; the last one goes
    // with the test object.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_startFolder;
};

void tst_Process::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Must be read before setCurrent, or cleanup would return to the temporary folder.
    m_startFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void tst_Process::cleanup()
{
    // Drops the pointer to the logger that consoleRequestIsLogged keeps on its stack, before a
    // later test can log through it.
    ZrUtils::setLogger(nullptr);
    // Leaves the temporary folder before the next init deletes it.
    QDir::setCurrent(m_startFolder);
}

// Returns the path of an executable script, or an empty string when the file can't be opened.
QString tst_Process::script(const QString& name, const QByteArray& body) const
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("#!/bin/sh\n" + body + "\n");
    // Closing flushes the text, and Linux refuses to execute a file that is still open for
    // writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Keeps the final newline that echo and pwd write, so callers either expect it or trim it.
QString tst_Process::readText(const QString& name) const
{
    return QString::fromUtf8(fileBytes(m_dir->filePath(name)));
}

void tst_Process::commandExitCodeFails()
{
    const QString exit3 = script(QStringLiteral("exit3.sh"), "exit 3");
    QVERIFY(!ZrUtils::run(exit3, QStringLiteral("-x"), QString(), true, false, true));
    QCOMPARE(ZrUtils::lastError(),
             QStringLiteral("Error on execute command: %1 -x with current path: '%2'! RetValue: 3")
                     .arg(exit3, m_dir->path()));

    const QString ok = script(QStringLiteral("ok.sh"), "exit 0");
    QVERIFY(ZrUtils::run(ok, QString(), QString(), true, false, true));
    // A successful run leaves the previous error text in place, so lastError has meaning just
    // after a run that returned false.
    QVERIFY(ZrUtils::lastError().endsWith(QLatin1String("RetValue: 3")));
}

void tst_Process::commandWithEmptyArgumentsKeepsTheBlank()
{
    const QString fail = script(QStringLiteral("fail.sh"), "exit 1");
    // The program name and the arguments are both trimmed, but the blank that joins them stays.
    // With empty arguments the message thus has two blanks between the script path and "with".
    QVERIFY(!ZrUtils::run(QStringLiteral("  %1\t").arg(fail), QStringLiteral("   "), QString(), true,
                          false, false));
    QVERIFY2(ZrUtils::lastError().startsWith(
                     QStringLiteral("Error on execute command: %1  with current path: '").arg(fail)),
             qPrintable(ZrUtils::lastError()));
}

void tst_Process::commandIgnoresConsoleAndWait()
{
    // Not waiting is ignored too: the file exists as soon as run returns.
    const QString writer = script(QStringLiteral("writer.sh"), "sleep 0.2; echo done > command.txt");
    // The flags ask for a console and for no waiting. The script sleeps before it writes, so an
    // early return would find no command.txt.
    QVERIFY(ZrUtils::run(writer, QString(), QString(), true, true, false));
    QCOMPARE(readText(QStringLiteral("command.txt")), QStringLiteral("done\n"));
}

void tst_Process::commandKeepsInnerBlanks()
{
    const QString fail = script(QStringLiteral("fail.sh"), "exit 2");
    // Outer blanks are removed while the three inner ones survive: "  -a   -b  " becomes "-a
    // -b". Child process mode splits at these blanks instead, see argumentsSplitAtBlanks.
    QVERIFY(!ZrUtils::run(fail, QStringLiteral("  -a   -b  "), QString(), true, false, true));
    QVERIFY2(ZrUtils::lastError().startsWith(
                     QStringLiteral("Error on execute command: %1 -a   -b with current path").arg(fail)),
             qPrintable(ZrUtils::lastError()));
}

void tst_Process::workingFolderIsUsedAndRestored_data()
{
    QTest::addColumn<bool>("commandMode");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("command, success") << true << 0;
    QTest::newRow("command, failure") << true << 3;
    QTest::newRow("waited child, success") << false << 0;
    QTest::newRow("waited child, failure") << false << 3;
}

void tst_Process::workingFolderIsUsedAndRestored()
{
    QFETCH(bool, commandMode);
    QFETCH(int, exitCode);

    QVERIFY(QDir().mkpath(QStringLiteral("build")));
    // The full path is needed because the script runs in build, where a bare name would create the
    // file in the wrong folder.
    const QString where = m_dir->filePath(QStringLiteral("where.txt"));
    // The folder is written before the exit, so the failing rows can check it too.
    const QString pwd = script(QStringLiteral("pwd.sh"),
                               QByteArray("pwd > \"$1\"; exit ") + QByteArray::number(exitCode));

    // The blanks around the folder name must be trimmed, and the relative name resolved against
    // the current folder.
    const bool ok = ZrUtils::run(pwd, where, QStringLiteral(" build "), commandMode, false, true);
    QCOMPARE(ok, exitCode == 0);
    QCOMPARE(readText(QStringLiteral("where.txt")).trimmed(), m_dir->filePath(QStringLiteral("build")));
    QCOMPARE(QDir::currentPath(), m_dir->path());
    // The message must name the full path of build, not the relative text that was passed in.
    if (!ok) {
        QVERIFY2(ZrUtils::lastError().contains(QStringLiteral("path: '%1'").arg(m_dir->filePath(QStringLiteral("build")))),
                 qPrintable(ZrUtils::lastError()));
    }
}

void tst_Process::emptyWorkingFolderLeavesCurrentFolder()
{
    const QString where = m_dir->filePath(QStringLiteral("where.txt"));
    const QString pwd = script(QStringLiteral("pwd.sh"), "pwd > \"$1\"");
    // A folder made of blanks counts as no folder, so the script runs in the current one.
    QVERIFY(ZrUtils::run(pwd, where, QStringLiteral("  "), false, false, true));
    QCOMPARE(readText(QStringLiteral("where.txt")).trimmed(), m_dir->path());
    QCOMPARE(QDir::currentPath(), m_dir->path());
}

void tst_Process::processFolderStaysWhileTheProgramRuns_data()
{
    QTest::addColumn<bool>("commandMode");

    QTest::newRow("command") << true;
    QTest::newRow("waited child") << false;
}

// Other threads resolve relative paths while a program runs: they must see
// the process's folder, not the program's.
void tst_Process::processFolderStaysWhileTheProgramRuns()
{
    QFETCH(bool, commandMode);

    QVERIFY(QDir().mkpath(QStringLiteral("build")));
    const QString started = m_dir->filePath(QStringLiteral("started"));
    const QString go = m_dir->filePath(QStringLiteral("go"));
    // The script reports its folder by creating the first file, then loops until the second
    // exists. This keeps run from returning before the watcher has looked at the current folder.
    const QString waiter = script(QStringLiteral("waiter.sh"),
                                  "pwd > \"$1\"; while [ ! -e \"$2\" ]; do sleep 0.01; done");
    std::atomic<bool> sawStart{false};
    QString seenMeanwhile;
    std::unique_ptr<QThread> watcher(QThread::create([&] {
        QElapsedTimer timer;
        timer.start();
        // The time limit covers a script that doesn't start. The watcher then still goes on and
        // ends, with sawStart false.
        while (!QFileInfo::exists(started) && timer.elapsed() < 60000)
            QThread::msleep(5);
        sawStart = QFileInfo::exists(started);
        seenMeanwhile = QDir::currentPath();
        // The file's existence is the signal, so it stays empty. It is created even after a
        // timeout, because a late script would otherwise loop for good.
        QFile(go).open(QIODevice::WriteOnly);
    }));
    // The watcher has to be running before run is called: run blocks this thread until the watcher
    // releases the script.
    watcher->start();
    const bool ok = ZrUtils::run(waiter, started + QLatin1Char(' ') + go, QStringLiteral("build"),
                                 commandMode, false, true);
    // Joining the thread comes before reading seenMeanwhile, a plain QString that the watcher
    // writes. The limit is twice the watcher's own 60 seconds.
    QVERIFY(watcher->wait(120000));
    QVERIFY(ok);
    QVERIFY(sawStart.load());
    QCOMPARE(readText(QStringLiteral("started")).trimmed(), m_dir->filePath(QStringLiteral("build")));
    QCOMPARE(seenMeanwhile, m_dir->path());
}

void tst_Process::argumentsSplitAtBlanks()
{
    const QString echo = script(QStringLiteral("args.sh"),
                                "for a in \"$@\"; do echo \"[$a]\"; done > args.txt");
    // Quotes don't group words in this mode: "x y" arrives as two arguments, each keeping its
    // quote character. Runs of blanks give no empty arguments.
    QVERIFY(ZrUtils::run(echo, QStringLiteral("  -a   -b  \"x y\""), QString(), false, false, true));
    QCOMPARE(readText(QStringLiteral("args.txt")), QStringLiteral("[-a]\n[-b]\n[\"x]\n[y\"]\n"));
}

void tst_Process::waitedChildFailures_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("tail");

    // A failed build must stop "Build and Run" before the emulator starts.
    QTest::newRow("exit code 1") << QByteArray("exit 1") << QStringLiteral("! ExitCode: 1");
    QTest::newRow("exit code 255") << QByteArray("exit 255") << QStringLiteral("! ExitCode: 255");
    // The shell sends the signal to itself, so it ends by a crash and not with an exit code.
    // ErrState 1 is QProcess::Crashed.
    QTest::newRow("crash") << QByteArray("kill -SEGV $$") << QStringLiteral("! ErrState: 1, ErrStr: 'Process crashed!'");
}

void tst_Process::waitedChildFailures()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, tail);

    const QString child = script(QStringLiteral("child.sh"), body);
    QVERIFY(!ZrUtils::run(child, QStringLiteral("-v"), QString(), false, false, true));
    QCOMPARE(ZrUtils::lastError(), QStringLiteral("Error on run program: '%1 -v' with path: '%2'%3")
                                           .arg(child, m_dir->path(), tail));
}

void tst_Process::missingProgram_data()
{
    QTest::addColumn<bool>("waitForFinish");
    QTest::addColumn<QString>("head");

    QTest::newRow("waited") << true << QStringLiteral("Couldn't start program: ");
    QTest::newRow("detached") << false << QStringLiteral("Error on run program: ");
}

void tst_Process::missingProgram()
{
    QFETCH(bool, waitForFinish);
    QFETCH(QString, head);

    const QString missing = m_dir->filePath(QStringLiteral("no-such-program"));
    QVERIFY(!ZrUtils::run(missing, QString(), QString(), false, false, waitForFinish));
    // ErrState 0 is QProcess::FailedToStart. The blank after the program name remains although
    // there are no arguments. The reason that follows can differ between systems, so the test
    // checks just the start and the end of the message.
    const QString expected = head + QStringLiteral("'%1 ' with path: '%2'! ErrState: 0, ErrStr: '")
                                            .arg(missing, m_dir->path());
    QVERIFY2(ZrUtils::lastError().startsWith(expected), qPrintable(ZrUtils::lastError()));
    QVERIFY(ZrUtils::lastError().endsWith(QLatin1String("!'")));
}

void tst_Process::detachedProgramRuns()
{
    QVERIFY(QDir().mkpath(QStringLiteral("run")));
    const QString marker = script(QStringLiteral("marker.sh"), "pwd > detached.txt");
    QVERIFY(ZrUtils::run(marker, QString(), QStringLiteral("run"), false, false, false));
    QCOMPARE(QDir::currentPath(), m_dir->path());
    // A detached run returns without waiting, so the result is polled. The shell creates
    // detached.txt empty before pwd writes to it, hence the test for size and not for existence. A
    // new QFileInfo for each try avoids a cached size.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(m_dir->filePath(QStringLiteral("run/detached.txt"))).size() > 0,
                             60000);
    QCOMPARE(readText(QStringLiteral("run/detached.txt")).trimmed(), m_dir->filePath(QStringLiteral("run")));
}

void tst_Process::consoleRequestIsLogged()
{
    RecordingLogger logger;
    ZrUtils::setLogger(&logger);
    const QString ok = script(QStringLiteral("ok.sh"), "echo console > console.txt");
    // Asking for a console must not stop the script from running or being waited for; it adds one
    // info message that names the program.
    QVERIFY(ZrUtils::run(ok, QString(), QString(), false, true, true));
    QCOMPARE(readText(QStringLiteral("console.txt")), QStringLiteral("console\n"));
    const QList<RecordingLogger::Entry> entries = logger.entries();
    // A failed comparison leaves the test here, so entries[0] is not read from an empty list.
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].type, QtInfoMsg);
    QVERIFY(entries[0].message.contains(ok));
}

#include "tst_process.moc"

} // namespace

QTEST_GUILESS_MAIN(tst_Process)
