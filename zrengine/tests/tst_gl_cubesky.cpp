/*
 * Draws a textured cube and a six-faced sky box in a real OpenGL context and judges them by
 * pixels, log entries and the GL names they hold. Items come from the object factory, go into a
 * frame queue whose `add` already tries to initialise them, and are drawn into a framebuffer
 * object that is read back as an image. A sampler item has to be queued with them, sorted ahead,
 * so that the shared shader program reads the right kind of texture. The window, its camera and
 * the logger are shared by all tests, while items and queues belong to a single test.
 */
#include "testutilgl.h"
#include "zr3dcube.h"
#include "zr3dskybox.h"
#include "zrfileloader.h"
#include "zrobjfactory.h"
#include "zrrenderqueue.h"

#include "filebytes.h"
#include "recordinglogger.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMediaFormat>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_3_3_Core>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <iterator>
#include <memory>
#include <set>

namespace {

using namespace Zr;

// Side of the square test frames, so the centre that most tests probe is pixel (32, 32).
// `drawOrder` asks for frames of 256 instead.
constexpr int kFrameSize = 64;
constexpr int kCell = 32;
constexpr int kFaceSize = 16;

// A 2D sampler and a cube-map sampler may not share a unit, and the textures
// bind to unit 0: this item, sorted before the items it serves, points the
// sampler of the given kind at unit 0 and the other one away.
class SamplerUnitsItem : public ZrRenderQueueItem
{
public:
    // The name decides the place in the queue, so callers pick one that sorts ahead of the item
    // served, such as "0Samplers" before "1Sky".
    SamplerUnitsItem(const QString& name, bool cubeMapOnUnit0)
        : ZrRenderQueueItem(name)
        , m_cubeMapOnUnit0(cubeMapOnUnit0)
    {
    }

protected:
    // There is no GL object to make, so setting the flag is enough to count as initialised. This
    // also keeps the item out of the name counts the tests compare.
    void initialize(ZrRenderCollection*) override { m_initialized = true; }
    void render(ZrRenderCollection* rc) override
    {
        // `setUniformValue` acts on the bound program, so the queue has to be walked between
        // `bindShaders` and `releaseShaders` for these values to arrive.
        QOpenGLShaderProgram& program = rc->shaders().program();
        // Both samplers are set on each walk, because another item of this class may have swapped
        // them earlier in the same frame. With a cube map on unit 0, `uniCubeMap` gets 0 and
        // `uniTexture` gets 1; GL refuses to draw when samplers of different types name the same
        // unit.
        program.setUniformValue("uniCubeMap", m_cubeMapOnUnit0 ? 0 : 1);
        program.setUniformValue("uniTexture", m_cubeMapOnUnit0 ? 1 : 0);
    }

private:
    bool m_cubeMapOnUnit0;
};

// The cube's texture: three columns and two rows of 32 pixels, top row first.
const QList<QColor>& cellColours()
{
    // The index is the cell number, counted along the rows: 0 to 2 are the top row, 3 to 5 the
    // bottom one. Cell 3 is yellow and cell 4 is cyan, the two that the cube tests expect.
    static const QList<QColor> colours = {Qt::red,    Qt::green, Qt::blue,
                                          Qt::yellow, Qt::cyan,  Qt::magenta};
    return colours;
}

// Gives the absolute path of the saved image, or an empty string when saving fails.
QString writeCellImage(const QString& fileName)
{
    QImage image(3 * kCell, 2 * kCell, QImage::Format_RGB32);
    // A cell's column is its number modulo 3 and its row the number divided by 3. Cell 4 has
    // column 1 and row 1, so it fills x 32 to 63 and y 32 to 63 of the 96 by 64 image.
    for (int cell = 0; cell < 6; ++cell) {
        for (int y = 0; y < kCell; ++y) {
            for (int x = 0; x < kCell; ++x)
                image.setPixelColor(cell % 3 * kCell + x, cell / 3 * kCell + y,
                                    cellColours()[cell]);
        }
    }
    const QString path = QDir::current().absoluteFilePath(fileName);
    return image.save(path) ? path : QString();
}

struct SkyFace
{
    // The part of the file name that tells the faces of one set apart, also used as the key in the
    // test data.
    QString word;
    QColor colour;
};

const QList<SkyFace>& skyFaces()
{
    // The colours are fully on or off in each channel, so two faces differ by 255 in at least one
    // of them and `isNear` cannot take one for another. `skyFailures` also relies on this order:
    // its rows expect the first bad face in it to be reported.
    static const QList<SkyFace> faces = {{QStringLiteral("right"), QColor(255, 0, 0)},
                                         {QStringLiteral("left"), QColor(0, 255, 0)},
                                         {QStringLiteral("top"), QColor(0, 0, 255)},
                                         {QStringLiteral("bottom"), QColor(255, 255, 0)},
                                         {QStringLiteral("front"), QColor(0, 255, 255)},
                                         {QStringLiteral("back"), QColor(255, 0, 255)}};
    return faces;
}

QColor skyColour(const QString& word)
{
    for (const SkyFace& face : skyFaces()) {
        if (face.word == word)
            return face.colour;
    }
    // An unknown word gives an invalid colour, so the words in the test data have to match the
    // table exactly.
    return QColor();
}

QString facePath(const QString& stem, const QString& word)
{
    // The stem "plain" and the word "top" give "plain_top.png" in the current directory. The
    // failure tests expect the sky box to report this same path when it is given "plain.png".
    return QDir::current().absoluteFilePath(QStringLiteral("%1_%2.png").arg(stem, word));
}

// Writes the six plain faces of `stem` but those in `skip`; returns the file
// path that names the set.
QString writeSkyFaces(const QString& stem, const QStringList& skip = {})
{
    for (const SkyFace& face : skyFaces()) {
        if (skip.contains(face.word)) {
            // A face left behind by an earlier run would make the set complete, so a skipped face
            // is deleted and not merely left unwritten.
            QFile::remove(facePath(stem, face.word));
            continue;
        }
        QImage image(kFaceSize, kFaceSize, QImage::Format_RGB32);
        image.fill(face.colour);
        if (!image.save(facePath(stem, face.word)))
            return QString();
    }
    // No file of this name is written here; it only carries the stem and suffix from which the six
    // face names follow.
    return QDir::current().absoluteFilePath(stem + QStringLiteral(".png"));
}

// Queues the file as the loader's single-image type and waits for it.
bool loadAsOneImage(const QString& path)
{
    ZrObjFactory::globalInstance();
    // The type matters: "QImage" asks for a single image, whereas `initialisesOnceFileLoads`
    // queues its file as "ZrGlImages".
    return ZrFileLoader::globalInstance()->loadSynchrone(path, QStringLiteral("QImage"), {});
}

// Each channel may be off by up to 39: 216 passes for 255, 215 does not. The margin absorbs
// filtering and the lossy coding of the video clips; alpha is not compared.
bool isNear(const QColor& actual, const QColor& expected)
{
    return qAbs(actual.red() - expected.red()) < 40 && qAbs(actual.green() - expected.green()) < 40
        && qAbs(actual.blue() - expected.blue()) < 40;
}

// The names the context holds of textures, vertex arrays and buffers.
struct GLNames
{
    // Ordered sets, because `since` hands them to `std::set_difference`, which needs sorted
    // ranges.
    std::set<unsigned int> textures;
    std::set<unsigned int> vertexArrays;
    std::set<unsigned int> buffers;

