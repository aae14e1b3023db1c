/*
 * Tests how the 8-bit ROM and RAM classes are sized, read, written, filled from files and
 * settings, and what they report on failure. Most cases compare both the bytes left in the memory
 * and the exact error text, so a refused or shortened operation is checked from two sides. Two
 * helpers carry the content checks: one gives a pattern in which each byte shows its own address,
 * the other reads the whole memory back. Image and settings files are written under relative
 * names, so the tests need a writable working directory. The last test provokes its failures in a
 * child process, because a deadlock there would otherwise hang the whole run.
 */
#include "callbacklogger.h"
#include "childrun.h"
#include "filebytes.h"
#include "recordinglogger.h"
#include "testutil_bytes.h"
#include "zr8bitram.h"
#include "zrconfig.h"
#include "zrutils.h"

#include <QRegularExpression>
#include <QTest>

#include <limits>

#include <unistd.h>

namespace {

using Zr::Zr8BitRAM;
using Zr::Zr8BitROM;
using Zr::ZrConfig;

// Both arguments are hexadecimal text already, eight digits and no prefix. The tests compare whole
// strings, so the wording here has to match the memory's message letter for letter.
QString invalidAddress(const QString& address, const QString& last)
{
    return QStringLiteral("Invalid memory address: 0x%1! Availabel: 0x00000000 - 0x%2")
        .arg(address, last);
}

// Byte i holds 0xA0 + i, so address 0 reads 0xA0 and address 15 reads 0xAF, and a read that is off
// by one address shows at once.
QByteArray sixteenBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 16; ++i)
        bytes.append(char(0xA0 + i));
    return bytes;
}

// The memory's content through its public reads.
QByteArray contentOf(Zr8BitROM& memory)
{
    // On an empty memory even address 0 is refused with an error, as sizingZeroFills() shows for
    // byteValue(). Skipping the read keeps this helper from replacing the error text that a test
    // compares afterwards.
    return memory.size() > 0 ? memory.value(0, memory.size()) : QByteArray();
}

// Qt Test finds the private slots through the meta-object and pairs each slot with the one of the
// same name ending in _data, running it once per row.
class TstZr8BitMemory : public QObject
{
    Q_OBJECT

private slots:
    void constructors();
    void reads_data();
    void reads();
    void writes_data();
    void writes();
    void wordsAndRefusedWrites();
    void sizingZeroFills_data();
    void sizingZeroFills();
    void failuresAreLogged();
    void fileImage();
    void readFromConfig_data();
    void readFromConfig();
    void withoutConfig();
    void loggerReadsTheMemory_data();
    void loggerReadsTheMemory();
};

// The type of the first argument picks the source: a QByteArray is the content itself, a QString
// is the path of a file to load.
void TstZr8BitMemory::constructors()
{
    Zr8BitRAM empty;
    QCOMPARE(empty.size(), 0);
    // Without a name given the object makes one up; only its start is compared, so the test does
    // not depend on what follows.
    QVERIFY(empty.name().startsWith(QStringLiteral("ZrObject")));

    const Zr8BitROM fromContent(bytesOf({1, 2, 3}), QStringLiteral("Basic"), nullptr);
    QCOMPARE(fromContent.size(), 3);
    QCOMPARE(fromContent.name(), QStringLiteral("Basic"));

    QVERIFY(writeFileBytes(QStringLiteral("image.bin"), bytesOf({9, 8, 7, 6, 5})));
    // No size was set beforehand, so the length of the file becomes the size. A memory that
    // already has a size refuses a file of another length, as fileImage() shows.
    Zr8BitROM fromFile(QStringLiteral("image.bin"), QString(), nullptr);
    QCOMPARE(fromFile.size(), 5);
    QCOMPARE(contentOf(fromFile), bytesOf({9, 8, 7, 6, 5}));
    QVERIFY(!fromFile.isThereError());

    // A constructor cannot return failure, so a caller learns of an unreadable file from the error
    // text and the size of 0.
    Zr8BitROM missing(QStringLiteral("missing.bin"), QString(), nullptr);
    QCOMPARE(missing.size(), 0);
    QCOMPARE(missing.lastErrorStr(),
             QStringLiteral("Couldn't read content from file: 'missing.bin'!"));
}

