/*
 * Tests the binary files the mod model writes and reads: main screen, map objects, mod data and
 * sounds, each with a ZX7-packed copy beside it. A test builds a model from drawn pictures,
 * setters or a small project XML, writes it, and compares the bytes with ones worked out by hand.
 * Reading is checked the other way: a file is either taken so that writing it again gives the same
 * bytes, or refused with its reason and with the model unchanged. The tests share a temporary
 * folder and a recording logger, both renewed before each test row. Free helpers prepare the
 * models and choose the writer or reader by file suffix.
 */
#include "filebytes.h"
#include "filesizelimit.h"
#include "modfile.h"
#include "pipewithreader.h"
#include "projectfile.h"
#include "recordinglogger.h"
#include "specialfiles.h"
#include "testutil_colours.h"
#include "testutil_zx7.h"

#include "zrspritespool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using namespace Zr;

const QColor darkYellow(146, 146, 0);

// The copy's name keeps the folder and swaps the last suffix for .ZX7: MODS.mdbin gives MODS.ZX7.
// Binaries of one base name in one folder would therefore share a copy, so tests that write
// several of them give each its own base name.
QString zx7CopyOf(const QString& path)
{
    const QFileInfo info(path);
    return QString("%1/%2.ZX7").arg(info.absolutePath(), info.completeBaseName());
}

// Unpacks the copy and compares it with the binary, after ruling out an empty or missing binary,
// for which a comparison would prove little. A failed check here leaves only this helper: the
// calling test is marked as failed but runs on.
void verifyZx7Copy(const QString& path)
{
    const QByteArray original = fileBytes(path);
    QVERIFY(!original.isEmpty());
    QByteArray unpacked;
    QVERIFY2(zx7Decode(fileBytes(zx7CopyOf(path)), unpacked), qPrintable(zx7CopyOf(path)));
    QCOMPARE(unpacked, original);
}

// QByteArray::fromHex skips characters that are not hex digits, so the spaces in the literals
// serve only to group bytes: "0008" and "00 08" give the same two bytes, high byte first.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// 648 x 32 black, with a few pixels whose bytes are worked out by hand:
// tile 1 starts with light red | dark blue (0x89) and has dark yellow at
// (2, 1) (0x28 at byte 7); tile 2 starts with white | black (0xAA); the last
// pixel of tile 54 is light green on the right (0x50, the file's last byte).
QImage mapObjectsPicture()
{
    // 54 tiles of 12 pixels side by side make the 648 columns. Two pixels share a byte, so a tile
    // row takes 6 bytes and a tile 192; pixel (2, 1) is thus the left half of byte 6 + 1 = 7, and
    // column 12 opens tile 2.
    QImage image(CHAModFile::tileWidth * CHAModFile::tileCount, CHAModFile::tileHeight,
                 QImage::Format_RGB32);
    image.fill(Qt::black);
    image.setPixelColor(0, 0, lightRed);
    image.setPixelColor(1, 0, darkBlue);
    image.setPixelColor(2, 1, darkYellow);
    image.setPixelColor(12, 0, Qt::white);
    image.setPixelColor(647, 31, lightGreen);
    return image;
}

// Tiles 1 to 54, the two default enemies and an empty map.
void prepareMap(CHAModFile& model)
{
    QString error;
    QVERIFY2(model.setMapObjects(mapObjectsPicture(), error), qPrintable(error));
    QVERIFY(model.clearMap());
}

// A map and a white main screen: something for every binary writer to write.
void prepareWriters(CHAModFile& model)
{
    // The checks inside prepareMap and in here return from their helper alone, so a caller that
    // must not go on with a half-made model asks QTest::currentTestFailed() afterwards.
    prepareMap(model);
    QImage picture(128, 240, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QVERIFY(model.setMainScreen(picture));
}

// Replaces the whole property byte of one object. The object must exist, as the pointer is used
// unchecked; call it after the map objects are set. In these tests bit 0x04 marks a hoard and 0x01
// a wall.
void setFlags(CHAModFile& model, int id, quint8 flags)
{
    CMapObjProperties properties;
    properties.fromByte(flags);
    model.mapObject(id)->setProperties(properties);
}

// The binary writer or reader that owns the suffix of name, used on path
// (a special file's path may have no suffix).
bool writeBinary(CHAModFile& model, const QString& name, const QString& path)
{
    // The suffix is taken from name and compared case-sensitively; a suffix other than the three
    // listed falls through to the sounds writer.
    const QString suffix = QFileInfo(name).suffix();
    return suffix == "msbin"   ? model.mainScreenToMSBin(path)
           : suffix == "mobin" ? model.mapObjectsToMOBin(path)
           : suffix == "mdbin" ? model.modDataToMDBin(path)
                               : model.soundsDataToSOBin(path);
}

// Mirrors writeBinary with the same order of suffixes, so one data row can drive a write and the
// matching read. Here too the sounds reader is the fallback.
bool readBinary(CHAModFile& model, const QString& name, const QString& path)
{
    const QString suffix = QFileInfo(name).suffix();
    return suffix == "msbin"   ? model.mainScreenFromMSBin(path)
           : suffix == "mobin" ? model.mapObjectsFromMOBin(path)
           : suffix == "mdbin" ? model.modDataFromMDBin(path)
                               : model.soundsDataFromSOBin(path);
}

// Qt Test runs the private slots as tests in the order they are declared. A slot ending in _data
// fills the table for the slot of the same name, which then runs once per row, with init and
// cleanup around each row. The helpers further down are plain private members, not slots, so they
// are not run as tests.
class TestTvcBinaries : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void zx7DecoderReadsHandMadeStreams_data();
    void zx7DecoderReadsHandMadeStreams();

    void mainScreenBinaryHoldsPixelPairs();
    void mainScreenBinaryRefusesOtherSizes_data();
    void mainScreenBinaryRefusesOtherSizes();
    void mapObjectsBinaryHoldsTilesInIdOrder();
    void mapObjectsBinaryRefusesOtherSizes_data();
    void mapObjectsBinaryRefusesOtherSizes();
    void bitmapBinariesAreTakenWholeOrRefused_data();
    void bitmapBinariesAreTakenWholeOrRefused();
    void writersFailWithoutFolder_data();
    void writersFailWithoutFolder();
    void writersRefuseAPipe_data();
    void writersRefuseAPipe();
    void writersKeepOldFilesOnFullDisk_data();
    void writersKeepOldFilesOnFullDisk();
    void zx7FailuresAreLogged();
    void readersFailWithoutFile_data();
    void readersFailWithoutFile();
    void readersRefuseSpecialFiles_data();
    void readersRefuseSpecialFiles();

    void modDataBinaryLayout();
    void modDataRoundTrip();
    void modDataIndicatorLeftWrapsIntoTop();
    void modDataHasFlagsAreZeroOrOne();
    void modDataHoardCountFitsItsByte_data();
    void modDataHoardCountFitsItsByte();
    void modDataRefusesOtherSizes_data();
    void modDataRefusesOtherSizes();
    void modDataIsTakenWholeOrRefused_data();
    void modDataIsTakenWholeOrRefused();
    void modDataRefusesRandomBytes();

    void soundsBinaryLayout();
    void soundsBinaryIsCutByItsTable_data();
    void soundsBinaryIsCutByItsTable();
    void soundsHoldingTheEndMarksByteComeBack();
    void soundsBinaryCountMismatch();
    void soundsWriterRefusesCountOverflow();
    void soundsWriterRefusesOffsetOverflow();

    void defaultProjectGivesWholeSet();

private:
    // Valid only between init and cleanup, while m_dir points to a folder. The file need not
    // exist; only its path is built.
    QString file(const QString& name) const { return m_dir->filePath(name); }
    // The project as saved, without its save time.
    QByteArray saved(CHAModFile& model) const
    {
        // Goes through the real XML export into saved.xml in the test folder, overwriting an
        // earlier one, so comparing two results compares what a project file would keep of the
        // model. An export that fails gives an empty array.
        const QString path = file("saved.xml");
        return model.exportToXml(path) ? withoutTimeStamp(fileBytes(path)) : QByteArray();
    }
    void importSounds(CHAModFile& model, const QString& sfx);

    // Owned through a pointer so that each row can get a fresh folder; destroying the
    // QTemporaryDir removes the folder with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Outlives the models, which are local to the tests and are handed its address. Tests usually
    // attach it after preparing the model, so that it records just the call under test.
    RecordingLogger m_log;
};

