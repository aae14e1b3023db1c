#ifndef TESTUTILTERRAIN_H
#define TESTUTILTERRAIN_H

#include "testutilgl.h"

#include <QImage>
#include <QSemaphore>
#include <QString>

#include <functional>
#include <memory>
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

class QThreadPool;

// Occupies every thread of the pool until opened, so that work started
// meanwhile waits in its queue.
class PoolGate
{
public:
    explicit PoolGate(QThreadPool* pool = nullptr);
    ~PoolGate();
    void open();

    struct Latches
    {
        QSemaphore started;
        QSemaphore release;
    };

private:
    // Shared with the blocking jobs: they may wake only after the gate is gone.
    std::shared_ptr<Latches> m_latches;
    int m_threads = 0;
    bool m_open = false;
};

#endif