// The byte, word and run columns are the results of byteValue(), wordValue() and value() at the
// same address. The error column is the text left after all three calls.
void TstZr8BitMemory::reads_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("run");
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("word");
    QTest::addColumn<QString>("error");

    const QString wrongLength = QStringLiteral("Couldn't resize memory contain variable to: -1");
    // Words are read low byte first: 0xA0 at address 0 and 0xA1 at address 1 give 0xA1A0.
    QTest::newRow("first") << 0 << 2 << bytesOf({0xA0, 0xA1}) << 0xA0 << 0xA1A0 << QString();
    // A word at the last address has no second byte, so its high half reads as 0 and no error is
    // set.
    QTest::newRow("last") << 15 << 1 << bytesOf({0xAF}) << 0xAF << 0x00AF << QString();
    // Eight bytes are asked for from address 14, but only 14 and 15 exist, so the run is cut to
    // two bytes without an error.
    QTest::newRow("one before last") << 14 << 8 << bytesOf({0xAE, 0xAF}) << 0xAE << 0xAFAE
                                     << QString();
    QTest::newRow("empty run") << 0 << 0 << QByteArray() << 0xA0 << 0xA1A0 << QString();
    // The address is valid, so the byte and the word are still read; only value() refuses.
    QTest::newRow("negative length") << 3 << -1 << QByteArray() << 0xA3 << 0xA4A3 << wrongLength;
    // An end computed as 10 plus this length would overflow an int. The run must still stop at
    // address 15, which leaves six bytes.
    QTest::newRow("huge length") << 10 << std::numeric_limits<int>::max()
                                 << bytesOf({0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF}) << 0xAA
                                 << 0xABAA << QString();
    QTest::newRow("past the end") << 16 << 1 << QByteArray() << 0 << 0
                                  << invalidAddress(QStringLiteral("00000010"),
                                                    QStringLiteral("0000000f"));
    // Negative addresses appear in the message as unsigned 32-bit numbers, so -1 is printed as
    // ffffffff.
    QTest::newRow("-1") << -1 << 1 << QByteArray() << 0 << 0
                        << invalidAddress(QStringLiteral("ffffffff"), QStringLiteral("0000000f"));
    QTest::newRow("far away") << 0x7FFFFFFF << 1 << QByteArray() << 0 << 0
                              << invalidAddress(QStringLiteral("7fffffff"),
                                                QStringLiteral("0000000f"));
}

void TstZr8BitMemory::reads()
{
    QFETCH(int, address);
    QFETCH(int, length);
    QFETCH(QByteArray, run);
    QFETCH(int, byte);
    QFETCH(int, word);
    QFETCH(QString, error);

    RecordingLogger logger;
    Zr8BitROM rom(sixteenBytes(), QString(), nullptr);
    rom.setLogger(&logger);

    // The casts remove the sign: where char is signed, 0xA0 would be -96 and never equal 160.
    QCOMPARE(uchar(rom.byteValue(address)), uchar(byte));
    QCOMPARE(quint16(rom.wordValue(address)), quint16(word));
    QCOMPARE(rom.value(address, length), run);
    // value() has to be the last read before this check, since in the negative length row it is
    // the only call that fails.
    QCOMPARE(rom.lastErrorStr(), error);
    // Reading must not change the content, whether the read succeeded or was refused.
    QCOMPARE(contentOf(rom), sixteenBytes());
}

void TstZr8BitMemory::writes_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("error");

    const QByteArray zeros(16, '\0');
    QTest::newRow("inside") << bytesOf({1, 2, 3}) << 4
                            << bytesOf({0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0})
                            << QString();
    // From address 12 there is room for four of the eight bytes. The rest is dropped silently, so
    // a shortened write counts as a success.
    QTest::newRow("cut at the end") << bytesOf({1, 2, 3, 4, 5, 6, 7, 8}) << 12
                                    << bytesOf({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4})
                                    << QString();
    QTest::newRow("last byte") << bytesOf({7}) << 15
                               << bytesOf({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7})
                               << QString();
    // Writing no bytes at a valid address is a success that changes nothing, unlike a null pointer
    // with a length, which wordsAndRefusedWrites() expects to be refused.
    QTest::newRow("nothing") << QByteArray() << 0 << zeros << QString();
    QTest::newRow("past the end") << bytesOf({1}) << 16 << zeros
                                  << invalidAddress(QStringLiteral("00000010"),
                                                    QStringLiteral("0000000f"));
    QTest::newRow("-1") << bytesOf({1}) << -1 << zeros
                        << invalidAddress(QStringLiteral("ffffffff"), QStringLiteral("0000000f"));
}

