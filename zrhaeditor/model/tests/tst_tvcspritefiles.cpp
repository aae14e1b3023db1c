/*
 * Checks that writing the character pool out as sprite files and reading those files back either
 * succeeds as a whole or changes nothing. Each test fills the process-wide pool, has a CHAModFile
 * turn it into four files a character (raw binary, ZX7 copy, descriptor, DB text) in a temporary
 * folder, and then compares bytes, messages or a fresh import. Since the pool is shared state,
 * tests clear it between writing and reading, so that what is compared can only have come from the
 * files. Expected bytes are given by hand where the format itself is at stake, and by a second
 * export where only the round trip is.
 */
#include "filebytes.h"
#include "filesizelimit.h"
#include "modfile.h"
#include "pipewithreader.h"
#include "recordinglogger.h"
#include "specialfiles.h"
#include "testutil_colours.h"
#include "testutil_zx7.h"
#include "unprivilegedfileaccess.h"

#include "zrspritedesc.h"
#include "zrsprite.h"
#include "zrspritespool.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using namespace Zr;

// Used both as a transparent colour and, in characters whose transparent colour is white, as an
// ordinary drawn one.
const QColor magenta(255, 0, 255);

// Pixels are listed row by row: with width 3, entry 4 lands at x 1, y 1. QImage leaves a new image
// uninitialised, so the list must hold exactly width * height colours; a shorter one leaves random
// pixels, a longer one falls outside the image.
QImage frameOf(int width, int height, const QList<QColor>& pixels)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int i = 0; i < pixels.size(); ++i)
        image.setPixelColor(i % width, i / width, pixels.at(i));
    return image;
}

QImage filled(int width, int height, const QColor& colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

ZrSpritesPool* pool()
{
    return ZrSpritesPool::globalInstance();
}

// Returns an empty list when the export fails, so a comparison against real frames fails too. The
// frames are converted to one format because the pool may hand them out in another; this also lets
// poolState() compare raw bytes, as ARGB32 has four bytes a pixel and no row padding.
QList<QImage> framesOf(const QString& name)
{
    QList<QImage> frames;
    if (!pool()->exportSprite(name, frames))
        return {};
    for (QImage& frame : frames)
        frame = frame.convertToFormat(QImage::Format_ARGB32);
    return frames;
}

// Three pixels wide, so each row's last byte has no right pixel.
void addHandWorkedCharacter()
{
    // QVERIFY leaves the function with a plain return, so helpers that use it must return void,
    // and a failure here ends the helper but not the test that called it.
    ZrSprite* sprite = pool()->addCharacter("Tst", true);
    QVERIFY(sprite);
    sprite->setTransparentColor(magenta);
    // Mixes drawn, clear, white and black pixels, so that a drawn black pixel (colour bits 0, mask
    // bits 0) can be told from a clear one (colour bits 0, mask bits set).
    sprite->addMovementFrame("Walk", frameOf(3, 2, {lightRed, magenta, darkBlue,
                                                    Qt::white, Qt::black, magenta}));
    QImage green(3, 2, QImage::Format_ARGB32);
    green.fill(lightGreen);
    sprite->addMovementFrame("Jump", green);
}

// The pool's default transparent colour is white, which the binary brings back.
void addFourWideCharacter(const QString& name, const QSize& secondMovementSize)
{
    ZrSprite* sprite = pool()->addCharacter(name, true);
    QVERIFY(sprite);
    const QList<QColor> colors = {lightRed, darkBlue, Qt::white, lightGreen, Qt::black, magenta};
    // The second frame is the same pattern moved on by one colour: its first row starts dark blue,
    // white, where the first frame starts light red, dark blue. Swapped or repeated frames
    // therefore show up in a comparison.
    for (int frame = 0; frame < 2; ++frame) {
        QList<QColor> pixels;
        for (int i = 0; i < 12; ++i)
            pixels << colors.at((i + frame) % colors.size());
        sprite->addMovementFrame("Walk", frameOf(4, 3, pixels));
    }
    QImage up(secondMovementSize, QImage::Format_ARGB32);
    up.fill(darkBlue);
    sprite->addMovementFrame("Up", up);
}

// Qt Test runs the private slots in the order declared, and a slot ending in _data supplies the
// rows of the one it is named after. Because Q_OBJECT stands in a .cpp file, the .moc has to be
// included at the end, inside the same unnamed namespace as the class.
class TestTvcSpriteFiles : public QObject
{
    Q_OBJECT

private slots:
    // Both run around every data row as well as every plain test, so no row sees the pool or the
    // folder of the row before.
    void init();
    void cleanup();

    void spriteFilesByHand();
    void dbLinesFollowFrameWidth();
    void spritesReadBack();
    void characterWithoutFramesIsReported();
    void writerKeepsFilesInsideFolder();
    void writerFailsWithoutFolder();
    void writerKeepsEveryOldFile_data();
    void writerKeepsEveryOldFile();
    void readerFailures();
    void unreadableDescriptorSaysWhy();
    void generatedSpritesComeBackOrAreRefused_data();
    void generatedSpritesComeBackOrAreRefused();
    void handMadeSpriteFilesAreTakenWholeOrRefused_data();
    void handMadeSpriteFilesAreTakenWholeOrRefused();
    void specialDescriptorFilesAreRefused();
    void transparencySurvivesProjectRoundTrip_data();
    void transparencySurvivesProjectRoundTrip();

private:
    QString file(const QString& name) const { return m_dir->filePath(name); }
    // A valid TST sprite on disk beside the pool's own Guy, which the import
    // of the folder must leave alone when it fails.
    void prepareFolderBesideGuy();
    // Taken before and after a refused import; equal strings mean the pool was left alone.
    QString poolState() const;

    // Held by pointer so that init() can make a new folder for each run; resetting it deletes the
    // folder with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
    // A member, so it outlives the local models that log to it. Tests that check a later step
    // clear it first, as problems pile up.
    RecordingLogger m_log;
};

void TestTvcSpriteFiles::init()
{
    // The pool outlives the test object's functions, so it is emptied here as well as in
    // cleanup().
    pool()->clearCharacters();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_log.clear();
}

void TestTvcSpriteFiles::cleanup()
{
    pool()->clearCharacters();
    m_dir.reset();
}

void TestTvcSpriteFiles::spriteFilesByHand()
{
    addHandWorkedCharacter();
    CHAModFile model;
    QVERIFY(model.spritesToSPBins(m_dir->path()));

    // Per frame the colour plane, then the mask plane (0x55: right pixel transparent).
    const QByteArray binary = QByteArray::fromHex("88 02 AA 00  55 55 00 FF"
                                                  "F0 A0 F0 A0  00 55 00 55");
    // Two pixels share a byte: the left one uses the bits of AA, the right one those of 55. Row 0
    // is light red (88) beside a clear pixel, then dark blue (02) alone; its masks are 55 and 55,
    // a missing right pixel counting as clear. Row 1 is white (AA) beside black (00), then a clear
    // pixel; its masks are 00 and FF. Light green on both sides is F0, on the left alone A0.
    QCOMPARE(fileBytes(file("TST.spbin")), binary);
    QByteArray unpacked;
    QVERIFY(zx7Decode(fileBytes(file("TST.ZX7")), unpacked));
    QCOMPARE(unpacked, binary);
    // A descriptor has the name, the transparent colour as red, green, blue, alpha, then a line
    // per movement with its name, width, height and frame count. File names are in upper case, but
    // the name inside keeps its own case, which the import needs to restore it.
    QCOMPARE(fileBytes(file("TST.spdsc")), QByteArray("Tst\n255,0,255,255\nWalk,3,2,1\nJump,3,2,1"));
    // Each value is decimal, padded to three digits: 88 hex becomes 136. At this width a line
    // holds one value, though a pixel row takes two bytes.
    QCOMPARE(fileBytes(file("TST.tvcdb")),
             QByteArray("DB 136\rDB 002\rDB 170\rDB 000\rDB 085\rDB 085\rDB 000\rDB 255\r"
                        "DB 240\rDB 160\rDB 240\rDB 160\rDB 000\rDB 085\rDB 000\rDB 085"));
    // The exact list also catches stray files, such as temporary ones left behind. Upper case
    // sorts before lower case, so the ZX7 file comes first.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files, QDir::Name),
             QStringList({"TST.ZX7", "TST.spbin", "TST.spdsc", "TST.tvcdb"}));
}

