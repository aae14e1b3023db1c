#ifndef TESTUTILGL_H
#define TESTUTILGL_H

#include "zropenglwindow.h"
#include "zrrenderqueue.h"
#include "zrrenderqueueitem.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <set>

class QOpenGLFunctions_3_3_Core;
class ZrLoggerIface;

// How long a test waits for a window or a frame: only a guard against a hang,
// long enough for a software renderer on a machine busy with other work.
constexpr int kGenerousWaitMs = 120000;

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

// A render queue whose frames the test drives: one walk is one frame, which
// offers `initialize` to every item not initialised yet.
class FrameQueue : public Zr::ZrRenderQueue
{
public:
    using Zr::ZrRenderQueue::renderItems;
    using Zr::ZrRenderQueue::tearDownItems;
    void frame(Zr::ZrRenderCollection* rc) { renderItems(rc); }
};

// The GL names alive among the first few thousand of the current context.
std::set<unsigned int> liveTextures(QOpenGLFunctions_3_3_Core* gl);
std::set<unsigned int> liveVertexArrays(QOpenGLFunctions_3_3_Core* gl);

// The vertex, normal (colour) and texture-coordinate lists of one triangle
// facing the default camera at the given depth.
QList<float> trianglePositions(float z);
QList<float> triangleColours();
QList<float> triangleTextureCoords();

// A triangle whose vertex colours ride on the normals: red bottom left, green
// bottom right, blue on top. It draws through its own vertex array.
class TriangleItem : public Zr::ZrRenderQueueItem
{
public:
    explicit TriangleItem(const QString& name = QString(), float z = 2.0f);

protected:
    void initialize(Zr::ZrRenderCollection* rc) override;
    void render(Zr::ZrRenderCollection* rc) override;
    void tearDown(Zr::ZrRenderCollection* rc) override;

private:
    float m_z;
};

#endif
