#ifndef ZRGLIMAGEEXT_H
#define ZRGLIMAGEEXT_H

#include "zrengine_global.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVideoFrame>

namespace Zr {

class ZrVideoFrameSource;

// Texture images from files: still images, or the frames of a video. The
// functions returning a QString return an error text, empty on success.
class ZRENGINE_EXPORT ZrGlImageExt
{
public:
    static const QString className() { return QStringLiteral("ZrGlImageExt"); }

    // The file loader's callback of the type "ZrGlImages": data becomes a new
    // QList<QImage*> of one image per frame.
    static void loaderForGlImages(const QString& filePath, const QByteArray& content,
                                  const QMap<QString, QVariant>& params, void*& data,
                                  QString& error);
    // Frees the list and its images, and sets data to none.
    static void releaserForGlImages(void*& data);

    // Every frame of the video, in order, as new images that the caller owns.
    static QString imagesFromQMediaPlayer(QByteArray& bytes, QList<QImage*>& images);
    static QString imagesFromQMediaPlayer(const QString& fileName, QList<QImage*>& images);
    static QString imagesFromFrameSource(ZrVideoFrameSource& source, const QByteArray& bytes,
                                         QList<QImage*>& images);

    static QString imageFromQVideoFrame(const QVideoFrame& frame, QImage& image);
};

} // namespace Zr

#endif
