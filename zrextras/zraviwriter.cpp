#include "zraviwriter.h"

#include "gwavi.h"
#include "zrloggedlocker.h"
#include "zrprocessend.h"
#include "zrsavefile.h"

#include <QBuffer>

#include <utility>

namespace Zr {

namespace {

ZrError droppedRecording(const ZrError& cause)
{
    return cause.within(
        QStringLiteral("%1. The recording is dropped, the file is left as it was!"));
}

} // namespace

ZrAviWriter::ZrAviWriter(const QString& name, QObject* parent)
    : QObject(parent), ZrObject(name)
{
    ZrProcessEnd::addClosing(this, [this] { _closeAtTheEnd(); });
}

// A forked child's copy of its parent's recording leaves the file to the
// parent, who goes on writing it.
ZrAviWriter::~ZrAviWriter()
{
    const ZrProcessEnd::Destruction destruction(this);
    const bool forkedCopy = ZrProcessEnd::isForkedCopy(this);
    ZrProcessEnd::removeClosing(this);
    if (forkedCopy) {
        ZrProcessEnd::keepUnwritten(std::exchange(m_handle, nullptr));
        ZrProcessEnd::keepUnwritten(m_file.release());
        return;
    }
    close();
}

// The end's close names the file in what it says. Those that take the
// writer's lock are work on it, held rather than run into a writer that goes.
void ZrAviWriter::setFilename(const QString& filename)
{
    const ZrProcessEnd::Work work(this);
    const ZrLoggedLocker locker(&m_locker);
    m_filename = filename;
}

QString ZrAviWriter::filename() const
{
    const ZrProcessEnd::Work work(this);
    const ZrLoggedLocker locker(&m_locker);
    return m_filename;
}

void ZrAviWriter::setResolution(const QSize& resolution)
{
    m_resolution = resolution;
}

QSize ZrAviWriter::resolution() const
{
    return m_resolution;
}

unsigned int ZrAviWriter::width() const
{
    return unsigned(m_resolution.width());
}

unsigned int ZrAviWriter::height() const
{
    return unsigned(m_resolution.height());
}

void ZrAviWriter::setFps(const unsigned int& fps)
{
    m_fps = fps;
}

unsigned int ZrAviWriter::fps() const
{
    return m_fps;
}

QString ZrAviWriter::codec() const
{
    return m_codec;
}

quint64 ZrAviWriter::frameCount() const
{
    return m_frameCount;
}

bool ZrAviWriter::isOpened() const
{
    const ZrProcessEnd::Work work(this);
    const ZrLoggedLocker locker(&m_locker);
    return m_handle != nullptr;
}

bool ZrAviWriter::open()
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't open AVI file: '%1'! Error:").arg(filename()), ZR_SOURCE_POS);
        return false;
    }
    const ZrLoggedLocker locker(&m_locker);
    if (m_handle) {
        _setLastError(QStringLiteral("AVI file already opened! First close it."), ZR_SOURCE_POS);
        return false;
    }
    m_file = std::make_unique<ZrSaveFile>(m_filename);
    ZrError failure;
    if (m_file->open()) {
        int systemError = 0;
        m_handle = gwavi_open_status(m_file->handle(), width(), height(),
                                     m_codec.toLocal8Bit().constData(), m_fps, &systemError);
        if (!m_handle)
            failure = _kitFailure(systemError != 0 ? GWAVI_ERROR_WRITE : GWAVI_ERROR_ARGUMENT,
                                  systemError);
    } else {
        failure = m_file->error();
    }
    if (!m_handle) {
        m_file.reset();
        _setLastError(QStringLiteral("Couldn't open AVI file: '%1'! Error: %2")
                          .arg(m_filename, failure.message()),
                      ZR_SOURCE_POS);
        return false;
    }
    m_frameCount = 0;
    m_failedAtTheEnd = ZrError();
    _resetLastError();
    return true;
}

