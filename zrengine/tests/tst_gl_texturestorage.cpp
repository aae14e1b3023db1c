/*
 * Drives the texture storage on a live OpenGL 3.3 context and checks what reaches GL: pixels read
 * back, uniforms in the shader program, culling state and the set of live texture ids. The window,
 * the logger and the global storage are set up once and shared, and the shaders are bound again
 * before each test. A typical test builds tiny images, has the storage create a texture from them,
 * binds it, compares GL state with the expectation and gives the texture back to the storage.
 * Whatever a test changes in the context is seen by the next one, so tests undo it before they
 * end.
 */
#include "testutil.h"
#include "testutilgl.h"
#include "zrtexturestorage.h"

#include "recordinglogger.h"

#include <QOpenGLFunctions_3_3_Core>
#include <QScopeGuard>
#include <QTest>

#include <functional>
#include <set>

namespace {

using namespace Zr;

// Top row red, green; bottom row blue, white.
QImage quadImage()
{
    // Four different colours make a flip along either axis, or red swapped with blue, show up in a
    // comparison.
    QImage image(2, 2, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, Qt::red);
    image.setPixelColor(1, 0, Qt::green);
    image.setPixelColor(0, 1, Qt::blue);
    image.setPixelColor(1, 1, Qt::white);
    return image;
}

// The pointers lead into the elements of the given list, so the list must outlive them and must
// not grow or shrink meanwhile. The non-const reference keeps temporaries from being passed.
QList<QImage*> pointersTo(QList<QImage>& images)
{
    QList<QImage*> pointers;
    for (QImage& image : images)
        pointers.append(&image);
    return pointers;
}

// The index is the offset from GL_TEXTURE_CUBE_MAP_POSITIVE_X: red is +X, green -X, blue +Y, cyan
// -Y, magenta +Z and yellow -Z. All six differ, so two swapped faces are noticed.
const QList<QColor> kFaceColours = {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta,
                                    Qt::yellow};

// Qt Test calls the private slots by itself: initTestCase first, cleanupTestCase last, and init
// before each test, once for every data row. The helpers with an underscore are no slots, so they
// are not run as tests.
class TestGLTextureStorage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void uploadOrder_data();
    void uploadOrder();
    void singleImageTexture();
    void animationFlags_data();
    void animationFlags();
    void cubeMapFaces();
    void refusedBuilds_data();
    void refusedBuilds();
    void withoutCurrentContext();
    void materialDefaultsReachShaders();
    void transparencyAndCulling_data();
    void transparencyAndCulling();
    void textureWithoutFrames();
    void setDataReplacesPixels();
    void releaseTexture();

private:
    QImage _readTexture(GLenum target, GLuint id, GLenum face, const QSize& size);
    std::set<GLuint> _liveTextures();
    int _uniformInt(const char* name);
    float _uniformFloat(const char* name);

    // Declared before the window, which is created with its address, so that it is destroyed after
    // it.
    RecordingLogger m_logger;
    std::unique_ptr<ZrOpenGLWindow> m_window;
    QOpenGLFunctions_3_3_Core* m_gl = nullptr;
    // Borrowed from globalInstance() and not deleted here.
    ZrTextureStorage* m_storage = nullptr;
};

void TestGLTextureStorage::initTestCase()
{
    m_window = createTestWindow(&m_logger);
    // A failure here returns at once, and Qt Test then skips the test functions, so they can rely
    // on the pointers set below.
    QVERIFY2(m_window, qPrintable(m_logger.problems().join('\n')));
    m_gl = glCore(*m_window);
    QVERIFY(m_gl);
    m_storage = ZrTextureStorage::globalInstance();
    QCOMPARE(m_storage->name(), QStringLiteral("ZrTextureStorageGlobal"));
    m_storage->setLogger(&m_logger);
}

void TestGLTextureStorage::cleanupTestCase()
{
    // The storage is global and not owned by this object, so it must not be left with a pointer to
    // m_logger.
    m_storage->setLogger(nullptr);
    m_window.reset();
}

void TestGLTextureStorage::init()
{
    m_window->RC().bindShaders();
}

