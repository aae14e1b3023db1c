/*
 * Runs a Zr3DBsp item in a real OpenGL 3.3 core context against a level from the OpenArena maps
 * pak, and reads its textures back from GL to check them. The level bytes are unpacked once and
 * kept in memory; a test then writes its own numbered root folder, creates an item on it and
 * passes the item through a shared FrameQueue, which initialises it on add or while drawing.
 * Errors arrive in a shared recording logger that is emptied before each run. An item has to leave
 * the queue before it is deleted, since the queue outlives the test.
 */
#include "filebytes.h"
#include "testutilbsp.h"
#include "testutilgl.h"
#include "zr3dbsp.h"
#include "zrfileloader.h"
#include "zrobjfactory.h"
#include "zrtexture.h"

#include "recordinglogger.h"

#include <QDir>
#include <QFile>
#include <QOpenGLFunctions_3_3_Core>
#include <QProcess>
#include <QTest>

namespace {

using namespace Zr;

// Serves both as the entry name inside the pak and as the path below a root folder, so it has to
// match the archive's own layout.
const QString kLevel = QStringLiteral("maps/oa_dm1.bsp");
// Textures are expected per record, not per image file, so records that share an image still count
// separately.
constexpr int kLevelTextures = 44;
const QString kMissingImage = QStringLiteral("textures/missing_texture.png");

// Records of the level above with an image of their own in the test's root folders.
struct FoundTexture
{
    // Index into the item's textures(), counted from 0.
    int record;
    // Relative to a root folder that ends in a separator, because the two are simply joined.
    QString file;
    QColor colour;
};

// The entry at index 1 is also the one that the failure rows break or preload, and their expected
// messages are built from its path.
const QList<FoundTexture> kFound = {
    {0, QStringLiteral("textures/gothic_block/dark_block.tga"), QColor(Qt::red)},
    {9, QStringLiteral("textures/common/caulk.tga"), QColor(Qt::green)},
    {40, QStringLiteral("models/mapobjects/torch/torch.tga"), QColor(Qt::blue)}};

// A file type whose loader takes any file and makes no object of it.
const QString kNoObjectType = QStringLiteral("NoObject");

// A null object with an empty error counts as a successful load, which lets a test put a path into
// the loader with nothing behind it.
void loadNoObject(const QString&, const QByteArray&, const QMap<QString, QVariant>&, void*& data,
                  QString& error)
{
    data = nullptr;
    error.clear();
}

// Top row magenta, bottom row cyan: uploaded upside down, GL's first row is cyan.
QImage missingTextureImage()
{
    QImage image(2, 2, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, Qt::magenta);
    image.setPixelColor(1, 0, Qt::magenta);
    image.setPixelColor(0, 1, Qt::cyan);
    image.setPixelColor(1, 1, Qt::cyan);
    return image;
}

// True only for a normal exit with code 0 within 60 seconds. A program that can't be started also
// gives false, because waitForFinished() then fails.
bool runProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// A root folder holding the images of kFound, written by ImageMagick.
bool writeFoundTextures(const QString& root)
{
    for (const FoundTexture& found : kFound) {
        const QString path = root + found.file;
        // ImageMagick doesn't create folders, so the parent path comes first. It picks the output
        // format from the file's extension, and "xc:" with a name such as #ff0000 gives a 4x4
        // image of that single colour.
        if (!QDir().mkpath(QFileInfo(path).absolutePath())
            || !runProgram(QStringLiteral("convert"),
                           {QStringLiteral("-size"), QStringLiteral("4x4"),
                            QStringLiteral("xc:") + found.colour.name(), path}))
            return false;
    }
    return true;
}

class TestGL3DBsp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void oneTexturePerRecord();
    void failedAttemptClearsTheFlag();
    void badInputFailsLoggedOnce_data();
    void badInputFailsLoggedOnce();
    void rootWithoutSeparatorAndImagesQueuedAsFrames();

private:
    // A root folder of its own and a copy of the level in it: the file loader
    // keeps a path's first result.
    QString _newRoot();
    Zr3DBsp* _create(const QString& root, const QString& levelFile);
    void _drawFrame();
    QColor _firstTexel(ZrTexture* texture, int row);

    // Declared before m_window, which is created with its address, so it is destroyed after the
    // window.
    RecordingLogger m_logger;
    std::unique_ptr<ZrOpenGLWindow> m_window;
    // Obtained from m_window, so it is for use only while that window exists.
    QOpenGLFunctions_3_3_Core* m_gl = nullptr;
    FrameQueue m_queue;
    QByteArray m_level;
    // Numbers both the root folders and the item names, so the first test gets root1/ and
    // TestBsp1.
    int m_roots = 0;
};