// The new folder starts empty and the log is cleared, so a row can expect missing files or an
// exact list of messages whatever ran before it.
void TestTvcBinaries::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_log.clear();
}

// Dropping the folder here rather than at the next init also clears up after the last test.
void TestTvcBinaries::cleanup()
{
    m_dir.reset();
}

// Only the project file fills the sound list; write a small one.
void TestTvcBinaries::importSounds(CHAModFile& model, const QString& sfx)
{
    // The text in sfx goes unescaped into the SFX element, so it must be well-formed XML.
    // sounds.xml is rewritten on each call, and a model may import again to replace its sounds, as
    // the overflow tests do.
    const QString path = file("sounds.xml");
    QVERIFY(writeFileBytes(path, QString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Hoard_Atoll_MOD>"
                             "<SFX>%1</SFX><Screen_Count>64</Screen_Count></Hoard_Atoll_MOD>\n")
                         .arg(sfx)
                         .toUtf8()));
    QVERIFY(model.importFromXml(path));
}

// After the first raw byte, a 0 bit announces a literal and a 1 bit a copy. In the first stream
// 0x40 is 0 1 000000: literal B, then a copy flag whose length starts with 6 zeros, 8 more from 00
// and 2 from 0x20, which makes the 16 zeros before the closing one. In the second, 0xA8 is 1 010 1
// 000: a copy of gamma value 2, plus 1 for the length 3, then the end mark with 3 + 8 + 5 zeros.
void TestTvcBinaries::zx7DecoderReadsHandMadeStreams_data()
{
    QTest::addColumn<QByteArray>("packed");
    QTest::addColumn<QByteArray>("unpacked");
    // 'A', a literal flag, 'B', then the end mark (16 zeros and a one).
    QTest::newRow("literals") << hex("41 40 42 00 20") << QByteArray("AB");
    // 'A', a copy of three bytes at offset 1 (gamma 010, offset byte 0), the end mark.
    QTest::newRow("back reference") << hex("41 A8 00 00 04") << QByteArray("AAAA");
}

void TestTvcBinaries::zx7DecoderReadsHandMadeStreams()
{
    QFETCH(QByteArray, packed);
    QFETCH(QByteArray, unpacked);
    QByteArray result;
    QVERIFY(zx7Decode(packed, result));
    QCOMPARE(result, unpacked);
    // In both streams the last byte holds the one bit that completes the end mark. Without it the
    // decoder must report failure even though the data itself was already unpacked.
    QVERIFY(!zx7Decode(packed.left(packed.size() - 1), result));
}

// Checks the picture against hand-made bytes first and the reader second, so that a writer and
// reader that share the same mistake could not pass by agreeing with each other.
void TestTvcBinaries::mainScreenBinaryHoldsPixelPairs()
{
    QImage picture(CHAModFile::mainScreenWidth, CHAModFile::mainScreenHeight, QImage::Format_RGB32);
    picture.fill(Qt::black);
    picture.setPixelColor(0, 0, lightRed);
    picture.setPixelColor(1, 0, darkBlue);
    picture.setPixelColor(127, 239, Qt::white);
    CHAModFile model;
    QVERIFY(model.setMainScreen(picture));

    const QString path = file("MAIN_SCREEN.msbin");
    QVERIFY(model.mainScreenToMSBin(path));
    // 128 x 240 pixels at two per byte make 15360 bytes. The left pixel uses the bits of 0xAA and
    // the right one those of 0x55: light red left (0x88) and dark blue right (0x01) give 0x89, and
    // the white pixel at (127, 239) is the right half of byte 15359, 0x55.
    QByteArray expected(15360, '\0');
    expected[0] = char(0x89);
    expected[15359] = char(0x55);
    QCOMPARE(fileBytes(path), expected);
    // The name is spelled out here instead of coming from zx7CopyOf, which pins the copy's name
    // independently of the helper.
    QVERIFY(QFile::exists(file("MAIN_SCREEN.ZX7")));
    verifyZx7Copy(path);

    CHAModFile readBack;
    QVERIFY(readBack.mainScreenFromMSBin(path));
    // Both sides are brought to one pixel format because QImage counts images of different formats
    // as unequal, even where the colours agree.
    QCOMPARE(readBack.mainScreen().convertToFormat(QImage::Format_RGB32),
             model.mainScreen().convertToFormat(QImage::Format_RGB32));
}

// The sizes sit right beside the one accepted size, 15360, with nothing at all and exactly half of
// it added.
void TestTvcBinaries::mainScreenBinaryRefusesOtherSizes_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("half screen") << 7680;
    QTest::newRow("one byte short") << 15359;
    QTest::newRow("one byte over") << 15361;
}

void TestTvcBinaries::mainScreenBinaryRefusesOtherSizes()
{
    QFETCH(int, size);
    const QString path = file("screen.msbin");
    // 0xFF bytes stand for white pixel pairs, while the model's screen is dark blue, so even a
    // partly applied file would show up in the comparison with the picture taken before.
    QVERIFY(writeFileBytes(path, QByteArray(size, char(0xFF))));
    CHAModFile model;
    QImage picture(CHAModFile::mainScreenWidth, CHAModFile::mainScreenHeight, QImage::Format_RGB32);
    picture.fill(darkBlue);
    QVERIFY(model.setMainScreen(picture));
    const QImage before = model.mainScreen();
    model.setLogger(&m_log);

    QVERIFY(!model.mainScreenFromMSBin(path));
    QCOMPARE(model.mainScreen(), before);
    QVERIFY(m_log.contains(QString("Couldn't import main screen from binary file: %1! File size "
                                   "must be 15360 bytes")
                               .arg(path),
                           QtCriticalMsg));
}

// The file holds the pictures tile after tile, not row by row across the whole 648-pixel strip. It
// carries no property flags, so the reader must leave those of the model alone.
void TestTvcBinaries::mapObjectsBinaryHoldsTilesInIdOrder()
{
    CHAModFile model;
    prepareMap(model);
    setFlags(model, 7, 0x05);
    const QString path = file("OBJECTS.mobin");
    QVERIFY(model.mapObjectsToMOBin(path));

    // 54 tiles of 192 bytes make 10368. Byte 192 is the first of tile 2, where white on the left
    // gives 0xAA; the last byte is the right-hand light green of tile 54, 0x50.
    QByteArray expected(10368, '\0');
    expected[0] = char(0x89);
    expected[7] = char(0x28);
    expected[192] = char(0xAA);
    expected[10367] = char(0x50);
    QCOMPARE(fileBytes(path), expected);
    verifyZx7Copy(path);

    CHAModFile readBack;
    prepareMap(readBack);
    setFlags(readBack, 7, 0x05);
    // White tiles replace the picture before reading, so the equality below can come only from the
    // file. The flags of tile 7 were set before this and must survive both the new picture and the
    // read.
    QImage blank(648, 32, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QString error;
    QVERIFY(readBack.setMapObjects(blank, error));
    QVERIFY(readBack.mapObjectsFromMOBin(path));
    QCOMPARE(readBack.mapObjectsImage().convertToFormat(QImage::Format_RGB32),
             model.mapObjectsImage().convertToFormat(QImage::Format_RGB32));
    QCOMPARE(readBack.mapObject(7)->properties().toByte(), quint8(0x05));
    // The last tile is still there after the read: loading pictures does not shrink the set of
    // objects.
    QVERIFY(readBack.mapObject(54) != nullptr);
}

void TestTvcBinaries::mapObjectsBinaryRefusesOtherSizes_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("one byte short") << 10367;
    QTest::newRow("one byte over") << 10369;
}

void TestTvcBinaries::mapObjectsBinaryRefusesOtherSizes()
{
    QFETCH(int, size);
    const QString path = file("objects.mobin");
    QVERIFY(writeFileBytes(path, QByteArray(size, char(0xFF))));
    CHAModFile model;
    prepareMap(model);
    const QImage before = model.mapObjectsImage();
    // The pointer is kept to show that a refused file leaves the very same object in place, not
    // just an equal picture; other holders of it would otherwise be left with a stale pointer.
    CMapObj* tile = model.mapObject(1);
    model.setLogger(&m_log);

    QVERIFY(!model.mapObjectsFromMOBin(path));
    QVERIFY(m_log.contains(QString("Couldn't load map objects binary file: '%1'! File size must "
                                   "be 10368 bytes")
                               .arg(path),
                           QtCriticalMsg));
    QCOMPARE(model.mapObjectsImage(), before);
    QCOMPARE(model.mapObject(1), tile);
}

