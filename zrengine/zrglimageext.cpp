#include "zrglimageext.h"

#include "zrfileloaders.h"
#include "zrimageext.h"
#include "zrmediaplayerframesource.h"
#include "zrqimagecapturevideosurface.h"
#include "zrutils.h"

#include <QFileInfo>
#include <QHash>
#include <QMediaFormat>

#include <memory>
#include <new>

namespace Zr {

namespace {

// Only video containers are handed to the media player: anything else fails
// at once instead of making the back end guess at arbitrary bytes.
bool isPlayableVideoSuffix(const QString& suffix)
{
    static const QHash<QString, QMediaFormat::FileFormat> containers = {
        {QStringLiteral("avi"), QMediaFormat::AVI},
        {QStringLiteral("mkv"), QMediaFormat::Matroska},
        {QStringLiteral("mp4"), QMediaFormat::MPEG4},
        {QStringLiteral("m4v"), QMediaFormat::MPEG4},
        {QStringLiteral("mov"), QMediaFormat::QuickTime},
        {QStringLiteral("ogv"), QMediaFormat::Ogg},
        {QStringLiteral("webm"), QMediaFormat::WebM},
        {QStringLiteral("wmv"), QMediaFormat::WMV}};
    const auto container = containers.constFind(suffix.toLower());
    return container != containers.constEnd()
        && QMediaFormat().supportedFileFormats(QMediaFormat::Decode).contains(*container);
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
    QString videoError = ZrVideoFrameSource::notAVideoError();
    if (isPlayableVideoSuffix(format)) {
        QByteArray bytes(content);
        videoError = imagesFromQMediaPlayer(bytes, *images);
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
    ZrMediaPlayerFrameSource source;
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