    bool operator==(const GLNames& other) const
    {
        return textures == other.textures && vertexArrays == other.vertexArrays
            && buffers == other.buffers;
    }

    // The names held now and not in `before`.
    GLNames since(const GLNames& before) const
    {
        // With {1, 2, 5} held now and {1, 2} before, the result is {5}. Names are compared by
        // number alone, so an object deleted and replaced under the same number does not show up
        // as added.
        const auto added = [](const std::set<unsigned int>& now,
                              const std::set<unsigned int>& then) {
            std::set<unsigned int> names;
            std::set_difference(now.begin(), now.end(), then.begin(), then.end(),
                                std::inserter(names, names.end()));
            return names;
        };
        return {added(textures, before.textures), added(vertexArrays, before.vertexArrays),
                added(buffers, before.buffers)};
    }
};

GLNames liveNames(QOpenGLFunctions_3_3_Core* gl)
{
    GLNames names{liveTextures(gl), liveVertexArrays(gl), {}};
    // GL has no call that lists its buffers, so each number from 1 to 4095 is asked for. Higher
    // names would go unseen, and a name that was generated but not yet bound does not count as a
    // buffer.
    for (GLuint name = 1; name < 4096; ++name) {
        if (gl->glIsBuffer(name))
            names.buffers.insert(name);
    }
    return names;
}

// Sorted byte sizes of the buffers.
QList<int> bufferSizes(QOpenGLFunctions_3_3_Core* gl, const std::set<unsigned int>& buffers)
{
    QList<int> sizes;
    for (GLuint buffer : buffers) {
        GLint size = 0;
        // The copy-read target is used just for such access, so neither the array buffer binding
        // nor the index buffer of a vertex array is disturbed.
        gl->glBindBuffer(GL_COPY_READ_BUFFER, buffer);
        gl->glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
        sizes.append(size);
    }
    gl->glBindBuffer(GL_COPY_READ_BUFFER, 0);
    // Buffer names do not tell what a buffer holds, and their order depends on how the item made
    // them. Sorting lets a test compare against a fixed list of sizes.
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

// A plain-coloured square clip of `frames` frames, made by Debian's ffmpeg.
bool writeColourClip(const QString& fileName, const QColor& colour, int frames)
{
    QProcess ffmpeg;
    // For red the source becomes "color=c=#ff0000:size=16x16:rate=10", since the second `arg`
    // fills both places marked %2. The -y option overwrites a clip from an earlier run, where
    // ffmpeg would otherwise ask or give up.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("color=c=%1:size=%2x%2:rate=10").arg(colour.name()).arg(kFaceSize),
                  QStringLiteral("-frames:v"), QString::number(frames), QStringLiteral("-c:v"),
                  QStringLiteral("mjpeg"), QStringLiteral("-pix_fmt"), QStringLiteral("yuvj420p"),
                  fileName});
    // `waitForFinished` is also false when the program could not be started or is still running
    // after 60 seconds. The exit status is checked as well, because the exit code means nothing
    // after a crash.
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit
        && ffmpeg.exitCode() == 0;
}

