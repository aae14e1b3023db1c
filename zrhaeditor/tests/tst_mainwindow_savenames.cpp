/*
 * Saves a project through Save As under names close to the length limit of the file system, and
 * checks the title, the folder and the file afterwards. Each row works in a fresh temporary
 * folder, so the one entry expected there is the project.
 */
#include "filebytes.h"
#include "testutil_mainwindow.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// Save As takes any name the file system takes: 255 bytes, or about 125
// accented letters.
class TestMainWindowSaveNames : public QObject
{
    Q_OBJECT

private slots:
    void saveAsTakesTheLongestNames_data();
    void saveAsTakesTheLongestNames();
};

void TestMainWindowSaveNames::saveAsTakesTheLongestNames_data()
{
    QTest::addColumn<QString>("name");
    // 251 letters and the four of ".xml" make 255 bytes; in the next row 125 letters of two UTF-8
    // bytes each and the suffix make 254.
    QTest::newRow("255 bytes") << QString(251, QLatin1Char('n')) + QStringLiteral(".xml");
    QTest::newRow("125 accented letters, 254 bytes")
        << QString(125, QChar(0xE1)) + QStringLiteral(".xml");
}

void TestMainWindowSaveNames::saveAsTakesTheLongestNames()
{
    QFETCH(QString, name);
    QVERIFY(QFile::encodeName(name).size() >= 254);
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString project = folder.filePath(name);
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);

    ModalAnswerer answerer;
    answerer.chooseNext(project);
    probe.ui().actionSave_as->trigger();
    QVERIFY2(answerer.boxes.isEmpty(),
             qPrintable(answerer.boxes.isEmpty() ? QString() : answerer.boxes.first().text));
    QCOMPARE(window->windowTitle(), QStringLiteral("%1 - %2[*]").arg(plainTitle, project));
    QVERIFY(!window->isWindowModified());
    // Hidden and system entries are listed too, so a temporary file left behind would show.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                           | QDir::NoDotAndDotDot),
             QStringList{name});
    QVERIFY(fileBytes(project).contains("<Screen_Count>"));
}

QTEST_MAIN(TestMainWindowSaveNames)
#include "tst_mainwindow_savenames.moc"
