#ifndef TESTUTILTERRAIN_H
#define TESTUTILTERRAIN_H

#include "testutilgl.h"

#include <QImage>
#include <QSemaphore>
#include <QString>

#include <functional>
#include <set>

class QOpenGLFunctions_3_3_Core;

namespace Zr {
class Zr3DTerrain;
class ZrRenderCollection;
}

// An RGB32 image of the size, each pixel grey as the function gives it.
QImage greyMap(int width, int height, const std::function<int(int x, int y)>& grey);

// Saves the image as PNG into the current folder; returns the absolute path.
QString savedImage(const QString& fileName, const QImage& image);

// Writes bytes that no image reader takes; returns the absolute path.
QString undecodableFile(const QString& fileName);

// Occupies every thread of the global pool until opened, so that work
// started meanwhile waits in its queue.
class PoolGate
{
public:
    PoolGate();
    ~PoolGate();
    void open();

private:
    QSemaphore m_started;
    QSemaphore m_release;
    int m_threads = 0;
    bool m_open = false;
};

#endif
