/*
 * Supplies tests with a ready OpenGL window and a simple triangle to draw in it. createTestWindow
 * writes its own configuration, sets the shaders, shows the window and waits for its
 * initialisation; glCore then gives access to the functions that read GL state. A TriangleItem
 * takes its vertex array from the global ZrVAOStorage in initialize, draws with it in render and
 * hands it back in tearDown. The live-name functions scan the current context, so their sets can
 * be compared around an action.
 */
#include "testutilgl.h"

#include "zrconfig.h"
#include "zrvaostorage.h"

#include <QFile>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QTest>

QString testShaderSource(const QString& fileName)
{
    QFile file(QStringLiteral(ZR_TEST_DATA "/shaders/") + fileName);
    // A file that cannot be opened gives an empty source and no test failure at this point.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QString writeIniFile(const QString& fileName, const QList<QByteArray>& lines)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    for (const QByteArray& line : lines)
        file.write(line + '\n');
    // The file is closed when the function returns, which flushes the lines, so the caller can
    // load the path at once.
    return file.fileName();
}

std::unique_ptr<Zr::ZrOpenGLWindow> createTestWindow(ZrLoggerIface* logger)
{
    auto window = std::make_unique<Zr::ZrOpenGLWindow>();
    window->setLogger(logger);
    Zr::ZrConfig config;
    config.load(writeIniFile(QStringLiteral("testwindow.ini"), {"[General]",
                                                                 "GL.Window.Size=64,64"}));
    window->readFromConfig(&config);
    // The shader sources go in before the window is shown, because the wait below expects
    // initialisation to follow from showing it.
    Zr::ZrShaderProgram& shaders = window->RC().shaders();
    shaders.setVertexShader(testShaderSource(QStringLiteral("core.vert")));
    shaders.setFragmentShader(testShaderSource(QStringLiteral("core.frag")));
    window->show();
    // Each of the two waits has its own time limit; if either runs out, the window is destroyed on
    // return and the caller gets null.
    if (!QTest::qWaitForWindowExposed(window.get(), kGenerousWaitMs)
        || !QTest::qWaitFor([&]() { return window->isInitialized(); }, kGenerousWaitMs))
        return nullptr;
    window->RC().context->makeCurrent(window.get());
    return window;
}

QOpenGLFunctions_3_3_Core* glCore(Zr::ZrOpenGLWindow& window)
{
    return QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(window.RC().context);
}

QList<float> trianglePositions(float z)
{
    // The camera looks along +z, so +x is on the viewer's left.
    return {1.0f, -1.0f, z, -1.0f, -1.0f, z, 0.0f, 1.0f, z};
}

QList<float> triangleColours()
{
    return {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
}

QList<float> triangleTextureCoords()
{
    return {0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 1.0f};
}

TriangleItem::TriangleItem(const QString& name, float z)
    : Zr::ZrRenderQueueItem(name)
    , m_z(z)
{
}

void TriangleItem::initialize(Zr::ZrRenderCollection* rc)
{
    m_pVAO = Zr::ZrVAOStorage::globalInstance()->createVAO(rc);
    // The checks stop at the first upload that fails and leave m_initialized unset, so render can
    // rely on all four buffers once it is set.
    if (!m_pVAO || !m_pVAO->setVertices(trianglePositions(m_z))
        || !m_pVAO->setNormals(triangleColours())
        || !m_pVAO->setTextureCoords(triangleTextureCoords())
        || !m_pVAO->setIndices(QList<quint16>{0, 1, 2}))
        return;
    m_initialized = true;
}

void TriangleItem::render(Zr::ZrRenderCollection* rc)
{
    Zr::ZrShaderProgram& shaders = rc->shaders();
    QOpenGLShaderProgram& program = shaders.program();
    m_pVAO->bind();
    m_pVAO->bindVBOVertices();
    // An attribute takes its data from the buffer bound at the time of setAttributeBuffer, so each
    // buffer is bound just before its own attribute is described.
    program.enableAttributeArray(shaders.attrVerticesPosition());
    program.setAttributeBuffer(shaders.attrVerticesPosition(), GL_FLOAT, 0, 3);
    m_pVAO->bindVBONormals();
    program.enableAttributeArray(shaders.attrNormal());
    program.setAttributeBuffer(shaders.attrNormal(), GL_FLOAT, 0, 3);
    m_pVAO->bindVBOTextureCoords();
    program.enableAttributeArray(shaders.attrTextureCoordinates());
    program.setAttributeBuffer(shaders.attrTextureCoordinates(), GL_FLOAT, 0, 2);
    m_pVAO->bindVBOIndices();
    // With an index buffer bound, the null pointer means byte offset 0 in it; GL_UNSIGNED_SHORT
    // matches the quint16 indices.
    rc->functions->glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(m_pVAO->VBOIndexCount()),
                                  GL_UNSIGNED_SHORT, nullptr);
    m_pVAO->releaseVBOIndices();
    m_pVAO->releaseVBOTextureCoords();
    m_pVAO->release();
}

void TriangleItem::tearDown(Zr::ZrRenderCollection*)
{
    Zr::ZrVAOStorage::globalInstance()->releaseVAO(m_pVAO);
}

namespace {

// Names are handed out from 1 up and reused, so a short scan sees them all.
constexpr unsigned int kNamesProbed = 4000;

template<typename IsName>
std::set<unsigned int> liveNames(IsName isName)
{
    std::set<unsigned int> live;
    for (unsigned int name = 1; name < kNamesProbed; ++name) {
        if (isName(name))
            live.insert(name);
    }
    return live;
}

} // namespace

std::set<unsigned int> liveTextures(QOpenGLFunctions_3_3_Core* gl)
{
    return liveNames([gl](unsigned int name) { return gl->glIsTexture(name); });
}

std::set<unsigned int> liveVertexArrays(QOpenGLFunctions_3_3_Core* gl)
{
    return liveNames([gl](unsigned int name) { return gl->glIsVertexArray(name); });
}
