#ifndef ZRTEXTUREFILEREC_H
#define ZRTEXTUREFILEREC_H

#include <QString>
#include <QtGlobal>

namespace Zr {

// Where a texture's pixels came from: a file, optionally one frame of a video.
struct ZrTextureFileRec
{
    QString name;
    QString filePath;
    qint32 frameIndex = -1;
    QString format;
    qint64 fileSize = 0;
    qint64 lastModifiedMs = 0;
};

} // namespace Zr

#endif