// Sends the same data through the three ways of writing: setValue() with a byte array, setValue()
// with pointer and length, and write(). All must leave the same content.
void TstZr8BitMemory::writes()
{
    QFETCH(QByteArray, data);
    QFETCH(int, address);
    QFETCH(QByteArray, expected);
    QFETCH(QString, error);

    RecordingLogger logger;
    Zr8BitRAM ram;
    ram.setLogger(&logger);
    QVERIFY(ram.setSize(16));

    ram.setValue(data, address);
    QCOMPARE(contentOf(ram), expected);
    QCOMPARE(ram.lastErrorStr(), error);

    // Setting the size again clears the memory, even though it stays at 16. Without this the bytes
    // of the previous write would still be there and the next check could pass without any write.
    QVERIFY(ram.setSize(16));
    ram.setValue(data.constData(), int(data.size()), address);
    QCOMPARE(contentOf(ram), expected);

    QVERIFY(ram.setSize(16));
    // write() differs from setValue() in reporting the outcome: it returns false on failure and
    // puts its own words in front of the reason.
    QCOMPARE(ram.write(data, address), error.isEmpty());
    QCOMPARE(contentOf(ram), expected);
    QCOMPARE(ram.lastErrorStr(),
             error.isEmpty() ? error : QStringLiteral("Couldn't load data! ") + error);
}

void TstZr8BitMemory::wordsAndRefusedWrites()
{
    RecordingLogger logger;
    Zr8BitRAM ram;
    ram.setLogger(&logger);
    QVERIFY(ram.setSize(16));

    // The low byte goes to the lower address: 0x34 lands at 2 and 0x12 at 3.
    ram.setWordValue(0x1234, 2);
    QCOMPARE(quint16(ram.wordValue(2)), quint16(0x1234));
    QCOMPARE(ram.value(2, 2), bytesOf({0x34, 0x12}));
    // Only the low byte 0xEF fits at address 15. The high byte 0xBE is dropped and, as the check
    // below confirms, this is no error.
    ram.setWordValue(short(0xBEEF), 15);
    QCOMPARE(ram.value(14, 2), bytesOf({0, 0xEF}));
    ram.setByteValue(char(0x80), 0);
    QCOMPARE(ram.byteValue(0), char(0x80));
    QVERIFY(!ram.isThereError());

    // A length past the end is cut at the last byte, however large.
    const QByteArray source = sixteenBytes();
    // Addresses 10 to 15 take six bytes. The same cut keeps the copy inside the 16-byte source,
    // although the length passed is far larger.
    QVERIFY(ram.write(source.constData(), std::numeric_limits<int>::max(), 10));
    QCOMPARE(ram.value(8, 8), bytesOf({0, 0, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));

    // Taken before the refused writes, so that the last check can prove none of them touched a
    // byte.
    const QByteArray before = contentOf(ram);
    QVERIFY(!ram.write(source.constData(), -1, 0));
    QCOMPARE(ram.lastErrorStr(),
             QStringLiteral("Couldn't load data! Invalid data length: -1! It must be 0 or more."));
    QVERIFY(!ram.write(nullptr, 1, 0));
    QCOMPARE(ram.lastErrorStr(),
             QStringLiteral("Couldn't load data! Data to write must be defined!"));
    // The reason is the same as for write(), but setValue() reports it without the words in front.
    ram.setValue(nullptr, 4, 0);
    QCOMPARE(ram.lastErrorStr(), QStringLiteral("Data to write must be defined!"));
    QCOMPARE(contentOf(ram), before);
}

void TstZr8BitMemory::sizingZeroFills_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("sized");
    QTest::addColumn<QString>("error");

    QTest::newRow("smaller") << 8 << true << QString();
    QTest::newRow("same") << 16 << true << QString();
    QTest::newRow("larger") << 32 << true << QString();
    QTest::newRow("zero") << 0 << true << QString();
    QTest::newRow("negative") << -5 << false
                              << QStringLiteral("Couldn't set mermory size to: -5!");
}

