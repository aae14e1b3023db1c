#include "filebytes.h"
#include "testutilgl.h"
#include "zr3dwavefrontobj.h"
#include "zrfileloader.h"
#include "zrobjfactory.h"
#include "zrtexture.h"
#include "zrvaoobject.h"

#include "recordinglogger.h"

#include <QDir>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_3_3_Core>
#include <QTest>

namespace {

using namespace Zr;

// Seen from the default camera, which looks along +z: +x is on the viewer's
// left, so the positions run right to left and the triangles turn
// anticlockwise on screen. Texture coordinates put the image upright.
const QByteArray kQuadObj = "# a textured quad\n"
                            "v 1 -1 2\nv -1 -1 2\nv -1 1 2\nv 1 1 2\n"
                            "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                            "vn 0 0 -1\n"
                            "f 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n";

const QColor kTopLeft = Qt::red;
const QColor kTopRight = Qt::green;
const QColor kBottomLeft = Qt::blue;
const QColor kBottomRight = Qt::yellow;

// Four solid quarters, so that filtering blurs only along their borders.
QImage quartersImage()
{
    QImage image(16, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x)
            image.setPixelColor(x, y, y < 8 ? (x < 8 ? kTopLeft : kTopRight)
                                            : (x < 8 ? kBottomLeft : kBottomRight));
    }
    return image;
}

// A queue that can also offer `initialize` to every item, initialised or not.
class RestartingQueue : public FrameQueue
{
public:
    using Zr::ZrRenderQueue::initializeItems;
};

class TestGL3DWavefrontObj : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void quadShowsItsTexture();
    void failedAttemptClearsTheFlag();
    void normals_data();
    void normals();
    void badInputFailsLoggedOnce_data();
    void badInputFailsLoggedOnce();
    void textureQueuedAsOneImage();

private:
    Zr3DWavefrontObj* _create(const QByteArray& obj, const QString& textureFile);
    QImage _drawFrame();
    QList<float> _readBuffer(GLuint buffer, int count);

    RecordingLogger m_logger;
    std::unique_ptr<ZrOpenGLWindow> m_window;
    QOpenGLFunctions_3_3_Core* m_gl = nullptr;
    RestartingQueue m_queue;
    QString m_texturePath;
    int m_files = 0;
};

void TestGL3DWavefrontObj::initTestCase()
{
    m_window = createTestWindow(&m_logger);
    QVERIFY2(m_window, qPrintable(m_logger.problems().join('\n')));
    m_gl = glCore(*m_window);
    ZrShaderProgram& shaders = m_window->RC().shaders();
    shaders.setFragmentShader(testShaderSource(QStringLiteral("textured.frag")));
    QVERIFY2(shaders.renewShaders(), qPrintable(shaders.lastErrorStr()));
    m_texturePath = QDir::current().filePath(QStringLiteral("quarters.png"));
    QVERIFY(quartersImage().save(m_texturePath));
}

void TestGL3DWavefrontObj::cleanupTestCase()
{
    m_window.reset();
}

void TestGL3DWavefrontObj::init()
{
    m_logger.clear();
}

// Every item reads files of its own: the file loader keeps a path's first result.
Zr3DWavefrontObj* TestGL3DWavefrontObj::_create(const QByteArray& obj, const QString& textureFile)
{
    const QString objPath = QDir::current().filePath(QStringLiteral("model%1.obj").arg(++m_files));
    if (!obj.isNull() && !writeFileBytes(objPath, obj))
        return nullptr;
    Zr3DWavefrontObj* item = ZrObjFactory::globalInstance()->create3DWavefrontObj(
        objPath, textureFile, QStringLiteral("TestObj%1").arg(m_files), this);
    if (item)
        item->setLogger(&m_logger);
    return item;
}

QImage TestGL3DWavefrontObj::_drawFrame()
{
    ZrRenderCollection& rc = m_window->RC();
    QOpenGLFramebufferObject fbo(64, 64, QOpenGLFramebufferObject::Depth);
    fbo.bind();
    rc.projection().setDisplaySize(64, 64);
    rc.setViewport(1.0);
    m_gl->glClearColor(0, 0, 0, 1);
    m_gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    rc.enableCulling();
    rc.bindShaders();
    rc.loadViewMatrices();
    m_queue.renderItems(&rc);
    rc.releaseShaders();
    const QImage image = fbo.toImage();
    fbo.release();
    return image;
}

QList<float> TestGL3DWavefrontObj::_readBuffer(GLuint buffer, int count)
{
    QList<float> values(count);
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    m_gl->glGetBufferSubData(GL_ARRAY_BUFFER, 0, count * GLsizeiptr(sizeof(float)), values.data());
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    return values;
}

