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

const QColor magenta(255, 0, 255);

QImage frameOf(int width, int height, const QList<QColor>& pixels)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int i = 0; i < pixels.size(); ++i)
        image.setPixelColor(i % width, i / width, pixels.at(i));
    return image;
}

ZrSpritesPool* pool()
{
    return ZrSpritesPool::globalInstance();
}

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
    ZrSprite* sprite = pool()->addCharacter("Tst", true);
    QVERIFY(sprite);
    sprite->setTransparentColor(magenta);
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

class TestTvcSpriteFiles : public QObject
{
    Q_OBJECT

private slots:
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
    void mixedFrameSizesAreNotReadBack();
    void hostileSpriteFilesChangeNothing_data();
    void hostileSpriteFilesChangeNothing();
    void specialDescriptorFilesAreRefused();
    void transparencySurvivesProjectRoundTrip_data();
    void transparencySurvivesProjectRoundTrip();

private:
    QString file(const QString& name) const { return m_dir->filePath(name); }
    // A valid TST sprite on disk beside the pool's own Guy, which the import
    // of the folder must leave alone when it fails.
    void prepareFolderBesideGuy();
    QString poolState() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    RecordingLogger m_log;
};

void TestTvcSpriteFiles::init()
{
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
    QCOMPARE(fileBytes(file("TST.spbin")), binary);
    QByteArray unpacked;
    QVERIFY(zx7Decode(fileBytes(file("TST.ZX7")), unpacked));
    QCOMPARE(unpacked, binary);
    QCOMPARE(fileBytes(file("TST.spdsc")), QByteArray("Tst\n255,0,255,255\nWalk,3,2,1\nJump,3,2,1"));
    QCOMPARE(fileBytes(file("TST.tvcdb")),
             QByteArray("DB 136\rDB 002\rDB 170\rDB 000\rDB 085\rDB 085\rDB 000\rDB 255\r"
                        "DB 240\rDB 160\rDB 240\rDB 160\rDB 000\rDB 085\rDB 000\rDB 085"));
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
    QCOMPARE(binary.size(), 3 * 2 * 2 * 3);
    const QByteArray db = fileBytes(file("HERO.tvcdb"));
    QVERIFY(!db.contains('\n'));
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
    const QList<QImage> heroFrames = framesOf("Hero");
    const QString heroDescriptor = pool()->exportSpriteDescriptor("Hero").serialize();
    CHAModFile model;
    QVERIFY(model.spritesToSPBins(m_dir->path()));

    pool()->clearCharacters();
    QVERIFY(pool()->addCharacter("Hero", true));
    QVERIFY(model.spritesFromSPBins(m_dir->path()));
    QCOMPARE(pool()->exportSpriteDescriptor("Hero").serialize(), heroDescriptor);
    QCOMPARE(framesOf("Hero"), heroFrames);
    QCOMPARE(pool()->exportSpriteDescriptor("Tst").serialize(),
             QString("Tst;255,0,255,255;Walk,3,2,1;Jump,3,2,1"));
    // Transparent pixels come back white: not the character's colour here.
    QCOMPARE(framesOf("Tst").at(0).pixelColor(1, 0), QColor(Qt::white));
    QCOMPARE(framesOf("Tst").at(0).pixelColor(2, 0), darkBlue);
}

// Every character that cannot be written is told of; the others are not
// written either, so the folder never holds a mix of old and new sprites.
void TestTvcSpriteFiles::characterWithoutFramesIsReported()
{
    QVERIFY(pool()->addCharacter("Empty", true));
    addHandWorkedCharacter();
    QVERIFY(pool()->addCharacter("Blank", true));
    CHAModFile model;
    model.setLogger(&m_log);
    QVERIFY(!model.spritesToSPBins(m_dir->path()));
    QCOMPARE(m_log.problems(), QStringList({"Couldn't export sprite: 'Empty' frames!",
                                            "Couldn't export sprite: 'Blank' frames!"}));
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
    for (const char* leftover : {"/TST.spbin", "/TST.ZX7", "/TST.spdsc", "/TST.tvcdb"})
        QFile::remove(leftover);
    QVERIFY(!written);
    QVERIFY(!leaked);
    QCOMPARE(m_log.problems(), QStringList("Couldn't export sprite: 'Tst'! The file: '/TST.spbin' is "
                                           "outside the folder: ''!"));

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
    QVERIFY(!QFile::exists(file("missing")));
}