// Qt Test runs the private slots: `initTestCase` once at the start, `init` before each test and
// each of its data rows, `cleanupTestCase` at the end. A slot ending in `_data` supplies the rows
// for the test of the same name. As one GL context serves them all, tests compare names with a
// snapshot of their own and not with zero.
class TestGLCubeSky : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cubeFaces_data();
    void cubeFaces();
    void cubeBuffersAndTearDown();
    void cubeFailures_data();
    void cubeFailures();
    void skyDirections_data();
    void skyDirections();
    void skyRestoresCameraAndDepthTest();
    void skyFailures_data();
    void skyFailures();
    void texturesQueuedAsOneImage();
    void skyVideoFaces_data();
    void skyVideoFaces();
    void initialisesOnceFileLoads_data();
    void initialisesOnceFileLoads();
    void drawOrder_data();
    void drawOrder();

private:
    // Clears a framebuffer, walks the queue as the window's frame does and
    // returns the picture; `frames` walks, the first of which initialises.
    QImage drawFrames(FrameQueue& queue, int frames = 2, int size = kFrameSize);
    // Draws the item in a queue of its own after the sampler set-up of its
    // texture kind; a null picture when it did not initialise or GL failed.
    QImage drawAlone(ZrRenderQueueItem* item, bool cubeMap);
    void expectFailureLoggedOnce(ZrRenderQueueItem* item, const QString& message);

    // Declared before the window, which is given its address, so that it is destroyed after it.
    RecordingLogger m_logger;
    std::unique_ptr<ZrOpenGLWindow> m_window;
    // Borrowed, not owned: it works with the window's context and is of no use once
    // `cleanupTestCase` has released the window.
    QOpenGLFunctions_3_3_Core* m_gl = nullptr;
};

void TestGLCubeSky::initTestCase()
{
    m_window = createTestWindow(&m_logger);
    QVERIFY2(m_window, qPrintable(m_logger.problems().join('\n')));
    m_gl = glCore(*m_window);
    QVERIFY(m_gl);
    ZrShaderProgram& shaders = m_window->RC().shaders();
    // Both sources are set before `renewShaders`, which builds the program from them and supplies
    // the error text. A failure in this slot makes Qt Test skip the tests themselves.
    shaders.setVertexShader(testShaderSource(QStringLiteral("cubesky.vert")));
    shaders.setFragmentShader(testShaderSource(QStringLiteral("cubesky.frag")));
    QVERIFY2(shaders.renewShaders(), qPrintable(shaders.lastErrorStr()));
    QVERIFY(ZrObjFactory::globalInstance());
}

void TestGLCubeSky::cleanupTestCase()
{
    m_window.reset();
}

void TestGLCubeSky::init()
{
    // `skyDirections`, `drawOrder` and others move the shared camera and leave it so. Without this
    // reset a later test, such as `cubeFaces`, would look past its cube.
    Zr3DCamera& camera = m_window->RC().camera();
    camera.setPosition(QVector3D());
    camera.setRotation(QVector3D());
}

QImage TestGLCubeSky::drawFrames(FrameQueue& queue, int frames, int size)
{
    ZrRenderCollection& rc = m_window->RC();
    QOpenGLFramebufferObject fbo(size, size, QOpenGLFramebufferObject::Depth);
    fbo.bind();
    rc.projection().setDisplaySize(size, size);
    rc.setViewport(1.0);
    for (int frame = 0; frame < frames; ++frame) {
        // The depth test, clear colour and culling are set again for each pass, so that a frame
        // does not depend on what an earlier test or item left behind.
        m_gl->glEnable(GL_DEPTH_TEST);
        m_gl->glClearColor(0, 0, 0, 1);
        m_gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        rc.enableCulling();
        // The matrices are uniforms, so the program is bound before they are loaded and stays
        // bound until the queue has been walked.
        rc.bindShaders();
        rc.loadViewMatrices();
        queue.renderItems(&rc);
        rc.releaseShaders();
    }
    // `toImage` copies the pixels out and puts the top row first, so probes count y downwards. It
    // has to run before the framebuffer object goes out of scope.
    const QImage image = fbo.toImage();
    fbo.release();
    return image;
}

QImage TestGLCubeSky::drawAlone(ZrRenderQueueItem* item, bool cubeMap)
{
    FrameQueue queue;
    SamplerUnitsItem samplers(QStringLiteral("0Samplers"), cubeMap);
    queue.add(&samplers, &m_window->RC());
    queue.add(item, &m_window->RC());
    // Read here because removing the item from the queue tears it down and would clear the flag.
    const bool initialized = item->isInitialized();
    const QImage frame = drawFrames(queue);
    // Fetched before the removals, so that an error raised while tearing down is not blamed on the
    // drawing.
    const GLenum error = m_gl->glGetError();
    // The queue does not own its items. Both are taken out by hand: `samplers` is destroyed before
    // the queue, and the caller's item outlives it.
    queue.remove(item, &m_window->RC());
    queue.remove(&samplers, &m_window->RC());
    return initialized && error == GL_NO_ERROR ? frame : QImage();
}