void TestGL3DWavefrontObj::quadShowsItsTexture()
{
    Zr3DWavefrontObj* quad = _create(kQuadObj, m_texturePath);
    QVERIFY(quad);
    QCOMPARE(quad->objFilePath(), QDir::current().filePath(QStringLiteral("model1.obj")));
    QCOMPARE(quad->textureFilePath(), m_texturePath);
    QVERIFY(m_queue.add(quad, &m_window->RC()));
    QVERIFY2(quad->isInitialized(), qPrintable(quad->lastErrorStr()));
    QCOMPARE(quad->vaos().size(), 1);
    QCOMPARE(quad->vaos().first()->VBOIndexCount(), 6u);

    // Torn down while still queued, the quad is made again on the next frame.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            m_queue.tearDownItems(&m_window->RC());
            QVERIFY(!quad->texture());
            QVERIFY(quad->vaos().isEmpty());
            _drawFrame();
            QVERIFY(quad->isInitialized());
        }
        const QImage image = _drawFrame();
        QCOMPARE(m_gl->glGetError(), GLenum(GL_NO_ERROR));
        image.save(QStringLiteral("objquad.png"));
        // The quad spans pixels 16 to 47 both ways; probe each quarter's middle.
        QCOMPARE(image.pixelColor(24, 24), kTopLeft);
        QCOMPARE(image.pixelColor(40, 24), kTopRight);
        QCOMPARE(image.pixelColor(24, 40), kBottomLeft);
        QCOMPARE(image.pixelColor(40, 40), kBottomRight);
        QCOMPARE(image.pixelColor(4, 4), QColor(Qt::black));
        QCOMPARE(image.pixelColor(59, 59), QColor(Qt::black));
    }
    QVERIFY(m_logger.problems().isEmpty());

    const GLuint texture = quad->texture()->texture()->textureId();
    const GLuint vertexArray = quad->vaos().first()->VAOid();
    m_queue.remove(quad, &m_window->RC());
    QVERIFY(!quad->isInitialized());
    QVERIFY(!quad->texture());
    QVERIFY(quad->vaos().isEmpty());
    QVERIFY(!m_gl->glIsTexture(texture));
    QVERIFY(!m_gl->glIsVertexArray(vertexArray));
    delete quad;
}

// An initialised item that fails a later attempt holds nothing, so it must
// not be drawn until it is made again.
void TestGL3DWavefrontObj::failedAttemptClearsTheFlag()
{
    Zr3DWavefrontObj* quad = _create(kQuadObj, m_texturePath);
    ZrRenderCollection& rc = m_window->RC();
    QVERIFY(m_queue.add(quad, &rc));
    QVERIFY2(quad->isInitialized(), qPrintable(quad->lastErrorStr()));

    // Without a current context no texture can be made.
    rc.context->doneCurrent();
    m_queue.initializeItems(&rc);
    QVERIFY(rc.context->makeCurrent(m_window.get()));
    QVERIFY(!quad->isInitialized());
    QVERIFY(!quad->texture());
    QVERIFY(quad->vaos().isEmpty());
    QCOMPARE(quad->lastErrorStr(),
             QStringLiteral("Error on initilaize '%1'! Couldn't create texture from image!")
                 .arg(quad->name()));

    // Made again on a later frame, after the pause a failure earns.
    QTRY_VERIFY_WITH_TIMEOUT((_drawFrame(), quad->isInitialized()), 20000);
    QCOMPARE(_drawFrame().pixelColor(24, 24), kTopLeft);
    m_queue.remove(quad, &rc);
    delete quad;
}

void TestGL3DWavefrontObj::normals_data()
{
    QTest::addColumn<QByteArray>("obj");
    QTest::addColumn<QList<float>>("expected");

    QTest::newRow("normal lines are kept")
        << QByteArray("v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0.6 0.8\nf 1//1 2//1 3//1\n")
        << QList<float>{0, 0.6f, 0.8f, 0, 0.6f, 0.8f, 0, 0.6f, 0.8f};
    // The triangle's edges (2, 0, 0) and (0, 4, 0) give (0, 0, 8), scaled to length 1.
    QTest::newRow("one triangle")
        << QByteArray("v 0 0 0\nv 2 0 0\nv 0 4 0\nf 1 2 3\n")
        << QList<float>{0, 0, 1, 0, 0, 1, 0, 0, 1};
    // A fold along the y axis: +z on one side, +x on the other; positions on
    // the fold share both, a position that no face names has none.
    const float half = 1.0f / std::sqrt(2.0f);
    QTest::newRow("two triangles at a fold")
        << QByteArray("v 0 0 0\nv 0 1 0\nv -1 0 0\nv 0 0 -1\nv 5 5 5\n"
                      "f 1 2 3\nf 1 4 2\n")
        << QList<float>{half, 0, half, half, 0, half, 0, 0, 1, 1, 0, 0, 0, 0, 0};
}