void TestTvcSpriteFiles::writerKeepsEveryOldFile_data()
{
    QTest::addColumn<QString>("attack");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("cause");
    const QString binary = "Couldn't export '%1' character sprite to binary file: %2";
    const QString special = "Couldn't open file: '%1'! It is not a regular file.";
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
        for (const char* suffix : {".spbin", ".ZX7", ".spdsc", ".tvcdb"})
            QVERIFY(writeFileBytes(file(QString(base) + suffix), QByteArray("old ") + base + suffix));
    }
    const QString target = file(failing);
    std::unique_ptr<PipeWithReader> pipe;
    if (attack != "full disk")
        QVERIFY(QFile::remove(target));
    if (attack == "folder")
        QVERIFY(QDir().mkdir(target));
    if (attack == "pipe") {
        pipe = std::make_unique<PipeWithReader>(target);
        QVERIFY(pipe->isValid());
    }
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
        const FileSizeLimit limit(attack == "full disk" ? 0 : RLIM_INFINITY);
        written = model.spritesToSPBins(m_dir->path());
    }
    QVERIFY(!written);
    const QString owner = failing.startsWith("TST") ? "Tst" : "Hero";
    const QString failure = message.contains("%2") ? message.arg(owner, target) : message.arg(target);
    QCOMPARE(model.lastErrorStr(), failure + '\n' + cause.arg(target));
    QCOMPARE(folderState(), before);
    if (pipe)
        QVERIFY(pipe->isUntouched());
}

void TestTvcSpriteFiles::readerFailures()
{
    CHAModFile model;
    model.setLogger(&m_log);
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

    QVERIFY(QFile::rename(file("TST.spdsc"), file("OTHER.spdsc")));
    m_log.clear();
    QVERIFY(!model.spritesFromSPBins(m_dir->path()));
    QVERIFY(!pool()->isExist("Tst"));
    QCOMPARE(m_log.problems(), QStringList(QString("Couldn't read sprite descriptor file: '%1'!")
                                               .arg(file("TST.spdsc"))));

    QFile descriptor(file("TST.spdsc"));
    QVERIFY(descriptor.open(QIODevice::WriteOnly));
    descriptor.write("Tst\n255,0,255\nWalk,3,2,1");
    descriptor.close();
    m_log.clear();
    QVERIFY(!model.spritesFromSPBins(m_dir->path()));
    QVERIFY(!pool()->isExist("Tst"));
    QCOMPARE(m_log.problems().size(), 1);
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
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner
                                                     | QFile::ExeOwner | QFile::ReadOther
                                                     | QFile::ExeOther));
    QVERIFY(QFile::setPermissions(descriptor, QFile::WriteOwner));
    bool imported = true;
    {
        const UnprivilegedFileAccess asUser;
        imported = model.spritesFromSPBins(m_dir->path());
    }
    QVERIFY(!imported);
    QCOMPARE(model.lastErrorStr(),
             QString("Couldn't read sprite descriptor file: '%1'!\nCouldn't open file: '%1'! "
                     "Permission denied")
                 .arg(descriptor));
    QVERIFY(!pool()->isExist("Tst"));
}

void TestTvcSpriteFiles::mixedFrameSizesAreNotReadBack()
{
    addFourWideCharacter("Hero", QSize(2, 2));
    CHAModFile model;
    QVERIFY(model.spritesToSPBins(m_dir->path()));
    QCOMPARE(fileBytes(file("HERO.spbin")).size(), 2 * 2 * 6 + 2 * 2);
    model.setLogger(&m_log);
    const QString before = poolState();
    QVERIFY(!model.spritesFromSPBins(m_dir->path()));
    QCOMPARE(m_log.problems(),
             QStringList(QString("Couldn't import sprite: '%1'!").arg(file("HERO.spbin"))));
    QCOMPARE(poolState(), before);
}

