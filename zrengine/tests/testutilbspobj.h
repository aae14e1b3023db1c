#ifndef TESTUTILBSPOBJ_H
#define TESTUTILBSPOBJ_H

#include "zrrenderqueue.h"

#include <QByteArray>
#include <QString>
#include <qopengl.h>

#include <set>

class QOpenGLFunctions_3_3_Core;

// Opens the frame walk and the tear-down that the window runs.
class FrameQueue : public Zr::ZrRenderQueue
{
public:
    using Zr::ZrRenderQueue::renderItems;
    using Zr::ZrRenderQueue::tearDownItems;
};

// The names of every live texture and vertex array of the current context.
std::set<GLuint> liveTextures(QOpenGLFunctions_3_3_Core* gl);
std::set<GLuint> liveVertexArrays(QOpenGLFunctions_3_3_Core* gl);

// Writes the bytes to the path, making its folders; false when it cannot.
bool writeTestFile(const QString& path, const QByteArray& bytes);

#endif