void TestGL3DWavefrontObj::normals()
{
    QFETCH(QByteArray, obj);
    QFETCH(QList<float>, expected);

    Zr3DWavefrontObj* model = _create(obj, m_texturePath);
    QVERIFY(m_queue.add(model, &m_window->RC()));
    QVERIFY2(model->isInitialized(), qPrintable(model->lastErrorStr()));
    ZrVAOObject* vao = model->vaos().first();
    QCOMPARE(qsizetype(vao->VBONormalCount()), expected.size());
    const QList<float> normals = _readBuffer(vao->VBONormalsId(), int(expected.size()));
    for (qsizetype i = 0; i < expected.size(); ++i)
        QVERIFY2(qAbs(normals.at(i) - expected.at(i)) < 1e-6f, qPrintable(QString::number(i)));
    m_queue.remove(model, &m_window->RC());
    delete model;
}

void TestGL3DWavefrontObj::badInputFailsLoggedOnce_data()
{
    QTest::addColumn<QByteArray>("obj");
    QTest::addColumn<QString>("texture");
    QTest::addColumn<bool>("modelFails");

    QTest::newRow("missing texture") << kQuadObj << "nowhere.png" << false;
    QTest::newRow("undecodable texture") << kQuadObj << "broken.png" << false;
    QTest::newRow("missing model") << QByteArray() << "quarters.png" << true;
    QTest::newRow("model without faces")
        << QByteArray("v 0 0 0\nv 1 0 0\nv 0 1 0\n") << "quarters.png" << true;
    QTest::newRow("undecodable model") << QByteArray("v 0 0 zero\nf 1 1 1\n") << "quarters.png"
                                       << true;
}

// A failing item holds nothing between frames, so no GL object piles up, and
// its failure is logged once however many frames it fails.
void TestGL3DWavefrontObj::badInputFailsLoggedOnce()
{
    QFETCH(QByteArray, obj);
    QFETCH(QString, texture);
    QFETCH(bool, modelFails);

    const QString texturePath = QDir::current().filePath(texture);
    QVERIFY(writeFileBytes(QDir::current().filePath(QStringLiteral("broken.png")), "not a PNG"));
    const std::set<GLuint> textures = liveTextures(m_gl);
    const std::set<GLuint> vertexArrays = liveVertexArrays(m_gl);
    Zr3DWavefrontObj* model = _create(obj, texturePath);
    const QString message =
        modelFails ? QStringLiteral("Obj data file: '%1' is not loaded!").arg(model->objFilePath())
                   : QStringLiteral("Texture image file: '%1' is not loaded!").arg(texturePath);
    const QString expected =
        QStringLiteral("Error on initilaize '%1'! %2").arg(model->name(), message);
    QVERIFY(m_queue.add(model, &m_window->RC()));
    for (int frame = 0; frame < 3; ++frame)
        _drawFrame();
    QVERIFY(!model->isInitialized());
    QCOMPARE(model->lastErrorStr(), expected);
    QCOMPARE(m_logger.count(expected), 1);
    QVERIFY(m_logger.contains(expected, QtCriticalMsg));
    QVERIFY(!model->texture());
    QVERIFY(model->vaos().isEmpty());
    QVERIFY(liveTextures(m_gl) == textures);
    QVERIFY(liveVertexArrays(m_gl) == vertexArrays);
    m_queue.remove(model, &m_window->RC());
    delete model;
}

// The loader keeps one object per path: a texture first queued as one image
// serves the model as well.
void TestGL3DWavefrontObj::textureQueuedAsOneImage()
{
    const QString single = QDir::current().filePath(QStringLiteral("single.png"));
    QVERIFY(quartersImage().save(single));
    QVERIFY(ZrFileLoader::globalInstance()->loadSynchrone(single, QStringLiteral("QImage"),
                                                          QMap<QString, QVariant>()));
    Zr3DWavefrontObj* quad = _create(kQuadObj, single);
    QVERIFY(m_queue.add(quad, &m_window->RC()));
    QVERIFY2(quad->isInitialized(), qPrintable(quad->lastErrorStr()));
    QCOMPARE(_drawFrame().pixelColor(24, 24), kTopLeft);
    m_queue.remove(quad, &m_window->RC());
    delete quad;
}

#include "tst_gl_3dwavefrontobj.moc"

} // namespace

QTEST_MAIN(TestGL3DWavefrontObj)
