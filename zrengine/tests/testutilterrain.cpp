/*
 * Makes images, a broken image file and a blocked thread pool for tests. PoolGate fills the pool
 * with BlockingRunnable jobs that report through one semaphore and then sleep on another until
 * open() lets them go. The file helpers return an empty path when they cannot write.
 */
#include "testutilterrain.h"

#include <QDir>
#include <QFile>
#include <QRunnable>
#include <QThreadPool>

namespace {

class BlockingRunnable : public QRunnable
{
public:
    explicit BlockingRunnable(std::shared_ptr<PoolGate::Latches> latches)
        : m_latches(std::move(latches))
    {
    }

    void run() override
    {
        m_latches->started.release();
        m_latches->release.acquire();
    }

private:
    const std::shared_ptr<PoolGate::Latches> m_latches;
};

} // namespace

QImage greyMap(int width, int height, const std::function<int(int x, int y)>& grey)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int v = grey(x, y);
            image.setPixel(x, y, qRgb(v, v, v));
        }
    }
    return image;
}

QString savedImage(const QString& fileName, const QImage& image)
{
    const QString path = QDir::current().absoluteFilePath(fileName);
    return image.save(path, "PNG") ? path : QString();
}

QString undecodableFile(const QString& fileName)
{
    const QString path = QDir::current().absoluteFilePath(fileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write("not an image at all");
    return path;
}

// Null stands for the global pool.
PoolGate::PoolGate(QThreadPool* pool)
    : m_latches(std::make_shared<Latches>())
{
    if (!pool)
        pool = QThreadPool::globalInstance();
    m_threads = pool->maxThreadCount();
    for (int i = 0; i < m_threads; ++i) {
        auto* job = new BlockingRunnable(m_latches);
        pool->start(job);
    }
    // Each job releases started once from its own thread, so with 4 threads this returns after 4
    // jobs are running. Jobs already in the pool delay it until they finish.
    m_latches->started.acquire(m_threads);
}

PoolGate::~PoolGate()
{
    open();
}

void PoolGate::open()
{
    // The destructor calls this as well; without the flag an explicit open() would be followed by
    // a second release.
    if (m_open)
        return;
    m_open = true;
    m_latches->release.release(m_threads);
}
