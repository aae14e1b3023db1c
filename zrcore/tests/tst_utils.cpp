/*
 * Exercises the static helpers of ZrUtils, and the sleeps of Zr::ZrSleep, against real files,
 * devices and threads. Each test or data row gets a fresh temporary folder from init(), and
 * cleanup() takes the logger out again. The last error and the logger are state that ZrUtils keeps
 * between calls, so the tests read lastError() straight after a call that failed. Output arguments
 * are often filled with "stale" beforehand to show that a call replaces or clears them.
 */
#include "filebytes.h"
#include "filesizelimit.h"
#include "heldlogger.h"
#include "pipewithreader.h"
#include "recordinglogger.h"
#include "specialfiles.h"
#include "zrerror.h"
#include "zrsleep.h"
#include "zrutils.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <limits>
#include <memory>
#include <vector>

namespace {

using Zr::ZrUtils;

// Prepares files without ZrUtils, so a test's input does not depend on the code it tests. Old
// content is truncated, and a short write counts as failure.
bool putBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class tst_Utils : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readFileFailsOnMissingFile();
    void readFileOfEmptyFile();
    void readFileReadsToTheEnd_data();
    void readFileReadsToTheEnd();
    void specialFilesAreRefused();
    void saveFileRoundTripsEveryByte();
    void saveFileTruncatesAndWritesEmpty();
    void saveFileFailures_data();
    void saveFileFailures();
    void writesRefuseSpecialFiles_data();
    void writesRefuseSpecialFiles();
    void fullDiskKeepsOldFile_data();
    void fullDiskKeepsOldFile();

    void readTxtLines_data();
    void readTxtLines();
    void readTxtFileEncodings_data();
    void readTxtFileEncodings();
    void readTxtFileRejectsUnknownEncoding();
    void writeTxtFileBytes_data();
    void writeTxtFileBytes();
    void writeTxtFileRejectedEncodingKeepsFile();

    void wildcard_data();
    void wildcard();

    void macAddress();
    void randIntBounds();
    void randIntVaries();
    void scaleDouble_data();
    void scaleDouble();
    void scaleInteger_data();
    void scaleInteger();

