/*
 * Turns each valid frame set on the sink into an image and emits it. videoFrameChanged drives
 * onVideoFrameChanged, which converts with imageFromQVideoFrame, resizes with _scaled and emits
 * frameCaptured; a frame that fails to convert is logged and dropped. The scale is guarded by a
 * mutex, so it may be set from another thread while frames arrive.
 */
#include "zrqimagecapturevideosurface.h"

#include <QDebug>
#include <QMutexLocker>

#include <memory>
#include <new>

namespace Zr {

ZrQImageCaptureVideoSurface::ZrQImageCaptureVideoSurface(const QString& name, QObject* parent)
    : QVideoSink(parent), ZrObject(name)
{
    connect(this, &QVideoSink::videoFrameChanged, this,
            &ZrQImageCaptureVideoSurface::onVideoFrameChanged);
}

QSize ZrQImageCaptureVideoSurface::scale() const
{
    QMutexLocker locker(&m_locker);
    return m_scale;
}

void ZrQImageCaptureVideoSurface::setScale(const QSize& size)
{
    QMutexLocker locker(&m_locker);
    m_scale = size;
}

QString ZrQImageCaptureVideoSurface::imageFromQVideoFrame(const QVideoFrame& frame, QImage& image)
{
    // Mapping needs a frame that is not const; the copy shares the pixel data.
    QVideoFrame copy(frame);
    const QImage::Format format =
        QVideoFrameFormat::imageFormatFromPixelFormat(copy.pixelFormat());
    if (format == QImage::Format_Invalid && copy.pixelFormat() != QVideoFrameFormat::Format_Jpeg) {
        // Planar and YUV frames, what decoders give, have no image format of
        // their own: Qt's conversion turns them into RGB.
        image = copy.toImage();
    } else if (!copy.map(QVideoFrame::ReadOnly)) {
        image = QImage();
        return QStringLiteral("Couldn't map video frame!");
    } else if (format != QImage::Format_Invalid) {
        // The pixels belong to the mapping: copy them before unmapping.
        image = QImage(copy.bits(0), copy.width(), copy.height(), copy.bytesPerLine(0), format)
                    .copy();
        copy.unmap();
    } else {
        // Only JPEG gets here: the mapped bytes are a compressed picture, which fromData decodes
        // into memory of its own before the unmapping.
        image = QImage::fromData(copy.bits(0), copy.mappedBytes(0));
        copy.unmap();
    }
    if (image.isNull())
        return QStringLiteral("Couldn't convert video frame of pixel format %1!")
            .arg(copy.pixelFormat());
    return QString();
}

void ZrQImageCaptureVideoSurface::onVideoFrameChanged(const QVideoFrame& frame) const
{
    if (!frame.isValid())
        return;
    std::unique_ptr<QImage> image(new (std::nothrow) QImage);
    if (!image) {
        qDebug() << "Couldn't allocate QImage instance!";
        return;
    }
    const QString error = imageFromQVideoFrame(frame, *image);
    if (!error.isEmpty()) {
        qDebug() << error;
        return;
    }
    *image = _scaled(*image);
    emit const_cast<ZrQImageCaptureVideoSurface*>(this)->frameCaptured(frame.startTime(),
                                                                      image.get());
}

QImage ZrQImageCaptureVideoSurface::_scaled(const QImage& image) const
{
    const QSize size = scale();
    int width = size.width();
    int height = size.height();
    // A scale never set is -1 x -1 and returns the image as it is. With 320 x 0, a frame of 1920 x
    // 1080 becomes 320 x 1080: the open side keeps the frame's length and does not follow in
    // proportion.
    if (width <= 0 && height <= 0)
        return image;
    if (width <= 0)
        width = image.width();
    if (height <= 0)
        height = image.height();
    return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

} // namespace Zr
