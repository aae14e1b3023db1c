#include "testutilgl.h"

#include "zrconfig.h"

#include <QFile>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QTest>

using namespace Zr;

QString testShaderSource(const QString& fileName)
{
    QFile file(QStringLiteral(ZR_TEST_DATA "/shaders/") + fileName);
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
    return file.fileName();
}

std::unique_ptr<ZrOpenGLWindow> createTestWindow(ZrLoggerIface* logger)
{
    auto window = std::make_unique<ZrOpenGLWindow>();
    window->setLogger(logger);
    ZrConfig config;
    config.load(writeIniFile(QStringLiteral("testwindow.ini"), {"[General]",
                                                                 "GL.Window.Size=64,64"}));
    window->readFromConfig(&config);
    ZrShaderProgram& shaders = window->RC().shaders();
    shaders.setVertexShader(testShaderSource(QStringLiteral("core.vert")));
    shaders.setFragmentShader(testShaderSource(QStringLiteral("core.frag")));
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())
        || !QTest::qWaitFor([&]() { return window->isInitialized(); }))
        return nullptr;
    window->RC().context->makeCurrent(window.get());
    return window;
}

QOpenGLFunctions_3_3_Core* glCore(ZrOpenGLWindow& window)
{
    return QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(window.RC().context);
}

QList<float> trianglePositions(float z)
{
    return {-1.0f, -1.0f, z, 1.0f, -1.0f, z, 0.0f, 1.0f, z};
}

QList<float> triangleColours()
{
    return {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
}

QList<float> triangleTextureCoords()
{
    return {0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 1.0f};
}