    void lastErrorSurvivesSuccess();
    void failuresGoToTheLogger();
    void failuresFromManyThreads();
    void loggerReplacedWhileAReadFails();
    void loggerReplacedFromItsOwnCall();
    void sleepBlocksAtLeastTheTimeAsked();

private:
    // The path is good only until the next init(), which replaces the folder.
    QString path(const QString& name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_Utils::init()
{
    // Assigning the new folder destroys the previous one, which removes its files, so no row sees
    // what another row wrote.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_Utils::cleanup()
{
    // Runs even when a check has ended the test early, so a pointer to a logger local to that test
    // is not left behind for the next one.
    ZrUtils::setLogger(nullptr);
}

void tst_Utils::readFileFailsOnMissingFile()
{
    QByteArray data("stale");
    const QString missing = path(QStringLiteral("missing.bin"));
    // A failure must empty the buffer, so a caller that ignores the result does not go on with old
    // bytes.
    QVERIFY(!ZrUtils::readFile(missing, data));
    QVERIFY(data.isEmpty());
    QCOMPARE(ZrUtils::lastError(),
             QStringLiteral("Couldn't open file: '%1'! No such file or directory").arg(missing));
}

void tst_Utils::readFileOfEmptyFile()
{
    QVERIFY(putBytes(path(QStringLiteral("empty.bin")), QByteArray()));
    QByteArray data("stale");
    // Reading nothing is a success here, and still has to replace the old content.
    QVERIFY(ZrUtils::readFile(path(QStringLiteral("empty.bin")), data));
    QVERIFY(data.isEmpty());
}

void tst_Utils::readFileReadsToTheEnd_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    // The system's own files say they are empty; cat reads this one whole.
    const QString commandLine = QStringLiteral("/proc/%1/cmdline").arg(QCoreApplication::applicationPid());
    // The path names this process by its number; through /proc/self, cat would read its own
    // command line instead.
    QProcess cat;
    cat.start(QStringLiteral("cat"), {commandLine});
    QVERIFY(cat.waitForFinished() && cat.exitCode() == 0);
    QTest::newRow("a file that reports no size") << commandLine << cat.readAllStandardOutput() << QString();
    // The kernel's attributes tell a size of a page, and give what they hold.
    const QString attribute = QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled");
    // The size is 0 when the attribute does not exist, and then the row is left out.
    if (QFileInfo(attribute).size() > 0) {
        cat.start(QStringLiteral("cat"), {attribute});
        QVERIFY(cat.waitForFinished() && cat.exitCode() == 0);
        QTest::newRow("a file that tells a nominal size")
                << attribute << cat.readAllStandardOutput() << QString();
    }
    // Its first byte would be the process's address 0.
    QTest::newRow("a file whose reads fail")
            << QStringLiteral("/proc/self/mem") << QByteArray()
            << QStringLiteral("Couldn't read file: '/proc/self/mem'! Input/output error");
}

// The size of a file is where reading starts, not where it ends; a failed
// read is no end of the file.
void tst_Utils::readFileReadsToTheEnd()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QByteArray data("stale");
    Zr::ZrError reason(QStringLiteral("stale"));
    // The error column also decides the result: an empty text means that the read must succeed.
    QCOMPARE(ZrUtils::readFile(file, data, reason), error.isEmpty());
    QCOMPARE(data, bytes);
    // On success this compares with an empty text, so the stale reason must be cleared, unlike
    // lastError(), which a success leaves alone.
    QCOMPARE(reason.message(), error);
    QStringList lines{QStringLiteral("stale")};
    // With a readable file only the result is checked, not the lines.
    QCOMPARE(ZrUtils::readTxtFile(file, lines, QString()), error.isEmpty());
    if (!error.isEmpty()) {
        QCOMPARE(ZrUtils::lastError(), error);
        QVERIFY(lines.isEmpty());
    }
}

// None of these may block or read without end.
void tst_Utils::specialFilesAreRefused()
{
    const auto specialFiles = makeSpecialFiles(m_dir->path(), QStringLiteral("data.bin"));
    // Without this check an empty list would let the loop pass without testing anything.
    QVERIFY(!specialFiles.isEmpty());
    for (const auto& [kind, file] : specialFiles) {
        const QString message =
                QStringLiteral("Couldn't open file: '%1'! It is not a regular file.").arg(file);
        QVERIFY2(!ZrUtils::checkRegularFile(file), qPrintable(kind));
        QByteArray data("stale");
        QVERIFY2(!ZrUtils::readFile(file, data), qPrintable(kind));
        QVERIFY(data.isEmpty());
        QCOMPARE(ZrUtils::lastError(), message);
        QString text(QStringLiteral("stale"));
        // Both text forms, whole string and lines, must refuse the file and clear their output
        // just as the byte form does.
        QVERIFY2(!ZrUtils::readTxtFile(file, text, QString()), qPrintable(kind));
        QVERIFY(text.isEmpty());
        QStringList lines{QStringLiteral("stale")};
        QVERIFY2(!ZrUtils::readTxtFile(file, lines, QString()), qPrintable(kind));
        QVERIFY(lines.isEmpty());
        QCOMPARE(ZrUtils::lastError(), message);
    }

    // A link to a regular file is read through.
    QVERIFY(putBytes(path(QStringLiteral("real.bin")), "abc"));
    QVERIFY(QFile::link(path(QStringLiteral("real.bin")), path(QStringLiteral("link.bin"))));
    QVERIFY(ZrUtils::checkRegularFile(path(QStringLiteral("link.bin"))));
    QByteArray data;
    QVERIFY(ZrUtils::readFile(path(QStringLiteral("link.bin")), data));
    QCOMPARE(data, QByteArray("abc"));
}

void tst_Utils::saveFileRoundTripsEveryByte()
{
    // All 256 byte values and a mix of line ends, 260 bytes in all: a text mode, or a stop at the
    // zero byte, would change them.
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    all.append("\r\n\n\r");
    const QString file = path(QStringLiteral("all.bin"));
    QVERIFY(ZrUtils::saveFile(file, all));
    // The file is first read without ZrUtils; otherwise an error in saveFile could be undone by a
    // matching one in readFile.
    QCOMPARE(fileBytes(file), all);
    QByteArray back;
    QVERIFY(ZrUtils::readFile(file, back));
    QCOMPARE(back, all);
}

void tst_Utils::saveFileTruncatesAndWritesEmpty()
{
    const QString file = path(QStringLiteral("old.bin"));
    // The old content is longer than the new, so a write without truncation would leave 98 bytes
    // of x behind "ab".
    QVERIFY(putBytes(file, QByteArray(100, 'x')));
    QVERIFY(ZrUtils::saveFile(file, QByteArray("ab")));
    QCOMPARE(fileBytes(file), QByteArray("ab"));
    // Empty data is no reason to skip the write: the file must end up empty.
    QVERIFY(ZrUtils::saveFile(file, QByteArray()));
    QCOMPARE(QFileInfo(file).size(), 0);
}

void tst_Utils::saveFileFailures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing folder") << QStringLiteral("/nonexistent-folder/out.bin") << QByteArray("x")
                                    << "Couldn't open file: '/nonexistent-folder/out.bin' for write! No such file or directory";
    // A device is refused, not opened.
    QTest::newRow("full device") << QStringLiteral("/dev/full") << QByteArray(10, 'x')
                                 << "Couldn't open file: '/dev/full'! It is not a regular file.";
}