// A check that fails returns from this helper only: the test is marked as failed, but the caller
// carries on after the call.
void TestGLCubeSky::expectFailureLoggedOnce(ZrRenderQueueItem* item, const QString& message)
{
    const GLNames before = liveNames(m_gl);
    FrameQueue queue;
    SamplerUnitsItem samplers(QStringLiteral("0Samplers%1").arg(item->name()), false);
    QVERIFY(queue.add(&samplers, &m_window->RC()));
    // The logger is attached and emptied before the item is added, since the first failure may
    // already be logged by `add`.
    item->setLogger(&m_logger);
    m_logger.clear();
    // The queue's add already tried once.
    QVERIFY(queue.add(item, &m_window->RC()));
    // On each frame the item has to stay uninitialised, keep its message and hold no GL name, and
    // the centre has to keep the black of the clear.
    for (int frame = 0; frame < 3; ++frame) {
        const QImage image = drawFrames(queue, 1);
        QVERIFY(!item->isInitialized());
        QCOMPARE(item->lastErrorStr(), message);
        QCOMPARE(liveNames(m_gl), before);
        QCOMPARE(image.pixelColor(kFrameSize / 2, kFrameSize / 2), QColor(Qt::black));
    }
    // One entry has to cover the attempt in `add` and whatever the three frames tried. This check
    // also guards the next line, as `constLast` must not be called on an empty list.
    QCOMPARE(m_logger.count(message), 1);
    const RecordingLogger::Entry last = m_logger.entries().constLast();
    QCOMPARE(last.type, QtCriticalMsg);
    // The entry has to come from the source file named after the item's class: "Zr::Zr3DCube" is
    // cut to its last part and lowered to "zr3dcube", then compared with the file name without its
    // suffix.
    QCOMPARE(QFileInfo(last.file).baseName(),
             QString::fromLatin1(item->metaObject()->className()).section("::", -1).toLower());
    queue.remove(item, &m_window->RC());
    queue.remove(&samplers, &m_window->RC());
    QCOMPARE(liveNames(m_gl), before);
}

void TestGLCubeSky::cubeFaces_data()
{
    QTest::addColumn<QVector3D>("rotation");
    QTest::addColumn<int>("cell");

    // The camera at the origin looks along +z at the cube's face that the
    // rotation turns towards it. The texture is mirrored on upload, so v = 0
    // is the image's bottom row: every face shows a cell of that row.
    QTest::newRow("z = -1 face: coordinates 0.33..0.66") << QVector3D(0, 0, 0) << 4;
    // Coordinates 0 to 0.33 cover the first 32 of the 96 pixel columns, hence cell 3 in the bottom
    // row. Coordinates 0.33 to 0.66 cover the second 32 and give cell 4.
    QTest::newRow("z = 1 face: coordinates 0..0.33") << QVector3D(0, 180, 0) << 3;
    QTest::newRow("x = 1 face: coordinates 0.33..0.66") << QVector3D(0, 90, 0) << 4;
    QTest::newRow("x = -1 face: coordinates 0..0.33") << QVector3D(0, -90, 0) << 3;
}

void TestGLCubeSky::cubeFaces()
{
    QFETCH(QVector3D, rotation);
    QFETCH(int, cell);

    std::unique_ptr<Zr3DCube> cube(ZrObjFactory::globalInstance()->create3DCube(
            writeCellImage(QStringLiteral("cells.png")), QStringLiteral("Cube"), nullptr));
    QVERIFY(cube);
    // Five units along +z puts the cube straight ahead of the camera that `init` has placed at the
    // origin.
    cube->setPosition(QVector3D(0, 0, 5));
    cube->setRotation(rotation);
    const QImage frame = drawAlone(cube.get(), false);
    QVERIFY2(!frame.isNull(), qPrintable(cube->lastErrorStr()));
    const QColor centre = frame.pixelColor(kFrameSize / 2, kFrameSize / 2);
    QVERIFY2(isNear(centre, cellColours()[cell]), qPrintable(centre.name()));
    // The corner has to stay black, which shows that the cube covers only part of the frame and
    // that the centre's colour is not a fill of the whole picture.
    QCOMPARE(frame.pixelColor(2, 2), QColor(Qt::black));
}

void TestGLCubeSky::cubeBuffersAndTearDown()
{
    const GLNames before = liveNames(m_gl);
    const QString image = writeCellImage(QStringLiteral("cells.png"));
    std::unique_ptr<Zr3DCube> cube(ZrObjFactory::globalInstance()->create3DCube(
            image, QStringLiteral("BufferCube"), nullptr));
    QVERIFY(cube);
    QCOMPARE(cube->textureFilePath(), image);
    FrameQueue queue;
    QVERIFY(queue.add(cube.get(), &m_window->RC()));
    QVERIFY2(cube->isInitialized(), qPrintable(cube->lastErrorStr()));
    // Only what the cube added is looked at. Its buffers are told apart by size in bytes: 25
    // indices of 2 bytes make 50, 24 floats 96, 32 floats 128, and twelve normals of three floats
    // 144.
    const GLNames held = liveNames(m_gl).since(before);
    QCOMPARE(held.textures.size(), size_t(1));
    QCOMPARE(held.vertexArrays.size(), size_t(1));
    // 25 short indices, 24 position floats, 32 texture-coordinate floats and
    // twelve normals, one per triangle started at every second index.
    QCOMPARE(bufferSizes(m_gl, held.buffers), (QList<int>{50, 96, 128, 144}));

    queue.tearDownItems(&m_window->RC());
    QCOMPARE(liveNames(m_gl), before);
    QVERIFY(!cube->isInitialized());
    // A second tear-down meets an item that holds nothing and has to leave the names as they are.
    queue.tearDownItems(&m_window->RC());
    QCOMPARE(liveNames(m_gl), before);

    // Torn down, it is made again before it draws; made again while it holds
    // its texture, it gives the old one back first.
    queue.renderItems(&m_window->RC());
    QVERIFY(cube->isInitialized());
    // A second queue initialises the cube again while the first still has it. Were the old texture
    // kept, the count below would be two.
    FrameQueue second;
    QVERIFY(second.add(cube.get(), &m_window->RC()));
    QCOMPARE(liveNames(m_gl).since(before).textures.size(), size_t(1));
    // Both queues have to let go of the cube. The first removal tears it down, so the second one
    // also covers removing an item that holds nothing.
    queue.remove(cube.get(), &m_window->RC());
    second.remove(cube.get(), &m_window->RC());
    QCOMPARE(liveNames(m_gl), before);
}

