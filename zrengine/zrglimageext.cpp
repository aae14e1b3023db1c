#include "zrglimageext.h"

#include "zravframesource.h"
#include "zrfileloaders.h"
#include "zrimageext.h"
#include "zrqimagecapturevideosurface.h"
#include "zrutils.h"

#include <QFileInfo>
#include <QSet>

#include <memory>
#include <new>

namespace Zr {

namespace {

// Only video containers are handed to the decoder: anything else fails at
// once instead of making it guess at arbitrary bytes.
bool isVideoSuffix(const QString& suffix)
{
    static const QSet<QString> containers = {
        QStringLiteral("avi"), QStringLiteral("mkv"), QStringLiteral("mp4"),
        QStringLiteral("m4v"), QStringLiteral("mov"), QStringLiteral("ogv"),
        QStringLiteral("webm"), QStringLiteral("wmv")};
    return containers.contains(suffix.toLower());
}

} // namespace

void ZrGlImageExt::loaderForGlImages(const QString& filePath, const QByteArray& content,
                                     const QMap<QString, QVariant>& /*params*/, void*& data,
                                     QString& error)
{
    error.clear();
    data = nullptr;
    const QString format = QFileInfo(filePath).suffix();
    std::unique_ptr<QList<QImage*>> images(new (std::nothrow) QList<QImage*>);
    if (!images) {
        error = QStringLiteral("Couldn't allocate image vector instance for '%1'!").arg(filePath);
        return;
    }
    if (ZrImageExt::imagesFromQByteArray(content, format, *images).isEmpty()) {
        data = images.release();
        return;
    }
    // An image that Qt refuses for its size is no video either: say so instead.
    QString videoError = ZrImageExt::allocationLimitError(content, format);
    if (videoError.isEmpty()) {
        QByteArray bytes(content);
        videoError = isVideoSuffix(format) ? imagesFromQMediaPlayer(bytes, *images)
                                           : ZrVideoFrameSource::notAVideoError();
    }
    if (!videoError.isEmpty()) {
        error = QStringLiteral("Couldn't loaded gl images file: '%1'! Format: '%2'. %3")
                    .arg(filePath, format, videoError);
        return;
    }
    data = images.release();
}

void ZrGlImageExt::releaserForGlImages(void*& data)
{
    ZrFileLoaders::releaserForQImages(data);
}

QString ZrGlImageExt::imagesFromQMediaPlayer(QByteArray& bytes, QList<QImage*>& images)
{
    images.clear();
    ZrAvFrameSource source;
    return imagesFromFrameSource(source, bytes, images);
}

QString ZrGlImageExt::imagesFromQMediaPlayer(const QString& fileName, QList<QImage*>& images)
{
    QByteArray bytes;
    if (!ZrUtils::readFile(fileName, bytes))
        return ZrUtils::lastError();
    return imagesFromQMediaPlayer(bytes, images);
}

QString ZrGlImageExt::imagesFromFrameSource(ZrVideoFrameSource& source, const QByteArray& bytes,
                                            QList<QImage*>& images)
{
    images.clear();
    QString error = source.open(bytes);
    if (error.isEmpty()) {
        bool allocated = true;
        error = source.playToEnd([&images, &allocated](const QImage& frame) {
            if (QImage* image = new (std::nothrow) QImage(frame))
                images.append(image);
            else
                allocated = false;
        });
        if (error.isEmpty() && !allocated)
            error = QStringLiteral("Couldn't allocate QImage instance!");
    }
    if (error.isEmpty() && images.isEmpty())
        error = QStringLiteral("No video frame was decoded!");
    if (!error.isEmpty()) {
        qDeleteAll(images);
        images.clear();
    }
    return error;
}

QString ZrGlImageExt::imageFromQVideoFrame(const QVideoFrame& frame, QImage& image)
{
    return ZrQImageCaptureVideoSurface::imageFromQVideoFrame(frame, image);
}

} // namespace Zr