void tst_Utils::saveFileFailures()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, data);
    QFETCH(QString, message);

    // Only a missing device skips the row; the other row needs its path to be missing.
    if (file.startsWith(QLatin1String("/dev/")) && !QFileInfo::exists(file))
        QSKIP("No such device here");
    QVERIFY(!ZrUtils::saveFile(file, data));
    QCOMPARE(ZrUtils::lastError(), message);
}

void tst_Utils::writesRefuseSpecialFiles_data()
{
    QTest::addColumn<bool>("text");
    QTest::newRow("saveFile") << false;
    QTest::newRow("writeTxtFile") << true;
}

// Neither writer opens what is not a regular file, nor replaces it: a pipe
// would block the open until someone reads it.
void tst_Utils::writesRefuseSpecialFiles()
{
    QFETCH(bool, text);
    // Picks the writer by the row, so the pipe, device, folder and link checks below are the same
    // for both.
    const auto write = [text](const QString& file) {
        return text ? ZrUtils::writeTxtFile(file, QStringLiteral("text"), QString())
                    : ZrUtils::saveFile(file, QByteArray("bytes"));
    };
    const QString message = QStringLiteral("Couldn't open file: '%1'! It is not a regular file.");

    const PipeWithReader pipe(path(QStringLiteral("pipe.bin")));
    QVERIFY(pipe.isValid());
    QVERIFY(!write(path(QStringLiteral("pipe.bin"))));
    QCOMPARE(ZrUtils::lastError(), message.arg(path(QStringLiteral("pipe.bin"))));
    QVERIFY(pipe.isUntouched());

    const QString null = path(QStringLiteral("null.bin"));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), null));
    QVERIFY(!write(null));
    QCOMPARE(ZrUtils::lastError(), message.arg(null));
    // The refusal is judged by what the link leads to, and the link itself must still be there,
    // not replaced by a plain file.
    QCOMPARE(QFileInfo(null).symLinkTarget(), QStringLiteral("/dev/null"));

    const QString folder = path(QStringLiteral("folder.bin"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(!write(folder));
    QCOMPARE(ZrUtils::lastError(), message.arg(folder));
    QVERIFY(QFileInfo(folder).isDir());

    // A link to a regular file is written through, and stays a link.
    const QString real = path(QStringLiteral("real.bin"));
    const QString link = path(QStringLiteral("link.bin"));
    QVERIFY(putBytes(real, "old"));
    QVERIFY(QFile::link(real, link));
    // A writer that puts a finished new file in place by renaming must do so at the link's target;
    // at the link's own path it would replace the link and leave the real file old.
    QVERIFY(write(link));
    QCOMPARE(fileBytes(real), QByteArray(text ? "text" : "bytes"));
    QVERIFY(QFileInfo(link).isSymLink());
}

void tst_Utils::fullDiskKeepsOldFile_data()
{
    QTest::addColumn<bool>("text");
    QTest::newRow("saveFile") << false;
    QTest::newRow("writeTxtFile") << true;
}

// The disk fills part way through the write: the cause is the system's, and
// the old file stays whole, with nothing left beside it.
void tst_Utils::fullDiskKeepsOldFile()
{
    QFETCH(bool, text);
    const QString file = path(QStringLiteral("old.bin"));
    QVERIFY(putBytes(file, "old content"));
    bool written = true;
    {
        // The limit object lives for this one write. Both writers are given 10000 bytes, more than
        // 4096, so the write starts but cannot complete.
        const FileSizeLimit limit(4096);
        written = text ? ZrUtils::writeTxtFile(file, QString(10000, QLatin1Char('t')), QString())
                       : ZrUtils::saveFile(file, QByteArray(10000, 'b'));
    }
    QVERIFY(!written);
    QCOMPARE(ZrUtils::lastError(), QStringLiteral("Error in write file: '%1'! File too large").arg(file));
    QCOMPARE(fileBytes(file), QByteArray("old content"));
    // Hidden files are listed too, so a leftover temporary file would show up whatever its name.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("old.bin")});
}

void tst_Utils::readTxtLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");

    // The empty line between the two is dropped, so line numbers in the list can differ from those
    // in the file.
    QTest::newRow("blank lines vanish") << QByteArray("a\r\n\r\nb\n") << QStringList{"a", "b"};
    // A carriage return alone is removed but does not end a line: "x", return, "y" becomes the one
    // line "xy".
    QTest::newRow("lone carriage return joins") << QByteArray("x\ry\n") << QStringList{"xy"};
    // Only lines without characters are dropped; two blanks are content and are not trimmed.
    QTest::newRow("blanks stay") << QByteArray("  \n") << QStringList{"  "};
    QTest::newRow("last line without end") << QByteArray("one\ntwo") << QStringList{"one", "two"};
    QTest::newRow("empty file") << QByteArray() << QStringList();
    QTest::newRow("utf-8") << QByteArray("\xc3\xa9t\xc3\xa9\n\xe2\x82\xac") << QStringList{QStringLiteral("été"), QStringLiteral("€")};
    // The mark outranks the UTF-8 that the test asks for. The length 8 is given because the data
    // holds zero bytes, and the literal is split after \xfe because the a would otherwise be read
    // as another hex digit.
    QTest::newRow("utf-16 mark wins") << QByteArray("\xff\xfe" "a\0\n\0b\0", 8) << QStringList{"a", "b"};
}

