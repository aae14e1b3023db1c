#ifndef ZRLOADEDFILEDATA_H
#define ZRLOADEDFILEDATA_H

#include "zrerror.h"
#include "zrfileloader.h"

#include <QImage>
#include <QList>
#include <QString>

namespace Zr {

// The object the global file loader holds for a file, or null when it holds
// none or the file was first queued as another type: the loader keys its
// files by path alone, so one image may be queued by items of different types.
template<typename Data>
const Data* loadedFileData(const QString& file, const QString& type, bool wait)
{
    ZrFileLoader* loader = ZrFileLoader::globalInstance();
    void* data = loader->fileData(file, wait);
    if (!data || loader->fileItem(file).fileType.compare(type, Qt::CaseInsensitive) != 0)
        return nullptr;
    return static_cast<const Data*>(data);
}

// An image file serves items that want one image and items that want its
// frames, whichever image type queued it first. Empty when the loader holds
// no image for the file; when it holds an object of another type, clash says
// so.
inline QList<QImage*> loadedImageFrames(const QString& file, bool wait, QString& clash)
{
    clash.clear();
    ZrFileLoader* loader = ZrFileLoader::globalInstance();
    void* data = loader->fileData(file, wait);
    if (!data)
        return {};
    const QString type = loader->fileItem(file).fileType;
    if (type.compare(QStringLiteral("QImage"), Qt::CaseInsensitive) == 0)
        return {static_cast<QImage*>(data)};
    if (type.compare(QStringLiteral("ZrGlImages"), Qt::CaseInsensitive) == 0
        || type.compare(QStringLiteral("QImages"), Qt::CaseInsensitive) == 0)
        return *static_cast<const QList<QImage*>*>(data);
    clash = QStringLiteral("File: '%1' is loaded as type: '%2', which holds no image!")
                    .arg(file, type);
    return {};
}

// The frames of an item's texture file, waiting for it; empty with the
// reason in error when there are none.
inline QList<QImage*> loadedTextureFrames(const QString& file, ZrError& error)
{
    QString clash;
    QList<QImage*> frames = loadedImageFrames(file, true, clash);
    if (frames.isEmpty())
        error = ZrError(clash.isEmpty()
                                ? QStringLiteral("Texture image file: '%1' is not loaded!").arg(file)
                                : clash);
    return frames;
}

// The first frame of an image file, whichever image type queued it.
inline const QImage* loadedImage(const QString& file, bool wait, QString& clash)
{
    const QList<QImage*> frames = loadedImageFrames(file, wait, clash);
    return frames.isEmpty() ? nullptr : frames.first();
}

} // namespace Zr

#endif
