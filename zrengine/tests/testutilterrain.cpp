#include "testutilterrain.h"

#include <QDir>
#include <QFile>
#include <QRunnable>
#include <QThreadPool>

namespace {

class BlockingRunnable : public QRunnable
{
public:
    BlockingRunnable(QSemaphore& started, QSemaphore& release)
        : m_started(started)
        , m_release(release)
    {
    }

    void run() override
    {
        m_started.release();
        m_release.acquire();
    }

private:
    QSemaphore& m_started;
    QSemaphore& m_release;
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

PoolGate::PoolGate()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    m_threads = pool->maxThreadCount();
    for (int i = 0; i < m_threads; ++i)
        pool->start(new BlockingRunnable(m_started, m_release));
    m_started.acquire(m_threads);
}

PoolGate::~PoolGate()
{
    open();
}

void PoolGate::open()
{
    if (m_open)
        return;
    m_open = true;
    m_release.release(m_threads);
}