void tst_Utils::readTxtLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);

    const QString file = path(QStringLiteral("lines.txt"));
    QVERIFY(putBytes(file, bytes));
    QStringList lines{QStringLiteral("stale")};
    QVERIFY(ZrUtils::readTxtFile(file, lines, QStringLiteral("UTF-8")));
    QCOMPARE(lines, expected);
}

void tst_Utils::readTxtFileEncodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("expected");

    // The same bytes are read with the encoding named and with an empty name, which must mean
    // UTF-8.
    const QByteArray utf8("caf\xc3\xa9\n");
    QTest::newRow("utf-8 by name") << utf8 << "UTF-8" << QStringLiteral("café\n");
    QTest::newRow("utf-8 by default") << utf8 << "" << QStringLiteral("café\n");
    QTest::newRow("latin-1") << QByteArray("caf\xe9") << "ISO-8859-1" << QStringLiteral("café");
    // The whole-string form keeps the final line feed, where the list form has no entry for it.
    QTest::newRow("line ends become line feeds") << QByteArray("a\r\nb\r\n") << "" << QStringLiteral("a\nb\n");
    // The length is given because a literal with zero bytes would otherwise end at the first one,
    // after "c".
    QTest::newRow("utf-16le") << QByteArray("c\0\xe9\0", 4) << "UTF-16LE" << QStringLiteral("cé");
}

void tst_Utils::readTxtFileEncodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, codec);
    QFETCH(QString, expected);

    const QString file = path(QStringLiteral("text.txt"));
    QVERIFY(putBytes(file, bytes));
    QString text;
    QVERIFY(ZrUtils::readTxtFile(file, text, codec));
    QCOMPARE(text, expected);
}

void tst_Utils::readTxtFileRejectsUnknownEncoding()
{
    const QString file = path(QStringLiteral("text.txt"));
    // The file exists and is readable, so the encoding name is the one thing that can make the
    // reads fail.
    QVERIFY(putBytes(file, "abc\n"));
    const QString message =
            QStringLiteral("Couldn't read file: '%1' because codec name: 'KLINGON-8' not supported!").arg(file);

    QString text(QStringLiteral("stale"));
    QVERIFY(!ZrUtils::readTxtFile(file, text, QStringLiteral("KLINGON-8")));
    QVERIFY(text.isEmpty());
    QCOMPARE(ZrUtils::lastError(), message);

    QStringList lines{QStringLiteral("stale")};
    QVERIFY(!ZrUtils::readTxtFile(file, lines, QStringLiteral("KLINGON-8")));
    QVERIFY(lines.isEmpty());
    QCOMPARE(ZrUtils::lastError(), message);

    // With an empty encoding name the missing file is the cause, and its message replaces the one
    // about the encoding.
    QVERIFY(!ZrUtils::readTxtFile(path(QStringLiteral("none.txt")), lines, QString()));
    QCOMPARE(ZrUtils::lastError(), QStringLiteral("Couldn't open file: '%1'! No such file or directory")
                                           .arg(path(QStringLiteral("none.txt"))));
}

