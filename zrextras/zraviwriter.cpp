#include "zraviwriter.h"

#include "gwavi.h"

#include <QBuffer>

namespace Zr {

ZrAviWriter::ZrAviWriter(const QString& name, QObject* parent)
    : QObject(parent), ZrObject(name)
{
}

ZrAviWriter::~ZrAviWriter()
{
    close();
}

void ZrAviWriter::setFilename(const QString& filename)
{
    m_filename = filename;
}

QString ZrAviWriter::filename() const
{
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
    return m_handle != nullptr;
}

bool ZrAviWriter::open()
{
    if (isOpened()) {
        _setLastError(QStringLiteral("AVI file already opened! First close it."), ZR_SOURCE_POS);
        return false;
    }
    m_handle = gwavi_open(m_filename.toUtf8().constData(), width(), height(),
                          m_codec.toLocal8Bit().constData(), m_fps);
    if (!m_handle) {
        _setLastError(QStringLiteral("Couldn't open AVI file: '%1'!").arg(m_filename),
                      ZR_SOURCE_POS);
        return false;
    }
    m_frameCount = 0;
    return true;
}

bool ZrAviWriter::addFrame(const QImage& image, const QString& format, const int& quality)
{
    if (!isOpened()) {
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
        // Nothing more will fit: the file is finished with the frames it holds.
        _setLastError(QStringLiteral("Couldn't add frame for AVI file: '%1'! Error: %2")
                          .arg(m_filename, _closeAfterFailure()),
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
    return true;
}

bool ZrAviWriter::close()
{
    if (!isOpened())
        return true;
    // The kit closes the file and frees the handle even when finishing it
    // fails, so nothing is left half open.
    gwavi_status status = {};
    const int result = gwavi_close_status(m_handle, &status);
    m_handle = nullptr;
    if (result != GWAVI_OK) {
        _setLastError(QStringLiteral("Couldn't close AVI file: '%1'! Error: %2")
                          .arg(m_filename, _failureText(result, status)),
                      ZR_SOURCE_POS);
        return false;
    }
    return true;
}

QString ZrAviWriter::_closeAfterFailure()
{
    gwavi_status status = {};
    gwavi_close_status(m_handle, &status);
    m_handle = nullptr;
    return _failureText(GWAVI_ERROR_WRITE, status);
}

// What failed, and what became of the file.
QString ZrAviWriter::_failureText(int result, const gwavi_status& status) const
{
    const QString cause = status.system_error != 0
        ? qt_error_string(status.system_error)
        : QString::fromLatin1(gwavi_error_text(result));
    if (status.removed)
        return QStringLiteral("%1. The file could not be finished and is removed!").arg(cause);
    return QStringLiteral("%1. The file is closed with %2 of %3 frames!")
        .arg(cause, QString::number(status.frames), QString::number(m_frameCount));
}

} // namespace Zr
