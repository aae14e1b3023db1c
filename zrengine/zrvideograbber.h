#ifndef ZRVIDEOGRABBER_H
#define ZRVIDEOGRABBER_H

#include "zrengine_global.h"
#include "zrobject.h"
#include "zrqimagecapturevideosurface.h"

#include <QFile>
#include <QImage>
#include <QList>
#include <QMediaPlayer>
#include <QMutex>
#include <QObject>
#include <QRunnable>
#include <QSemaphore>
#include <QSize>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

namespace Zr {

// A bounded first-in first-out queue of frames, shared by the grabbing thread
// and the frame reader.
class ZRENGINE_EXPORT ZrVideoCaptureBuffer : public QObject, public ZrObject
{
    Q_OBJECT

public:
    explicit ZrVideoCaptureBuffer(const int& capacity, const QString& name = QString(),
                                  QObject* parent = nullptr);
    ~ZrVideoCaptureBuffer() override;

    // Refused while the buffer is full.
    bool pushFrame(const QImage& image);
    // Moves the oldest frame out; false when the buffer is empty.
    bool popFrame(QImage& image);
    int capacity() const;
    // Values below 1 become 1.
    void setCapacity(const int& n);
    int frameCount() const;

private:
    mutable QMutex m_locker;
    int m_capacity = 1;
    QList<QImage> m_frames;
};

class ZrVideoGrabber;

// Drains the grabber's buffer on a pool thread for the length of one grab,
// numbering the frames from 0.
class ZrVideoGrabberFrameReader : public QRunnable
{
public:
    explicit ZrVideoGrabberFrameReader(ZrVideoGrabber* grabber);

    void run() override;

private:
    ZrVideoGrabber* m_grabber;
    int m_nextFrameId = 0;
};

// Plays a video file muted from one position to another and delivers its
// frames, optionally scaled, in order through frameBuffered. The waits keep
// the calling thread's events flowing.
class ZRENGINE_EXPORT ZrVideoGrabber : public QObject, public ZrObject
{
    Q_OBJECT
    friend class ZrVideoGrabberFrameReader;

public:
    explicit ZrVideoGrabber(const QString& name = QString(), QObject* parent = nullptr);
    ~ZrVideoGrabber() override;

    static const QString className() { return QStringLiteral("ZrVideoGrabber"); }

    // Timeouts in milliseconds; 0 or below waits without limit.
    bool loadFromFile(const QString& fileName, const qint64& timeout);
    bool setMedia(const QUrl& url, QIODevice* device, const qint64& timeout);

    // Positions in milliseconds of media time; to = 0 plays to the end.
    bool grab(const QSize& scale, const qint64& from, const qint64& to);
    bool grab(const QSize& scale);
    bool grab(const qint64& from, const qint64& to);
    bool grab();

    bool waitingForMediaStatus(QMediaPlayer::MediaStatus status, const qint64& timeout);
    bool waitingForState(QMediaPlayer::PlaybackState state, const qint64& timeout);

    QFile& mediaFile();
    // Only while initialised.
    QMediaPlayer& mediaPlayer();
    ZrQImageCaptureVideoSurface& captureSurface();

signals:
    void percentChanged(qint64 from, qint64 to, qint64 current, int percent);
    void frameBuffered(int frameId, QImage image);

private slots:
    void _onMediaStatusChanged(QMediaPlayer::MediaStatus status);
    void _onError(QMediaPlayer::Error error);
    void _onFrameCaptured(qint64 deltaTime, QImage* pImage);

private:
    bool _init();
    bool _checkInit();
    void _release();
    bool _waitFor(const std::function<bool()>& reached, const qint64& timeout);
    bool _play(const qint64& from, const qint64& to);
    void _startReader();
    void _endReader();

    QFile m_mediaFile;
    std::unique_ptr<QMediaPlayer> m_mediaPlayer;
    std::unique_ptr<ZrQImageCaptureVideoSurface> m_captureSurface;
    bool m_initialized = false;
    ZrVideoCaptureBuffer m_frameBuffer;
    // Set for the length of a grab: frames are buffered and the reader runs.
    std::atomic<bool> m_grabbing{false};
    // Start time in microseconds of the last frame buffered by this grab.
    qint64 m_lastFrameTime = -1;
    std::unique_ptr<ZrVideoGrabberFrameReader> m_reader;
    QSemaphore m_readerEnded;
};

} // namespace Zr

#endif