// Four pixels wide: two values a line, one line per pixel row of each plane.
void TestTvcSpriteFiles::dbLinesFollowFrameWidth()
{
    addFourWideCharacter("Hero", QSize(4, 3));
    CHAModFile model;
    QVERIFY(model.spritesToSPBins(m_dir->path()));
    const QByteArray binary = fileBytes(file("HERO.spbin"));
    // Three frames (two of Walk, one of Up), two planes each, two bytes a row, three rows: 36
    // bytes, hence 18 lines below.
    QCOMPARE(binary.size(), 3 * 2 * 2 * 3);
    const QByteArray db = fileBytes(file("HERO.tvcdb"));
    QVERIFY(!db.contains('\n'));
    // Lines are separated by a bare carriage return with none after the last; a trailing one would
    // give a nineteenth, empty entry here and fail the count.
    const QList<QByteArray> lines = db.split('\r');
    QCOMPARE(lines.size(), binary.size() / 2);
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray expected = QString("DB %1,%2")
                                        .arg(quint8(binary.at(2 * i)), 3, 10, QChar('0'))
                                        .arg(quint8(binary.at(2 * i + 1)), 3, 10, QChar('0'))
                                        .toLatin1();
        QCOMPARE(lines.at(i), expected);
    }
}

void TestTvcSpriteFiles::spritesReadBack()
{
    addHandWorkedCharacter();
    addFourWideCharacter("Hero", QSize(4, 3));
    // Frames and descriptor are taken before the pool is cleared, as they are the only record of
    // what the import has to restore.
    const QList<QImage> tstFrames = framesOf("Tst");
    const QList<QImage> heroFrames = framesOf("Hero");
    const QString heroDescriptor = pool()->exportSpriteDescriptor("Hero").serialize();
    CHAModFile model;
    QVERIFY(model.spritesToSPBins(m_dir->path()));

    pool()->clearCharacters();
    // Hero is put back without frames while Tst stays absent, so one import has to cover both
    // filling a character that already exists and creating a new one.
    QVERIFY(pool()->addCharacter("Hero", true));
    QVERIFY(model.spritesFromSPBins(m_dir->path()));
    QCOMPARE(pool()->exportSpriteDescriptor("Hero").serialize(), heroDescriptor);
    QCOMPARE(framesOf("Hero"), heroFrames);
    QCOMPARE(pool()->exportSpriteDescriptor("Tst").serialize(),
             QString("Tst;255,0,255,255;Walk,3,2,1;Jump,3,2,1"));
    // Clear pixels come back in the character's transparent colour, drawn
    // white ones drawn.
    QCOMPARE(framesOf("Tst"), tstFrames);
}

