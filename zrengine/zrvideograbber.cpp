#include "zrvideograbber.h"

#include "zrdeletionguard.h"
#include "zrforklocks.h"
#include "zrmadeonce.h"
#include "zrprocessend.h"
#include "zrsleep.h"
#include "zruniquefd.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSemaphore>
#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace Zr {

namespace {

const int bufferCapacity = 5000;
const unsigned long pollInterval = 10;

ZrError threadStartFailed(const std::system_error& failure)
{
    return ZrError::fromErrno(failure.code().value());
}

QString mediaNotLoaded(QMediaPlayer::MediaStatus status, const QString& why)
{
    return QStringLiteral("Couldn't load media! Current status: %1. %2")
        .arg(QString::number(status), why);
}

// Media that the decoder found to be no video is said so; a refusal with a
// reason of its own (a limit, a stream that cannot seek) and any other cause,
// such as a failed read or a decoder that failed, come first as they are.
QString mediaFailure(const QString& error, bool mediaRefused)
{
    if (!mediaRefused || error != ZrVideoFrameSource::notAVideoError())
        return error;
    return QStringLiteral("Is not a valid video media or is not seekable!");
}

// A file opened and copied on a thread of its own, shared by that thread
// and the grabber: a grabber that stops waiting leaves it to the thread.
struct FileOpening
{
    QString fileName;
    ZrAvFrameSource::Limits limits;
    // Set before `done` is released: the source, or why there is none.
    std::unique_ptr<ZrAvFrameSource> source;
    QString fileError;
    QString sourceError;
    bool mediaRefused = false;
    // The file's answers: its opening, then each read.
    std::atomic<bool> opened{false};
    std::atomic<qint64> answers{0};
    // The file has been read to its end: the decoder's own watch bounds
    // the rest.
    std::atomic<bool> copied{false};
    std::atomic<bool> givenUp{false};
    QSemaphore done;
};

// The openings that still wait for their file, to open or to read, each
// holding a thread and its descriptors until the file answers, whatever
// its caller gave up. Past a bound of them no opening starts: it waits
// while their files answer, and is refused, naming them, once none did
// for its own stall bound or all were given up.
class WaitingOpenings
{
public:
    static WaitingOpenings& instance()
    {
        // Never destroyed: an opening's thread may outlive the application.
        static ZrMadeOnce<WaitingOpenings> made;
        return made.get([] {
            WaitingOpenings* const openings = new WaitingOpenings;
            ZrForkLocks::add(openings->m_lock);
            return openings;
        });
    }

    // False when the bound is reached; then `files` names what they wait for.
    bool enter(FileOpening* opening, QStringList& files, bool& allGivenUp)
    {
        QMutexLocker locker(&m_lock);
        if (int(m_openings.size()) < maxWaiting) {
            m_openings.push_back(opening);
            return true;
        }
        files.clear();
        allGivenUp = true;
        for (const FileOpening* waiting : m_openings) {
            if (!files.contains(waiting->fileName))
                files.append(waiting->fileName);
            allGivenUp = allGivenUp && waiting->givenUp;
        }
        return false;
    }
    // Once its file no longer keeps it; again is harmless.
    void leave(const FileOpening* opening)
    {
        QMutexLocker locker(&m_lock);
        const auto at = std::find(m_openings.begin(), m_openings.end(), opening);
        if (at == m_openings.end())
            return;
        m_openings.erase(at);
        ++m_progress;
    }
    // Answers of the files of any opening, and openings that left.
    qint64 progress() const { return m_progress; }
    void answered() { ++m_progress; }
    static int bound() { return maxWaiting; }

private:
    static const int maxWaiting = 16;

    QMutex m_lock;
    std::vector<const FileOpening*> m_openings;
    std::atomic<qint64> m_progress{0};
};

// The file as its source copies it: it tells each answer of the file and
// when the copy reached the end, and reads no more once the grabber has
// given up waiting.
class OpeningFile : public QIODevice
{
public:
    explicit OpeningFile(FileOpening& opening) : m_opening(opening), m_file(opening.fileName) {}