// The target is the binding point and the face is the image inside it. For a 2D texture both are
// GL_TEXTURE_2D; for a cube map the target is GL_TEXTURE_CUBE_MAP and the face one of its six
// sides. The size must be that of level 0, because GL writes the whole level whatever the buffer
// holds: 2x2 gives 16 bytes. Afterwards nothing is bound to the target.
QImage TestGLTextureStorage::_readTexture(GLenum target, GLuint id, GLenum face, const QSize& size)
{
    QImage image(size, QImage::Format_RGBA8888);
    m_gl->glBindTexture(target, id);
    // Rows of 4 * width bytes without padding are just what an RGBA8888 image uses, so GL can
    // write straight into its bits.
    m_gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    m_gl->glGetTexImage(face, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    m_gl->glBindTexture(target, 0);
    // quadImage() is ARGB32 too, so both sides of a comparison have the same format.
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Asks GL about each id from 1 to 1999, so two calls can be compared to find textures left behind.
// An id counts only once it has been bound; a merely generated name is not yet a texture.
std::set<GLuint> TestGLTextureStorage::_liveTextures()
{
    std::set<GLuint> live;
    for (GLuint id = 1; id < 2000; ++id) {
        if (m_gl->glIsTexture(id))
            live.insert(id);
    }
    return live;
}

// Reads the value stored in the program itself. For a name the program doesn't have, GL reports an
// error and leaves the -1, which no test expects.
int TestGLTextureStorage::_uniformInt(const char* name)
{
    QOpenGLShaderProgram& program = m_window->RC().shaders().program();
    GLint value = -1;
    m_gl->glGetUniformiv(program.programId(), program.uniformLocation(name), &value);
    return value;
}

float TestGLTextureStorage::_uniformFloat(const char* name)
{
    QOpenGLShaderProgram& program = m_window->RC().shaders().program();
    // As with the integers, -1 remains if the uniform is not found, and it differs from every
    // value compared here.
    GLfloat value = -1;
    m_gl->glGetUniformfv(program.programId(), program.uniformLocation(name), &value);
    return value;
}

void TestGLTextureStorage::uploadOrder_data()
{
    QTest::addColumn<bool>("mirror");
    QTest::addColumn<QImage>("expected");

    QTest::newRow("as it is") << false << quadImage();
    // The second flag flips vertically: blue and white come first, then red and green.
    QTest::newRow("mirrored") << true << quadImage().mirrored(false, true);
}

// GL reads row 0 back first, so the image as read is the upload order.
void TestGLTextureStorage::uploadOrder()
{
    QFETCH(bool, mirror);
    QFETCH(QImage, expected);

    // Kept in a local variable because the storage gets only pointers into it.
    QList<QImage> images = {quadImage()};
    ZrTexture* texture = m_storage->createTexture(pointersTo(images), mirror,
                                                  QOpenGLTexture::DontGenerateMipMaps);
    QVERIFY(texture);
    const QImage read =
            _readTexture(GL_TEXTURE_2D, texture->texture()->textureId(), GL_TEXTURE_2D, QSize(2, 2));
    QCOMPARE(imageDifference(read, expected), QString());
    m_storage->releaseTexture(texture);
}

void TestGLTextureStorage::singleImageTexture()
{
    ZrTexture* texture = m_storage->createTexture(quadImage(), QOpenGLTexture::GenerateMipMaps,
                                                  QStringLiteral("TestSingle"));
    QVERIFY(texture);
    QCOMPARE(texture->name(), QStringLiteral("TestSingle"));
    QCOMPARE(texture->frameCount(), 1);
    QVERIFY(!texture->isAnimated());
    // Looping goes with having more than one frame, see animationFlags().
    QVERIFY(!texture->loopAnimation());
    QCOMPARE(texture->textureType(), ShaderTexture2D);
    QOpenGLTexture* frame = texture->texture();
    QCOMPARE(frame->minificationFilter(), QOpenGLTexture::LinearMipMapLinear);
    QCOMPARE(frame->magnificationFilter(), QOpenGLTexture::Linear);
    // Even with mipmaps generated, level 0 must hold the image unscaled and not mirrored.
    const QImage read = _readTexture(GL_TEXTURE_2D, frame->textureId(), GL_TEXTURE_2D, QSize(2, 2));
    QCOMPARE(imageDifference(read, quadImage()), QString());
    m_storage->releaseTexture(texture);
}

void TestGLTextureStorage::animationFlags_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<bool>("animated");

    QTest::newRow("one frame") << 1 << false;
    QTest::newRow("two frames") << 2 << true;
}

void TestGLTextureStorage::animationFlags()
{
    QFETCH(int, frames);
    QFETCH(bool, animated);

    QList<QImage> images;
    // Each frame has its own colour: frame 0 is black, frame 1 has a red of 10.
    for (int i = 0; i < frames; ++i)
        images.append(filledFrame(4, 4, QColor(10 * i, 0, 0)));
    ZrTexture* texture = m_storage->createTexture(pointersTo(images), false,
                                                  QOpenGLTexture::DontGenerateMipMaps);
    QVERIFY(texture);
    QCOMPARE(texture->frameCount(), frames);
    QCOMPARE(texture->isAnimated(), animated);
    QCOMPARE(texture->loopAnimation(), animated);
    QCOMPARE(texture->currentFrame(), 0);
    texture->bind(&m_window->RC());
    GLint bound = 0;
    // Must be asked before _readTexture(), which unbinds the target when done.
    m_gl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    const GLuint first = texture->texture()->textureId();
    QCOMPARE(GLuint(bound), first);
    // Black proves that frame 0 is shown first; frame 1 would give 10, 0, 0.
    QCOMPARE(_readTexture(GL_TEXTURE_2D, first, GL_TEXTURE_2D, QSize(4, 4)).pixelColor(0, 0),
             QColor(0, 0, 0));
    texture->release(&m_window->RC());
    m_storage->releaseTexture(texture);
}

void TestGLTextureStorage::cubeMapFaces()
{
    QList<QImage> faces;
    for (const QColor& colour : kFaceColours)
        faces.append(filledFrame(2, 2, colour));
    ZrTexture* texture = m_storage->createCubeMapTexture(pointersTo(faces), false);
    QVERIFY2(texture, qPrintable(m_storage->lastErrorStr()));
    QCOMPARE(texture->textureType(), ShaderTextureCubeMap);
    QVERIFY(!texture->isAnimated());
    const GLuint id = texture->texture()->textureId();
    // The six face constants of GL are consecutive, so adding the index reaches each of them.
    for (int face = 0; face < 6; ++face) {
        const QImage read = _readTexture(GL_TEXTURE_CUBE_MAP, id,
                                         GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, QSize(2, 2));
        QCOMPARE(read.pixelColor(1, 1), kFaceColours.at(face));
    }
    texture->bind(&m_window->RC());
    QCOMPARE(_uniformInt("uniTextureType"), 1);
    texture->release(&m_window->RC());
    m_storage->releaseTexture(texture);

    // A uniform keeps its value until it is overwritten. A plain texture bound after a cube map
    // must therefore set the type back from 1 to 0.
    ZrTexture* plain = m_storage->createTexture(quadImage(), QOpenGLTexture::DontGenerateMipMaps);
    plain->bind(&m_window->RC());
    QCOMPARE(_uniformInt("uniTextureType"), 0);
    plain->release(&m_window->RC());
    m_storage->releaseTexture(plain);
}

void TestGLTextureStorage::refusedBuilds_data()
{
    // The outer list has one entry per cube map frame, the inner one the sizes of its images. An
    // empty size stands for a null image.
    QTest::addColumn<QList<QList<QSize>>>("frames");
    QTest::addColumn<bool>("cubeMap");
    QTest::addColumn<QString>("expected");

    const QList<QSize> six(6, QSize(2, 2));
    QTest::newRow("five faces") << QList<QList<QSize>>{QList<QSize>(5, QSize(2, 2))} << true
                                << "CubeMap texture must be contains 6 bitmap! BitMaps[0] count: 5";
    // The first frame is valid, so the message has to name index 1.
    QTest::newRow("seven faces in the second frame")
            << QList<QList<QSize>>{six, QList<QSize>(7, QSize(2, 2))} << true
            << "CubeMap texture must be contains 6 bitmap! BitMaps[1] count: 7";
    // Faces 0 and 1 have the same 2x3 size, and face 0 is compared with itself in the message, so
    // it is refused for not being square.
    QList<QSize> oblong = six;
    oblong[0] = QSize(2, 3);
    oblong[1] = QSize(2, 3);
    QTest::newRow("oblong faces") << QList<QList<QSize>>{six, oblong} << true
                                  << "CubeMap faces must be square and of one size! BitMaps[1] "
                                     "face: 0 size: 2x3, face 0 size: 2x3";
    QList<QSize> smaller = six;
    smaller[4] = QSize(1, 1);
    QTest::newRow("smaller face") << QList<QList<QSize>>{smaller} << true
                                  << "CubeMap faces must be square and of one size! BitMaps[0] "
                                     "face: 4 size: 1x1, face 0 size: 2x2";
    // QSize() is -1x-1, but it becomes a null QImage, whose size is 0x0, as the message says.
    QList<QSize> empty = six;
    empty[2] = QSize();
    QTest::newRow("null face") << QList<QList<QSize>>{empty} << true
                               << "CubeMap faces must be square and of one size! BitMaps[0] "
                                  "face: 2 size: 0x0, face 0 size: 2x2";
    // For a plain texture only the first inner list is used, and its entries are frames, not
    // faces: index 1 is the null one.
    QTest::newRow("null second image") << QList<QList<QSize>>{{QSize(2, 2), QSize(), QSize(2, 2)}}
                                       << false << "Couldn't allocate openGL texture instance! Idx: 1";
}

// A refused texture leaves no GL texture behind.
void TestGLTextureStorage::refusedBuilds()
{
    QFETCH(QList<QList<QSize>>, frames);
    QFETCH(bool, cubeMap);
    QFETCH(QString, expected);

    // Owns the pixels that the pointer lists refer to, so it must live until the texture call is
    // over.
    QList<QList<QImage>> images;
    QList<QList<QImage*>> pointers;
    for (const QList<QSize>& sizes : frames) {
        QList<QImage>& frameImages = images.emplace_back();
        for (const QSize& size : sizes)
            frameImages.append(size.isEmpty() ? QImage() : filledFrame(size.width(), size.height(),
                                                                        Qt::gray));
    }
    // Pointers are taken in a second pass, once the lists they lead into have stopped growing.
    for (QList<QImage>& frameImages : images)
        pointers.append(pointersTo(frameImages));

    const std::set<GLuint> before = _liveTextures();
    // Without this, a message logged by an earlier row could satisfy the check below.
    m_logger.clear();
    ZrTexture* texture = cubeMap ? m_storage->createCubeMapTexture(pointers, true)
                                 : m_storage->createTexture(pointers.first(), true,
                                                            QOpenGLTexture::DontGenerateMipMaps);
    QVERIFY(!texture);
    QCOMPARE(m_storage->lastErrorStr(), expected);
    QVERIFY(m_logger.contains(expected, QtCriticalMsg));
    QVERIFY(_liveTextures() == before);
}

// Every way of making a texture names the missing context as its reason.
void TestGLTextureStorage::withoutCurrentContext()
{
    QImage image = quadImage();
    QList<QImage> faces(6, filledFrame(2, 2, Qt::gray));
    const QList<QImage*> facePointers = pointersTo(faces);
    // The lambdas capture by reference, so the images and pointer lists above must outlive this
    // list. Each entry reaches a different overload.
    const QList<std::pair<const char*, std::function<ZrTexture*()>>> creations = {
            {"one image",
             [&] { return m_storage->createTexture(image, QOpenGLTexture::DontGenerateMipMaps); }},
            {"frames",
             [&] {
                 return m_storage->createTexture({&image}, false,
                                                 QOpenGLTexture::DontGenerateMipMaps);
             }},
            {"cube map", [&] { return m_storage->createCubeMapTexture(facePointers, false); }},
            {"cube map frames",
             [&] {
                 // The type is spelled out to choose the overload for several frames; bare braces
                 // could also be taken for a single list of faces.
                 return m_storage->createCubeMapTexture(QList<QList<QImage*>>{facePointers},
                                                        false);
             }}};
    const QString expected = QStringLiteral("Couldn't create texture: no OpenGL context is current!");

    QOpenGLContext* context = m_window->RC().context;
    context->doneCurrent();
    // QVERIFY2 returns from the function on failure. The guard makes the context current again on
    // that path too, as later tests and the cleanup need it.
    const auto makeCurrent = qScopeGuard([&] { context->makeCurrent(m_window.get()); });
    for (const auto& [creation, create] : creations) {
        // Each creation has to log the error itself, not profit from the one before.
        m_logger.clear();
        QVERIFY2(!create(), creation);
        QVERIFY2(m_storage->lastErrorStr() == expected,
                 qPrintable(QStringLiteral("%1: %2").arg(creation, m_storage->lastErrorStr())));
        QVERIFY2(m_logger.contains(expected, QtCriticalMsg), creation);
    }
}

void TestGLTextureStorage::materialDefaultsReachShaders()
{
    ZrTexture* texture = m_storage->createTexture(quadImage(), QOpenGLTexture::DontGenerateMipMaps);
    // No setter has been called yet, so these are the defaults of a new texture.
    QVERIFY(texture->enableSpecularLights());
    QCOMPARE(texture->shineDamper(), 1.0f);
    QCOMPARE(texture->reflectivity(), 1.5f);
    QVERIFY(!texture->isTransparancy());
    QVERIFY(!texture->useFakeLighting());
    texture->bind(&m_window->RC());
    QCOMPARE(_uniformInt("uniEnableSpecularLight"), 1);
    QCOMPARE(_uniformFloat("uniShineDamper"), 1.0f);
    QCOMPARE(_uniformFloat("uniReflectivity"), 1.5f);
    QCOMPARE(_uniformInt("uniUseFakeLighting"), 0);
    texture->release(&m_window->RC());

    texture->setEnableSpecularLights(false);
    texture->setShineDamper(10.0f);
    texture->setReflectivity(0.5f);
    texture->setUseFakeLighting(true);
    // The setters do not touch the program: it still holds 1.0 from the first bind, and 10.0
    // arrives with the next one.
    QCOMPARE(_uniformFloat("uniShineDamper"), 1.0f);
    texture->bind(&m_window->RC());
    QCOMPARE(_uniformInt("uniEnableSpecularLight"), 0);
    QCOMPARE(_uniformFloat("uniShineDamper"), 10.0f);
    QCOMPARE(_uniformFloat("uniReflectivity"), 0.5f);
    QCOMPARE(_uniformInt("uniUseFakeLighting"), 1);
    texture->release(&m_window->RC());
    m_storage->releaseTexture(texture);
}

void TestGLTextureStorage::transparencyAndCulling_data()
{
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<bool>("cullingBefore");
    QTest::addColumn<bool>("cullingWhileBound");

    // A transparent texture switches culling off while bound, so that back faces can be seen; an
    // opaque one leaves culling as it finds it.
    QTest::newRow("transparent") << true << true << false;
    QTest::newRow("opaque, culling off") << false << false << false;
    QTest::newRow("opaque, culling on") << false << true << true;
}

void TestGLTextureStorage::transparencyAndCulling()
{
    QFETCH(bool, transparent);
    QFETCH(bool, cullingBefore);
    QFETCH(bool, cullingWhileBound);

    ZrTexture* texture = m_storage->createTexture(quadImage(), QOpenGLTexture::DontGenerateMipMaps);
    texture->setTransparancy(transparent);
    cullingBefore ? m_gl->glEnable(GL_CULL_FACE) : m_gl->glDisable(GL_CULL_FACE);
    // Deliberately not the GL default, so that the return to GL_BACK on release can be seen.
    m_gl->glCullFace(GL_FRONT);
    texture->bind(&m_window->RC());
    QCOMPARE(bool(m_gl->glIsEnabled(GL_CULL_FACE)), cullingWhileBound);
    texture->release(&m_window->RC());
    // Release does not restore the earlier state but turns culling on: in the row with culling off
    // it goes from disabled to enabled.
    QVERIFY(m_gl->glIsEnabled(GL_CULL_FACE));
    GLint mode = 0;
    m_gl->glGetIntegerv(GL_CULL_FACE_MODE, &mode);
    QCOMPARE(mode, GLint(GL_BACK));

    // Without a bind, release changes nothing.
    m_gl->glDisable(GL_CULL_FACE);
    texture->release(&m_window->RC());
    QVERIFY(!m_gl->glIsEnabled(GL_CULL_FACE));
    m_storage->releaseTexture(texture);
    // The check above ends with culling disabled, which would carry over into the following tests.
    m_window->RC().enableCulling();
}

void TestGLTextureStorage::textureWithoutFrames()
{
    // An empty list is not refused: it yields a texture with no frames, whose material values
    // still reach the shaders on bind.
    ZrTexture* texture = m_storage->createTexture(QList<QImage*>(), false,
                                                  QOpenGLTexture::DontGenerateMipMaps);
    QVERIFY(texture);
    QCOMPARE(texture->frameCount(), 0);
    QVERIFY(!texture->texture());
    texture->setShineDamper(3.0f);
    texture->bind(&m_window->RC());
    QCOMPARE(_uniformFloat("uniShineDamper"), 3.0f);
    // Index 0 is already out of range here, so the call must do nothing and raise no GL error.
    texture->setData(0, quadImage(), QOpenGLTexture::DontGenerateMipMaps);
    texture->release(&m_window->RC());
    QCOMPARE(m_gl->glGetError(), GLenum(GL_NO_ERROR));
    m_storage->releaseTexture(texture);
}

void TestGLTextureStorage::setDataReplacesPixels()
{
    ZrTexture* texture = m_storage->createTexture(filledFrame(2, 2, Qt::black),
                                                  QOpenGLTexture::DontGenerateMipMaps);
    // Declared in this function, yet it lives past the release of the texture that uses it.
    RecordingLogger logger;
    texture->setLogger(&logger);
    texture->setData(0, quadImage(), QOpenGLTexture::DontGenerateMipMaps);
    const GLuint id = texture->texture()->textureId();
    QCOMPARE(imageDifference(_readTexture(GL_TEXTURE_2D, id, GL_TEXTURE_2D, QSize(2, 2)),
                             quadImage()),
             QString());
    // An image of another size is refused, not scaled, and the frame keeps its pixels.
    texture->setData(0, filledFrame(1, 1, Qt::gray), QOpenGLTexture::DontGenerateMipMaps);
    QCOMPARE(texture->lastErrorStr(),
             QStringLiteral("Image size: 1x1 differs from texture frame size: 2x2!"));
    // The size fits this time, so only the index, one past the single frame, can be the reason to
    // ignore the call.
    texture->setData(1, filledFrame(2, 2, Qt::gray), QOpenGLTexture::DontGenerateMipMaps);
    // Reads the same id again: after both refused calls the quad must still be there, not gray.
    QCOMPARE(imageDifference(_readTexture(GL_TEXTURE_2D, id, GL_TEXTURE_2D, QSize(2, 2)),
                             quadImage()),
             QString());
    m_storage->releaseTexture(texture);
}

void TestGLTextureStorage::releaseTexture()
{
    ZrTexture* none = nullptr;
    // A null pointer is accepted and stays null.
    m_storage->releaseTexture(none);
    QVERIFY(!none);

    ZrTexture* texture = m_storage->createTexture(quadImage(), QOpenGLTexture::DontGenerateMipMaps);
    // Noted now, because the texture can't be asked for its id once it is released.
    const GLuint id = texture->texture()->textureId();
    QVERIFY(m_gl->glIsTexture(id));
    m_storage->releaseTexture(texture);
    // The pointer is taken by reference and set to null, so the caller keeps no dangling one.
    QVERIFY(!texture);
    QVERIFY(!m_gl->glIsTexture(id));
}

#include "tst_gl_texturestorage.moc"

} // namespace

// Stands outside the unnamed namespace because it defines main(); the class is still visible here,
// within the same translation unit.
QTEST_MAIN(TestGLTextureStorage)
