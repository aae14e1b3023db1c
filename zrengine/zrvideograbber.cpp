#include "zrvideograbber.h"

#include "zrsleep.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QThreadPool>

#include <limits>

namespace Zr {

namespace {

const int bufferCapacity = 5000;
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
    m_bytes = 0;
}

bool ZrVideoCaptureBuffer::pushFrame(const QImage& image)
{
    QMutexLocker locker(&m_locker);
    if (m_frames.size() >= m_capacity)
        return false;
    if (!m_frames.isEmpty() && m_bytes + image.sizeInBytes() > m_byteLimit)
        return false;
    m_frames.append(image);
    m_bytes += image.sizeInBytes();
    return true;
}

bool ZrVideoCaptureBuffer::popFrame(QImage& image)
{
    QMutexLocker locker(&m_locker);
    if (m_frames.isEmpty())
        return false;
    image = m_frames.takeFirst();
    m_bytes -= image.sizeInBytes();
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

qint64 ZrVideoCaptureBuffer::byteLimit() const
{
    QMutexLocker locker(&m_locker);
    return m_byteLimit;
}

void ZrVideoCaptureBuffer::setByteLimit(const qint64& bytes)
{
    QMutexLocker locker(&m_locker);
    m_byteLimit = bytes;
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
    // The grabber deletes this reader once the semaphore lets it on.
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
    if (!device) {
        if (m_mediaFile.isOpen())
            m_mediaFile.close();
        m_mediaFile.setFileName(url.toLocalFile());
        if (m_mediaFile.open(QIODevice::ReadOnly))
            device = &m_mediaFile;
    }
    if (!device || !device->isOpen()) {
        m_mediaStatus = QMediaPlayer::InvalidMedia;
        _setLastError(QStringLiteral("Couldn't load media! Current status: %2.")
                          .arg(m_mediaStatus),
                      ZR_SOURCE_POS);
    } else if (const QString error = _openSource(device, timeout); !error.isEmpty()) {
        m_mediaStatus = QMediaPlayer::InvalidMedia;
        // A limit that refused the media is named.
        const QString why = error == ZrVideoFrameSource::notAVideoError() ? QString() : error;
        _setLastError(QStringLiteral("Is not a valid video media or is not seekable! %1")
                          .arg(why)
                          .trimmed(),
                      ZR_SOURCE_POS);
    } else {
        // An idle grabber holds its copy of the media only: no file, no decoder.
        if (device == &m_mediaFile)
            m_mediaFile.close();
        m_source->endDecoder();
        m_mediaStatus = QMediaPlayer::LoadedMedia;
        return true;
    }
    _release();
    return false;
}

bool ZrVideoGrabber::grab(const QSize& scale, const qint64& from, const qint64& to)
{
    if (!_checkInit())
        return false;
    m_source->setScale(scale);
    m_playbackState = QMediaPlayer::PlayingState;
    _startReader();
    const bool played = _play(from, to);
    m_source->endDecoder();
    m_playbackState = QMediaPlayer::StoppedState;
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

QMediaPlayer::MediaStatus ZrVideoGrabber::mediaStatus() const
{
    return m_mediaStatus;
}

QMediaPlayer::PlaybackState ZrVideoGrabber::playbackState() const
{
    return m_playbackState;
}

bool ZrVideoGrabber::waitingForMediaStatus(QMediaPlayer::MediaStatus status,
                                           const qint64& timeout)
{
    return _waitFor([this, status] { return m_mediaStatus == status; }, timeout);
}

bool ZrVideoGrabber::waitingForState(QMediaPlayer::PlaybackState state, const qint64& timeout)
{
    return _waitFor([this, state] { return m_playbackState == state; }, timeout);
}

qint64 ZrVideoGrabber::duration() const
{
    return m_source ? m_source->duration() : 0;
}

QFile& ZrVideoGrabber::mediaFile()
{
    return m_mediaFile;
}

bool ZrVideoGrabber::_init()
{
    if (m_initialized)
        _release();
    m_initialized = true;
    return true;
}

QString ZrVideoGrabber::_openSource(QIODevice* device, const qint64& timeout)
{
    ZrAvFrameSource::Limits limits;
    limits.maxBytes = m_frameBuffer.byteLimit();
    if (timeout > 0)
        limits.stallTimeoutMs = int(qMin<qint64>(timeout, std::numeric_limits<int>::max()));
    m_source = std::make_unique<ZrAvFrameSource>(limits);
    return m_source->openDevice(device);
}

bool ZrVideoGrabber::_checkInit()
{
    if (!m_initialized)
        _setLastError(QStringLiteral("Video grabber is not initialized yet!"), ZR_SOURCE_POS);
    return m_initialized;
}

void ZrVideoGrabber::_release()
{
    m_source.reset();
    if (m_mediaFile.isOpen())
        m_mediaFile.close();
    m_mediaStatus = QMediaPlayer::NoMedia;
    m_initialized = false;
}

bool ZrVideoGrabber::_waitFor(const std::function<bool()>& reached, const qint64& timeout)
{
    if (!_checkInit())
        return false;
    QElapsedTimer timer;
    timer.start();
    while (!reached() && m_mediaStatus != QMediaPlayer::InvalidMedia
           && !(timeout > 0 && timer.elapsed() > timeout)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        ZrSleep::mwait(pollInterval);
    }
    return reached();
}

bool ZrVideoGrabber::_play(const qint64& from, const qint64& to)
{
    int last = -1;
    int frames = 0;
    const qint64 end = to > 0 ? to : m_source->duration();
    const auto report = [&](qint64 position) {
        // No progress can be told when the end does not lie after the start.
        if (end <= from)
            return;
        // In double throughout: the positions are the decoder's, any number
        // at all, and the distance of two may not fit 64 bits.
        const double share = 100.0 / (double(end) - double(from))
            * (double(position) - double(from));
        const int percent = int(qBound(-1.0, share, 100.0));
        if (percent != last && percent >= 0) {
            emit percentChanged(from, end, position, percent);
            last = percent;
        }
    };
    const QString error = m_source->decode(
        from,
        [&](qint64 position, const QImage& frame) {
            _buffer(frame);
            ++frames;
            report(qMin(position, end));
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            return true;
        },
        to);
    if (!error.isEmpty()) {
        _setLastError(QStringLiteral("Error on playing media! Err: %1 - '%2'")
                          .arg(QString::number(m_source->lastAvError()), error),
                      ZR_SOURCE_POS);
        return false;
    }
    if (frames == 0) {
        _setLastError(ZrVideoFrameSource::noFrameError(), ZR_SOURCE_POS);
        return false;
    }
    report(end);
    return true;
}

void ZrVideoGrabber::_buffer(const QImage& frame)
{
    // A full buffer holds the decoder until the reader has taken a frame.
    while (!m_frameBuffer.pushFrame(frame)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        ZrSleep::mwait(pollInterval);
    }
}

void ZrVideoGrabber::_startReader()
{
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