void tst_Utils::writeTxtFileBytes_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QByteArray>("expected");

    // The separator goes between lines only; a caller that wants a final line end must add an
    // empty last line.
    QTest::newRow("no end after last line") << QStringList{"a", "b"} << "" << "\n" << QByteArray("a\nb");
    QTest::newRow("utf-8 without mark") << QStringList{QStringLiteral("é")} << "UTF-8" << "\n" << QByteArray("\xc3\xa9");
    // Six bytes, two for each of a, line feed and é: the separator is encoded like the text, and
    // no byte order mark comes first.
    QTest::newRow("utf-16le without mark") << QStringList{"a", QStringLiteral("é")} << "UTF-16LE" << "\n"
                                           << QByteArray("a\0\n\0\xe9\0", 6);
    QTest::newRow("latin-1") << QStringList{QStringLiteral("é"), "x"} << "latin1" << ";" << QByteArray("\xe9;x");
    // Percent signs must come through as they are; building the text with QString::arg could take
    // them for places to fill.
    QTest::newRow("holds percent signs") << QStringList{"%1", "%2"} << "" << "\n" << QByteArray("%1\n%2");
}

void tst_Utils::writeTxtFileBytes()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, codec);
    QFETCH(QString, separator);
    QFETCH(QByteArray, expected);

    const QString file = path(QStringLiteral("out.txt"));
    // These 64 bytes are longer than the expected output of any row, so an old tail would be
    // noticed.
    QVERIFY(putBytes(file, QByteArray(64, 'z')));
    QVERIFY(ZrUtils::writeTxtFile(file, lines, codec, separator));
    QCOMPARE(fileBytes(file), expected);

    QStringList back;
    QVERIFY(ZrUtils::readTxtFile(file, back, codec));
    // Joined before comparing, because a separator other than a line feed does not split on
    // reading: "é;x" comes back as one line, though two were written.
    QCOMPARE(back.join(separator), lines.join(separator));
}

// The encoding is refused before the file is touched.
void tst_Utils::writeTxtFileRejectedEncodingKeepsFile()
{
    const QString file = path(QStringLiteral("keep.txt"));
    QVERIFY(putBytes(file, "precious"));
    QVERIFY(!ZrUtils::writeTxtFile(file, QStringLiteral("new"), QStringLiteral("EBCDIC-XX")));
    QCOMPARE(fileBytes(file), QByteArray("precious"));
    QCOMPARE(ZrUtils::lastError(),
             QStringLiteral("Couldn't write file: '%1' because codec name: 'EBCDIC-XX' not supported!").arg(file));

    // For a missing folder the text writer's message lacks the "for write" that saveFile puts in.
    QVERIFY(!ZrUtils::writeTxtFile(QStringLiteral("/nonexistent-folder/x.txt"), QStringLiteral("x"), QString()));
    QCOMPARE(ZrUtils::lastError(),
             QStringLiteral("Couldn't open file: '/nonexistent-folder/x.txt'! No such file or directory"));
}