// Every accepted size clears the memory, even the unchanged 16, so the pattern written first never
// survives. A refused negative size does not keep the old memory either: it is left empty.
void TstZr8BitMemory::sizingZeroFills()
{
    QFETCH(int, size);
    QFETCH(bool, sized);
    QFETCH(QString, error);

    RecordingLogger logger;
    Zr8BitRAM ram;
    ram.setLogger(&logger);
    QVERIFY(ram.setSize(16));
    ram.setValue(sixteenBytes(), 0);

    QCOMPARE(ram.setSize(size), sized);
    QCOMPARE(ram.size(), sized ? size : 0);
    QCOMPARE(contentOf(ram), QByteArray(sized ? size : 0, '\0'));
    QCOMPARE(ram.lastErrorStr(), error);
    // The last valid address is computed as size - 1. For an empty memory that is -1, which the
    // message shows as ffffffff, and no address is accepted.
    if (ram.size() == 0) {
        QCOMPARE(ram.byteValue(0), char(0));
        QCOMPARE(ram.lastErrorStr(),
                 invalidAddress(QStringLiteral("00000000"), QStringLiteral("ffffffff")));
    }
}

void TstZr8BitMemory::failuresAreLogged()
{
    RecordingLogger logger;
    Zr8BitROM rom(sixteenBytes(), QString(), nullptr);
    rom.setLogger(&logger);
    rom.byteValue(16);
    const QString message = invalidAddress(QStringLiteral("00000010"), QStringLiteral("0000000f"));
    // The whole list is compared, so a failure that was logged twice would not pass.
    QCOMPARE(logger.messages(QtCriticalMsg), QStringList{message});
}

// Follows one ROM through a series of loads. The order matters: the size of 8192 set by the
// configuration stays in force and decides which of the later files are accepted.
void TstZr8BitMemory::fileImage()
{
    RecordingLogger logger;
    Zr8BitROM rom;
    rom.setLogger(&logger);
    QVERIFY(writeFileBytes(QStringLiteral("short.bin"), QByteArray(8191, '\x11')));
    QVERIFY(writeFileBytes(QStringLiteral("exact.bin"), QByteArray(8192, '\x22')));

    ZrConfig config;
    // The name given to readFromConfig() is the part of the keys before the dot, here ROM_BASIC.
    QVERIFY(writeFileBytes(QStringLiteral("rom.ini"),
                           "ROM_BASIC.Size=8192\nROM_BASIC.FilePath=short.bin\n"));
    QVERIFY(config.load(QStringLiteral("rom.ini")));
    QVERIFY(!rom.readFromConfig(QStringLiteral("ROM_BASIC"), &config));
    QCOMPARE(rom.lastErrorStr(), QStringLiteral("ROM file: 'short.bin' size: 8191 bytes is not "
                                                "equal the ROM size: 8192 bytes!"));
    // The size takes effect before the image is loaded, so a refused image leaves the full 8192
    // bytes, all zero.
    QCOMPARE(contentOf(rom), QByteArray(8192, '\0'));

    QVERIFY(rom.readContentFromFile(QStringLiteral("exact.bin")));
    QCOMPARE(contentOf(rom), fileBytes(QStringLiteral("exact.bin")));
    QVERIFY(!rom.readContentFromFile(QStringLiteral("nowhere.bin")));
    QCOMPARE(rom.lastErrorStr(), QStringLiteral("Couldn't read content from file: 'nowhere.bin'!"));
    // A failed load keeps the content that was there before.
    QCOMPARE(contentOf(rom), fileBytes(QStringLiteral("exact.bin")));

    // A path that looks like a placeholder is named as it is.
    QVERIFY(writeFileBytes(QStringLiteral("rom%3.bin"), QByteArray(10, '\x33')));
    // Filling the message with one arg() call after another would replace the %3 inside the
    // inserted name with a later value.
    QVERIFY(!rom.readContentFromFile(QStringLiteral("rom%3.bin")));
    QCOMPARE(rom.lastErrorStr(), QStringLiteral("ROM file: 'rom%3.bin' size: 10 bytes is not "
                                                "equal the ROM size: 8192 bytes!"));
}

