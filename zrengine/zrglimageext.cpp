/*
 * Turns a file's bytes into a list of heap images, one per frame, for the file loader. Decoding as
 * a still image comes first and the video player is the fallback, except for names with a video
 * suffix, which go straight to the player. The list leaves through the void pointer on success
 * alone and is freed later by the releaser. Errors travel as text, where empty means success.
 */
#include "zrglimageext.h"

#include "zravframesource.h"
#include "zrfileloaders.h"
#include "zrimageext.h"
#include "zrmadeonce.h"
#include "zrqimagecapturevideosurface.h"
#include "zrutils.h"

#include <QFileInfo>
#include <QSet>

#include <memory>
#include <new>

namespace Zr {

namespace {

// The usual suffixes of the containers the video decoder reads. A file
// named so is a video: its bytes are not tried as an image. Never destroyed:
// a loader thread may ask while the process ends.
bool isVideoContainerSuffix(const QString& suffix)
{
    static ZrMadeOnce<const QSet<QString>> suffixes;
    return suffixes
            .get([] {
                return new QSet<QString>{QStringLiteral("avi"), QStringLiteral("mkv"), QStringLiteral("webm"),
                                         QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("m4v"),
                                         QStringLiteral("ogv"), QStringLiteral("ogg"), QStringLiteral("asf"),
                                         QStringLiteral("wmv")};
            })
            .contains(suffix.toLower());
}

// Bytes that a still-image reader takes whatever their name.
bool decodesAsStillImage(const QByteArray& content)
{
    QImage image;
    return ZrImageExt::imageFromQByteArray(content, QString(), image).isEmpty();
}

} // namespace

void ZrGlImageExt::loaderForGlImages(const QString& filePath, const QByteArray& content,
                                     const QMap<QString, QVariant>& /*params*/, void*& data,
                                     QString& error)
{
    error.clear();
    data = nullptr;
    const QString format = QFileInfo(filePath).suffix();
    // The smart pointer frees the list alone, not the images its entries point to. When the video
    // path fails, imagesFromFrameSource() has already deleted the images it made.
    std::unique_ptr<QList<QImage*>> images(new (std::nothrow) QList<QImage*>);
    if (!images) {
        error = QStringLiteral("Couldn't allocate image vector instance for '%1'!").arg(filePath);
        return;
    }
    const bool namedAsVideo = isVideoContainerSuffix(format);
    if (!namedAsVideo && ZrImageExt::imagesFromQByteArray(content, format, *images).isEmpty()) {
        data = images.release();
        return;
    }
    // An image that Qt refuses for its size is no video either: say so instead.
    QString videoError = namedAsVideo ? QString() : ZrImageExt::allocationLimitError(content, format);
    // A size refusal fills videoError and so skips the player, and its text goes into the final
    // error.
    if (videoError.isEmpty()) {
        QByteArray bytes(content);
        videoError = imagesFromQMediaPlayer(bytes, *images);
    }
    // Asked after the video attempt has failed, so good videos pay for no second decoding. A PNG
    // saved as 'a.mp4' ends here and gets the hint.
    if (!videoError.isEmpty() && namedAsVideo && decodesAsStillImage(content))
        videoError += QStringLiteral(" Its suffix '%1' names a video, so it is not read as an image!")
                          .arg(format);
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
    // Drops the pointers without deleting the images: a caller whose list still owns some must
    // free them first.
    images.clear();
    QString error = source.open(bytes);
    if (error.isEmpty()) {
        bool allocated = true;
        // The frame is only lent for the call, so each one is kept as a new QImage. Playback goes
        // on after a failed allocation; the flag turns into an error once it has ended, unless the
        // source reports its own.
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
        error = ZrVideoFrameSource::noFrameError();
    // All or nothing: if 40 frames arrive and then playback fails, the 40 are deleted and the
    // caller gets an empty list.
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