// Every character that cannot be written is told of; the others are not
// written either, so the folder never holds a mix of old and new sprites.
void TestTvcSpriteFiles::characterWithoutFramesIsReported()
{
    // A good character stands between two without frames, which shows that the check goes on past
    // the first problem and that the good one alone does not get written.
    QVERIFY(pool()->addCharacter("Empty", true));
    addHandWorkedCharacter();
    QVERIFY(pool()->addCharacter("Blank", true));
    CHAModFile model;
    model.setLogger(&m_log);
    QVERIFY(!model.spritesToSPBins(m_dir->path()));
    QCOMPARE(m_log.problems(), QStringList({"Couldn't export sprite: 'Empty' frames!",
                                            "Couldn't export sprite: 'Blank' frames!"}));
    // The last error holds all the problems of the call, one a line, in the order they were
    // logged.
    QCOMPARE(model.lastErrorStr(), m_log.problems().join('\n'));
    QVERIFY(QDir(m_dir->path()).entryList(QDir::Files).isEmpty());
}

// The files are "folder/NAME.ext": an empty folder would put them in the root.
void TestTvcSpriteFiles::writerKeepsFilesInsideFolder()
{
    addHandWorkedCharacter();
    CHAModFile model;
    model.setLogger(&m_log);
    const bool written = model.spritesToSPBins(QString());
    const bool leaked = QFile::exists("/TST.spbin");
    // The root is tidied before any check, because a failing QVERIFY returns at once and would
    // leave the files there for the next run to trip over.
    for (const char* leftover : {"/TST.spbin", "/TST.ZX7", "/TST.spdsc", "/TST.tvcdb"})
        QFile::remove(leftover);
    QVERIFY(!written);
    QVERIFY(!leaked);
    QCOMPARE(m_log.problems(), QStringList("Couldn't export sprite: 'Tst'! The file: '/TST.spbin' is "
                                           "outside the folder: ''!"));

    // A path that goes down and up again still ends in the folder, so it must be accepted: the
    // containment check may not simply compare path text. The subfolder has to exist for the
    // system to resolve the "..".
    QDir(m_dir->path()).mkdir("sub");
    QVERIFY(model.spritesToSPBins(file("sub/..")));
    QVERIFY(QFile::exists(file("TST.spbin")));
}

void TestTvcSpriteFiles::writerFailsWithoutFolder()
{
    addHandWorkedCharacter();
    CHAModFile model;
    model.setLogger(&m_log);
    QVERIFY(!model.spritesToSPBins(file("missing")));
    QCOMPARE(m_log.problems(),
             QStringList(QString("Couldn't export 'Tst' character sprite to binary file: %1")
                             .arg(file("missing/TST.spbin"))));
    // The writer does not create a missing folder; it reports the first file it could not write.
    QVERIFY(!QFile::exists(file("missing")));
}

void TestTvcSpriteFiles::writerKeepsEveryOldFile_data()
{
    QTest::addColumn<QString>("attack");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("cause");
    // Messages with %2 take the character and the path, those with only %1 the path alone; the
    // test tells them apart by looking for %2. The cause takes the path in every row.
    const QString binary = "Couldn't export '%1' character sprite to binary file: %2";
    const QString special = "Couldn't open file: '%1'! It is not a regular file.";
    // The size limit of 0 stops the first file with data, while the other rows block one chosen
    // file, so the failure comes at different points of the set.
    QTest::newRow("full disk") << "full disk" << "TST.spbin" << binary
                               << "Error in write file: '%1'! File too large";
    QTest::newRow("folder at the last file")
        << "folder" << "HERO.tvcdb" << "Couldn't export '%1' character sprite to TVC DB file: %2"
        << special;
    QTest::newRow("pipe at a copy")
        << "pipe" << "HERO.ZX7" << "Couldn't save ZX7 compressed file: '%1'!" << special;
    QTest::newRow("pipe at a descriptor")
        << "pipe" << "TST.spdsc"
        << "Couldn't export '%1' character sprite descriptor to file: %2" << special;
}