// Each row names a file, the offset to patch, the bytes put there and the expected refusal. Both
// kinds of bitmap file share the rule that a byte must survive being read and written again, and
// intensity without any colour does not.
void TestTvcBinaries::bitmapBinariesAreTakenWholeOrRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("values");
    // Empty when the file is taken; "%1" is the file.
    QTest::addColumn<QString>("refusal");
    const QString brightBlack = "bright black, the intensity bit alone, is kept as black.";
    const QString screen = "Couldn't import main screen from binary file: %1! ";
    const QString objects = "Couldn't load map objects binary file: '%1'! ";
    // Replacing zero bytes at offset 0 changes nothing, so this row proves that the untouched
    // output of the writer is accepted.
    QTest::newRow("main screen as written") << "MAIN_SCREEN.msbin" << 0 << QByteArray() << QString();
    // Offset 64 is the start of the second picture row. The first eight bytes hold one colour
    // without intensity in both pixels; the last four have a left pixel with intensity and at
    // least one colour bit, such as 0x82, light blue beside black. None has intensity alone.
    QTest::newRow("main screen in every colour")
        << "MAIN_SCREEN.msbin" << 64 << hex("00 03 0C 0F 30 33 3C 3F 82 8B A2 AB") << QString();
    QTest::newRow("main screen's bright black on the left")
        << "MAIN_SCREEN.msbin" << 17 << hex("80")
        << screen + "Its byte 17 is 128, which would be written back as 0: " + brightBlack;
    // 0xEA is a white left pixel (0xAA) with the right pixel's intensity bit (0x40) added.
    // Dropping that bit leaves 0xAA, the 170 in the message.
    QTest::newRow("main screen's bright black on the right")
        << "MAIN_SCREEN.msbin" << 15359 << hex("EA")
        << screen + "Its byte 15359 is 234, which would be written back as 170: " + brightBlack;
    QTest::newRow("map objects as written") << "OBJECTS.mobin" << 0 << QByteArray() << QString();
    // Offset 3 * 192 + 5 is the sixth byte of the fourth tile. The message counts tiles from 1 but
    // bytes within the tile from 0, hence tile 4 and byte 5.
    QTest::newRow("map objects' bright black")
        << "OBJECTS.mobin" << 3 * 192 + 5 << hex("80")
        << objects + "Tile 4: Its byte 5 is 128, which would be written back as 0: " + brightBlack;
}

// A hand-edited copy of what the writer writes: taken whole, so that writing
// it again gives the same bytes, or refused naming why, changing nothing.
void TestTvcBinaries::bitmapBinariesAreTakenWholeOrRefused()
{
    QFETCH(QString, name);
    QFETCH(int, offset);
    QFETCH(QByteArray, values);
    QFETCH(QString, refusal);
    CHAModFile source;
    prepareWriters(source);
    const QString path = file(name);
    QVERIFY(writeBinary(source, name, path));
    QByteArray bytes = fileBytes(path);
    // Overwrites as many bytes as it inserts, so the size stays right and a refusal can come only
    // from the values.
    bytes.replace(offset, values.size(), values);
    QVERIFY(writeFileBytes(path, bytes));

    // A second model with the same content takes the file. Its own output is saved before the
    // read, as the reference for a refused file.
    CHAModFile model;
    prepareWriters(model);
    const QString suffix = QFileInfo(name).suffix();
    const QString before = file("before." + suffix);
    QVERIFY(writeBinary(model, name, before));
    const QString again = file("again." + suffix);
    // Accepted files are judged by what the model writes next, which shows that every patched byte
    // was really kept and not silently altered.
    if (refusal.isEmpty()) {
        QVERIFY2(readBinary(model, name, path), qPrintable(model.lastErrorStr()));
        QVERIFY(writeBinary(model, name, again));
        QCOMPARE(fileBytes(again), bytes);
        return;
    }
    QVERIFY(!readBinary(model, name, path));
    QCOMPARE(model.lastErrorStr(), refusal.arg(path));
    // After a refusal the model must still write what it wrote before, so no part of the file may
    // have been applied ahead of the failing byte.
    QVERIFY(writeBinary(model, name, again));
    QCOMPARE(fileBytes(again), fileBytes(before));
}

// The messages differ in quoting and final mark from one writer to another, and the tests compare
// them in full. The full-disk test uses the same table.
void TestTvcBinaries::writersFailWithoutFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("main screen") << "MAIN_SCREEN.msbin"
                                 << "Couldn't export main screen to binary file: %1";
    QTest::newRow("map objects") << "OBJECTS.mobin" << "Couldn't save data to binary file: '%1'!";
    QTest::newRow("mod data") << "MODS.mdbin" << "Couldn't save mod data to binary file: '%1'!";
    QTest::newRow("sounds") << "SOUNDS.sobin" << "Couldn't save sounds data to binary file: '%1'!";
}

void TestTvcBinaries::writersFailWithoutFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    CHAModFile model;
    prepareWriters(model);
    // A failed check in prepareWriters does not end this test by itself; without this return it
    // would go on with an incomplete model and report misleading failures.
    if (QTest::currentTestFailed())
        return;
    model.setLogger(&m_log);
    const QString path = file("missing/" + name);
    QVERIFY(!writeBinary(model, name, path));
    QVERIFY(!QFile::exists(path));
    QVERIFY(!QFile::exists(zx7CopyOf(path)));
    // The log must hold exactly this one problem. The cause goes only into lastErrorStr, on a
    // second line after the same message.
    QCOMPARE(m_log.problems(), QStringList(message.arg(path)));
    // The error box shows the cause beside the message.
    QCOMPARE(model.lastErrorStr(), message.arg(path) + "\nThe folder " + file("missing")
                                       + " does not exist.");
}

// Where the two names are equal the binary itself is the pipe; in the last two rows the binary is
// an ordinary target and its ZX7 copy is the pipe.
void TestTvcBinaries::writersRefuseAPipe_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pipeName");
    QTest::newRow("main screen") << "MAIN_SCREEN.msbin" << "MAIN_SCREEN.msbin";
    QTest::newRow("map objects") << "OBJECTS.mobin" << "OBJECTS.mobin";
    QTest::newRow("mod data") << "MODS.mdbin" << "MODS.mdbin";
    QTest::newRow("sounds") << "SOUNDS.sobin" << "SOUNDS.sobin";
    QTest::newRow("ZX7 copy of mod data") << "MODS.mdbin" << "MODS.ZX7";
    QTest::newRow("ZX7 copy of map objects") << "OBJECTS.mobin" << "OBJECTS.ZX7";
}

// Opening a pipe to write would block until someone reads it: the writers
// refuse it, with the reason, and leave it alone.
void TestTvcBinaries::writersRefuseAPipe()
{
    QFETCH(QString, name);
    QFETCH(QString, pipeName);
    CHAModFile model;
    prepareWriters(model);
    if (QTest::currentTestFailed())
        return;
    model.setLogger(&m_log);
    // The binary and its copy are written together: a refused copy leaves
    // the old binary too.
    if (name != pipeName)
        QVERIFY(writeFileBytes(file(name), "old binary"));
    const PipeWithReader pipe(file(pipeName));
    QVERIFY(pipe.isValid());
    QVERIFY(!writeBinary(model, name, file(name)));
    // The leading newline shows that the cause follows the writer's own message. The path in it is
    // the pipe's, so for a refused copy the error names the copy and not the binary.
    QVERIFY2(model.lastErrorStr().contains(
                 QString("\nCouldn't open file: '%1'! It is not a regular file.").arg(file(pipeName))),
             qPrintable(model.lastErrorStr()));
    QVERIFY(pipe.isUntouched());
    if (name != pipeName)
        QCOMPARE(fileBytes(file(name)), QByteArray("old binary"));
}

void TestTvcBinaries::writersKeepOldFilesOnFullDisk_data()
{
    writersFailWithoutFolder_data();
}

