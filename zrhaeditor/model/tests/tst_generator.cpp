/*
 * Runs the zrHAGenerator program as a child process on a temporary folder and checks the font
 * files it leaves there. One test puts a pipe or a folder in place of one output file and expects
 * exit code 1 with the other file's old bytes intact. The other test leaves both names free for
 * writing and expects exit code 0 and a new pair. Both go through runGenerator(), which hands back
 * the exit code and what the program printed.
 */
#include "filebytes.h"
#include "pipewithreader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The default project's generator replaces the font's bitmap and table
// together: when either cannot be written, both old files stay.
class tst_Generator : public QObject
{
    Q_OBJECT

private slots:
    void fontPairKeepsOldFiles_data();
    void fontPairKeepsOldFiles();
    void fontPairIsWritten();

private:
    static QString generator()
    {
        return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("zrHAGenerator"));
    }
    // Gives -1 when the program doesn't start, crashes or runs past five minutes, so these can't
    // be mistaken for the 0 and 1 the tests expect; output is then left as it was.
    static int runGenerator(const QString& folder, QByteArray& output)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(generator(), {folder});
        if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        output = process.readAll();
        return process.exitCode();
    }
};

void tst_Generator::fontPairKeepsOldFiles_data()
{
    QTest::addColumn<QString>("inTheWay");
    QTest::addColumn<QString>("blockedName");
    QTest::newRow("pipe at the table") << "pipe" << "tvc_font_chartable.txt";
    QTest::newRow("folder at the table") << "folder" << "tvc_font_chartable.txt";
    QTest::newRow("pipe at the bitmap") << "pipe" << "tvc_font.bmp";
}

void tst_Generator::fontPairKeepsOldFiles()
{
    QFETCH(QString, inTheWay);
    QFETCH(QString, blockedName);
    QVERIFY(QFileInfo(generator()).isExecutable());
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QStringList pair{QStringLiteral("tvc_font.bmp"), QStringLiteral("tvc_font_chartable.txt")};
    std::unique_ptr<PipeWithReader> pipe;
    // For "pipe at the table" this writes "old tvc_font.bmp" into the bitmap and puts the pipe at
    // the table's name.
    for (const QString& name : pair) {
        if (name != blockedName)
            QVERIFY(writeFileBytes(folder.filePath(name), "old " + name.toUtf8()));
        else if (inTheWay == QLatin1String("pipe"))
            pipe = std::make_unique<PipeWithReader>(folder.filePath(name));
        else
            QVERIFY(QDir(folder.path()).mkdir(name));
    }
    QVERIFY(!pipe || pipe->isValid());

    QByteArray output;
    QCOMPARE(runGenerator(folder.path(), output), 1);
    QVERIFY2(output.contains(QStringLiteral("Couldn't open file: '%1'! It is not a regular file.")
                                     .arg(folder.filePath(blockedName))
                                     .toUtf8()),
             output.constData());
    for (const QString& name : pair) {
        if (name != blockedName)
            QCOMPARE(fileBytes(folder.filePath(name)), "old " + name.toUtf8());
    }
    if (pipe)
        QVERIFY(pipe->isUntouched());
    // A file whose name starts with a dot would be a leftover of the failed run.
    const QStringList hidden = QDir(folder.path()).entryList(QDir::Hidden | QDir::Files | QDir::System);
    for (const QString& name : hidden)
        QVERIFY2(!name.startsWith(QLatin1Char('.')), qPrintable(name));
}

// The bitmap is a BMP of the font's cells; the table one line per cell row.
void tst_Generator::fontPairIsWritten()
{
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Only the bitmap exists beforehand, so one run covers both replacing a file and creating one.
    QVERIFY(writeFileBytes(folder.filePath(QStringLiteral("tvc_font.bmp")), "old"));
    QByteArray output;
    QCOMPARE(runGenerator(folder.path(), output), 0);
    const QByteArray bitmap = fileBytes(folder.filePath(QStringLiteral("tvc_font.bmp")));
    QVERIFY(bitmap.startsWith("BM"));
    QVERIFY(!QImage::fromData(bitmap, "BMP").isNull());
    const QByteArray table = fileBytes(folder.filePath(QStringLiteral("tvc_font_chartable.txt")));
    QVERIFY(table.endsWith("\r\n"));
}

QTEST_GUILESS_MAIN(tst_Generator)
#include "tst_generator.moc"