// The files of all characters are written together: whichever fails, every
// old file stays as it was, and the error names the file and why.
void TestTvcSpriteFiles::writerKeepsEveryOldFile()
{
    QFETCH(QString, attack);
    QFETCH(QString, failing);
    QFETCH(QString, message);
    QFETCH(QString, cause);
    addHandWorkedCharacter();
    addFourWideCharacter("Hero", QSize(4, 3));
    for (const char* base : {"TST", "HERO"}) {
        // The old contents differ from file to file, so a file restored under the wrong name is
        // noticed as well.
        for (const char* suffix : {".spbin", ".ZX7", ".spdsc", ".tvcdb"})
            QVERIFY(writeFileBytes(file(QString(base) + suffix), QByteArray("old ") + base + suffix));
    }
    const QString target = file(failing);
    std::unique_ptr<PipeWithReader> pipe;
    // The old file makes way for the folder or pipe that takes its name. In the size limit row all
    // eight old files stay.
    if (attack != "full disk")
        QVERIFY(QFile::remove(target));
    if (attack == "folder")
        QVERIFY(QDir().mkdir(target));
    if (attack == "pipe") {
        pipe = std::make_unique<PipeWithReader>(target);
        QVERIFY(pipe->isValid());
    }
    // Only regular files are read, since opening a pipe could block or disturb it; a folder is
    // noted as "special". QDir does not list pipes without QDir::System, so for those rows the
    // check is pipe->isUntouched() at the end. A visible file left over by the writer changes the
    // list and fails the comparison.
    const auto folderState = [this] {
        QStringList state;
        const QDir dir(m_dir->path());
        for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name))
            state << name + ": " + (QFileInfo(dir.filePath(name)).isFile() ? fileBytes(dir.filePath(name))
                                                                           : QByteArray("special"));
        return state;
    };
    const QStringList before = folderState();
    CHAModFile model;
    model.setLogger(&m_log);
    bool written = true;
    {
        // The block keeps the limit to the export alone, so it is gone before the checks run.
        // RLIM_INFINITY means no limit for the other rows.
        const FileSizeLimit limit(attack == "full disk" ? 0 : RLIM_INFINITY);
        written = model.spritesToSPBins(m_dir->path());
    }
    QVERIFY(!written);
    const QString owner = failing.startsWith("TST") ? "Tst" : "Hero";
    const QString failure = message.contains("%2") ? message.arg(owner, target) : message.arg(target);
    // The first line says which step failed for which file, the second gives the reason from the
    // system or the file check.
    QCOMPARE(model.lastErrorStr(), failure + '\n' + cause.arg(target));
    QCOMPARE(folderState(), before);
    if (pipe)
        QVERIFY(pipe->isUntouched());
}

void TestTvcSpriteFiles::readerFailures()
{
    CHAModFile model;
    model.setLogger(&m_log);
    // An empty folder and a missing one give the same message: in both no .spbin file is found.
    QVERIFY(!model.spritesFromSPBins(m_dir->path()));
    QVERIFY(!model.spritesFromSPBins(file("missing")));
    QCOMPARE(m_log.problems(),
             QStringList({QString("The directory: '%1' does not contain any .spbin file!")
                              .arg(m_dir->path()),
                          QString("The directory: '%1' does not contain any .spbin file!")
                              .arg(file("missing"))}));

    addHandWorkedCharacter();
    QVERIFY(model.spritesToSPBins(m_dir->path()));
    pool()->clearCharacters();

    // The import starts from the .spbin files and looks for a descriptor of the same base name.
    // The renamed descriptor has no binary of its own and is passed over without a message, so
    // only one problem is expected.
    QVERIFY(QFile::rename(file("TST.spdsc"), file("OTHER.spdsc")));
    m_log.clear();
    QVERIFY(!model.spritesFromSPBins(m_dir->path()));
    QVERIFY(!pool()->isExist("Tst"));
    QCOMPARE(m_log.problems(), QStringList(QString("Couldn't read sprite descriptor file: '%1'!")
                                               .arg(file("TST.spdsc"))));

    QFile descriptor(file("TST.spdsc"));
    QVERIFY(descriptor.open(QIODevice::WriteOnly));
    // The transparent colour lacks its fourth number, the alpha, which makes the descriptor
    // invalid. The file is closed before the import so that the text is really on disk.
    descriptor.write("Tst\n255,0,255\nWalk,3,2,1");
    descriptor.close();
    m_log.clear();
    QVERIFY(!model.spritesFromSPBins(m_dir->path()));
    QVERIFY(!pool()->isExist("Tst"));
    QCOMPARE(m_log.problems().size(), 1);
    // Only the start is compared; what follows the fixed text is left open.
    QVERIFY(m_log.problems().constFirst().startsWith(
        QString("Invalid sprite descriptor file: '%1'! Invalid descriptor!").arg(file("TST.spdsc"))));
}

void TestTvcSpriteFiles::unreadableDescriptorSaysWhy()
{
    addHandWorkedCharacter();
    CHAModFile model;
    QVERIFY(model.spritesToSPBins(m_dir->path()));
    pool()->clearCharacters();
    const QString descriptor = file("TST.spdsc");
    // QTemporaryDir makes a folder that only its owner may enter. Opening it to others lets the
    // import under the other access rights list it and reach the descriptor, so the refusal comes
    // from the file and not from the folder.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner
                                                     | QFile::ExeOwner | QFile::ReadOther
                                                     | QFile::ExeOther));
    // Without read permission for anyone, the open fails whichever user applies, except for root,
    // which ignores permission bits; hence the UnprivilegedFileAccess around the import.
    QVERIFY(QFile::setPermissions(descriptor, QFile::WriteOwner));
    bool imported = true;
    {
        const UnprivilegedFileAccess asUser;
        // The ordinary rights have to be back before the checks and the removal of the folder.
        imported = model.spritesFromSPBins(m_dir->path());
    }
    QVERIFY(!imported);
    QCOMPARE(model.lastErrorStr(),
             QString("Couldn't read sprite descriptor file: '%1'!\nCouldn't open file: '%1'! "
                     "Permission denied")
                 .arg(descriptor));
    QVERIFY(!pool()->isExist("Tst"));
}