void TestGLCubeSky::cubeFailures_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");

    // The null byte array stands for no file at all; the next row's `QByteArray("")` is empty but
    // not null and gives a file of zero length.
    QTest::newRow("missing") << "nothere.png" << QByteArray();
    QTest::newRow("empty") << "empty.png" << QByteArray("");
    QTest::newRow("undecodable") << "garbage.png" << QByteArray("not an image at all");
}

void TestGLCubeSky::cubeFailures()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);

    const QString path = QDir::current().absoluteFilePath(fileName);
    // Clears a file left by an earlier run, without which the "missing" row could find one.
    QFile::remove(path);
    if (!content.isNull())
        QVERIFY(writeFileBytes(path, content));
    std::unique_ptr<Zr3DCube> cube(ZrObjFactory::globalInstance()->create3DCube(
            path, QStringLiteral("BadCube"), nullptr));
    // The factory hands out an item even for a bad path; the failure shows only when the item is
    // initialised.
    QVERIFY(cube);
    expectFailureLoggedOnce(cube.get(),
                            QStringLiteral("Error on initilaize: Zr3DCube(%1)! Texture image file: "
                                           "'%2' is not loaded!")
                                    .arg(cube->name(), path));
    QCOMPARE(cube->textureFilePath(), path);
}

void TestGLCubeSky::skyDirections_data()
{
    QTest::addColumn<QVector3D>("rotation");
    QTest::addColumn<QVector3D>("position");
    QTest::addColumn<QString>("face");

    // The camera looks along the third row of its rotation: yaw turns +z
    // towards -x, pitch towards +y.
    const QVector3D origin;
    // The rows that use this expect the same faces as from the origin: moving the camera must not
    // change what the sky shows.
    const QVector3D away(30, -20, 50);
    QTest::newRow("along +z: back") << QVector3D(0, 0, 0) << origin << "back";
    QTest::newRow("along -z: front") << QVector3D(0, 180, 0) << origin << "front";
    QTest::newRow("along -x: left") << QVector3D(0, 90, 0) << origin << "left";
    QTest::newRow("along +x: right") << QVector3D(0, -90, 0) << origin << "right";
    QTest::newRow("along +y: top") << QVector3D(90, 0, 0) << origin << "top";
    QTest::newRow("along -y: bottom") << QVector3D(-90, 0, 0) << origin << "bottom";
    QTest::newRow("moved, along +z: back") << QVector3D(0, 0, 0) << away << "back";
    QTest::newRow("moved, along -z: front") << QVector3D(0, 180, 0) << away << "front";
}

void TestGLCubeSky::skyDirections()
{
    QFETCH(QVector3D, rotation);
    QFETCH(QVector3D, position);
    QFETCH(QString, face);

    std::unique_ptr<Zr3DSkybox> sky(ZrObjFactory::globalInstance()->create3DSkybox(
            writeSkyFaces(QStringLiteral("plain")), QStringLiteral("Sky"), nullptr));
    QVERIFY(sky);
    Zr3DCamera& camera = m_window->RC().camera();
    camera.setRotation(rotation);
    camera.setPosition(position);
    const QImage frame = drawAlone(sky.get(), true);
    QVERIFY2(!frame.isNull(), qPrintable(sky->lastErrorStr()));

    // The second probe lies four pixels left of and four below the centre, so one stray pixel in
    // the middle does not decide the result.
    for (const QPoint& point : {QPoint(kFrameSize / 2, kFrameSize / 2), QPoint(28, 36)}) {
        const QColor colour = frame.pixelColor(point);
        QVERIFY2(isNear(colour, skyColour(face)), qPrintable(colour.name()));
    }
}