    bool open(OpenMode mode) override
    {
        // Without waiting for a writer: a FIFO is refused as a stream. Only
        // a lease's holder is waited for.
        const QByteArray name = QFile::encodeName(m_opening.fileName);
        ZrUniqueFd fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!fd.isValid() && errno == EWOULDBLOCK)
            fd.reset(::open(name.constData(), O_RDONLY | O_CLOEXEC));
        const int openError = errno;
        _answered();
        m_opening.opened = true;
        if (!fd.isValid()) {
            setErrorString(QString::fromLocal8Bit(std::strerror(openError)));
            return false;
        }
        if (!m_file.open(fd.get(), mode, QFileDevice::AutoCloseHandle)) {
            setErrorString(m_file.errorString());
            return false;
        }
        // The file closes it from now on.
        fd.release();
        return QIODevice::open(mode);
    }
    bool isSequential() const override { return m_file.isSequential(); }
    qint64 size() const override { return m_file.size(); }
    bool seek(qint64 position) override
    {
        return QIODevice::seek(position) && m_file.seek(position);
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // Nobody waits for the copy any more.
        if (m_opening.givenUp)
            return -1;
        const qint64 read = m_file.read(data, maxSize);
        _answered();
        if (read < 0)
            setErrorString(m_file.errorString());
        else if (read == 0 || m_file.atEnd())
            m_opening.copied = true;
        if (read <= 0 || m_opening.copied)
            WaitingOpenings::instance().leave(&m_opening);
        return read;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void _answered()
    {
        ++m_opening.answers;
        WaitingOpenings::instance().answered();
    }

    FileOpening& m_opening;
    QFile m_file;
};

void openFile(FileOpening& opening)
{
    const ZrProcessEnd::Work work;
    OpeningFile file(opening);
    if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        auto source = std::make_unique<ZrAvFrameSource>(opening.limits);
        opening.sourceError = source->openDevice(&file);
        opening.mediaRefused = source->mediaRefused();
        if (opening.sourceError.isEmpty())
            opening.source = std::move(source);
    } else {
        opening.fileError = file.errorString();
    }
    WaitingOpenings::instance().leave(&opening);
    // The caller is told before the file closes, which may wait for the
    // file: this work's own end would come after the caller may have called
    // exit(), too late to order the end before the statics the copy made.
    static std::once_flag endBeforeIt;
    std::call_once(endBeforeIt, &ZrProcessEnd::runBeforeExitHandlersSoFar);
    opening.done.release();
}