// Frames are refused once the end began, as Qt's image writers may be gone;
// the end closes the file with the frames it took.
bool ZrAviWriter::addFrame(const QImage& image, const QString& format, const int& quality)
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't add frame for AVI file: '%1'! Error:").arg(filename()),
                        ZR_SOURCE_POS);
        return false;
    }
    const ZrLoggedLocker locker(&m_locker);
    if (!m_handle) {
        _setLastError(QStringLiteral("Couldn't add frame for AVI! File is not opened"),
                      ZR_SOURCE_POS);
        return false;
    }
    QByteArray frame;
    QBuffer buffer(&frame);
    if (!buffer.open(QIODevice::WriteOnly)) {
        _setLastError(QStringLiteral("Couldn't add frame for AVI file: '%1'! Error on open "
                                     "buffer: '%2'")
                          .arg(m_filename, buffer.errorString()),
                      ZR_SOURCE_POS);
        return false;
    }
    image.save(&buffer, format.toLocal8Bit().constData(), quality);
    const int result = gwavi_add_frame(
        m_handle, reinterpret_cast<const unsigned char*>(frame.constData()), size_t(frame.size()));
    if (result == GWAVI_ERROR_WRITE) {
        _setLastError(QStringLiteral("Couldn't add frame for AVI file: '%1'! Error: %2")
                          .arg(m_filename, _dropRecording().message()),
                      ZR_SOURCE_POS);
        return false;
    }
    if (result != GWAVI_OK) {
        _setLastError(QStringLiteral("Couldn't add frame for AVI file: '%1'! Error: %2")
                          .arg(m_filename, QString::fromLatin1(gwavi_error_text(result))),
                      ZR_SOURCE_POS);
        return false;
    }
    ++m_frameCount;
    _resetLastError();
    return true;
}

// A file the end closed was closed once: this says how that went, and says
// it once.
bool ZrAviWriter::close()
{
    const ZrProcessEnd::Work work(this);
    const ZrLoggedLocker locker(&m_locker);
    const ZrError failure = m_handle ? _closeFile() : std::exchange(m_failedAtTheEnd, ZrError());
    if (failure.isError()) {
        _setCloseFailure(failure);
        return false;
    }
    _resetLastError();
    return true;
}

// The kit frees the handle even when finishing fails, and the new file is
// then thrown away, so nothing is left half written.
ZrError ZrAviWriter::_closeFile()
{
    int systemError = 0;
    const int result = gwavi_close_status(m_handle, &systemError);
    m_handle = nullptr;
    ZrError failure;
    if (result != GWAVI_OK)
        failure = droppedRecording(_kitFailure(result, systemError));
    else if (!m_file->commit())
        failure = droppedRecording(m_file->error());
    m_file.reset();
    return failure;
}

// After the work under way ended: a recording call of the owner's is done,
// or begins later and is refused.
void ZrAviWriter::_closeAtTheEnd()
{
    const ZrLoggedLocker locker(&m_locker);
    if (!m_handle)
        return;
    m_failedAtTheEnd = _closeFile();
    if (m_failedAtTheEnd.isError())
        _setCloseFailure(m_failedAtTheEnd);
}

void ZrAviWriter::_setCloseFailure(const ZrError& failure)
{
    _setLastError(QStringLiteral("Couldn't close AVI file: '%1'! Error: %2").arg(m_filename, failure.message()),
                  ZR_SOURCE_POS);
}

ZrError ZrAviWriter::_dropRecording()
{
    int systemError = 0;
    gwavi_close_status(m_handle, &systemError);
    m_handle = nullptr;
    m_file.reset();
    return droppedRecording(_kitFailure(GWAVI_ERROR_WRITE, systemError));
}

ZrError ZrAviWriter::_kitFailure(int result, int systemError)
{
    return systemError != 0 ? ZrError::fromErrno(systemError)
                            : ZrError(QString::fromLatin1(gwavi_error_text(result)));
}

} // namespace Zr