// Each file is written aside and renamed into place: a full disk leaves the
// old file and its copy as they were, and says why.
void TestTvcBinaries::writersKeepOldFilesOnFullDisk()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    CHAModFile model;
    prepareWriters(model);
    if (QTest::currentTestFailed())
        return;
    model.setLogger(&m_log);
    const QString path = file(name);
    QVERIFY(writeFileBytes(path, "old binary"));
    QVERIFY(writeFileBytes(zx7CopyOf(path), "old copy"));
    // Starts as true so that the check after the block can pass only if the writer really returned
    // false.
    bool written = true;
    {
        // A file size limit of 0 bytes stands in for the full disk, which is why the expected
        // cause reads "File too large". The object lives just for this block, so the checks that
        // follow run after it is destroyed.
        const FileSizeLimit full(0);
        written = writeBinary(model, name, path);
    }
    QVERIFY(!written);
    // The error names the final path rather than that of the file written aside, as this is the
    // name the user knows.
    QCOMPARE(model.lastErrorStr(),
             message.arg(path) + QString("\nError in write file: '%1'! File too large").arg(path));
    QCOMPARE(fileBytes(path), QByteArray("old binary"));
    QCOMPARE(fileBytes(zx7CopyOf(path)), QByteArray("old copy"));
}

// Like the writers' table, but with the readers' wording. The special-file test takes its rows
// from here as well, so a message changed here changes for both.
void TestTvcBinaries::readersFailWithoutFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("main screen") << "MAIN_SCREEN.msbin"
                                 << "Couldn't import main screen from binary file: %1";
    QTest::newRow("map objects") << "OBJECTS.mobin" << "Couldn't load map objects binary file: '%1'!";
    QTest::newRow("mod data") << "MODS.mdbin" << "Couldn't load mod from binary file: '%1'!";
    QTest::newRow("sounds") << "SOUNDS.sobin" << "Couldn't load sounds data from binary file: '%1'!";
}

void TestTvcBinaries::readersRefuseSpecialFiles_data()
{
    readersFailWithoutFile_data();
}

// A pipe would block the reader in its open, a device would be read without
// end: each is refused before opening and the project stays as it was.
void TestTvcBinaries::readersRefuseSpecialFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    const auto specials = makeSpecialFiles(m_dir->path(), name);
    // Without this check an empty list would skip the loop and the test would pass having tried
    // nothing.
    QVERIFY(!specials.isEmpty());
    CHAModFile model;
    model.setLogger(&m_log);
    // One snapshot serves all the special files: the same model is tried on each in turn, so
    // damage done by an earlier refusal would also show in the later rounds.
    const QByteArray before = saved(model);
    for (const auto& special : specials) {
        // The pair holds a label, used to tell the failing case, and the path. The reader is
        // chosen by name because the path may lack the suffix.
        const QString& path = special.second;
        QVERIFY2(!readBinary(model, name, path), qPrintable(special.first));
        QCOMPARE(model.lastErrorStr(),
                 message.arg(path) + "\nCouldn't open file: '" + path
                     + "'! It is not a regular file.");
        QCOMPARE(saved(model), before);
    }
}

void TestTvcBinaries::readersFailWithoutFile()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    CHAModFile model;
    model.setLogger(&m_log);
    const QString path = file(name);
    // The folder is new for this row and nothing was written to it, so the path cannot exist.
    QVERIFY(!readBinary(model, name, path));
    QCOMPARE(m_log.problems(), QStringList(message.arg(path)));
    // Compared only up to the start of the reason, leaving the wording after "Couldn't open file"
    // open.
    QVERIFY2(model.lastErrorStr().startsWith(message.arg(path) + "\nCouldn't open file: '" + path
                                             + "'! "),
             qPrintable(model.lastErrorStr()));
}

// A copy that cannot be made keeps its binary from being written too.
void TestTvcBinaries::zx7FailuresAreLogged()
{
    CHAModFile model;
    model.setLogger(&m_log);
    const QString screen = file("MAIN_SCREEN.msbin");
    QVERIFY(!model.mainScreenToMSBin(screen)); // no main screen: nothing to compress
    // The message is expected twice for this one failed write; a change in how often the packing
    // step reports would break the test here.
    QCOMPARE(m_log.count(QString("Error on ZX7 compress file: '%1'!").arg(screen)), 2);
    QVERIFY(!QFile::exists(file("MAIN_SCREEN.ZX7")));
    QVERIFY(!QFile::exists(screen));

    // The second half needs its own clean log, since it compares the whole list of critical
    // messages.
    m_log.clear();
    prepareMap(model);
    // A folder that already has the copy's name makes saving the copy fail while the binary's own
    // path stays free. That MODS.mdbin is missing afterwards is therefore due to the copy alone.
    QVERIFY(QDir(m_dir->path()).mkdir("MODS.ZX7"));
    const QString mods = file("MODS.mdbin");
    QVERIFY(!model.modDataToMDBin(mods));
    QCOMPARE(m_log.messages(QtCriticalMsg),
             QStringList(QString("Couldn't save ZX7 compressed file: '%1'!").arg(file("MODS.ZX7"))));
    QVERIFY(!QFile::exists(mods));
}

// A new model keeps its constructor defaults; the head is worked out from them.
void TestTvcBinaries::modDataBinaryLayout()
{
    CHAModFile model;
    prepareMap(model);
    setFlags(model, 7, 0x05); // wall and hoard
    setFlags(model, 54, 0x80);
    // The cells cover both ends of the map, positive and negative ids, and object 100, which is no
    // tile. Cells 200 and 201 hold tile 7 with either sign, and both count as hoards, since its
    // flags include 0x04.
    QVERIFY(model.setMapCellObjectId(0, 5));
    QVERIFY(model.setMapCellObjectId(100, 100));
    QVERIFY(model.setMapCellObjectId(200, -7));
    QVERIFY(model.setMapCellObjectId(201, 7));
    QVERIFY(model.setMapCellObjectId(3071, -21));

    const QString path = file("MODS.mdbin");
    QVERIFY(model.modDataToMDBin(path));
    const QByteArray bytes = fileBytes(path);
    // The file has three parts: a head of 41 bytes, 3072 map cells of one byte each and 55
    // property bytes, together 3168.
    QCOMPARE(bytes.size(), 3168);

    // Words are stored low byte first. An indicator's first word is 0x8000 + top * 64 + left: B6
    // A0 is 0xA0B6, and 0x20B6 = 8374 = 130 * 64 + 54, so top 130 and left 54. In the same way 8F
    // 0A is 0x0A8F = 2703.
    const QByteArray head = hex("00 08 A8 A2 2A 82 8A A0" // border colours
                                "FC"                      // empty cell pixel pair
                                "03 03 01 00 00 00 00 01 2A"
                                "B6 A0 F0 3F"  // life indicator
                                "76 A4 C3 3F"  // weapon indicator
                                "36 A8 CF 3F"  // hoard indicator
                                "02"           // hoards: cells 200 and 201
                                "0A 0C 12 32 0A 12"
                                "8F 0A 1C 06"); // start 2703, end 1564
    QCOMPARE(head.size(), 41);
    QCOMPARE(bytes.left(41), head);

    // Ids are kept as signed bytes: -7 becomes 0xF9 and -21 becomes 0xEB. The cell index is the
    // offset into this part, which starts right after the head.
    QByteArray map(3072, '\0');
    map[0] = char(5);
    map[100] = char(100);
    map[200] = char(0xF9);
    map[201] = char(7);
    map[3071] = char(0xEB);
    QCOMPARE(bytes.mid(41, 3072), map);

    // Property bytes are in id order from 0 to 54 and start at 41 + 3072 = 3113.
    QByteArray properties(55, '\0');
    properties[7] = char(0x05);
    properties[54] = char(0x80);
    QCOMPARE(bytes.mid(3113), properties);
    verifyZx7Copy(path);
    QCOMPARE(zx7CopyOf(path), file("MODS.ZX7"));
}

