#ifndef TESTUTILGL_H
#define TESTUTILGL_H

#include "zropenglwindow.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class QOpenGLFunctions_3_3_Core;
class ZrLoggerIface;

// The GLSL core pair that declares every uniform and attribute of the engine.
QString testShaderSource(const QString& fileName);

// Writes an INI file into the current folder and returns its path.
QString writeIniFile(const QString& fileName, const QList<QByteArray>& lines);

// A 64 by 64 window on a 3.1 core debug context with the test shaders, shown
// and initialised, rendering suspended, its render collection's context
// current. Null when no context could be had.
std::unique_ptr<Zr::ZrOpenGLWindow> createTestWindow(ZrLoggerIface* logger);

// The desktop functions that read GL state back (buffers, textures, uniforms).
QOpenGLFunctions_3_3_Core* glCore(Zr::ZrOpenGLWindow& window);

// The vertex, normal (colour) and texture-coordinate lists of one triangle
// facing the viewer at the given depth.
QList<float> trianglePositions(float z);
QList<float> triangleColours();
QList<float> triangleTextureCoords();

#endif