void tst_Utils::wildcard_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("patterns");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("expected");

    // An empty pattern text is a pattern of its own that matches empty text only, as the next row
    // shows with "a".
    QTest::newRow("empty/empty") << "" << "" << true << true;
    QTest::newRow("a/empty") << "a" << "" << true << false;
    QTest::newRow("empty/star") << "" << "*" << true << true;
    // A lone semicolon splits into no patterns at all, so not even empty text matches, unlike the
    // row with an empty pattern text.
    QTest::newRow("empty/semicolon") << "" << ";" << false << false;
    QTest::newRow("abc/a*") << "abc" << "a*" << true << true;
    QTest::newRow("abc/a?c") << "abc" << "a?c" << true << true;
    QTest::newRow("abc/*") << "abc" << "*" << true << true;
    // One matching pattern in the list is enough: "*.txt" fails, then "a*" matches.
    QTest::newRow("abc/second pattern") << "abc" << "*.txt;a*" << true << true;
    QTest::newRow("abc/a") << "abc" << "a" << true << false;
    QTest::newRow("abc/ab?c") << "abc" << "ab?c" << true << false;
    // The pattern has to cover the whole text; finding "b" inside "abc" does not count.
    QTest::newRow("abc/part is not enough") << "abc" << "b" << true << false;
    QTest::newRow("abc/A* sensitive") << "abc" << "A*" << true << false;
    QTest::newRow("abc/A* insensitive") << "abc" << "A*" << false << true;
    QTest::newRow("star in the middle") << "sprite_hero.spbin" << "sprite_*.spbin" << true << true;
    // The second star must grow past the later b: it takes "XbX" before the final c fits.
    QTest::newRow("stars backtrack") << "aXbXbXc" << "a*b*c" << true << true;
    // Here the stars can grow to the end without meeting a c, so the match must fail and not run
    // past the text.
    QTest::newRow("stars need the tail") << "aXbXbX" << "a*b*c" << true << false;
    // A question mark stands for exactly one character, never for none.
    QTest::newRow("question needs a char") << "ab" << "ab?" << true << false;
    // The empty parts between semicolons are skipped, and "*.TXT" then matches because case is
    // ignored.
    QTest::newRow("empty parts dropped") << "z.txt" << ";;*.bin;;*.TXT" << false << true;
    // Case is ignored beyond ASCII too, and the question mark takes one whole é, not one byte of
    // its UTF-8 form.
    QTest::newRow("unicode upper") << QStringLiteral("été") << QStringLiteral("ÉT?") << false << true;
}

void tst_Utils::wildcard()
{
    QFETCH(QString, text);
    QFETCH(QString, patterns);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, expected);

    QCOMPARE(ZrUtils::isMatchWildcard(text, patterns,
                                      caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive),
             expected);
}

void tst_Utils::macAddress()
{
    // The explicit length matters, because the address begins with a zero byte that would end a
    // plain C string.
    QCOMPARE(ZrUtils::macAddrToString(QByteArray("\x00\x1a\x2b\xc3\x4d\xff", 6)),
             QStringLiteral("00:1A:2B:C3:4D:FF"));
    // Any failure gives an empty string, so the length check is told apart by the message.
    QCOMPARE(ZrUtils::macAddrToString(QByteArray("\x01\x02\x03\x04\x05", 5)), QString());
    QCOMPARE(ZrUtils::lastError(), QStringLiteral("Invalid MAC Address length: 5!"));
    // A null pointer must be refused although the length 6 is right.
    QCOMPARE(ZrUtils::macAddrToString(nullptr, 6), QString());
}

void tst_Utils::randIntBounds()
{
    QCOMPARE(ZrUtils::randInt(3, 3), 3);
    QSet<int> seen;
    for (int i = 0; i < 500; ++i) {
        // The bounds are passed the wrong way round and must work as 1 to 5, both ends included.
        const int value = ZrUtils::randInt(5, 1);
        QVERIFY2(value >= 1 && value <= 5, qPrintable(QString::number(value)));
        seen.insert(value);
    }
    // With 500 draws from five values, missing one by chance is next to impossible, so a smaller
    // count means that a value, perhaps an end, is never drawn.
    QCOMPARE(seen.size(), 5);
    // This range holds 2^32 values, more than an int can count, so a width computed in int would
    // overflow. Any int is a right answer, so the result is not compared; the next check does the
    // same for adding one to the upper bound.
    const int full = ZrUtils::randInt(std::numeric_limits<int>::max(), std::numeric_limits<int>::min());
    Q_UNUSED(full)
    QCOMPARE(ZrUtils::randInt(std::numeric_limits<int>::max(), std::numeric_limits<int>::max()),
             std::numeric_limits<int>::max());
}

void tst_Utils::randIntVaries()
{
    QSet<int> seen;
    for (int i = 0; i < 20; ++i)
        seen.insert(ZrUtils::randInt(0, 1000000));
    // Twenty equal draws from about a million values would mean a generator that is stuck or
    // seeded anew for each call.
    QVERIFY2(seen.size() > 1, "every call gave the same value");
}

