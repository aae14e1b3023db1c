/*
 * Gives windowed OpenGL benchmarks their shader text, surface format, event waiting and main
 * routine.
 */
#include "benchgl.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

QString benchShaderSource(const QString& fileName)
{
    const QDir folder = QFileInfo(QStringLiteral(__FILE__)).dir();
    QFile file(folder.filePath(QStringLiteral("../zrengine/tests/data/shaders/") + fileName));
    // A file that cannot be opened gives an empty string.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QSurfaceFormat benchCoreFormat()
{
    QSurfaceFormat format;
    format.setVersion(3, 1);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setSwapInterval(0);
    return format;
}

bool waitForEvents(const std::function<bool()>& condition, int timeoutMSec)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before any events run, and once more after the loop, so one met
    // right at the deadline still counts.
    while (!condition() && timer.elapsed() < timeoutMSec)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

int runGuiBenchmarks(int argc, char** argv)
{
    // Must come before the application object, which picks its platform when constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