void TestTvcSpriteFiles::generatedSpritesComeBackOrAreRefused_data()
{
    QTest::addColumn<QString>("transparent");
    // "Character/Movement" of each frame, in order.
    QTest::addColumn<QStringList>("owners");
    QTest::addColumn<QList<QImage>>("frames");
    // Empty when Generate writes the files.
    QTest::addColumn<QString>("refusal");
    // White with alpha 0, in the same red, green, blue, alpha order as in a descriptor.
    const QString white = "255,255,255,0";
    const QList<QColor> colours = {lightRed, darkBlue, Qt::white, lightGreen, Qt::black, magenta};
    // Walk takes 12 bytes a frame and Up, at 2x2, only 4, so the import has to work out each
    // movement's offset from its own size.
    QTest::newRow("movements of two sizes")
        << white << QStringList{"Hero/Walk", "Hero/Walk", "Hero/Up"}
        << QList<QImage>{frameOf(4, 3, colours + colours), frameOf(4, 3, colours + colours),
                         filled(2, 2, darkBlue)}
        << QString();
    QTest::newRow("a clear black transparent colour")
        << "0,0,0,0" << QStringList{"Guy/Walk"}
        << QList<QImage>{frameOf(3, 2, {Qt::black, Qt::white, lightRed, Qt::black, Qt::white,
                                        darkBlue})}
        << QString();
    // One step off white is not the transparent colour, so these pixels count as drawn. With four
    // bits a pixel the exact shade cannot come back, which is why the test compares files and not
    // images.
    QTest::newRow("near white beside a white transparent colour")
        << white << QStringList{"Guy/Walk"} << QList<QImage>{filled(3, 2, QColor(255, 255, 254))}
        << QString();
    QTest::newRow("translucent pixels")
        << "255,0,255,255" << QStringList{"Guy/Walk"}
        << QList<QImage>{frameOf(2, 2, {QColor(255, 0, 0, 128), lightGreen, magenta, darkBlue})}
        << QString();
    // A descriptor line has a single width and height for a movement, so 12x16 and 12x32 frames
    // under one name cannot be described.
    QTest::newRow("a frame of another size in a movement")
        << white << QStringList{"Sword/Walk", "Sword/Walk"}
        << QList<QImage>{filled(12, 16, lightRed), filled(12, 32, lightRed)}
        << "Couldn't export sprite: 'Sword'! Frame 2 of its movement 'Walk' is 12x32, its first "
           "12x16: a sprite file holds one frame size a movement.";
    // Both names give GUY as the base of their files, so the second character would overwrite the
    // first.
    QTest::newRow("names that differ only in case")
        << white << QStringList{"Guy/Walk", "GUY/Walk"}
        << QList<QImage>{filled(2, 1, lightRed), filled(2, 1, darkBlue)}
        << "Couldn't export sprite: 'GUY'! Its files would replace those of 'Guy': names that "
           "differ only in case share their files.";
    // The null image counts as one frame of 0x0. The good movement beside it does not save the
    // character.
    QTest::newRow("a movement of empty frames")
        << white << QStringList{"Blank/Walk", "Blank/Up"}
        << QList<QImage>{filled(2, 1, lightRed), QImage()}
        << "Couldn't export sprite: 'Blank'! The sprite import would not take its files back: "
           "Its movement 'Up' claims 1 frames of 0x0.";
}

// What Generate writes of the sprites, the sprite import takes back, and
// Generate then writes the same bytes again; what the import would not take
// back Generate refuses, naming why, and writes nothing.
void TestTvcSpriteFiles::generatedSpritesComeBackOrAreRefused()
{
    QFETCH(QString, transparent);
    QFETCH(QStringList, owners);
    QFETCH(QList<QImage>, frames);
    QFETCH(QString, refusal);
    const QStringList rgba = transparent.split(',');
    const QColor colour(rgba.at(0).toInt(), rgba.at(1).toInt(), rgba.at(2).toInt(),
                        rgba.at(3).toInt());
    for (qsizetype i = 0; i < owners.size(); ++i) {
        const QStringList owner = owners.at(i).split('/');
        // Owners that repeat add frames to the same character, while "Guy" and "GUY" are two
        // characters in the pool.
        ZrSprite* sprite = pool()->isExist(owner.at(0)) ? pool()->character(owner.at(0))
                                                        : pool()->addCharacter(owner.at(0), true);
        QVERIFY(sprite);
        sprite->setTransparentColor(colour);
        sprite->addMovementFrame(owner.at(1), frames.at(i));
    }
    CHAModFile model;
    model.setLogger(&m_log);
    const QDir first(file("first"));
    QVERIFY(QDir().mkpath(first.path()));
    if (!refusal.isEmpty()) {
        QVERIFY(!model.spritesToSPBins(first.path()));
        QCOMPARE(m_log.problems(), QStringList(refusal));
        QVERIFY(first.entryList(QDir::Files).isEmpty());
        return;
    }
    QVERIFY2(model.spritesToSPBins(first.path()), qPrintable(model.lastErrorStr()));

    // With the pool empty, the second export can only draw on what the import took from the first
    // folder.
    pool()->clearCharacters();
    QVERIFY2(model.spritesFromSPBins(first.path()), qPrintable(model.lastErrorStr()));
    QCOMPARE(model.readProblems(), QStringList());
    const QDir second(file("second"));
    QVERIFY(QDir().mkpath(second.path()));
    QVERIFY2(model.spritesToSPBins(second.path()), qPrintable(model.lastErrorStr()));
    const QStringList names = first.entryList(QDir::Files, QDir::Name);
    // Comparing names first catches a missing or extra file; the loop then covers all four kinds,
    // so the ZX7 packing must give the same bytes for the same input.
    QCOMPARE(second.entryList(QDir::Files, QDir::Name), names);
    for (const QString& name : names)
        QVERIFY2(fileBytes(second.filePath(name)) == fileBytes(first.filePath(name)),
                 qPrintable(name));
}