void TestGLCubeSky::skyRestoresCameraAndDepthTest()
{
    const GLNames before = liveNames(m_gl);
    std::unique_ptr<Zr3DSkybox> sky(ZrObjFactory::globalInstance()->create3DSkybox(
            writeSkyFaces(QStringLiteral("plain")), QStringLiteral("StateSky"), nullptr));
    QVERIFY(sky);
    ZrRenderCollection& rc = m_window->RC();
    // Away from the origin and turned, so that a camera matrix left without its translation or
    // rotation differs from the right one.
    rc.camera().setPosition(QVector3D(3, 4, 5));
    rc.camera().setRotation(QVector3D(10, 30, 0));
    FrameQueue queue;
    SamplerUnitsItem samplers(QStringLiteral("0Samplers"), true);
    QVERIFY(queue.add(&samplers, &rc));
    QVERIFY(queue.add(sky.get(), &rc));
    QVERIFY2(sky->isInitialized(), qPrintable(sky->lastErrorStr()));
    // The sky's single buffer is expected to hold six faces of two triangles with three corners
    // each: 36 positions of 12 bytes, 432 in all.
    const GLNames held = liveNames(m_gl).since(before);
    QCOMPARE(held.textures.size(), size_t(1));
    QCOMPARE(held.vertexArrays.size(), size_t(1));
    // 36 positions of three floats.
    QCOMPARE(bufferSizes(m_gl, held.buffers), QList<int>{432});

    // `drawFrames` is not used here, because it switches the depth test on before each walk and
    // would hide whether the sky does so.
    rc.bindShaders();
    rc.loadViewMatrices();
    m_gl->glDisable(GL_DEPTH_TEST);
    queue.renderItems(&rc);
    // The test was off before the walk and has to be on after it: the sky leaves depth testing
    // enabled, whatever it found.
    QVERIFY(m_gl->glIsEnabled(GL_DEPTH_TEST));
    QOpenGLShaderProgram& program = rc.shaders().program();
    QMatrix4x4 loaded;
    // Reads back what the program holds after the sky was drawn. GL returns the matrix column by
    // column, which is also how `QMatrix4x4` stores it, so nothing needs transposing.
    m_gl->glGetUniformfv(program.programId(), program.uniformLocation("uniCameraMatrix"),
                         loaded.data());
    rc.releaseShaders();
    QCOMPARE(m_gl->glGetError(), GLenum(GL_NO_ERROR));
    QCOMPARE(loaded, rc.camera().toMatrix());
    // The fourth column is the translation, the place the origin is mapped to. Checking it by
    // itself shows plainly when only that part was left out.
    QCOMPARE(loaded.column(3).toVector3D(), rc.camera().toMatrix().map(QVector3D()));

    queue.tearDownItems(&rc);
    QCOMPARE(liveNames(m_gl), before);
    QVERIFY(!sky->isInitialized());
    queue.tearDownItems(&rc);
    QCOMPARE(liveNames(m_gl), before);
    queue.remove(sky.get(), &rc);
    queue.remove(&samplers, &rc);
}

void TestGLCubeSky::skyFailures_data()
{
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QString>("undecodable");
    QTest::addColumn<QString>("reported");

    const QString none;
    QTest::newRow("right missing") << QStringList{"right"} << none << "right";
    // The row lists front before left, yet left is expected: the report follows the sky box's own
    // order of faces, not the order of this list.
    QTest::newRow("left and front missing: left first")
            << QStringList{"front", "left"} << none << "left";
    QTest::newRow("back missing") << QStringList{"back"} << none << "back";
    QTest::newRow("bottom undecodable") << QStringList() << "bottom" << "bottom";
    QTest::newRow("all missing: right first")
            << QStringList{"right", "left", "top", "bottom", "front", "back"} << none
            << "right";
}

void TestGLCubeSky::skyFailures()
{
    QFETCH(QStringList, missing);
    QFETCH(QString, undecodable);
    QFETCH(QString, reported);

    // Each row gets file names of its own, such as "badfrontleft" or "badbottom". The loader keeps
    // results by path, so shared names would let one row see another's files.
    const QString stem = QStringLiteral("bad") + missing.join(QString()) + undecodable;
    const QString file = writeSkyFaces(stem, missing);
    if (!undecodable.isEmpty())
        QVERIFY(writeFileBytes(facePath(stem, undecodable), "no picture"));
    std::unique_ptr<Zr3DSkybox> sky(ZrObjFactory::globalInstance()->create3DSkybox(
            file, QStringLiteral("BadSky"), nullptr));
    QVERIFY(sky);
    // The message starts with the face as a capitalised word, so "left" becomes "Left", while the
    // path in it keeps the lower-case form.
    const QString face = reported.left(1).toUpper() + reported.mid(1);
    expectFailureLoggedOnce(sky.get(),
                            QStringLiteral("Error on initilaize: Zr3DSkybox(%1)! %2 texture image "
                                           "file: '%3' is not loaded!")
                                    .arg(sky->name(), face, facePath(stem, reported)));
}