// Each row starts from a one-byte memory that holds 0xEE, so that byte in the content column means
// the old content was kept, while zeros mean the new size was applied. The column covers the first
// 16 bytes at most.
void TstZr8BitMemory::readFromConfig_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");

    const QString undefined = QStringLiteral("RAM_MAIN.Size field does not defined!");
    QTest::newRow("size 0, no file") << QByteArray("RAM_MAIN.Size=0\n") << true << 0
                                     << QByteArray() << QString();
    QTest::newRow("size only") << QByteArray("RAM_MAIN.Size=4\n") << true << 4
                               << QByteArray(4, '\0') << QString();
    QTest::newRow("with image") << QByteArray("RAM_MAIN.Size=3\nRAM_MAIN.FilePath=three.bin\n")
                                << true << 3 << bytesOf({1, 2, 3}) << QString();
    // The size was valid and stays applied; only the image is refused, which leaves four zeros.
    QTest::newRow("image of the wrong length")
        << QByteArray("RAM_MAIN.Size=4\nRAM_MAIN.FilePath=three.bin\n") << false << 4
        << QByteArray(4, '\0')
        << QStringLiteral("ROM file: 'three.bin' size: 3 bytes is not equal the ROM size: 4 "
                          "bytes!");
    QTest::newRow("missing image")
        << QByteArray("RAM_MAIN.Size=2\nRAM_MAIN.FilePath=none.bin\n") << false << 2
        << QByteArray(2, '\0') << QStringLiteral("Couldn't read content from file: 'none.bin'!");
    QTest::newRow("no size") << QByteArray("RAM_OTHER.Size=4\n") << false << -1
                             << bytesOf({0xEE}) << undefined;
    QTest::newRow("negative size") << QByteArray("RAM_MAIN.Size=-3\n") << false << -3
                                   << bytesOf({0xEE}) << undefined;
    QTest::newRow("not a number") << QByteArray("RAM_MAIN.Size=lots\n") << false << -1
                                  << bytesOf({0xEE}) << undefined;
    // Sizes a 16-bit address cannot reach are refused, never wrapped round:
    // 4294967312 would otherwise become 16.
    const QString beyond = QStringLiteral("RAM_MAIN.Size: %1 bytes is beyond the 65536 bytes a "
                                          "16-bit address reaches!");
    // The largest size accepted: its last address is 65535, or 0xFFFF.
    QTest::newRow("64 KiB") << QByteArray("RAM_MAIN.Size=65536\n") << true << 65536
                            << QByteArray(16, '\0') << QString();
    // The limit is checked before anything is changed, so both the old size of 1 and the old byte
    // remain.
    QTest::newRow("one byte more") << QByteArray("RAM_MAIN.Size=65537\n") << false << 1
                                   << bytesOf({0xEE}) << beyond.arg(65537);
    QTest::newRow("1 GiB") << QByteArray("RAM_MAIN.Size=1073741824\n") << false << 1
                           << bytesOf({0xEE}) << beyond.arg(1073741824);
    QTest::newRow("beyond 32 bits") << QByteArray("RAM_MAIN.Size=4294967312\n") << false << 1
                                    << bytesOf({0xEE}) << beyond.arg(4294967312LL);
    // The size in the message is 2 to the power of 40, the length given to the sparse file. The
    // lengths have to be compared before the content is loaded.
    QTest::newRow("huge image refused unread")
        << QByteArray("RAM_MAIN.Size=2\nRAM_MAIN.FilePath=sparse.bin\n") << false << 2
        << QByteArray(2, '\0')
        << QStringLiteral("ROM file: 'sparse.bin' size: 1099511627776 bytes is not equal the ROM "
                          "size: 2 bytes!");
}

