#ifndef ZRFILELOADERS_H
#define ZRFILELOADERS_H

#include "zrextras_global.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

namespace Zr {

// The loader and releaser functions of the file types that the file loader
// brings along: "QImage", "QImages" and "QFont".
class ZREXTRAS_EXPORT ZrFileLoaders
{
public:
    static const QString className() { return QStringLiteral("ZrFileLoaders"); }

    // What the file loader's fileData() then points to: "QImage" a QImage,
    // "QImages" a QList<QImage*> of the file's images, "QFont" a QFont of the
    // file's first family. They take no parameters.
    static void loaderForQImage(const QString& filePath, const QByteArray& content,
                                const QMap<QString, QVariant>& params, void*& data,
                                QString& error);
    static void loaderForQImages(const QString& filePath, const QByteArray& content,
                                 const QMap<QString, QVariant>& params, void*& data,
                                 QString& error);
    static void loaderForQFont(const QString& filePath, const QByteArray& content,
                               const QMap<QString, QVariant>& params, void*& data,
                               QString& error);

    static void releaserForQImage(void*& data);
    static void releaserForQImages(void*& data);
    static void releaserForQFont(void*& data);
};

} // namespace Zr

#endif