// The loader keeps one object per path: a texture a BSP level or a terrain
// queued first as one image serves the cube and the sky box as well.
void TestGLCubeSky::texturesQueuedAsOneImage()
{
    // A file name that no other test uses, so the single-image request is the first one the loader
    // gets for this path. It has to come before the cube exists.
    const QString cells = writeCellImage(QStringLiteral("single.png"));
    QVERIFY(loadAsOneImage(cells));
    std::unique_ptr<Zr3DCube> cube(ZrObjFactory::globalInstance()->create3DCube(
            cells, QStringLiteral("SingleCube"), nullptr));
    QVERIFY(cube);
    cube->setPosition(QVector3D(0, 0, 5));
    const QImage cubeFrame = drawAlone(cube.get(), false);
    QVERIFY2(!cubeFrame.isNull(), qPrintable(cube->lastErrorStr()));
    QVERIFY(isNear(cubeFrame.pixelColor(kFrameSize / 2, kFrameSize / 2), cellColours()[4]));

    const QString file = writeSkyFaces(QStringLiteral("singletop"));
    // Only the top face is loaded as one image; the other five are left to the sky box, so the set
    // mixes both kinds.
    QVERIFY(loadAsOneImage(facePath(QStringLiteral("singletop"), QStringLiteral("top"))));
    std::unique_ptr<Zr3DSkybox> sky(ZrObjFactory::globalInstance()->create3DSkybox(
            file, QStringLiteral("SingleSky"), nullptr));
    QVERIFY(sky);
    QVERIFY2(!drawAlone(sky.get(), true).isNull(), qPrintable(sky->lastErrorStr()));
}

void TestGLCubeSky::skyVideoFaces_data()
{
    QTest::addColumn<int>("backFrames");
    QTest::addColumn<QString>("error");

    QTest::newRow("two frames each: animated") << 2 << QString();
    QTest::newRow("back with three frames")
            << 3 << QStringLiteral("Images frame count are different!");
}

void TestGLCubeSky::skyVideoFaces()
{
    QFETCH(int, backFrames);
    QFETCH(QString, error);

    // Decoding depends on the media back end installed, so the test is skipped, not failed, where
    // AVI is not supported.
    if (!QMediaFormat().supportedFileFormats(QMediaFormat::Decode).contains(QMediaFormat::AVI))
        QSKIP("The media back end plays no AVI here.");
    const QString stem = QStringLiteral("clip%1").arg(backFrames);
    for (const SkyFace& face : skyFaces()) {
        // Only the back clip varies: in the second row it has three frames against two in the
        // others, which the sky box has to refuse.
        const int frames = face.word == QLatin1String("back") ? backFrames : 2;
        QVERIFY2(writeColourClip(QStringLiteral("%1_%2.avi").arg(stem, face.word), face.colour,
                                 frames),
                 "ffmpeg could not make the clip");
    }
    std::unique_ptr<Zr3DSkybox> sky(ZrObjFactory::globalInstance()->create3DSkybox(
            stem + QStringLiteral(".avi"), QStringLiteral("VideoSky"), nullptr));
    QVERIFY(sky);
    if (!error.isEmpty()) {
        expectFailureLoggedOnce(sky.get(), QStringLiteral("Error on initilaize: Zr3DSkybox(%1)! %2")
                                                   .arg(sky->name(), error));
        return;
    }
    const GLNames before = liveNames(m_gl);
    FrameQueue queue;
    SamplerUnitsItem samplers(QStringLiteral("0Samplers"), true);
    QVERIFY(queue.add(&samplers, &m_window->RC()));
    QVERIFY(queue.add(sky.get(), &m_window->RC()));
    QVERIFY2(sky->isInitialized(), qPrintable(sky->lastErrorStr()));
    // One cube map per frame.
    QCOMPARE(liveNames(m_gl).since(before).textures.size(), size_t(2));
    const QImage frame = drawFrames(queue);
    queue.remove(sky.get(), &m_window->RC());
    queue.remove(&samplers, &m_window->RC());
    const QColor centre = frame.pixelColor(kFrameSize / 2, kFrameSize / 2);
    // The camera looks along +z, where the back face is. The clip is lossy, so the colour is
    // compared with a margin.
    QVERIFY2(isNear(centre, skyColour(QStringLiteral("back"))), qPrintable(centre.name()));
}

void TestGLCubeSky::initialisesOnceFileLoads_data()
{
    QTest::addColumn<bool>("sky");

    QTest::newRow("cube") << false;
    QTest::newRow("sky box, back face late") << true;
}

// A file that failed is loaded again when queued again: the next attempt,
// a second after the failure, succeeds.
void TestGLCubeSky::initialisesOnceFileLoads()
{
    QFETCH(bool, sky);

    const QString late = sky ? facePath(QStringLiteral("late"), QStringLiteral("back"))
                             : QDir::current().absoluteFilePath(QStringLiteral("latecells.png"));
    QFile::remove(late);
    ZrObjFactory* factory = ZrObjFactory::globalInstance();
    std::unique_ptr<ZrRenderQueueItem> item;
    if (sky) {
        item.reset(factory->create3DSkybox(writeSkyFaces(QStringLiteral("late"), {"back"}),
                                           QStringLiteral("LateSky"), nullptr));
    } else {
        item.reset(factory->create3DCube(late, QStringLiteral("LateCube"), nullptr));
        item->setPosition(QVector3D(0, 0, 5));
    }
    FrameQueue queue;
    SamplerUnitsItem samplers(QStringLiteral("0Samplers"), sky);
    QVERIFY(queue.add(&samplers, &m_window->RC()));
    QVERIFY(queue.add(item.get(), &m_window->RC()));
    drawFrames(queue, 1);
    QVERIFY(!item->isInitialized());
    // Makes sure that the failure is about the late file, so that a success further down can only
    // come from its arrival.
    QVERIFY(item->lastErrorStr().contains(late));

    // Filled with the back face's colour for both rows: on the cube each cell then shows it too,
    // and one check at the end serves cube and sky alike.
    QImage image(kFaceSize, kFaceSize, QImage::Format_RGB32);
    image.fill(skyColour(QStringLiteral("back")));
    QVERIFY(image.save(late));
    ZrFileLoader::globalInstance()->load(late, QStringLiteral("ZrGlImages"), {});
    // Each poll draws a frame, which gives the queue a chance to try the item again, and then
    // looks at the flag. The extra parentheses keep the comma from splitting the macro's
    // arguments.
    QTRY_VERIFY2_WITH_TIMEOUT((drawFrames(queue, 1), item->isInitialized()),
                              qPrintable(item->lastErrorStr()), 20000);
    const QImage frame = drawFrames(queue, 2);
    queue.remove(item.get(), &m_window->RC());
    queue.remove(&samplers, &m_window->RC());
    const QColor centre = frame.pixelColor(kFrameSize / 2, kFrameSize / 2);
    QVERIFY2(isNear(centre, skyColour(QStringLiteral("back"))), qPrintable(centre.name()));
}