void TstZr8BitMemory::readFromConfig()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, loaded);
    QFETCH(int, size);
    QFETCH(QByteArray, content);
    QFETCH(QString, error);

    QVERIFY(writeFileBytes(QStringLiteral("three.bin"), bytesOf({1, 2, 3})));
    // 1 TiB that takes no disk space: it cannot be read whole.
    QFile sparse(QStringLiteral("sparse.bin"));
    // The one is widened to 64 bits first, because shifting a 32-bit int by 40 is undefined.
    QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(qint64(1) << 40));
    sparse.close();
    // A file of its own per row: Qt's settings cache could take a rewritten
    // file of the same length and time for the one it read before.
    const QString iniFile = QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".ini");
    // The row's tag becomes the file name, so tags must differ and contain only characters a file
    // name may have.
    QVERIFY(writeFileBytes(iniFile, ini));
    ZrConfig config;
    QVERIFY(config.load(iniFile));

    RecordingLogger logger;
    Zr8BitRAM ram;
    ram.setLogger(&logger);
    QVERIFY(ram.setSize(1));
    ram.setByteValue(char(0xEE), 0);

    // Qt Test fails a test whose announced message never comes, so only the row that produces the
    // warning announces it, and it does so before the call.
    if (QByteArray(QTest::currentDataTag()) == "not a number")
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("lots")));
    QCOMPARE(ram.readFromConfig(QStringLiteral("RAM_MAIN"), &config), loaded);
    QCOMPARE(ram.size(), size);
    QCOMPARE(ram.value(0, 16), content);
    // Takes the first message logged, so later ones do not matter. QList::value() gives an empty
    // string if nothing was logged, which then fails the comparison.
    if (!error.isEmpty())
        QCOMPARE(logger.messages(QtCriticalMsg).value(0), error);
}

// A missing configuration is refused before the memory is touched: size and content stay as they
// were.
void TstZr8BitMemory::withoutConfig()
{
    RecordingLogger logger;
    Zr8BitROM rom(bytesOf({5}), QString(), nullptr);
    rom.setLogger(&logger);
    QVERIFY(!rom.readFromConfig(QStringLiteral("ROM_X"), nullptr));
    QCOMPARE(rom.lastErrorStr(), QStringLiteral("Config handler must be defined!"));
    QCOMPARE(rom.size(), 1);
    QCOMPARE(contentOf(rom), bytesOf({5}));
}

// The lines column counts the messages a failure logs, since the logger answers each with one
// line.
void TstZr8BitMemory::loggerReadsTheMemory_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("lines");

    // These texts are also the keys of the if chain in loggerReadsTheMemory(). One without a
    // branch there would end in the last else and load a missing file instead.
    for (const char* failure : {"byte past the end", "word past the end", "bytes past the end", "negative size"})
        QTest::newRow(failure) << QString::fromLatin1(failure) << 1;
    // The write's own failure, then why it could not load the data.
    for (const char* failure : {"write past the end", "write of no data"})
        QTest::newRow(failure) << QString::fromLatin1(failure) << 2;
    // The file reader's failure, then the memory's.
    QTest::newRow("missing file") << QStringLiteral("missing file") << 2;
}

// In a child: a logger that waits for a lock its own thread holds never
// returns, and the alarm ends the child.
void TstZr8BitMemory::loggerReadsTheMemory()
{
    QFETCH(QString, failure);
    QFETCH(int, lines);

    const ChildRun run = runInChild([&failure] {
        ::alarm(30);
        Zr8BitRAM ram;
        // Reads the memory whose failure it is told of, as a monitor does.
        CallbackLogger logger([&ram] {
            ram.value(0, 1);
            return QByteArray("read\n");
        });
        ram.setLogger(&logger);
        Zr::ZrUtils::setLogger(&logger);
        // This text matches no expected output, so a failed setup cannot pass for a result.
        if (!ram.setSize(16))
            return QByteArray("not sized");
        if (failure == QLatin1String("byte past the end"))
            ram.byteValue(16);
        else if (failure == QLatin1String("word past the end"))
            ram.wordValue(16);
        else if (failure == QLatin1String("bytes past the end"))
            ram.value(16, 2);
        else if (failure == QLatin1String("write past the end"))
            ram.write(QByteArray(2, 'x'), 16);
        else if (failure == QLatin1String("write of no data"))
            ram.write(nullptr, 2, 0);
        else if (failure == QLatin1String("negative size"))
            ram.setSize(-5);
        else
            ram.readContentFromFile(QStringLiteral("missing.bin"));
        return logger.answers;
    });
    // Checked before the output, so a child ended by the alarm is reported as such and not as
    // missing lines.
    QCOMPARE(run.signal, 0);
    QCOMPARE(run.output, QByteArray("read\n").repeated(lines));
}

#include "tst_zr8bitmemory.moc"

} // namespace

// Defines main(), so it stands outside the unnamed namespace. The guiless form creates a
// QCoreApplication and needs no display.
QTEST_GUILESS_MAIN(TstZr8BitMemory)
