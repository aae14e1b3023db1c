/*
 * Lists the OpenGL names in use and writes files for tests. Both listing functions pass their
 * query to liveNames; comparing the sets taken before and after an action shows what it created or
 * left behind.
 */
#include "testutilbspobj.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QOpenGLFunctions_3_3_Core>

namespace {

// Names are handed out from 1 up and reused, so a short scan sees them all.
constexpr GLuint kScannedNames = 2000;

template<typename IsName>
std::set<GLuint> liveNames(IsName isName)
{
    std::set<GLuint> live;
    for (GLuint id = 1; id < kScannedNames; ++id) {
        // A name that was generated but never bound does not count yet.
        if (isName(id))
            live.insert(id);
    }
    return live;
}

} // namespace

std::set<GLuint> liveTextures(QOpenGLFunctions_3_3_Core* gl)
{
    return liveNames([gl](GLuint id) { return gl->glIsTexture(id); });
}

std::set<GLuint> liveVertexArrays(QOpenGLFunctions_3_3_Core* gl)
{
    return liveNames([gl](GLuint id) { return gl->glIsVertexArray(id); });
}

bool writeTestFile(const QString& path, const QByteArray& bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    // A short write counts as a failure too.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}
