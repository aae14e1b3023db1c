#include "zrvideograbber.h"

#include "zrsleep.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QThreadPool>

#include <new>

namespace Zr {

namespace {

const int bufferCapacity = 5000;
const qint64 startTimeout = 3000;
const unsigned long pollInterval = 10;

} // namespace

// ---------------------------------------------------------------- frame buffer

ZrVideoCaptureBuffer::ZrVideoCaptureBuffer(const int& capacity, const QString& name,
                                           QObject* parent)
    : QObject(parent), ZrObject(name)
{
    setCapacity(capacity);
}

ZrVideoCaptureBuffer::~ZrVideoCaptureBuffer()
{
    QMutexLocker locker(&m_locker);
    m_frames.clear();
}

bool ZrVideoCaptureBuffer::pushFrame(const QImage& image)
{
    QMutexLocker locker(&m_locker);
    if (m_frames.size() >= m_capacity)
        return false;
    m_frames.append(image);
    return true;
}

bool ZrVideoCaptureBuffer::popFrame(QImage& image)
{
    QMutexLocker locker(&m_locker);
    if (m_frames.isEmpty())
        return false;
    image = m_frames.takeFirst();
    return true;
}

int ZrVideoCaptureBuffer::capacity() const
{
    QMutexLocker locker(&m_locker);
    return m_capacity;
}

void ZrVideoCaptureBuffer::setCapacity(const int& n)
{
    QMutexLocker locker(&m_locker);
    m_capacity = n >= 1 ? n : 1;
}

int ZrVideoCaptureBuffer::frameCount() const
{
    QMutexLocker locker(&m_locker);
    return m_frames.size();
}

// ---------------------------------------------------------------- frame reader

ZrVideoGrabberFrameReader::ZrVideoGrabberFrameReader(ZrVideoGrabber* grabber)
    : m_grabber(grabber)
{
    setAutoDelete(false);
}

void ZrVideoGrabberFrameReader::run()
{
    m_nextFrameId = 0;
    QImage image;
    for (;;) {
        // Read before popping: once the grab has ended no frame is pushed any
        // more, so an empty buffer then means every frame was delivered.
        const bool grabbing = m_grabber->m_grabbing;
        if (m_grabber->m_frameBuffer.popFrame(image)) {
            emit m_grabber->frameBuffered(m_nextFrameId++, image);
            continue;
        }
        if (!grabbing)
            break;
        ZrSleep::mwait(pollInterval);
    }
    m_grabber->m_readerEnded.release();
}

// ---------------------------------------------------------------- grabber

ZrVideoGrabber::ZrVideoGrabber(const QString& name, QObject* parent)
    : QObject(parent), ZrObject(name), m_frameBuffer(bufferCapacity)
{
}

ZrVideoGrabber::~ZrVideoGrabber()
{
    _release();
}

bool ZrVideoGrabber::loadFromFile(const QString& fileName, const qint64& timeout)
{
    if (!_init())
        return false;
    if (!setMedia(QUrl::fromLocalFile(fileName), nullptr, timeout)) {
        _setLastError(QStringLiteral("Couldn't set media: '%1'! %2").arg(fileName, lastErrorStr()),
                      ZR_SOURCE_POS);
        _release();
        return false;
    }
    return true;
}

bool ZrVideoGrabber::setMedia(const QUrl& url, QIODevice* device, const qint64& timeout)
{
    if (!_checkInit())
        return false;
    m_mediaPlayer->setSourceDevice(device, url);
    if (!waitingForMediaStatus(QMediaPlayer::LoadedMedia, timeout)) {
        _setLastError(QStringLiteral("Couldn't load media! Current status: %2.")
                          .arg(m_mediaPlayer->mediaStatus()),
                      ZR_SOURCE_POS);
    } else if (!m_mediaPlayer->isAvailable() || !m_mediaPlayer->isSeekable()) {
        _setLastError(QStringLiteral("Is not a valid video media or is not seekable!"),
                      ZR_SOURCE_POS);
    } else {
        m_mediaPlayer->setVideoOutput(m_captureSurface.get());
        return true;
    }
    _release();
    return false;
}

bool ZrVideoGrabber::grab(const QSize& scale, const qint64& from, const qint64& to)
{
    if (!_checkInit())
        return false;
    m_captureSurface->setScale(scale);
    _startReader();
    const bool played = _play(from, to);
    m_mediaPlayer->stop();
    _endReader();
    return played;
}

bool ZrVideoGrabber::grab(const QSize& scale)
{
    return grab(scale, 0, 0);
}

bool ZrVideoGrabber::grab(const qint64& from, const qint64& to)
{
    return grab(QSize(0, 0), from, to);
}

bool ZrVideoGrabber::grab()
{
    return grab(QSize(0, 0), 0, 0);
}

bool ZrVideoGrabber::waitingForMediaStatus(QMediaPlayer::MediaStatus status,
                                           const qint64& timeout)
{
    return _waitFor([this, status] { return m_mediaPlayer->mediaStatus() == status; }, timeout);
}

bool ZrVideoGrabber::waitingForState(QMediaPlayer::PlaybackState state, const qint64& timeout)
{
    return _waitFor([this, state] { return m_mediaPlayer->playbackState() == state; }, timeout);
}

QFile& ZrVideoGrabber::mediaFile()
{
    return m_mediaFile;
}

QMediaPlayer& ZrVideoGrabber::mediaPlayer()
{
    return *m_mediaPlayer;
}

ZrQImageCaptureVideoSurface& ZrVideoGrabber::captureSurface()
{
    return *m_captureSurface;
}

void ZrVideoGrabber::_onMediaStatusChanged(QMediaPlayer::MediaStatus status)
{
    _writeLog(QStringLiteral("Media status changed to: %1.").arg(status), QtDebugMsg,
              ZR_SOURCE_POS);
}

void ZrVideoGrabber::_onError(QMediaPlayer::Error error)
{
    _setLastError(QStringLiteral("Media player error: %1!").arg(error), ZR_SOURCE_POS);
}

void ZrVideoGrabber::_onFrameCaptured(qint64 deltaTime, QImage* pImage)
{
    // Frames still queued when a grab has ended belong to no grab. Stopping
    // and seeking show the frame at the new position once more: a frame not
    // after the last one is such a repeat.
    if (!m_grabbing || (deltaTime >= 0 && deltaTime <= m_lastFrameTime))
        return;
    m_lastFrameTime = deltaTime;
    if (m_frameBuffer.pushFrame(*pImage))
        return;
    m_mediaPlayer->pause();
    while (!m_frameBuffer.pushFrame(*pImage))
        ZrSleep::mwait(pollInterval);
    m_mediaPlayer->play();
}

bool ZrVideoGrabber::_init()
{
    if (m_initialized)
        _release();
    m_mediaPlayer.reset(new (std::nothrow) QMediaPlayer);
    if (!m_mediaPlayer) {
        _setLastError(QStringLiteral("Couldn't allocate QMediaPlayer instance!"), ZR_SOURCE_POS);
        return false;
    }
    connect(m_mediaPlayer.get(), &QMediaPlayer::mediaStatusChanged, this,
            &ZrVideoGrabber::_onMediaStatusChanged);
    connect(m_mediaPlayer.get(), &QMediaPlayer::errorOccurred, this, &ZrVideoGrabber::_onError);
    m_captureSurface.reset(new (std::nothrow) ZrQImageCaptureVideoSurface);
    if (!m_captureSurface) {
        _setLastError(QStringLiteral("Couldn't allocate ZrQImageCaptureVideoSurface instance!"),
                      ZR_SOURCE_POS);
        return false;
    }
    connect(m_captureSurface.get(), &ZrQImageCaptureVideoSurface::frameCaptured, this,
            &ZrVideoGrabber::_onFrameCaptured, Qt::DirectConnection);
    m_initialized = true;
    return true;
}

bool ZrVideoGrabber::_checkInit()
{
    if (!m_initialized)
        _setLastError(QStringLiteral("Video grabber is not initialized yet!"), ZR_SOURCE_POS);
    return m_initialized;
}

void ZrVideoGrabber::_release()
{
    // The player uses the surface until it is gone.
    m_mediaPlayer.reset();
    m_captureSurface.reset();
    if (m_mediaFile.isOpen())
        m_mediaFile.close();
    m_initialized = false;
}

bool ZrVideoGrabber::_waitFor(const std::function<bool()>& reached, const qint64& timeout)
{
    if (!_checkInit())
        return false;
    QElapsedTimer timer;
    timer.start();
    while (!reached() && m_mediaPlayer->error() == QMediaPlayer::NoError
           && !(timeout > 0 && timer.elapsed() > timeout)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        ZrSleep::mwait(pollInterval);
    }
    return reached();
}

bool ZrVideoGrabber::_play(const qint64& from, const qint64& to)
{
    m_mediaPlayer->setPosition(from);
    if (QAudioOutput* audio = m_mediaPlayer->audioOutput())
        audio->setMuted(true);
    m_mediaPlayer->play();
    if (!waitingForState(QMediaPlayer::PlayingState, startTimeout)) {
        _setLastError(QStringLiteral("Media is not started! Current state: %1")
                          .arg(m_mediaPlayer->playbackState()),
                      ZR_SOURCE_POS);
        return false;
    }
    int last = -1;
    const qint64 end = to > 0 ? to : m_mediaPlayer->duration();
    for (;;) {
        if (m_mediaPlayer->error() != QMediaPlayer::NoError) {
            _setLastError(QStringLiteral("Error on playing media! Err: %1 - '%2'")
                              .arg(QString::number(m_mediaPlayer->error()),
                                   m_mediaPlayer->errorString()),
                          ZR_SOURCE_POS);
            return false;
        }
        const qint64 position = m_mediaPlayer->position();
        // No progress can be told when the end does not lie after the start.
        if (end > from) {
            const int percent = int(100.0 / double(end - from) * double(position - from));
            if (percent != last && percent >= 0) {
                emit percentChanged(from, end, position, percent);
                last = percent;
            }
        }
        if (m_mediaPlayer->playbackState() != QMediaPlayer::PlayingState
            || (to > 0 && position > to))
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

void ZrVideoGrabber::_startReader()
{
    m_lastFrameTime = -1;
    m_grabbing = true;
    m_reader = std::make_unique<ZrVideoGrabberFrameReader>(this);
    QThreadPool::globalInstance()->start(m_reader.get());
}

void ZrVideoGrabber::_endReader()
{
    m_grabbing = false;
    // The reader delivers what is still buffered before it ends.
    m_readerEnded.acquire();
    m_reader.reset();
}

} // namespace Zr