void TestGLCubeSky::drawOrder_data()
{
    QTest::addColumn<bool>("skyFirst");

    // The sky ignores depth: it covers what came before it, and what comes
    // after it covers the sky.
    QTest::newRow("sky, then cube") << true;
    QTest::newRow("cube, then sky") << false;
}

void TestGLCubeSky::drawOrder()
{
    QFETCH(bool, skyFirst);

    ZrObjFactory* factory = ZrObjFactory::globalInstance();
    // The leading digits set the drawing order. With the sky first it is 0Samplers, 1Sky,
    // 2Samplers, 3Cube; otherwise the cube takes 1 and the sky 3, each right after the sampler
    // item of its own kind.
    std::unique_ptr<Zr3DSkybox> sky(factory->create3DSkybox(
            writeSkyFaces(QStringLiteral("plain")), skyFirst ? "1Sky" : "3Sky", nullptr));
    std::unique_ptr<Zr3DCube> cube(factory->create3DCube(
            writeCellImage(QStringLiteral("cells.png")), skyFirst ? "3Cube" : "1Cube", nullptr));
    QVERIFY(sky && cube);
    Zr3DCamera& camera = m_window->RC().camera();
    camera.setPosition(QVector3D(1, 2, -3));
    camera.setRotation(QVector3D(-15, 20, 0));
    // In eye space the camera looks along -z, so (0, 0, -5) is five units ahead. `mapVector` with
    // the inverse turns it into world axes without the translation, which the next line adds
    // through the camera's position; the cube thus lands in the middle of the frame.
    const QVector3D ahead = camera.toMatrix().inverted().mapVector(QVector3D(0, 0, -5));
    cube->setPosition(camera.position() + ahead);
    cube->setRotation(QVector3D(20, 135, 0));
    SamplerUnitsItem skySamplers(skyFirst ? "0Samplers" : "2Samplers", true);
    SamplerUnitsItem cubeSamplers(skyFirst ? "2Samplers" : "0Samplers", false);
    // The sky's pair stands first, so that the reference frame can be drawn before the cube's pair
    // is queued. This is not the drawing order, which the names decide.
    const QList<ZrRenderQueueItem*> items = {&skySamplers, sky.get(), &cubeSamplers, cube.get()};
    FrameQueue queue;
    QVERIFY(queue.add(items[0], &m_window->RC()) && queue.add(items[1], &m_window->RC()));
    const QImage skyOnly = drawFrames(queue, 1, 256);
    QVERIFY(queue.add(items[2], &m_window->RC()) && queue.add(items[3], &m_window->RC()));
    QVERIFY2(sky->isInitialized(), qPrintable(sky->lastErrorStr()));
    QVERIFY2(cube->isInitialized(), qPrintable(cube->lastErrorStr()));
    const QImage frame = drawFrames(queue, 1, 256);
    QCOMPARE(m_gl->glGetError(), GLenum(GL_NO_ERROR));
    for (ZrRenderQueueItem* item : items)
        queue.remove(item, &m_window->RC());
    if (!skyFirst) {
        // Drawn last and ignoring depth, the sky hides the cube completely, so the frame has to
        // equal the reference pixel for pixel.
        QCOMPARE(frame, skyOnly);
        return;
    }
    // Kept in the test's folder for a look.
    frame.save(QStringLiteral("cubesky.png"));
    QCOMPARE(frame.pixelColor(4, 4), skyOnly.pixelColor(4, 4));
    const QColor centre = frame.pixelColor(128, 128);
    QVERIFY2(std::any_of(cellColours().begin(), cellColours().end(),
                         [&](const QColor& cell) { return isNear(centre, cell); }),
             qPrintable(centre.name()));
    // The sky's faces use the same six colours as the cube's cells, so a matching colour alone
    // would not prove that the cube is in front. The centre also has to differ from the sky-only
    // frame.
    QVERIFY2(centre != skyOnly.pixelColor(128, 128), qPrintable(centre.name()));
}

#include "tst_gl_cubesky.moc"

} // namespace

// Defines `main`, so it stands outside the unnamed namespace; the class is still found, because
// names from that namespace are visible in the rest of the file.
QTEST_MAIN(TestGLCubeSky)