// A failure here makes Qt Test skip all the test functions, so they can rely on m_level, m_window
// and m_gl being set.
void TestGL3DBsp::initTestCase()
{
    QVERIFY2(QFile::exists(openArenaMapsPak()), "Debian's openarena-081-maps is not installed");
    QVERIFY(runProgram(QStringLiteral("unzip"),
                       {QStringLiteral("-q"), openArenaMapsPak(), kLevel, QStringLiteral("-d"),
                        QStringLiteral("pak")}));
    QFile level(QStringLiteral("pak/") + kLevel);
    QVERIFY(level.open(QIODevice::ReadOnly));
    m_level = level.readAll();
    m_window = createTestWindow(&m_logger);
    QVERIFY2(m_window, qPrintable(m_logger.problems().join('\n')));
    m_gl = glCore(*m_window);
}

void TestGL3DBsp::cleanupTestCase()
{
    m_window.reset();
}

// Qt Test calls this before each test function and each data row, so the logged counts and
// problems belong to a single run.
void TestGL3DBsp::init()
{
    m_logger.clear();
}

// The returned path ends in "/", which the callers need because they append relative paths
// directly.
QString TestGL3DBsp::_newRoot()
{
    const QString root = QDir::current().filePath(QStringLiteral("root%1/").arg(++m_roots));
    QDir().mkpath(root);
    return root;
}

// Call it after _newRoot(), whose counter makes the item's name unique. The logger is attached
// before the item enters the queue, so failures during initialisation are recorded.
Zr3DBsp* TestGL3DBsp::_create(const QString& root, const QString& levelFile)
{
    Zr3DBsp* item = ZrObjFactory::globalInstance()->create3DBsp(
        root, levelFile, QStringLiteral("TestBsp%1").arg(m_roots), this);
    if (item)
        item->setLogger(&m_logger);
    return item;
}

// Drawing also retries an item that isn't initialised, which the failure tests depend on.
void TestGL3DBsp::_drawFrame()
{
    ZrRenderCollection& rc = m_window->RC();
    rc.bindShaders();
    m_queue.renderItems(&rc);
    rc.releaseShaders();
}

// Reads back the whole of mip level 0 and picks the first texel of one row, in GL's order where
// row 0 is the image's bottom row. Needs the window's context to be current and a row below the
// texture's height.
QColor TestGL3DBsp::_firstTexel(ZrTexture* texture, int row)
{
    QOpenGLTexture* frame = texture->texture();
    const int width = frame->width();
    QList<quint8> pixels(width * frame->height() * 4);
    m_gl->glBindTexture(GL_TEXTURE_2D, frame->textureId());
    // Keeps rows free of padding, which the offset below counts on.
    m_gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    m_gl->glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    m_gl->glBindTexture(GL_TEXTURE_2D, 0);
    // Four bytes per texel: in the 2x2 missing image, row 1 starts at byte 1 * 2 * 4 = 8 of 16.
    const qsizetype at = qsizetype(row) * width * 4;
    return QColor(pixels[at], pixels[at + 1], pixels[at + 2]);
}

void TestGL3DBsp::oneTexturePerRecord()
{
    const QString root = _newRoot();
    QVERIFY(writeFoundTextures(root));
    QVERIFY(writeFileBytes(root + kLevel, m_level));
    QVERIFY(QDir().mkpath(root + QStringLiteral("textures")));
    QVERIFY(missingTextureImage().save(root + kMissingImage));
    Zr3DBsp* level = _create(root, root + kLevel);
    QCOMPARE(level->bspFilePath(), root + kLevel);

    // The second round shows that an item taken out of the queue can be added again and rebuilds
    // its textures.
    for (int round = 0; round < 2; ++round) {
        QVERIFY(m_queue.add(level, &m_window->RC()));
        QVERIFY2(level->isInitialized(), qPrintable(level->lastErrorStr()));
        _drawFrame();
        QCOMPARE(m_gl->glGetError(), GLenum(GL_NO_ERROR));
        QCOMPARE(level->textures().size(), kLevelTextures);
        std::set<GLuint> names;
        for (int record = 0; record < kLevelTextures; ++record) {
            ZrTexture* texture = level->textures().at(record);
            names.insert(texture->texture()->textureId());
            const auto found = std::find_if(kFound.begin(), kFound.end(), [record](auto& f) {
                return f.record == record;
            });
            // A found image has one colour throughout, so one texel is enough. The missing image
            // needs both rows, which also proves that it was uploaded upside down.
            if (found != kFound.end()) {
                QCOMPARE(_firstTexel(texture, 0), found->colour);
            } else {
                QCOMPARE(_firstTexel(texture, 0), QColor(Qt::cyan));
                QCOMPARE(_firstTexel(texture, 1), QColor(Qt::magenta));
            }
        }
        // 41 of the 44 records fall back to the same missing image, yet each must own a separate
        // GL texture, so the set has to reach 44 names.
        QCOMPARE(int(names.size()), kLevelTextures);

        m_queue.remove(level, &m_window->RC());
        QVERIFY(!level->isInitialized());
        QVERIFY(level->textures().isEmpty());
        // Checked before the next round creates textures, because GL may hand out deleted names
        // again.
        for (GLuint name : names)
            QVERIFY(!m_gl->glIsTexture(name));
    }
    // Falling back to the missing image must not be logged as a problem.
    QVERIFY(m_logger.problems().isEmpty());
    delete level;
}