void TestTvcSpriteFiles::prepareFolderBesideGuy()
{
    // The order matters: Tst is written and removed before Guy is added, so the folder holds no
    // GUY files until a test puts its own there. A successful import then has to replace Guy and
    // add Tst.
    addHandWorkedCharacter();
    CHAModFile model;
    QVERIFY(model.spritesToSPBins(m_dir->path()));
    pool()->removeCharacter("Tst");
    addFourWideCharacter("Guy", QSize(4, 3));
}

// Names, descriptors and every frame's pixels of the global pool.
QString TestTvcSpriteFiles::poolState() const
{
    QStringList state;
    // The descriptor goes in ahead of each character's pixels, so a changed name, transparent
    // colour or frame count shows as well as a changed pixel.
    for (const QString& name : pool()->characterNames()) {
        state << pool()->exportSpriteDescriptor(name).serialize();
        for (const QImage& frame : framesOf(name))
            state << QString::fromLatin1(
                QByteArray(reinterpret_cast<const char*>(frame.constBits()), frame.sizeInBytes())
                    .toHex());
    }
    return state.join('\n');
}

void TestTvcSpriteFiles::handMadeSpriteFilesAreTakenWholeOrRefused_data()
{
    QTest::addColumn<QStringList>("bases");
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<QByteArray>("binary");
    // Empty when the files are taken.
    QTest::addColumn<QString>("cause");
    const QStringList guy{"GUY"};
    const QByteArray walk("Guy\n255,255,255,0\nWalk,2,1,1");
    // Light red, then a clear pixel.
    const QByteArray frame = QByteArray::fromHex("88 55");
    QTest::newRow("as Generate writes them") << guy << walk << frame << QString();
    // Up is one pixel wide and two high: light green (A0) and dark blue (02) on the left, then a
    // mask of 55 for each row because there is no right pixel.
    QTest::newRow("movements of two sizes")
        << guy << QByteArray("Guy\n255,255,255,0\nWalk,2,1,1\nUp,1,2,1")
        << frame + QByteArray::fromHex("A0 02 55 55") << QString();
    // Mask AA clears the left pixel, and colour 55 draws the right one white.
    QTest::newRow("a clear black transparent colour")
        << guy << QByteArray("Guy\n0,0,0,0\nWalk,2,1,1") << QByteArray::fromHex("55 AA")
        << QString();
    // The drawn pixel has the transparent colour's own shade, here white and in the next row
    // black. It must stay drawn after the round trip, so the pixel's mask has to decide and not
    // its colour.
    QTest::newRow("white drawn beside a white transparent colour")
        << guy << walk << QByteArray::fromHex("AA 55") << QString();
    QTest::newRow("black drawn beside a black transparent colour")
        << guy << QByteArray("Guy\n0,0,0,255\nWalk,2,1,1") << QByteArray::fromHex("00 55")
        << QString();

    // One row would need 33554432 bytes a plane, 67108864 for both. The claim has to be checked
    // against the file's 2 bytes before an image of that size is made.
    QTest::newRow("one huge frame of two bytes")
        << guy << QByteArray("Guy\n255,255,255,0\nWalk,67108863,1,1") << QByteArray(2, 0)
        << "Its descriptor declares more than 2 bytes of frames, the file holds 2.";
    QTest::newRow("bytes left over")
        << guy << walk << frame + '\0'
        << "Its descriptor declares 2 bytes of frames, the file holds 3.";
    // Walk takes 2 bytes and the two Up frames 4, so 6 are declared where the file has 4: the
    // first movement fits and the second runs out.
    QTest::newRow("second movement short")
        << guy << QByteArray("Guy\n255,255,255,0\nWalk,2,1,1\nUp,2,1,2") << QByteArray(4, 0)
        << "Its descriptor declares more than 4 bytes of frames, the file holds 4.";
    // A 1x1 frame takes 2 bytes, and the file holds exactly enough for 65537 of them, so the frame
    // count is the only thing wrong.
    QTest::newRow("beyond the frame budget")
        << guy << QByteArray("Guy\n255,255,255,0\nWalk,1,1,65537") << QByteArray(2 * 65537, 0)
        << "Its descriptor declares more than 65536 frames.";
    QTest::newRow("a movement of no frames")
        << guy << QByteArray("Guy\n255,255,255,0\nWalk,2,1,1\nUp,2,1,0") << frame
        << "Its movement 'Up' claims 0 frames of 2x1.";
    // Reading merges the two Walk lines into one movement of two frames. The byte count still
    // fits, so only comparing the parsed descriptor with the written one reveals it; the same
    // comparison catches 300 being cut to 255 in the next row.
    QTest::newRow("a movement named twice")
        << guy << QByteArray("Guy\n255,255,255,0\nWalk,2,1,1\nWalk,2,1,1") << frame + frame
        << "Its descriptor is taken as 'Guy;255,255,255,0;Walk,2,1,2', not as written: "
           "'Guy;255,255,255,0;Walk,2,1,1;Walk,2,1,1'.";
    QTest::newRow("a transparent colour beyond a byte")
        << guy << QByteArray("Guy\n300,255,255,0\nWalk,2,1,1") << frame
        << "Its descriptor is taken as 'Guy;255,255,255,0;Walk,2,1,1', not as written: "
           "'Guy;300,255,255,0;Walk,2,1,1'.";
    // 0F sets two of the four mask bits of each pixel. A mask is written with all four bits or
    // none, so the byte would not survive a second export.
    QTest::newRow("half a pixel clear")
        << guy << walk << QByteArray::fromHex("88 0F")
        << "Its byte 1 (frame 1 of the movement 'Walk', mask plane) is 15, which would be "
           "written back as 0.";
    // Mask FF clears both pixels, and clear pixels are written with colour 0, so the 88 beneath
    // would be lost.
    QTest::newRow("a colour under a clear pixel")
        << guy << walk << QByteArray::fromHex("88 FF")
        << "Its byte 0 (frame 1 of the movement 'Walk', colour plane) is 136, which would be "
           "written back as 0.";
    QTest::newRow("a descriptor naming another character")
        << guy << QByteArray("Boss\n255,255,255,0\nWalk,2,1,1") << frame
        << "Its descriptor names the character 'Boss', whose files are BOSS.spbin and "
           "BOSS.spdsc.";
    // The pool already has Guy, and GUY would be a second character with the same file names.
    QTest::newRow("a character of the project in other case")
        << guy << QByteArray("GUY\n255,255,255,0\nWalk,2,1,1") << frame
        << "Its character 'GUY' would share its files with the project's character 'Guy': "
           "names that differ only in case share their files.";
    // Where the file system tells upper from lower case, these are two separate pairs that both
    // describe Guy.
    QTest::newRow("one character in two pairs of files")
        << QStringList{"GUY", "guy"} << walk << frame
        << "Its character 'Guy' shares its files with the character 'Guy' of another file of "
           "the folder.";
}

