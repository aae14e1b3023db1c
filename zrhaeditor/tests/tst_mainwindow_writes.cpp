#include "filebytes.h"
#include "filesizelimit.h"
#include "pipewithreader.h"
#include "testutil_mainwindow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

void writeGenerationFolder(const QString& folder)
{
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFileBytes(QStringLiteral("zrhaeditor.cfg"),
                           QStringLiteral("TVCSource.Path=%1\n").arg(folder).toUtf8()));
}

QMap<QString, QByteArray> filesIn(const QString& folder)
{
    QMap<QString, QByteArray> files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        files.insert(name, fileBytes(dir.filePath(name)));
    return files;
}

QAction* actionOf(zrHAEditor& window, const QString& name)
{
    return window.findChild<QAction*>(name);
}

} // namespace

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

private:
    QString _path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

void TestMainWindowWrites::init()
{
    QVERIFY(m_dir.isValid());
    writeGenerationFolder(_path(QStringLiteral("tvc")));
}

void TestMainWindowWrites::cleanup()
{
    QDir(m_dir.path()).removeRecursively();
    QDir().mkpath(m_dir.path());
}

void TestMainWindowWrites::writesRefuseAPipe_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("target");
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
    const PipeWithReader pipe(pipePath);
    QVERIFY(pipe.isValid());
    auto window = startedWindow();
    QVERIFY(window);

    ModalAnswerer answerer;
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
    QVERIFY2(box.informativeText.endsWith(
                 QStringLiteral("\nCouldn't open file: '%1'! It is not a regular file.").arg(pipePath)),
             qPrintable(box.informativeText));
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
    QVERIFY(probe.generateBins());
    const QMap<QString, QByteArray> before = filesIn(folder);
    QVERIFY(before.contains(QStringLiteral("MAIN_SCREEN.msbin")));

    ModalAnswerer answerer;
    {
        const FileSizeLimit full(0);
        probe.ui().actionGenerate_bins->trigger();
    }
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(answerer.boxes[0].text, generateFailureText());
    const QString screen = folder + QStringLiteral("/MAIN_SCREEN.msbin");
    QCOMPARE(answerer.boxes[0].informativeText,
             QStringLiteral("Couldn't export main screen to binary file: %1\n"
                            "Error in write file: '%1'! File too large")
                 .arg(screen));
    QCOMPARE(filesIn(folder), before);
}

void TestMainWindowWrites::exportRefusesTheCopyName_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");
    QTest::newRow("mobin") << "actionExport_to_mobin" << "objects.ZX7"
                           << "Couldn't export map objects binary to file: '%1'!";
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
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(answerer.boxes[0].text, message.arg(file));
    QVERIFY2(answerer.boxes[0].informativeText.endsWith(
                 QStringLiteral("\nThe file name must not end in '.ZX7': its ZX7 copy takes that "
                                "name!")),
             qPrintable(answerer.boxes[0].informativeText));
    QVERIFY(MainWindowProbe(*window).ui().statusBar->currentMessage().isEmpty());
    QVERIFY(QDir(m_dir.path()).entryList(QDir::Files).isEmpty());
}

void TestMainWindowWrites::boxesShowPlainText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("shown");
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
    QVERIFY2((box.text + box.informativeText).contains(shown),
             qPrintable(box.text + '\n' + box.informativeText));
    QCOMPARE(box.textFormat, Qt::PlainText);
    QCOMPARE(box.informativeTextFormat, Qt::PlainText);
}

QTEST_MAIN(TestMainWindowWrites)
#include "tst_mainwindow_writes.moc"