// An initialised item that fails a later attempt holds no texture, so it is
// no longer initialised and is made again on the next frame.
void TestGL3DBsp::failedAttemptClearsTheFlag()
{
    // No found images are written here, so all the records use the missing image.
    const QString root = _newRoot();
    QVERIFY(writeFileBytes(root + kLevel, m_level));
    QVERIFY(QDir().mkpath(root + QStringLiteral("textures")));
    QVERIFY(missingTextureImage().save(root + kMissingImage));
    Zr3DBsp* level = _create(root, root + kLevel);
    ZrRenderCollection& rc = m_window->RC();
    QVERIFY(m_queue.add(level, &rc));
    QVERIFY2(level->isInitialized(), qPrintable(level->lastErrorStr()));

    // Without a current context no texture can be made.
    rc.context->doneCurrent();
    level->initialize(&rc);
    // The context has to be current again before anything else uses GL, including the redraw
    // below.
    QVERIFY(rc.context->makeCurrent(m_window.get()));
    QVERIFY(!level->isInitialized());
    QVERIFY(level->textures().isEmpty());
    QCOMPARE(level->lastErrorStr(),
             QStringLiteral("Error on initilaize '%1'! Couldn't create texture from image: ''!")
                 .arg(level->name()));

    _drawFrame();
    QVERIFY(level->isInitialized());
    QCOMPARE(level->textures().size(), kLevelTextures);
    m_queue.remove(level, &rc);
    delete level;
}

// A null levelBytes or missingImage means that file isn't written, while "PNG" asks for the real
// missing image and other bytes are written as they are. brokenTexture names an image to overwrite
// with garbage. preloaded holds a path, a loader type and optionally the file's content. The
// placeholders in message are filled in once the root is known.
void TestGL3DBsp::badInputFailsLoggedOnce_data()
{
    QTest::addColumn<QByteArray>("levelBytes");
    QTest::addColumn<QByteArray>("missingImage");
    QTest::addColumn<QString>("brokenTexture");
    QTest::addColumn<QStringList>("preloaded");
    QTest::addColumn<QString>("message");

    const QByteArray png = "PNG";
    const QString none;
    const QStringList noPreload;
    QTest::newRow("no missing image")
        << m_level << QByteArray() << none << noPreload
        << "Loader couldn't load missing texture image: '<missing>'!";
    QTest::newRow("undecodable missing image")
        << m_level << QByteArray("not a PNG") << none << noPreload
        << "Loader couldn't load missing texture image: '<missing>'!";
    QTest::newRow("one undecodable image") << m_level << png << kFound.at(1).file << noPreload
                                           << "Loader couldn't load all texture image!";
    // The file loader keeps the type a path was first queued with. Nine
    // textures are made before the tenth record fails.
    const QString tenth = "Loader couldn't load texture image: '<root>" + kFound.at(1).file + "'!";
    QTest::newRow("image loaded without an object")
        << m_level << png << none
        << QStringList{kFound.at(1).file, kNoObjectType, "not an image\n"} << tenth;
    // The content is a valid one-triangle model, so the load itself succeeds and only the item can
    // notice that the object is of the wrong type.
    QTest::newRow("image loaded as a model")
        << m_level << png << none
        << QStringList{kFound.at(1).file, "Zr3DWavefrontObj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"}
        << "File: '<root>" + kFound.at(1).file
               + "' is loaded as type: 'Zr3DWavefrontObj', which holds no image!";
    QTest::newRow("level file missing") << QByteArray() << png << none << noPreload
                                        << "BSP data file: '<level>' is not loaded!";
    // The header reads; the textures lump lies beyond the end.
    QTest::newRow("level cut after its header") << m_level.left(200) << png << none << noPreload
                                                << "BSP data file: '<level>' is not loaded!";
}