// Files as Generate writes them, edited or cut by hand, beside a valid
// sprite and the pool's own Guy. Taken, Generate writes them again byte for
// byte; refused, the error names why and the pool stays exactly as it was,
// the valid sprite beside them included.
void TestTvcSpriteFiles::handMadeSpriteFilesAreTakenWholeOrRefused()
{
    QFETCH(QStringList, bases);
    QFETCH(QByteArray, descriptor);
    QFETCH(QByteArray, binary);
    QFETCH(QString, cause);
    prepareFolderBesideGuy();
    for (const QString& base : bases) {
        QVERIFY(writeFileBytes(file(base + ".spdsc"), descriptor));
        QVERIFY(writeFileBytes(file(base + ".spbin"), binary));
    }
    const QString before = poolState();
    CHAModFile model;
    model.setLogger(&m_log);
    if (cause.isEmpty()) {
        QVERIFY2(model.spritesFromSPBins(m_dir->path()), qPrintable(model.lastErrorStr()));
        QCOMPARE(model.readProblems(), QStringList());
        const QDir again(file("again"));
        QVERIFY(QDir().mkpath(again.path()));
        QVERIFY2(model.spritesToSPBins(again.path()), qPrintable(model.lastErrorStr()));
        // Only descriptors and binaries are compared, because these are the two kinds the import
        // reads and the only ones made by hand for GUY.
        for (const char* name : {"GUY.spdsc", "GUY.spbin", "TST.spdsc", "TST.spbin"})
            QVERIFY2(fileBytes(again.filePath(name)) == fileBytes(file(name)), qPrintable(name));
        return;
    }
    QVERIFY(!model.spritesFromSPBins(m_dir->path()));
    // One message is expected even for two pairs of files, as the import stops at the first
    // refusal.
    QCOMPARE(m_log.problems().size(), 1);
    QStringList expected;
    // Which of two clashing pairs is blamed depends on the order the folder is read in, so a
    // message naming either one passes.
    for (const QString& base : bases)
        expected << QString("Couldn't import sprite: '%1'! %2").arg(file(base + ".spbin"), cause);
    QVERIFY2(expected.contains(m_log.problems().constFirst()),
             qPrintable(m_log.problems().constFirst()));
    QCOMPARE(poolState(), before);
}