// Sets values that differ from the defaults, many at an end of their range, then reads them into a
// separately prepared model. The reader needs that preparation, as the file refers to map objects
// by id and carries one property byte for each tile.
void TestTvcBinaries::modDataRoundTrip()
{
    CHAModFile model;
    prepareMap(model);
    model.setBorderColor(TVC16ColorDarkCyan);
    model.setMedicineBorderColor(TVC16ColorWhite);
    model.setEmptyCellLeftColor(TVC16ColorDarkRed);
    model.setEmptyCellRightColor(TVC16ColorLightBlue);
    model.setDisplayBckHoardRightColor(TVC16ColorDarkMagenta);
    model.setGuyMaxLife(9);
    model.setGuyHasKey(true);
    model.setGameAreaTop(48);
    model.setDisplayWeaponLeft(59);
    model.setDisplayWeaponTop(239);
    model.setGuySwordLifetime(200);
    model.setStartMapCellIndex(3071);
    model.setEndMapCellIndex(0);
    // Every flag but hoard on the empty cell: as a hoard, each empty cell of
    // the map would count, more than the file holds.
    setFlags(model, 0, 0xFB);
    // 0x46 contains the hoard bit, but no cell holds tile 33, so the hoard count stays 0. On the
    // empty cell the same bit would count 3072 - 2 = 3070 cells.
    setFlags(model, 33, 0x46);
    QVERIFY(model.setMapCellObjectId(17, -54));
    QVERIFY(model.setMapCellObjectId(18, 101));
    const QString path = file("a.mdbin");
    QVERIFY(model.modDataToMDBin(path));

    CHAModFile readBack;
    prepareMap(readBack);
    QVERIFY(readBack.modDataFromMDBin(path));
    QCOMPARE(readBack.borderColor(), TVC16ColorDarkCyan);
    QCOMPARE(readBack.medicineBorderColor(), TVC16ColorWhite);
    QCOMPARE(readBack.emptyCellLeftColor(), TVC16ColorDarkRed);
    QCOMPARE(readBack.emptyCellRightColor(), TVC16ColorLightBlue);
    QCOMPARE(readBack.displayBckHoardRightColor(), TVC16ColorDarkMagenta);
    // The casts matter to QCOMPARE, which wants both sides to have the same type.
    QCOMPARE(readBack.guyMaxLife(), quint8(9));
    QVERIFY(readBack.guyHasKey());
    QCOMPARE(readBack.gameAreaTop(), quint8(48));
    QCOMPARE(readBack.displayWeaponLeft(), quint8(59));
    QCOMPARE(readBack.displayWeaponTop(), quint8(239));
    QCOMPARE(readBack.guySwordLifetime(), quint8(200));
    QCOMPARE(readBack.startMapCellIndex(), quint16(3071));
    QCOMPARE(readBack.endMapCellIndex(), quint16(0));
    QCOMPARE(readBack.mapObject(0)->properties().toByte(), quint8(0xFB));
    QCOMPARE(readBack.mapObject(33)->properties().toByte(), quint8(0x46));
    QCOMPARE(readBack.mapCell(17)->objectId(), -54);
    QCOMPARE(readBack.mapCell(18)->objectId(), 101);

    // Everything the file holds comes back: writing again gives the same bytes.
    const QString again = file("b.mdbin");
    QVERIFY(readBack.modDataToMDBin(again));
    QCOMPARE(fileBytes(again), fileBytes(path));
}

// Left and top share one word with 64 positions to a row, so a left of 64 or more spills into the
// next row. Here 10 * 64 + 70 = 710 = 11 * 64 + 6, which reads back as top 11 and left 6: the same
// screen address, but not the same pair of values.
void TestTvcBinaries::modDataIndicatorLeftWrapsIntoTop()
{
    CHAModFile model;
    prepareMap(model);
    model.setDisplayLifeLeft(70);
    model.setDisplayLifeTop(10);
    const QString path = file("a.mdbin");
    QVERIFY(model.modDataToMDBin(path));
    QCOMPARE(fileBytes(path).mid(18, 2), hex("C6 82")); // 0x8000 + 10 * 64 + 70

    CHAModFile readBack;
    prepareMap(readBack);
    QVERIFY(readBack.modDataFromMDBin(path));
    QCOMPARE(readBack.displayLifeLeft(), quint8(6));
    QCOMPARE(readBack.displayLifeTop(), quint8(11));
}

// Bytes 13 to 15 are the vane, key and chest flags, 0 or 1; the writer gives
// 0 or 1 also for a value a project file brought in.
void TestTvcBinaries::modDataHasFlagsAreZeroOrOne()
{
    CHAModFile model;
    prepareMap(model);
    const QString path = file("a.mdbin");
    QVERIFY(model.modDataToMDBin(path));
    QByteArray bytes = fileBytes(path);
    // Vane and chest on, key off: three neighbouring bytes that are not all alike show that each
    // flag is read from its own place.
    bytes.replace(13, 3, hex("01 00 01"));
    QVERIFY(writeFileBytes(path, bytes));

    CHAModFile readBack;
    prepareMap(readBack);
    QVERIFY(readBack.modDataFromMDBin(path));
    QVERIFY(readBack.guyHasVane());
    QVERIFY(!readBack.guyHasKey());
    QVERIFY(readBack.guyHasChest());
    const QString again = file("b.mdbin");
    QVERIFY(readBack.modDataToMDBin(again));
    QCOMPARE(fileBytes(again).mid(13, 3), hex("01 00 01"));

    const QString project = file("flags.xml");
    QVERIFY(writeFileBytes(project, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Hoard_Atoll_MOD>"
                        "<Guy_Has_Vane>0</Guy_Has_Vane><Guy_Has_key>7</Guy_Has_key>"
                        "<Guy_Has_Chest>1</Guy_Has_Chest><Screen_Count>64</Screen_Count>"
                        "</Hoard_Atoll_MOD>\n"));
    // The same model now takes the flags from XML, where the key is 7. It is written as 1, and
    // vane and chest follow the new values, so 01 00 01 becomes 00 01 01.
    QVERIFY(readBack.importFromXml(project));
    QVERIFY(readBack.modDataToMDBin(again));
    QCOMPARE(fileBytes(again).mid(13, 3), hex("00 01 01"));
}

// 255 is the last count that fits. As a single byte 256 would read as 0 and 300 as 44.
void TestTvcBinaries::modDataHoardCountFitsItsByte_data()
{
    QTest::addColumn<int>("hoards");
    QTest::newRow("most the byte holds") << 255;
    QTest::newRow("one more") << 256;
    QTest::newRow("300") << 300;
}

// The head keeps the count of hoards in one byte: a map with more would tell
// the game a wrapped count, so it is refused and nothing is written.
void TestTvcBinaries::modDataHoardCountFitsItsByte()
{
    QFETCH(int, hoards);
    CHAModFile model;
    prepareMap(model);
    // Flags belong to the tile, not to the cell: marking tile 3 once turns each cell that holds 3
    // or -3 into a hoard. The loop alternates the sign so that both forms are counted.
    setFlags(model, 3, 0x04);
    for (int index = 0; index < hoards; ++index)
        QVERIFY(model.setMapCellObjectId(index, index % 2 ? 3 : -3));
    model.setLogger(&m_log);
    const QString path = file("a.mdbin");
    const bool written = model.modDataToMDBin(path);
    if (hoards <= 255) {
        QVERIFY(written);
        // Byte 30 of the head is the hoard count. It is read as quint8 because a plain char may be
        // signed, and 255 would then come out as -1.
        QCOMPARE(quint8(fileBytes(path).at(30)), quint8(hoards));
        return;
    }
    QVERIFY(!written);
    const QString message = QString("Couldn't save mod data to binary file: '%1'! Too many hoards "
                                    "on the map: %2, the file holds at most 255!")
                                .arg(path)
                                .arg(hoards);
    QCOMPARE(model.lastErrorStr(), message);
    QCOMPARE(m_log.messages(QtCriticalMsg), QStringList(message));
    QVERIFY(m_log.messages(QtWarningMsg)
                .constFirst()
                .startsWith(QString("The count of hoards(%1)").arg(hoards)));
    // This test has written no file of its own, so an empty folder means that neither the binary
    // nor its copy nor a leftover of either was made.
    QVERIFY(QDir(m_dir->path()).entryList(QDir::Files).isEmpty());
}

// The sizes lie at the borders between the parts: 41 is the head, 3113 = 41 + 3072 the head and
// map, and 3167 and 3169 miss the full size by one.
void TestTvcBinaries::modDataRefusesOtherSizes_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("head only") << 41;
    QTest::newRow("one map byte short") << 3112;
    QTest::newRow("no property bytes") << 3113;
    QTest::newRow("one property byte short") << 3167;
    QTest::newRow("one byte more") << 3169;
}

// One property byte per object the project holds: a file cut or lengthened
// is refused whole and changes nothing.
void TestTvcBinaries::modDataRefusesOtherSizes()
{
    QFETCH(int, size);
    CHAModFile source;
    prepareMap(source);
    // Source and model are made to differ in border colour, cell 0 and a property byte, so that
    // taking over even a part of the file would change what the model writes afterwards.
    source.setBorderColor(TVC16ColorWhite);
    QVERIFY(source.setMapCellObjectId(0, 9));
    const QString path = file("cut.mdbin");
    QVERIFY(source.modDataToMDBin(path));
    // left cuts the file for the smaller sizes, and leftJustified pads it with a zero byte for
    // 3169; together they give exactly size bytes in each row.
    QVERIFY(writeFileBytes(path, fileBytes(path).left(size).leftJustified(size, '\0')));

    CHAModFile model;
    prepareMap(model);
    setFlags(model, 5, 0x11);
    const QString before = file("before.mdbin");
    QVERIFY(model.modDataToMDBin(before));
    model.setLogger(&m_log);

    QVERIFY(!model.modDataFromMDBin(path));
    QCOMPARE(m_log.problems(), QStringList(QString("Couldn't load mod from binary file: '%1'! File "
                                                   "size must be 3168 bytes")
                                               .arg(path)));
    const QString after = file("after.mdbin");
    QVERIFY(model.modDataToMDBin(after));
    QCOMPARE(fileBytes(after), fileBytes(before));
}

