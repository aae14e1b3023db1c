#ifndef BENCHGL_H
#define BENCHGL_H

#include <QString>
#include <QSurfaceFormat>

#include <functional>

// Helpers of the benchmarks that run an OpenGL window under Xvfb.

// A GLSL file of the engine's test shaders.
QString benchShaderSource(const QString& fileName);

// A 3.1 core format unthrottled by the display, so the loop itself is measured.
QSurfaceFormat benchCoreFormat();

// Runs the event loop until the condition holds, for at most the timeout.
bool waitForEvents(const std::function<bool()>& condition, int timeoutMSec = 10000);

// The benchmark main of a GUI program, on xcb unless a platform is set.
int runGuiBenchmarks(int argc, char** argv);

#endif