void TestTvcSpriteFiles::prepareFolderBesideGuy()
{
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
    for (const QString& name : pool()->characterNames()) {
        state << pool()->exportSpriteDescriptor(name).serialize();
        for (const QImage& frame : framesOf(name))
            state << QString::fromLatin1(
                QByteArray(reinterpret_cast<const char*>(frame.constBits()), frame.sizeInBytes())
                    .toHex());
    }
    return state.join('\n');
}

void TestTvcSpriteFiles::hostileSpriteFilesChangeNothing_data()
{
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<QByteArray>("binary");
    QTest::addColumn<QString>("cause");
    QTest::newRow("one huge frame of two bytes")
        << QByteArray("Guy\n255,255,255,0\nWalk,67108863,1,1") << QByteArray(2, 0)
        << "Its descriptor declares more than 2 bytes of frames, the file holds 2.";
    QTest::newRow("bytes left over")
        << QByteArray("Guy\n255,255,255,0\nWalk,2,1,1") << QByteArray(3, 0)
        << "Its descriptor declares 2 bytes of frames, the file holds 3.";
    QTest::newRow("second movement short")
        << QByteArray("Guy\n255,255,255,0\nWalk,2,1,1\nUp,2,1,2") << QByteArray(4, 0)
        << "Its descriptor declares more than 4 bytes of frames, the file holds 4.";
    QTest::newRow("beyond the frame budget")
        << QByteArray("Guy\n255,255,255,0\nWalk,1,1,65537") << QByteArray(2 * 65537, 0)
        << "Its descriptor declares more than 65536 frames.";
}

// The length check comes before any frame is cut, and a refused file leaves
// the pool exactly as it was, the valid sprite beside it included.
void TestTvcSpriteFiles::hostileSpriteFilesChangeNothing()
{
    QFETCH(QByteArray, descriptor);
    QFETCH(QByteArray, binary);
    QFETCH(QString, cause);
    prepareFolderBesideGuy();
    QVERIFY(writeFileBytes(file("GUY.spdsc"), descriptor));
    QVERIFY(writeFileBytes(file("GUY.spbin"), binary));
    const QString before = poolState();
    CHAModFile model;
    model.setLogger(&m_log);
    QVERIFY(!model.spritesFromSPBins(m_dir->path()));
    QCOMPARE(m_log.problems(),
             QStringList(QString("Couldn't import sprite: '%1'! %2").arg(file("GUY.spbin"), cause)));
    QCOMPARE(poolState(), before);
}

void TestTvcSpriteFiles::specialDescriptorFilesAreRefused()
{
    prepareFolderBesideGuy();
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
        const bool placed = special.second.startsWith(m_dir->path())
                                ? dir.rename(special.second, target)
                                : QFile::link(special.second, target);
        QVERIFY2(placed, qPrintable(special.first));
        m_log.clear();
        QVERIFY2(!model.spritesFromSPBins(m_dir->path()), qPrintable(special.first));
        QCOMPARE(m_log.problems(),
                 QStringList(QString("Couldn't read sprite descriptor file: '%1'!").arg(target)));
        QCOMPARE(poolState(), before);
        QVERIFY(QFile::remove(target) || dir.rmdir(target));
    }
}

void TestTvcSpriteFiles::transparencySurvivesProjectRoundTrip_data()
{
    QTest::addColumn<QString>("colour");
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
    const QColor transparent(rgba.at(0).toInt(), rgba.at(1).toInt(), rgba.at(2).toInt());
    QImage sheet(8, 3, QImage::Format_RGB32);
    sheet.fill(transparent);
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
        QVERIFY2(!generated.isEmpty(), name);
        QVERIFY2(fileBytes(after + '/' + name) == generated, name);
    }
    // Not opaque: the second frame's mask plane is clear but for its one pixel
    // (row 2, x 1: the right pixel of the row's first byte).
    const QByteArray binary = fileBytes(before + "/GUY.spbin");
    QCOMPARE(binary.size(), 2 * 2 * 2 * 3);
    QCOMPARE(binary.mid(18), QByteArray::fromHex("FF FF FF FF AA FF"));
}

#include "tst_tvcspritefiles.moc"

} // namespace

QTEST_MAIN(TestTvcSpriteFiles)