// Each row patches a valid file in which tile 4 is the one hoard and lies in cell 0. The causes
// quote the project file's element names, so a row also pins which byte belongs to which setting.
// An empty cause marks a file that must be accepted.
void TestTvcBinaries::modDataIsTakenWholeOrRefused_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("values");
    // Empty when the file is taken.
    QTest::addColumn<QString>("cause");
    QTest::newRow("as written") << 0 << QByteArray() << QString();
    // Covers bytes 9 to 17: maximum and start of life and weapon at 255, the three flags at 1,
    // game area left at 16 and top at 48. The start values equal their maxima, which is allowed;
    // only going above them is refused.
    QTest::newRow("every value at an end of its range")
        << 9 << hex("FF FF FF FF 01 01 01 10 30") << QString();
    QTest::newRow("game area left") << 16 << hex("95") << "Game_Area_Left is 149, outside 0 - 16";
    // A colour byte uses the left pixel's bits, those of 0xAA, as the border bytes of the layout
    // test show; 0x01 belongs to the right pixel.
    QTest::newRow("not a colour") << 0 << hex("01") << "Border_Color is 1, which is not a TVC colour";
    QTest::newRow("no life") << 9 << hex("00") << "Guy_Max_Life is 0, outside 1 - 255";
    QTest::newRow("vane flag") << 13 << hex("05") << "Guy_Has_Vane is 5, outside 0 - 1";
    // 00 10 is the word 0x1000. Less the base 0x8000 this gives -28672 = -448 * 64, so the top
    // comes out as -448 with left 0.
    QTest::newRow("indicator below the screen")
        << 18 << hex("0010") << "Display_Life_Top is -448, outside 0 - 239";
    // 0x803C is 60 past the base, which is top 0 and left 60, one beyond the last accepted left
    // position.
    QTest::newRow("indicator left") << 22 << hex("3C80") << "Display_Weapon_Left is 60, outside 0 - 59";
    // 1F 86 is 0x861F = 34335, past the last cell 3071 and not the 65535 that stands for none.
    QTest::newRow("start cell") << 37 << hex("1F86")
                                << "Start_Map_Cell_Index is 34335, outside 0 - 3071 (or 65535 for none)";
    // This row and the next two hold pairs in which each value is fine on its own and only their
    // relation is wrong, so the reader has to compare them after both are known.
    QTest::newRow("start life above max")
        << 9 << hex("0309") << "Guy_Start_Life is 9, above Guy_Max_Life, which is 3";
    QTest::newRow("start weapon above max")
        << 11 << hex("0204") << "Guy_Start_Weapon is 4, above Guy_Max_Weapon, which is 2";
    QTest::newRow("boss wait above countdown")
        << 34 << hex("1428") << "Boss_Wait is 40, above Boss_Countdown, which is 20";
    // Offset 41 + 100 is map cell 100, and 0x4D is 77, an id between the tiles, which end at 54,
    // and the enemies.
    QTest::newRow("unknown map object") << 41 + 100 << hex("4D")
                                        << "Map cell 100 holds the object id 77, which the project "
                                           "does not have";
    QTest::newRow("bright black border")
        << 0 << hex("80") << "Border_Color is 128, bright black, which the editor keeps as black (0)";
    QTest::newRow("bright black in a pixel byte")
        << 8 << hex("80")
        << "Empty_Cell_Left_Color and Empty_Cell_Right_Color are 128, a pixel byte of bright "
           "black, which the editor keeps as black";
    // The stored count must agree with the map. It can go wrong from three sides: the count byte
    // itself here, an extra hoard cell in the next row, and a cleared property byte in the last,
    // where cell 0 still holds tile 4 but it is no longer a hoard.
    QTest::newRow("hoard count of another map")
        << 30 << hex("05") << "Its hoard count is 5, not 1, the count of hoards on its map";
    QTest::newRow("a hoard not counted")
        << 42 << hex("04") << "Its hoard count is 1, not 2, the count of hoards on its map";
    QTest::newRow("a hoard's flag cleared")
        << 3113 + 4 << hex("00") << "Its hoard count is 1, not 0, the count of hoards on its map";
}

// A hand-edited copy of what the writer writes: taken whole, so that writing
// it again gives the same bytes, or refused naming why, changing nothing.
void TestTvcBinaries::modDataIsTakenWholeOrRefused()
{
    QFETCH(int, offset);
    QFETCH(QByteArray, values);
    QFETCH(QString, cause);
    CHAModFile source;
    prepareMap(source);
    setFlags(source, 4, 0x04); // tile 4 is a hoard, in cell 0
    QVERIFY(source.setMapCellObjectId(0, 4));
    const QString path = file("odd.mdbin");
    QVERIFY(source.modDataToMDBin(path));
    QByteArray bytes = fileBytes(path);
    bytes.replace(offset, values.size(), values);
    QVERIFY(writeFileBytes(path, bytes));

    CHAModFile model;
    // The default project differs widely from the source model, so a partly applied file cannot go
    // unnoticed in the saved XML.
    QVERIFY(model.importFromXml(":/zrHAEditor/res/hoard_atoll.xml"));
    const QByteArray before = saved(model);
    model.setLogger(&m_log);
    if (cause.isEmpty()) {
        QVERIFY2(model.modDataFromMDBin(path), qPrintable(model.lastErrorStr()));
        // Besides being accepted, the file must leave no remarks behind: a value that was quietly
        // adjusted would not count as taken whole.
        QCOMPARE(model.readProblems(), QStringList());
        const QString again = file("again.mdbin");
        QVERIFY(model.modDataToMDBin(again));
        QCOMPARE(fileBytes(again), bytes);
        return;
    }
    QVERIFY(!model.modDataFromMDBin(path));
    const QString message = QString("Couldn't load mod from binary file: '%1'!").arg(path);
    // The message and its cause are two entries in the log but one text with a line break in
    // lastErrorStr.
    QCOMPARE(m_log.problems(), QStringList({message, cause}));
    QCOMPARE(model.lastErrorStr(), message + "\n" + cause);
    QCOMPARE(saved(model), before);
}

// 3,168 random bytes: the size of a mod data file, but not one.
void TestTvcBinaries::modDataRefusesRandomBytes()
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator random(1234);
    QByteArray bytes(3168, '\0');
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    const QString path = file("random.mdbin");
    QVERIFY(writeFileBytes(path, bytes));

    CHAModFile model;
    QVERIFY(model.importFromXml(":/zrHAEditor/res/hoard_atoll.xml"));
    const QByteArray before = saved(model);
    model.setLogger(&m_log);
    QVERIFY(!model.modDataFromMDBin(path));
    QVERIFY(model.isThereError());
    QCOMPARE(saved(model), before);
}

// A: one note at pitch 4095; B: no bytes (its text does not convert), so
// silent, the end mark alone: without a byte it would start where C does and
// the game would play C; C: two notes.
void TestTvcBinaries::soundsBinaryLayout()
{
    // The file starts with the fade cycle and the count, then one offset per sound, high byte
    // first, unlike the words of the mod data. The table ends at 2 + 3 * 2 = 8, where A starts;
    // its 4 bytes put B at 12, and B's single byte puts C at 13. Pitch 4095 is 0F FF, duration 10
    // is 0A and the end mark 240 is F0.
    CHAModFile model;
    importSounds(model, "<Sound_Fade_Cycle>7</Sound_Fade_Cycle><Sound_Names>A;B;C</Sound_Names>"
                        "<A_sound>4095,010,240</A_sound><B_sound>x</B_sound>"
                        "<C_sound>0001,255,0002,001,240</C_sound>");
    const QString path = file("SOUNDS.sobin");
    QVERIFY(model.soundsDataToSOBin(path));
    QCOMPARE(fileBytes(path), hex("07 03 0008 000C 000D"
                                  "0F FF 0A F0"
                                  "F0"
                                  "00 01 FF 00 02 01 F0"));
    verifyZx7Copy(path);

    // With a count of 0 there is neither a table nor sound data: just the fade cycle 65, which is
    // 0x41, and the count. The same path is reused, so this also replaces an existing file.
    CHAModFile silent;
    importSounds(silent, "<Sound_Fade_Cycle>65</Sound_Fade_Cycle><Sound_Names></Sound_Names>");
    QVERIFY(silent.soundsDataToSOBin(path));
    QCOMPARE(fileBytes(path), hex("41 00"));
}