void tst_Utils::scaleDouble_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("fromMin");
    QTest::addColumn<double>("fromMax");
    QTest::addColumn<double>("toMin");
    QTest::addColumn<double>("toMax");
    QTest::addColumn<double>("expected");

    QTest::newRow("middle") << 5.0 << 0.0 << 10.0 << 0.0 << 100.0 << 50.0;
    // A value outside the source range is carried on along the same line: 15 of 10 gives 150 of
    // 100.
    QTest::newRow("not clamped") << 15.0 << 0.0 << 10.0 << 0.0 << 100.0 << 150.0;
    // The target may run downwards: 2 of 8 is a quarter, and a quarter of the way from 1 to -1 is
    // 0.5.
    QTest::newRow("reversed target") << 2.0 << 0.0 << 8.0 << 1.0 << -1.0 << 0.5;
    // -1 lies a quarter of the way from -2 to 2, and a quarter of the way from 10 to 20 is 12.5.
    QTest::newRow("offset ranges") << -1.0 << -2.0 << 2.0 << 10.0 << 20.0 << 12.5;
    // Zero divided by zero gives NaN, and QCOMPARE takes two NaNs as equal, which the == operator
    // would not.
    QTest::newRow("empty source range") << 0.0 << 0.0 << 0.0 << 0.0 << 1.0 << qQNaN();
}

void tst_Utils::scaleDouble()
{
    QFETCH(double, value);
    QFETCH(double, fromMin);
    QFETCH(double, fromMax);
    QFETCH(double, toMin);
    QFETCH(double, toMax);
    QFETCH(double, expected);

    QCOMPARE(ZrUtils::scaleTo(value, fromMin, fromMax, toMin, toMax), expected);
}

void tst_Utils::scaleInteger_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<qint64>("fromMin");
    QTest::addColumn<qint64>("fromMax");
    QTest::addColumn<qint64>("toMin");
    QTest::addColumn<qint64>("toMax");
    QTest::addColumn<qint64>("expected");

    // 500 * 255 / 1000 is 127.5, and the fraction is cut off, not rounded.
    QTest::newRow("truncated") << qint64(500) << qint64(0) << qint64(1000) << qint64(0) << qint64(255) << qint64(127);
    // -1 * 5 / 10 is -0.5, which becomes 0; rounding down would give -1.
    QTest::newRow("toward zero") << qint64(-1) << qint64(0) << qint64(10) << qint64(0) << qint64(5) << qint64(0);
    // Multiplying comes before dividing: 3 * 2 / 4 gives 1, while the integer ratio 2 / 4 taken
    // first would give 0.
    QTest::newRow("fraction ratio") << qint64(3) << qint64(0) << qint64(4) << qint64(0) << qint64(2) << qint64(1);
    // With no width to divide by, the integer form returns the lower target bound, where the
    // double form gives NaN.
    QTest::newRow("empty source range") << qint64(7) << qint64(3) << qint64(3) << qint64(10) << qint64(20) << qint64(10);
    // Four times the largest value does not fit, so the result stops at the largest value and does
    // not wrap round.
    QTest::newRow("beyond 64 bits") << std::numeric_limits<qint64>::max() << qint64(0) << qint64(1)
                                    << qint64(0) << qint64(4) << std::numeric_limits<qint64>::max();
}

void tst_Utils::scaleInteger()
{
    QFETCH(qint64, value);
    QFETCH(qint64, fromMin);
    QFETCH(qint64, fromMax);
    QFETCH(qint64, toMin);
    QFETCH(qint64, toMax);
    QFETCH(qint64, expected);

    QCOMPARE(ZrUtils::scaleTo(value, fromMin, fromMax, toMin, toMax), expected);
}

void tst_Utils::lastErrorSurvivesSuccess()
{
    QByteArray data;
    QVERIFY(!ZrUtils::readFile(path(QStringLiteral("gone")), data));
    const QString failure = ZrUtils::lastError();
    QVERIFY(!failure.isEmpty());
    QVERIFY(ZrUtils::saveFile(path(QStringLiteral("here")), QByteArray("1")));
    QVERIFY(ZrUtils::readFile(path(QStringLiteral("here")), data));
    // Neither success cleared the message, so a text in lastError() does not prove that the latest
    // call failed; callers must go by the result.
    QCOMPARE(ZrUtils::lastError(), failure);
}