void TestTvcSpriteFiles::specialDescriptorFilesAreRefused()
{
    prepareFolderBesideGuy();
    // The binary is an ordinary file, so the import gets as far as looking for its descriptor.
    QVERIFY(writeFileBytes(file("GUY.spbin"), QByteArray(2, 0)));
    const QString target = file("GUY.spdsc");
    QDir dir(m_dir->path());
    QVERIFY(dir.mkdir("specials"));
    const auto specials = makeSpecialFiles(file("specials"), "spdsc");
    QVERIFY(!specials.isEmpty());
    const QString before = poolState();
    CHAModFile model;
    model.setLogger(&m_log);
    for (const auto& special : specials) {
        // A special file made in the test folder is moved into place; one that lives elsewhere is
        // reached through a symbolic link and stays where it is.
        const bool placed = special.second.startsWith(m_dir->path())
                                ? dir.rename(special.second, target)
                                : QFile::link(special.second, target);
        QVERIFY2(placed, qPrintable(special.first));
        m_log.clear();
        QVERIFY2(!model.spritesFromSPBins(m_dir->path()), qPrintable(special.first));
        // The log has just this line for each kind of special file; the name of the kind appears
        // only in the test's own output.
        QCOMPARE(m_log.problems(),
                 QStringList(QString("Couldn't read sprite descriptor file: '%1'!").arg(target)));
        QCOMPARE(poolState(), before);
        // The place is freed for the next special file. QFile::remove() takes links and other
        // non-folders, and rmdir() handles a folder.
        QVERIFY(QFile::remove(target) || dir.rmdir(target));
    }
}

void TestTvcSpriteFiles::transparencySurvivesProjectRoundTrip_data()
{
    QTest::addColumn<QString>("colour");
    // The rows differ in alpha (0, 255 and 128), so a save that dropped or rounded the alpha would
    // be caught by the colour and descriptor comparisons.
    QTest::newRow("clear cyan") << QStringLiteral("0,255,255,0");
    QTest::newRow("opaque magenta") << QStringLiteral("255,0,255,255");
    QTest::newRow("half clear black") << QStringLiteral("0,0,0,128");
}

// A character loaded from a sheet whose descriptor names its own transparent
// colour: Generate, Save, Open and Generate again give the same files.
void TestTvcSpriteFiles::transparencySurvivesProjectRoundTrip()
{
    QFETCH(QString, colour);
    const QStringList rgba = colour.split(',');
    // The alpha is left out on purpose: the sheet is RGB32 and has none, so its background is the
    // opaque shade even when the descriptor calls the colour clear.
    const QColor transparent(rgba.at(0).toInt(), rgba.at(1).toInt(), rgba.at(2).toInt());
    QImage sheet(8, 3, QImage::Format_RGB32);
    sheet.fill(transparent);
    // Walk,4,3,2 cuts the 8x3 sheet into two 4x3 frames: x 0 and 3 fall in the first, and x 5
    // becomes x 1 of the second.
    sheet.setPixelColor(0, 0, lightRed);
    sheet.setPixelColor(3, 1, darkBlue);
    sheet.setPixelColor(5, 2, lightGreen);
    ZrSpriteDesc desc;
    desc.deserialize(QStringLiteral("Guy;%1;Walk,4,3,2").arg(colour));
    QVERIFY(desc.isValid());

    CHAModFile model;
    model.setLogger(&m_log);
    QVERIFY(model.importFromXml(QStringLiteral(":/zrHAEditor/res/hoard_atoll.xml")));
    QVERIFY(pool()->importSprite(desc, sheet, QString()));
    const QString before = file("before");
    const QString after = file("after");
    QVERIFY(QDir().mkpath(before) && QDir().mkpath(after));
    QVERIFY(model.spritesToSPBins(before));
    const QString project = file("project.xml");
    QVERIFY(model.exportToXml(project));

    // The pool is emptied and a new model used, so Guy can only return through the saved project
    // file.
    pool()->clearCharacters();
    m_log.clear();
    CHAModFile reopened;
    reopened.setLogger(&m_log);
    QVERIFY(reopened.importFromXml(project));
    QVERIFY2(m_log.problems().isEmpty(), qPrintable(m_log.problems().join('\n')));
    QCOMPARE(pool()->character("Guy")->transparentColor(), desc.transparentColor());
    QVERIFY(reopened.spritesToSPBins(after));

    for (const char* name : {"GUY.spbin", "GUY.spdsc", "GUY.tvcdb", "GUY.ZX7"}) {
        const QByteArray generated = fileBytes(before + '/' + name);
        // An unreadable or empty file on both sides would otherwise compare as equal.
        QVERIFY2(!generated.isEmpty(), name);
        QVERIFY2(fileBytes(after + '/' + name) == generated, name);
    }
    // Not opaque: the second frame's mask plane is clear but for its one pixel
    // (row 2, x 1: the right pixel of the row's first byte).
    const QByteArray binary = fileBytes(before + "/GUY.spbin");
    QCOMPARE(binary.size(), 2 * 2 * 2 * 3);
    // A frame takes 12 bytes, so the second starts at 12 and its mask plane at 18. The last row
    // begins with AA: the left pixel is clear and the right one, light green, is drawn.
    QCOMPARE(binary.mid(18), QByteArray::fromHex("FF FF FF FF AA FF"));
}

#include "tst_tvcspritefiles.moc"

} // namespace

// The class is in an unnamed namespace but visible to the end of this source file, so the macro
// can stand outside it. It supplies main(), which creates the application object and runs the
// tests.
QTEST_MAIN(TestTvcSpriteFiles)