// Each file declares two sounds, so the table ends at 2 + 2 * 2 = 6. The refusals number sounds
// from 1 but give file offsets from 0. Without its end mark a sound must be whole notes of three
// bytes, or nothing.
void TestTvcBinaries::soundsBinaryIsCutByItsTable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("refusal");
    // A: pitch 0x0CF0, one unit; B: pitch 100 for 240 units.
    QTest::newRow("the end mark's byte in pitch and duration")
        << hex("09 02 0006 000A 0CF0 01 F0 0064 F0 F0") << QString();
    // A single F0 is a valid silent sound, whereas the next row shows that no bytes at all is not.
    QTest::newRow("the end mark alone") << hex("09 02 0006 000A 0064 01 F0 F0") << QString();
    QTest::newRow("an empty sound")
        << hex("09 02 0006 0006 0064 01 F0") << "Sound 1 at 6 does not end with the end mark 240.";
    QTest::newRow("one byte and the end mark")
        << hex("09 02 0006 000A 0064 01 F0 05 F0")
        << "Sound 2 at 10 is cut inside a note: a note is a pitch of two bytes and a duration of "
           "one.";
    // Only the last F0 is the end mark; the one before it is a lone data byte, so the sound is cut
    // inside a note just as in the row above.
    QTest::newRow("the end mark twice")
        << hex("09 02 0006 000A 0064 01 F0 F0 F0")
        << "Sound 2 at 10 is cut inside a note: a note is a pitch of two bytes and a duration of "
           "one.";
    // Pitches outside 1 - 4095 are refused instead of being clamped, because the project would
    // keep them as 4095 and writing would then give other bytes.
    QTest::newRow("pitch 0")
        << hex("09 02 0006 000A 0064 01 F0 0000 10 F0")
        << "Sound 2 at 10 holds a pitch outside 1 - 4095: it would be kept as 4095,016,240.";
    QTest::newRow("pitch 4096")
        << hex("09 02 0006 000A 1000 01 F0 0064 02 F0")
        << "Sound 1 at 6 holds a pitch outside 1 - 4095: it would be kept as 4095,001,240.";
    QTest::newRow("table beyond the file")
        << hex("09 02 00") << "Its offset table ends at 6, beyond its 3 bytes.";
    QTest::newRow("first sound away from the table")
        << hex("09 02 FFFF FFFF 11 22 33 F0 F0")
        << "Its first sound starts at 65535 instead of 6, where its table ends.";
    QTest::newRow("offsets out of order")
        << hex("09 02 0006 0005 11 F0") << "Sound 1 runs from 6 to 5, out of order or beyond "
                                           "its 8 bytes.";
    QTest::newRow("offset beyond the file")
        << hex("09 02 0006 0010 11 F0") << "Sound 1 runs from 6 to 16, out of order or beyond "
                                           "its 8 bytes.";
    // The last sound runs to the end of the file, so a stray byte after it becomes that sound's
    // last byte, 0x44, in place of the end mark.
    QTest::newRow("bytes after the last sound")
        << hex("09 02 0006 000A 01 22 33 F0 F0 44")
        << "Sound 2 at 10 does not end with the end mark 240.";
    // The end mark is there, but at offset 8, where sound 2 starts. Sound 1 covers bytes 6 and 7
    // and so ends with 0x22.
    QTest::newRow("a sound without its end mark")
        << hex("09 02 0006 0008 11 22 F0") << "Sound 1 at 6 does not end with the end mark 240.";
}

// Each sound runs from its offset to the next one's, the last to the end of
// the file, and is taken only as a project file keeps it: a file its table
// does not describe, or one holding a sound that would come back otherwise,
// changes nothing.
void TestTvcBinaries::soundsBinaryIsCutByItsTable()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, refusal);
    CHAModFile model;
    // The project must already hold two sounds, since the file has no names and its count has to
    // match. Their values differ from those of the rows, so a change would show.
    importSounds(model, "<Sound_Fade_Cycle>1</Sound_Fade_Cycle><Sound_Names>A;B</Sound_Names>"
                        "<A_sound>0100,001,240</A_sound><B_sound>0200,002,240</B_sound>");
    const QString path = file("in.sobin");
    QVERIFY(writeFileBytes(path, bytes));
    model.setLogger(&m_log);
    const QString out = file("out.sobin");
    if (refusal.isEmpty()) {
        QVERIFY2(model.soundsDataFromSOBin(path), qPrintable(model.lastErrorStr()));
        QVERIFY(model.soundsDataToSOBin(out));
        QCOMPARE(fileBytes(out), bytes);
        return;
    }
    QVERIFY(!model.soundsDataFromSOBin(path));
    QCOMPARE(model.lastErrorStr(),
             QString("Couldn't load sounds data from binary file: '%1'! %2").arg(path, refusal));
    QVERIFY(model.soundsDataToSOBin(out));
    // These are the imported sounds: pitches 100 and 200 are 0x0064 and 0x00C8, and the fade cycle
    // is still 1.
    QCOMPARE(fileBytes(out), hex("01 02 0006 000A 0064 01 F0 00C8 02 F0"));
}

// What Generate writes, the reader takes back as it was.
void TestTvcBinaries::soundsHoldingTheEndMarksByteComeBack()
{
    CHAModFile model;
    // Puts byte 0xF0 where it is no end mark: pitch 3312 is 0x0CF0, and B becomes 00 64 F0 00 F0
    // F0 F0, with 240 as duration, as pitch and as end. Searching for 0xF0 would cut these sounds
    // short; the offsets do not.
    importSounds(model, "<Sound_Fade_Cycle>65</Sound_Fade_Cycle><Sound_Names>A;B;C</Sound_Names>"
                        "<A_sound>3312,001,240</A_sound><B_sound>0100,240,0240,240,240</B_sound>"
                        "<C_sound>0100,001,240</C_sound>");
    const QString path = file("SOUNDS.sobin");
    QVERIFY(model.soundsDataToSOBin(path));
    const QByteArray written = fileBytes(path);

    CHAModFile other;
    // The same three names are needed because the binary stores none. All the values differ, so
    // the equal bytes and the equal saved project below must come from the file.
    importSounds(other, "<Sound_Fade_Cycle>1</Sound_Fade_Cycle><Sound_Names>A;B;C</Sound_Names>"
                        "<A_sound>0001,001,240</A_sound><B_sound>0002,002,240</B_sound>"
                        "<C_sound>0003,003,240</C_sound>");
    QVERIFY2(other.soundsDataFromSOBin(path), qPrintable(other.lastErrorStr()));
    const QString again = file("again.sobin");
    QVERIFY(other.soundsDataToSOBin(again));
    QCOMPARE(fileBytes(again), written);
    QCOMPARE(saved(other), saved(model));
}

// The project decides how many sounds there are: a file with two is refused by a project with one.
void TestTvcBinaries::soundsBinaryCountMismatch()
{
    CHAModFile model;
    importSounds(model, "<Sound_Fade_Cycle>1</Sound_Fade_Cycle><Sound_Names>A</Sound_Names>"
                        "<A_sound>0100,001,240</A_sound>");
    const QString path = file("in.sobin");
    QVERIFY(writeFileBytes(path, hex("09 02 0006 000A 11 F0 22 F0")));
    model.setLogger(&m_log);
    QVERIFY(!model.soundsDataFromSOBin(path));
    QVERIFY(m_log.contains("Sounds count and XML sounds count does not match!", QtCriticalMsg));

    const QString out = file("out.sobin");
    QVERIFY(model.soundsDataToSOBin(out));
    // One sound makes a table of 2 bytes, so it starts at 4. The bytes are those of the imported
    // project, fade cycle included, though the file offered 9.
    QCOMPARE(fileBytes(out), hex("01 01 0004 0064 01 F0")); // nothing changed

    // Too short to hold the fade cycle and the count: nothing changes.
    QVERIFY(writeFileBytes(path, hex("07")));
    QVERIFY(!model.soundsDataFromSOBin(path));
    QVERIFY(model.soundsDataToSOBin(out));
    QCOMPARE(fileBytes(out), hex("01 01 0004 0064 01 F0"));
}