// A failing item holds nothing between frames, so no GL texture piles up, and
// its failure is logged once however many frames it fails.
void TestGL3DBsp::badInputFailsLoggedOnce()
{
    QFETCH(QByteArray, levelBytes);
    QFETCH(QByteArray, missingImage);
    QFETCH(QString, brokenTexture);
    QFETCH(QStringList, preloaded);
    QFETCH(QString, message);

    const QString root = _newRoot();
    const QString levelFile = root + kLevel;
    // Tests for null rather than empty, since null is the mark for a file that must not exist.
    if (!levelBytes.isNull())
        QVERIFY(writeFileBytes(levelFile, levelBytes));
    // Has to come before the broken and preloaded files, which overwrite one of these images.
    QVERIFY(writeFoundTextures(root));
    if (missingImage == "PNG")
        QVERIFY(missingTextureImage().save(root + kMissingImage));
    else if (!missingImage.isNull())
        QVERIFY(writeFileBytes(root + kMissingImage, missingImage));
    if (!brokenTexture.isEmpty())
        QVERIFY(writeFileBytes(root + brokenTexture, "not a TGA"));
    if (!preloaded.isEmpty()) {
        if (preloaded.size() > 2)
            QVERIFY(writeFileBytes(root + preloaded.first(), preloaded.at(2).toUtf8()));
        // Called for its effect alone, ahead of the first use of the file loader.
        ZrObjFactory::globalInstance();
        ZrFileLoader::globalInstance()->registerLoaderType(kNoObjectType, &loadNoObject);
        // Must run before the item asks for the same path, so that the item meets the result
        // stored here.
        QVERIFY(ZrFileLoader::globalInstance()->loadSynchrone(root + preloaded.first(),
                                                              preloaded.at(1),
                                                              QMap<QString, QVariant>()));
    }
    message.replace(QStringLiteral("<level>"), levelFile)
        .replace(QStringLiteral("<missing>"), root + kMissingImage)
        .replace(QStringLiteral("<root>"), root);

    // Taken before the item exists, so the comparison at the end also catches textures that the
    // item created and no longer lists.
    const std::set<GLuint> textures = liveTextures(m_gl);
    Zr3DBsp* level = _create(root, levelFile);
    // Passing both values in one arg() call keeps a percent sign in the message from being taken
    // as a place marker.
    const QString expected =
        QStringLiteral("Error on initilaize '%1'! %2").arg(level->name(), message);
    // Adding succeeds even though the item can't initialise; the item stays queued and is tried
    // again by the frames that follow.
    QVERIFY(m_queue.add(level, &m_window->RC()));
    for (int frame = 0; frame < 3; ++frame)
        _drawFrame();
    QVERIFY(!level->isInitialized());
    QCOMPARE(level->lastErrorStr(), expected);
    QCOMPARE(m_logger.count(expected), 1);
    QVERIFY(m_logger.contains(expected, QtCriticalMsg));
    QVERIFY(level->textures().isEmpty());
    QVERIFY(liveTextures(m_gl) == textures);
    m_queue.remove(level, &m_window->RC());
    delete level;
}

// The loader keeps one object per path: images that a cube or a sky box
// queued as frames serve the level too.
void TestGL3DBsp::rootWithoutSeparatorAndImagesQueuedAsFrames()
{
    const QString root = _newRoot();
    QVERIFY(writeFoundTextures(root));
    QVERIFY(writeFileBytes(root + kLevel, m_level));
    QVERIFY(QDir().mkpath(root + QStringLiteral("textures")));
    QVERIFY(missingTextureImage().save(root + kMissingImage));
    ZrObjFactory::globalInstance();
    // Both the fallback and a record's own image are preloaded, so the two ways of finding an
    // image are covered.
    QVERIFY(ZrFileLoader::globalInstance()->loadSynchrone(
        {root + kMissingImage, root + kFound.at(1).file}, QStringLiteral("ZrGlImages"),
        QMap<QString, QVariant>()));
    // Drops the final "/", so the item must add it back to reach the same paths that were
    // preloaded above.
    QString bare = root;
    bare.chop(1);
    Zr3DBsp* level = _create(bare, root + kLevel);
    QVERIFY(m_queue.add(level, &m_window->RC()));
    QVERIFY2(level->isInitialized(), qPrintable(level->lastErrorStr()));
    QCOMPARE(level->textures().size(), kLevelTextures);
    QCOMPARE(_firstTexel(level->textures().at(kFound.at(1).record), 0), kFound.at(1).colour);
    // Record 1 has no image of its own. Cyan in row 0 shows that the preloaded missing image ends
    // up the same way round as one the item loads itself.
    QCOMPARE(_firstTexel(level->textures().at(1), 0), QColor(Qt::cyan));
    QVERIFY(m_logger.problems().filter(QStringLiteral("Error on initilaize")).isEmpty());
    m_queue.remove(level, &m_window->RC());
    delete level;
}

#include "tst_gl_3dbsp.moc"

} // namespace

// The moc output is included inside the unnamed namespace because the class is declared there;
// this macro can still name the class, being in the same source file.
QTEST_MAIN(TestGL3DBsp)