void tst_Utils::failuresGoToTheLogger()
{
    RecordingLogger logger;
    ZrUtils::setLogger(&logger);
    QCOMPARE(ZrUtils::logger(), &logger);

    QVERIFY(ZrUtils::macAddrToString(QByteArray(2, '\0')).isEmpty());
    QVERIFY(ZrUtils::writeLog(QStringLiteral("note"), QtInfoMsg, QStringLiteral("f.cpp"), 42,
                              QStringLiteral("void f()")));

    const QList<RecordingLogger::Entry> entries = logger.entries();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].message, QStringLiteral("Invalid MAC Address length: 2!"));
    QCOMPARE(entries[0].type, QtCriticalMsg);
    // A failure inside ZrUtils reports the place where it was found, not the place of the caller.
    QVERIFY(entries[0].file.endsWith(QLatin1String("zrutils.cpp")));
    QVERIFY(entries[0].line > 0);
    QVERIFY2(entries[0].function.contains(QLatin1String("macAddrToString")), qPrintable(entries[0].function));
    QCOMPARE(entries[1].message, QStringLiteral("note"));
    QCOMPARE(entries[1].type, QtInfoMsg);
    QCOMPARE(entries[1].line, 42);

    // Without a logger the message goes to Qt's debug output.
    ZrUtils::setLogger(nullptr);
    // Must be set before the call that logs. The inner quotes belong to the expected text, because
    // QDebug puts them around a QString.
    QTest::ignoreMessage(QtDebugMsg, "\"Invalid MAC Address length: 1!\"");
    QVERIFY(ZrUtils::macAddrToString(QByteArray(1, '\0')).isEmpty());
    // The count stays at 2, so the logger that was taken out received nothing more.
    QCOMPARE(logger.entries().size(), 2);
}

void tst_Utils::failuresFromManyThreads()
{
    // Shared by all the threads, and declared before them so that it is destroyed after them.
    RecordingLogger logger;
    ZrUtils::setLogger(&logger);
    constexpr int threadCount = 4;
    constexpr int failuresPerThread = 300;

    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < threadCount; ++t) {
        // The number t is captured by value, since the loop changes it before the threads run;
        // path() only reads m_dir, which stays the same meanwhile.
        threads.emplace_back(QThread::create([this, t] {
            QByteArray data;
            for (int i = 0; i < failuresPerThread; ++i) {
                ZrUtils::readFile(path(QStringLiteral("missing_%1_%2").arg(t).arg(i)), data);
                // Reads the shared message while other threads replace it; the call matters, not
                // its value.
                ZrUtils::lastError().size();
            }
        }));
    }
    // Started only once all are created, so that their failures overlap as much as possible.
    for (auto& thread : threads)
        thread->start();
    for (auto& thread : threads)
        QVERIFY(thread->wait(60000));

    // 4 * 300 makes 1200 entries: no failure may be lost or logged twice when threads collide.
    QCOMPARE(logger.entries().size(), threadCount * failuresPerThread);
    // The main thread sees a message set by another thread, so the last error is shared and not
    // kept per thread. Which failure came last is open, so only the common part of the name is
    // checked.
    QVERIFY(ZrUtils::lastError().contains(QLatin1String("missing_")));
}

// The logger that a failing read logs through is destroyed as soon as the
// replacement returns.
void tst_Utils::loggerReplacedWhileAReadFails()
{
    const QString missing = path(QStringLiteral("missing"));
    // The first lambda tells the helper how to put a logger in place, the second is the failing
    // read that logs. The expected 0 means that no call was in the old logger once setLogger had
    // returned.
    QCOMPARE(callsInReplacedLogger([](ZrLoggerIface* logger) { ZrUtils::setLogger(logger); },
                                   [&missing] {
                                       QByteArray data;
                                       ZrUtils::readFile(missing, data);
                                   }),
             0);
}

// A logger that replaces itself while a failing read logs through it.
void tst_Utils::loggerReplacedFromItsOwnCall()
{
    const QString missing = path(QStringLiteral("missing"));
    // setLogger is entered here from within a log call on the same thread, so an ordinary lock
    // held across that call would block for good.
    QVERIFY(replacedFromItsOwnCall([](ZrLoggerIface* logger) { ZrUtils::setLogger(logger); },
                                   [&missing] {
                                       QByteArray data;
                                       ZrUtils::readFile(missing, data);
                                   }));
}

void tst_Utils::sleepBlocksAtLeastTheTimeAsked()
{
    QElapsedTimer timer;
    timer.start();
    Zr::ZrSleep::mwait(20);
    // Only the lower bound is checked, since the system may wake the thread late.
    QVERIFY(timer.elapsed() >= 20);
    // This sleep has no check on its length; it only has to return.
    Zr::ZrSleep::uwait(1000);
}

#include "tst_utils.moc"

} // namespace

QTEST_GUILESS_MAIN(tst_Utils)