// The count takes one byte, so 256 names are one too many; dropping the last one gives the largest
// list that can be written.
void TestTvcBinaries::soundsWriterRefusesCountOverflow()
{
    QStringList names;
    for (int i = 0; i < 256; ++i)
        names << QString("S%1").arg(i);
    CHAModFile model;
    importSounds(model, QString("<Sound_Fade_Cycle>1</Sound_Fade_Cycle>"
                                "<Sound_Names>%1</Sound_Names>")
                            .arg(names.join(';')));
    const QString path = file("SOUNDS.sobin");
    model.setLogger(&m_log);
    QVERIFY(!model.soundsDataToSOBin(path));
    // The refusal comes before anything is written, so no shortened file is left behind.
    QVERIFY(!QFile::exists(path));
    QVERIFY(m_log.contains(QString("Couldn't save sounds data to binary file: '%1'! Too many "
                                   "sounds: 256, the file holds at most 255!")
                               .arg(path),
                           QtCriticalMsg));

    names.removeLast();
    importSounds(model, QString("<Sound_Fade_Cycle>1</Sound_Fade_Cycle>"
                                "<Sound_Names>%1</Sound_Names>")
                            .arg(names.join(';')));
    QVERIFY(model.soundsDataToSOBin(path));
    QCOMPARE(quint8(fileBytes(path).at(1)), quint8(255));
}

// Two names: sound B starts at 6 + the length of sound A. The reader takes an
// A of whole notes as long as the table can point past; a longer one comes
// from the project file, three bytes a note.
void TestTvcBinaries::soundsWriterRefusesOffsetOverflow()
{
    CHAModFile model;
    importSounds(model, "<Sound_Fade_Cycle>1</Sound_Fade_Cycle><Sound_Names>A;B</Sound_Names>"
                        "<A_sound>0100,001,240</A_sound><B_sound>0100,001,240</B_sound>");
    const QString in = file("in.sobin");
    const QString out = file("out.sobin");
    // A has 21842 notes of 3 bytes and its end mark, 65527 bytes. From offset 6 that puts B at
    // 65533, or 0xFFFD. One more note would move it to 65536, so this is the longest A that fits.
    QByteArray bytes = hex("01 02 0006 FFFD");
    bytes.append(hex("0100 01").repeated(21842));
    bytes.append(hex("F0 0022 01 F0"));
    QVERIFY(writeFileBytes(in, bytes));
    QVERIFY2(model.soundsDataFromSOBin(in), qPrintable(model.lastErrorStr()));
    QVERIFY(model.soundsDataToSOBin(out));
    QCOMPARE(fileBytes(out), bytes);

    importSounds(model, QString("<Sound_Fade_Cycle>1</Sound_Fade_Cycle><Sound_Names>A;B"
                                "</Sound_Names><A_sound>%1,240</A_sound><B_sound>0100,001,240"
                                "</B_sound>")
                            .arg(QString(",0100,001").repeated(21843).mid(1)));
    // The earlier, successful write left this file. It is removed so that its absence below shows
    // the refused write created nothing.
    QFile::remove(out);
    model.setLogger(&m_log);
    QVERIFY(!model.soundsDataToSOBin(out));
    QVERIFY(!QFile::exists(out));
    QVERIFY(m_log.contains(QString("Couldn't save sounds data to binary file: '%1'! The sound: "
                                   "'B' starts at 65536, beyond the 16-bit offset limit of 65535!")
                               .arg(out),
                           QtCriticalMsg));
}

void TestTvcBinaries::defaultProjectGivesWholeSet()
{
    CHAModFile model;
    QVERIFY(model.importFromXml(":/zrHAEditor/res/hoard_atoll.xml"));
    // The folder is created here because the writers do not make one: they fail when it is
    // missing.
    const QDir dir(file("gen"));
    QVERIFY(QDir().mkpath(dir.path()));

    QVERIFY(model.mainScreenToMSBin(dir.filePath("MAIN_SCREEN.msbin")));
    QVERIFY(model.mapObjectsToMOBin(dir.filePath("OBJECTS.mobin")));
    QVERIFY(model.modDataToMDBin(dir.filePath("MODS.mdbin")));
    QVERIFY(model.soundsDataToSOBin(dir.filePath("SOUNDS.sobin")));

    QCOMPARE(fileBytes(dir.filePath("MAIN_SCREEN.msbin")).size(), 15360);
    QCOMPARE(fileBytes(dir.filePath("OBJECTS.mobin")).size(), 10368);
    const QByteArray mods = fileBytes(dir.filePath("MODS.mdbin"));
    QCOMPARE(mods.size(), 3168);
    QCOMPARE(mods.mid(18, 2), hex("B6 A0"));
    QCOMPARE(mods.mid(22, 2), hex("76 A4"));
    QCOMPARE(mods.mid(26, 2), hex("36 A8"));
    const QByteArray sounds = fileBytes(dir.filePath("SOUNDS.sobin"));
    // 0x41 is the fade cycle 65 and 0x0D the count 13; the first sound then starts at 2 + 13 * 2 =
    // 28, which is 0x001C.
    QCOMPARE(sounds.left(4), hex("41 0D 00 1C"));
    for (const char* name : {"MAIN_SCREEN.msbin", "OBJECTS.mobin", "MODS.mdbin", "SOUNDS.sobin"})
        verifyZx7Copy(dir.filePath(name));

    // Sprites go to a folder rather than to one file: each character gets its own set, named after
    // it in capitals. Of these, the .spbin has a ZX7 copy that is checked here.
    QVERIFY(model.spritesToSPBins(dir.path()));
    const QList<QString> characters = ZrSpritesPool::globalInstance()->characterNames();
    // Guards the loop below, which would otherwise pass without checking a single character.
    QVERIFY(!characters.isEmpty());
    for (const QString& character : characters) {
        const QString base = dir.filePath(character.toUpper());
        verifyZx7Copy(base + ".spbin");
        // The description opens with the character's name as the pool spells it, on a line of its
        // own, although the file name is in capitals.
        QVERIFY(fileBytes(base + ".spdsc").startsWith(character.toUtf8() + '\n'));
        // The listing uses a carriage return alone between lines, hence no line feed anywhere, and
        // no DB line may be left without values.
        const QByteArray db = fileBytes(base + ".tvcdb");
        QVERIFY(db.startsWith("DB "));
        QVERIFY(!db.contains('\n'));
        QVERIFY(!db.contains("\rDB \r"));
    }

    CHAModFile readBack;
    // The same project is loaded first, as the binaries do not stand alone: sound names come from
    // the project, and map ids must be known to it.
    QVERIFY(readBack.importFromXml(":/zrHAEditor/res/hoard_atoll.xml"));
    QVERIFY(readBack.modDataFromMDBin(dir.filePath("MODS.mdbin")));
    QVERIFY(readBack.mapObjectsFromMOBin(dir.filePath("OBJECTS.mobin")));
    QVERIFY(readBack.mainScreenFromMSBin(dir.filePath("MAIN_SCREEN.msbin")));
    QVERIFY(readBack.soundsDataFromSOBin(dir.filePath("SOUNDS.sobin")));
    // The second set goes to a folder of its own, so the first stays intact for the byte-by-byte
    // comparison.
    const QDir again(file("again"));
    QVERIFY(QDir().mkpath(again.path()));
    QVERIFY(readBack.mainScreenToMSBin(again.filePath("MAIN_SCREEN.msbin")));
    QVERIFY(readBack.mapObjectsToMOBin(again.filePath("OBJECTS.mobin")));
    QVERIFY(readBack.modDataToMDBin(again.filePath("MODS.mdbin")));
    QVERIFY(readBack.soundsDataToSOBin(again.filePath("SOUNDS.sobin")));
    for (const char* name : {"MAIN_SCREEN.msbin", "OBJECTS.mobin", "MODS.mdbin", "SOUNDS.sobin"})
        QCOMPARE(fileBytes(again.filePath(name)), fileBytes(dir.filePath(name)));
}

#include "tst_tvcbinaries.moc"

} // namespace

// Supplies main, which creates the Qt application and runs the slots of the class. It can name the
// class despite the unnamed namespace because it stands in the same source file.
QTEST_MAIN(TestTvcBinaries)