// Keeps this thread's events flowing until `ready` holds, which may wait up
// to the poll interval; false once `progress` stood still for the bound. A
// look counts for no longer than the interval: time beyond it is time the
// application did not run, or spent in its own events.
bool awaitProgress(const std::function<bool()>& ready, const std::function<qint64()>& progress,
                   qint64 boundMs)
{
    qint64 seen = progress();
    qint64 stillNs = 0;
    QElapsedTimer look;
    look.start();
    while (!ready()) {
        const qint64 now = progress();
        stillNs = now == seen ? stillNs + qMin<qint64>(look.nsecsElapsed(), pollInterval * 1000000)
                              : 0;
        seen = now;
        if (stillNs >= boundMs * 1000000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        look.restart();
    }
    return true;
}

// Until the opening is done; false when the file did not answer within the
// bound, or the events destroyed the grabber, and the opening is given up.
bool awaitOpening(FileOpening& opening, qint64 boundMs, const std::atomic<bool>& destroyed)
{
    // Once the file is copied, each look is progress: the decoder's own
    // watch bounds the rest.
    qint64 looksAfterCopy = 0;
    const bool done = awaitProgress(
        [&] { return destroyed || opening.done.tryAcquire(1, int(pollInterval)); },
        [&] { return opening.copied ? --looksAfterCopy : opening.answers.load(); }, boundMs)
        && !destroyed;
    if (!done)
        opening.givenUp = true;
    return done;
}

// Room for the opening among those that wait for their files, as long as
// theirs answer; a refusal names them. Nothing once the events destroyed the
// grabber: the caller asks.
ZrError enterOpening(FileOpening& opening, const std::atomic<bool>& destroyed)
{
    WaitingOpenings& openings = WaitingOpenings::instance();
    QStringList files;
    bool allGivenUp = false;
    const auto entered = [&] {
        if (destroyed || openings.enter(&opening, files, allGivenUp))
            return true;
        if (!allGivenUp)
            ZrSleep::mwait(pollInterval);
        return allGivenUp;
    };
    if (awaitProgress(entered, [&openings] { return openings.progress(); },
                      opening.limits.stallTimeoutMs)
        && !allGivenUp)
        return ZrError();
    for (QString& file : files)
        file = QLatin1Char('\'') + file + QLatin1Char('\'');
    return ZrError(mediaNotLoaded(QMediaPlayer::InvalidMedia,
                                  QStringLiteral("%1 openings still wait for files that did not "
                                                 "answer (%2); none starts until one of them "
                                                 "ends.")
                                      .arg(QString::number(WaitingOpenings::bound()),
                                           files.join(QStringLiteral(", ")))),
                   ZrError::Kind::Shortage);
}

// A grabber destroyed by the events its call ran can hold no error any more.
bool destroyedDuring(const char* call)
{
    qWarning("Video grabber was destroyed during %s!", call);
    return false;
}

// The caller's code runs without the grab's hold on the grabber; false when
// it destroyed the grabber.
bool runEvents(QMutexLocker<QMutex>& running, const std::atomic<bool>& destroyed,
               unsigned long pauseMs = 0)
{
    running.unlock();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (pauseMs > 0)
        ZrSleep::mwait(pauseMs);
    running.relock();
    return !destroyed;
}

// The hold on the grabber of the grab or the reader that emits a signal on
// this thread, until the grabber's first slot of it lets go.
thread_local QMutexLocker<QMutex>* emitHold = nullptr;

void letGoOfEmitHold()
{
    if (QMutexLocker<QMutex>* hold = std::exchange(emitHold, nullptr))
        hold->unlock();
}

// The caller's slots run without the hold, which still covers what Qt reads
// of the grabber before it calls them; false when a slot destroyed the
// grabber.
bool emitUnheld(QMutexLocker<QMutex>& hold, const std::atomic<bool>& destroyed,
                const std::function<void()>& emitSignal)
{
    emitHold = &hold;
    emitSignal();
    emitHold = nullptr;
    if (!hold.isLocked())
        hold.relock();
    return !destroyed;
}

} // namespace

// Shared by the grabber, its frame reader and its calls that run the
// caller's events, each of which may outlive it: the destructor marks it. A
// grab holds `running` but while it runs the caller's events or slots or
// waits for the reader, and the reader holds `reading` but while it runs
// the caller's slots or waits for frames, so that a slot of either thread
// that destroys the grabber frees nothing the other is using. The reader's
// thread is here for the grab to end once a slot destroyed the grabber.
// The thread runs detached, and says it ended through `readerEnded`: a
// thread whose grab the process's end gave up on, or did not wait for,
// leaves nothing to join as the process ends.
struct ZrVideoGrabberLife
{
    std::atomic<bool> destroyed{false};
    QMutex running;
    QMutex reading;
    // The reader that runs, until its grab has seen it end.
    std::thread::id reader;
    // Wakes the reader for a frame pushed, and for the end of the grab.
    QSemaphore readerWake;
    // Released as the reader's run ends.
    QSemaphore readerEnded;
};

