#ifndef ZRVIDEOGRABBER_H
#define ZRVIDEOGRABBER_H

#include "zrengine_global.h"
#include "zravframesource.h"
#include "zrerror.h"
#include "zrobject.h"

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
#include <thread>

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

    // Refused while the buffer is full: it holds `capacity` frames, or
    // the frame would take it past `byteLimit` bytes. An empty buffer
    // takes any one frame, so a large frame still gets through.
    bool pushFrame(const QImage& image);
    // Moves the oldest frame out; false when the buffer is empty.
    bool popFrame(QImage& image);
    int capacity() const;
    // Values below 1 become 1.
    void setCapacity(const int& n);
    int frameCount() const;
    qint64 byteLimit() const;
    void setByteLimit(const qint64& bytes);

    static constexpr qint64 defaultByteLimit = 256 * 1024 * 1024;

private:
    mutable QMutex m_locker;
    int m_capacity = 1;
    qint64 m_byteLimit = defaultByteLimit;
    qint64 m_bytes = 0;
    QList<QImage> m_frames;
};

class ZrVideoGrabber;
struct ZrVideoGrabberLife;

// Drains the grabber's buffer for the length of one grab, numbering the
// frames from 0, on a thread of the grab's own: a grab may run on a pool
// thread, and its reader waits for no free thread of any pool.
class ZrVideoGrabberFrameReader : public QRunnable
{
public:
    ZrVideoGrabberFrameReader(ZrVideoGrabber* grabber, std::shared_ptr<ZrVideoGrabberLife> life);

    void run() override;

private:
    ZrVideoGrabber* m_grabber;
    // Outlives a grabber that a slot destroys.
    const std::shared_ptr<ZrVideoGrabberLife> m_life;
    // The grabbing thread, which waits for the reader.
    const std::thread::id m_owner;
    int m_nextFrameId = 0;
};

// Decodes a video file from one position to another, as fast as the decoder
// goes, and delivers its frames, optionally scaled, in order through
// frameBuffered. The waits keep the calling thread's events flowing, and
// no GL context is touched. It needs no application object and no thread
// pool: the frame reader and the opening of a file run on threads of their
// own. While a grab or a load runs, another grab or load, and a wait that
// could only end at its time limit, are refused, from its events and from
// the reader's thread alike; a deleteLater() asked for meanwhile takes
// effect after the outermost call has returned. A grabber deleted meanwhile
// (a delete, its parent's deletion) fails the call, which then touches
// nothing of it and warns why, and ends the reader. A deletion on the
// grabbing thread or the reader's waits only until the other runs the
// caller's events or slots, or waits: no slot runs under a lock of the
// grabber's.
class ZRENGINE_EXPORT ZrVideoGrabber : public QObject, public ZrObject
{
    Q_OBJECT
    friend class ZrVideoGrabberFrameReader;

public:
    explicit ZrVideoGrabber(const QString& name = QString(), QObject* parent = nullptr);
    ~ZrVideoGrabber() override;

    static const QString className() { return QStringLiteral("ZrVideoGrabber"); }

    // The timeout in milliseconds bounds each answer of the file, its
    // opening and each read, which a thread of its own makes, and each
    // step of the decoder (see ZrProcessStallWatch); 0 or below takes the
    // decoder's default.
    bool loadFromFile(const QString& fileName, const qint64& timeout);
    // Reads the device when given (it must stay open), else the local file
    // of the URL. A device is the caller's: it is read on the calling
    // thread, at its own pace.
    bool setMedia(const QUrl& url, QIODevice* device, const qint64& timeout);

    // Positions in milliseconds of media time; to = 0 grabs to the end.
    bool grab(const QSize& scale, const qint64& from, const qint64& to);
    bool grab(const QSize& scale);
    bool grab(const qint64& from, const qint64& to);
    bool grab();

    // LoadedMedia once media is set, NoMedia or InvalidMedia before.
    QMediaPlayer::MediaStatus mediaStatus() const;
    // PlayingState during a grab, StoppedState otherwise.
    QMediaPlayer::PlaybackState playbackState() const;
    bool waitingForMediaStatus(QMediaPlayer::MediaStatus status, const qint64& timeout);
    bool waitingForState(QMediaPlayer::PlaybackState state, const qint64& timeout);
    // Milliseconds of the media set, 0 when unknown.
    qint64 duration() const;

    QFile& mediaFile();

signals:
    void percentChanged(qint64 from, qint64 to, qint64 current, int percent);
    void frameBuffered(int frameId, QImage image);

private:
    bool _init();
    // No error when the media is a seekable video.
    ZrError _openFile(const QString& fileName, const qint64& timeout);
    ZrError _openDevice(QIODevice* device, const qint64& timeout);
    ZrAvFrameSource::Limits _limits(const qint64& timeout) const;
    bool _checkInit();
    // Records why a call made while a grab or a load runs is refused.
    bool _refusedWhileBusy();
    void _release();
    bool _waitFor(const std::function<bool()>& reached, const qint64& timeout);
    // Under the grab's hold on the grabber, which it lets go of while the
    // caller's events run; false once the grabber was destroyed meanwhile.
    ZrError _play(ZrAvFrameSource& source, QMutexLocker<QMutex>& running, const qint64& from,
                  const qint64& to);
    bool _buffer(const QImage& frame, QMutexLocker<QMutex>& running);
    ZrError _startReader();
    void _stopReader();
    bool _endReader(QMutexLocker<QMutex>& running);

    QFile m_mediaFile;
    // Shared with a grab, which may outlive the grabber.
    std::shared_ptr<ZrAvFrameSource> m_source;
    bool m_initialized = false;
    QMediaPlayer::MediaStatus m_mediaStatus = QMediaPlayer::NoMedia;
    QMediaPlayer::PlaybackState m_playbackState = QMediaPlayer::StoppedState;
    ZrVideoCaptureBuffer m_frameBuffer;
    // Set for the length of a grab, its reader's last frames included.
    std::atomic<bool> m_grabbing{false};
    // Set while the grab decodes: the reader runs until it is cleared.
    std::atomic<bool> m_decoding{false};
    std::atomic<bool> m_loading{false};
    const std::shared_ptr<ZrVideoGrabberLife> m_life;
};

} // namespace Zr

#endif