namespace {

// The grabber whose frames this thread reads.
thread_local const ZrVideoGrabberLife* readingFor = nullptr;

// Ends the grab's reader, whose last slots may wait for the grabbing
// thread's events: they run meanwhile, and may destroy the grabber. The
// reader delivers what is still buffered before it ends; one held by the
// process's end never does.
void awaitReader(ZrVideoGrabberLife& life)
{
    while (life.reader != std::thread::id() && !life.readerEnded.tryAcquire(1, int(pollInterval))
           && !ZrProcessEnd::outlives(life.reader))
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    life.reader = std::thread::id();
}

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

ZrVideoGrabberFrameReader::ZrVideoGrabberFrameReader(ZrVideoGrabber* grabber,
                                                     std::shared_ptr<ZrVideoGrabberLife> life)
    : m_grabber(grabber)
    , m_life(std::move(life))
    , m_owner(std::this_thread::get_id())
{
    setAutoDelete(false);
}

void ZrVideoGrabberFrameReader::run()
{
    const ZrProcessEnd::Work work(m_owner);
    readingFor = m_life.get();
    m_nextFrameId = 0;
    QImage image;
    QMutexLocker reading(&m_life->reading);
    // A slot may destroy the grabber: nothing of it is touched after that.
    while (!m_life->destroyed) {
        // Read before popping: once the grab has ended no frame is pushed any
        // more, so an empty buffer then means every frame was delivered.
        const bool decoding = m_grabber->m_decoding;
        if (m_grabber->m_frameBuffer.popFrame(image)) {
            emitUnheld(reading, m_life->destroyed,
                       [&] { emit m_grabber->frameBuffered(m_nextFrameId++, image); });
            continue;
        }
        if (!decoding)
            break;
        reading.unlock();
        m_life->readerWake.tryAcquire(1, int(pollInterval));
        ZrProcessEnd::holdIfOutlived();
        reading.relock();
    }
    reading.unlock();
    // The last frame is let go before the grab hears of the end, so that
    // the grab's caller, who may hold the same picture, comes after.
    image = QImage();
    m_life->readerEnded.release();
}

// ---------------------------------------------------------------- grabber

ZrVideoGrabber::ZrVideoGrabber(const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
    , m_frameBuffer(bufferCapacity)
    , m_life(std::make_shared<ZrVideoGrabberLife>())
{
    // Made first, so called first.
    connect(this, &ZrVideoGrabber::percentChanged, this, &letGoOfEmitHold, Qt::DirectConnection);
    connect(this, &ZrVideoGrabber::frameBuffered, this, &letGoOfEmitHold, Qt::DirectConnection);
}

// Destroyed under its own grab, by a slot of the grabbing thread or of the
// reader's: it waits until the other thread touches nothing of the grabber,
// and leaves the reader to the grab; or as a static one is when exit() is
// called from the grab's events, and the end holds the reader.
ZrVideoGrabber::~ZrVideoGrabber()
{
    ZrVideoGrabberLife& life = *m_life;
    {
        const QMutexLocker other(readingFor == &life ? &life.running : &life.reading);
        life.destroyed.store(true);
    }
    life.readerWake.release();
    _release();
}

bool ZrVideoGrabber::loadFromFile(const QString& fileName, const qint64& timeout)
{
    if (_refusedWhileBusy())
        return false;
    const ZrDeletionGuard guard(this);
    const std::shared_ptr<ZrVideoGrabberLife> life = m_life;
    if (!_init())
        return false;
    if (!setMedia(QUrl::fromLocalFile(fileName), nullptr, timeout)) {
        // The load told why.
        if (life->destroyed)
            return false;
        _setLastError(QStringLiteral("Couldn't set media: '%1'! %2").arg(fileName, lastErrorStr()),
                      ZR_SOURCE_POS);
        _release();
        return false;
    }
    return true;
}

// The end waits for the whole call, the thread that opens the file let go
// of included.
bool ZrVideoGrabber::setMedia(const QUrl& url, QIODevice* device, const qint64& timeout)
{
    const ZrProcessEnd::Work work;
    if (_refusedWhileBusy() || !_checkInit())
        return false;
    const ZrDeletionGuard guard(this);
    const std::shared_ptr<ZrVideoGrabberLife> life = m_life;
    m_mediaStatus = QMediaPlayer::LoadingMedia;
    m_loading = true;
    const ZrError error =
        device ? _openDevice(device, timeout) : _openFile(url.toLocalFile(), timeout);
    if (life->destroyed)
        return destroyedDuring("a load");
    m_loading = false;
    if (!error.isError()) {
        // An idle grabber holds its copy of the media only: no file, no decoder.
        m_source->endDecoder();
        m_mediaStatus = QMediaPlayer::LoadedMedia;
        _resetLastError();
        return true;
    }
    _setLastError(error.message(), ZR_SOURCE_POS);
    _release();
    return false;
}

// The end waits for the whole call, the reader's end included.
bool ZrVideoGrabber::grab(const QSize& scale, const qint64& from, const qint64& to)
{
    const ZrProcessEnd::Work work;
    if (_refusedWhileBusy() || !_checkInit())
        return false;
    const ZrDeletionGuard guard(this);
    const std::shared_ptr<ZrVideoGrabberLife> life = m_life;
    const std::shared_ptr<ZrAvFrameSource> source = m_source;
    QMutexLocker running(&life->running);
    if (const ZrError readerError = _startReader(); readerError.isError()) {
        running.unlock();
        _setLastError(readerError.message(), ZR_SOURCE_POS);
        return false;
    }
    source->setScale(scale);
    m_playbackState = QMediaPlayer::PlayingState;
    const ZrError played = _play(*source, running, from, to);
    if (life->destroyed) {
        running.unlock();
        // Destroyed by a slot, which leaves the reader to end here.
        awaitReader(*life);
        return destroyedDuring("a grab");
    }
    source->endDecoder();
    m_playbackState = QMediaPlayer::StoppedState;
    if (!_endReader(running))
        return destroyedDuring("a grab");
    if (played.isError()) {
        _setLastError(played.message(), ZR_SOURCE_POS);
        return false;
    }
    _resetLastError();
    return true;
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

ZrError ZrVideoGrabber::_openFile(const QString& fileName, const qint64& timeout)
{
    m_mediaFile.setFileName(fileName);
    const std::shared_ptr<ZrVideoGrabberLife> life = m_life;
    auto opening = std::make_shared<FileOpening>();
    opening->fileName = fileName;
    opening->limits = _limits(timeout);
    if (const ZrError refused = enterOpening(*opening, life->destroyed); refused.isError())
        return refused;
    if (life->destroyed)
        return ZrError(QStringLiteral("The grabber was destroyed."));
    try {
        std::thread([opening] { openFile(*opening); }).detach();
    } catch (const std::system_error& failure) {
        WaitingOpenings::instance().leave(opening.get());
        const ZrError cause = threadStartFailed(failure);
        return cause.reworded(mediaNotLoaded(
            QMediaPlayer::InvalidMedia,
            QStringLiteral("Couldn't start a thread to read the file! %1").arg(cause.message())));
    }
    // A file that does not answer keeps the thread, not this one.
    if (!awaitOpening(*opening, opening->limits.stallTimeoutMs, life->destroyed)) {
        if (life->destroyed)
            return ZrError(QStringLiteral("The grabber was destroyed."));
        return ZrError(mediaNotLoaded(m_mediaStatus,
                                      QStringLiteral("The file did not answer %1 for %2 ms.")
                                          .arg(opening->opened ? QStringLiteral("a read")
                                                               : QStringLiteral("its opening"),
                                               QString::number(opening->limits.stallTimeoutMs))),
                       ZrError::Kind::Stall);
    }
    if (!opening->fileError.isEmpty())
        return ZrError(mediaNotLoaded(QMediaPlayer::InvalidMedia, opening->fileError));
    m_source = std::move(opening->source);
    if (!m_source)
        return ZrError(mediaFailure(opening->sourceError, opening->mediaRefused));
    return ZrError();
}

ZrError ZrVideoGrabber::_openDevice(QIODevice* device, const qint64& timeout)
{
    if (!device->isOpen())
        return ZrError(mediaNotLoaded(QMediaPlayer::InvalidMedia,
                                      QStringLiteral("The device is not open.")));
    m_source = std::make_unique<ZrAvFrameSource>(_limits(timeout));
    const QString error = m_source->openDevice(device);
    if (!error.isEmpty())
        return ZrError(mediaFailure(error, m_source->mediaRefused()));
    return ZrError();
}

ZrAvFrameSource::Limits ZrVideoGrabber::_limits(const qint64& timeout) const
{
    ZrAvFrameSource::Limits limits;
    limits.maxBytes = m_frameBuffer.byteLimit();
    if (timeout > 0)
        limits.stallTimeoutMs = int(qMin<qint64>(timeout, std::numeric_limits<int>::max()));
    return limits;
}

bool ZrVideoGrabber::_checkInit()
{
    if (!m_initialized)
        _setLastError(QStringLiteral("Video grabber is not initialized yet!"), ZR_SOURCE_POS);
    return m_initialized;
}

// The running call ends as if the refused one had not been made.
bool ZrVideoGrabber::_refusedWhileBusy()
{
    const char* running = m_grabbing ? "a grab is running"
        : m_loading                  ? "a load is running"
                                     : nullptr;
    if (running)
        _setLastError(QStringLiteral("Video grabber is busy: %1!").arg(QLatin1String(running)),
                      ZR_SOURCE_POS);
    return running != nullptr;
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
    // Only the running call changes what is awaited: the wait could not end.
    if (!reached() && _refusedWhileBusy())
        return false;
    const ZrDeletionGuard guard(this);
    const std::shared_ptr<ZrVideoGrabberLife> life = m_life;
    QElapsedTimer timer;
    timer.start();
    while (!reached() && m_mediaStatus != QMediaPlayer::InvalidMedia
           && !(timeout > 0 && timer.elapsed() > timeout)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (life->destroyed)
            return destroyedDuring("a wait");
        ZrSleep::mwait(pollInterval);
    }
    return reached();
}

ZrError ZrVideoGrabber::_play(ZrAvFrameSource& source, QMutexLocker<QMutex>& running,
                              const qint64& from, const qint64& to)
{
    const std::shared_ptr<ZrVideoGrabberLife> life = m_life;
    int last = -1;
    int frames = 0;
    const qint64 end = to > 0 ? to : source.duration();
    // False once a slot destroyed the grabber.
    const auto report = [&](qint64 position) {
        // No progress can be told when the end does not lie after the start.
        if (end <= from)
            return true;
        // In double throughout: the positions are the decoder's, any number
        // at all, and the distance of two may not fit 64 bits.
        const double share = 100.0 / (double(end) - double(from))
            * (double(position) - double(from));
        const int percent = int(qBound(-1.0, share, 100.0));
        if (percent == last || percent < 0)
            return true;
        last = percent;
        return emitUnheld(running, life->destroyed,
                          [&] { emit percentChanged(from, end, position, percent); });
    };
    const QString error = source.decode(
        from,
        [&](qint64 position, const QImage& frame) {
            if (!_buffer(frame, running))
                return false;
            ++frames;
            return report(qMin(position, end)) && runEvents(running, life->destroyed);
        },
        to);
    if (life->destroyed)
        return ZrError();
    if (!error.isEmpty())
        return ZrError(QStringLiteral("Error on playing media! Err: %1 - '%2'")
                           .arg(QString::number(source.lastAvError()), error));
    if (frames == 0)
        return ZrError(ZrVideoFrameSource::noFrameError());
    report(end);
    return ZrError();
}

bool ZrVideoGrabber::_buffer(const QImage& frame, QMutexLocker<QMutex>& running)
{
    // A full buffer holds the decoder until the reader has taken a frame.
    while (!m_frameBuffer.pushFrame(frame)) {
        if (!runEvents(running, m_life->destroyed, pollInterval))
            return false;
    }
    m_life->readerWake.release();
    return true;
}

ZrError ZrVideoGrabber::_startReader()
{
    m_grabbing = true;
    m_decoding = true;
    auto reader = std::make_unique<ZrVideoGrabberFrameReader>(this, m_life);
    // An end a reader given up on told late is not this one's.
    m_life->readerEnded.tryAcquire(m_life->readerEnded.available());
    try {
        std::thread thread([reader = std::move(reader)] { reader->run(); });
        m_life->reader = thread.get_id();
        thread.detach();
    } catch (const std::system_error& failure) {
        m_decoding = false;
        m_grabbing = false;
        return threadStartFailed(failure).within(
            QStringLiteral("Couldn't start the frame reader! %1"));
    }
    return ZrError();
}

void ZrVideoGrabber::_stopReader()
{
    m_decoding = false;
    m_life->readerWake.release();
}

// The reader's last slots, and the events they may wait for, run without the
// grab's hold on the grabber; false when one of them destroyed it.
bool ZrVideoGrabber::_endReader(QMutexLocker<QMutex>& running)
{
    const std::shared_ptr<ZrVideoGrabberLife> life = m_life;
    _stopReader();
    running.unlock();
    awaitReader(*life);
    if (life->destroyed)
        return false;
    // What this grab's frames left would only wake the next reader for nothing.
    life->readerWake.tryAcquire(life->readerWake.available());
    m_grabbing = false;
    return true;
}

} // namespace Zr
