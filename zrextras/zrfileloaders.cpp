/*
 * Turns the bytes of an image or font file into a heap object for the file loader, and destroys
 * such objects again. A loader clears error and data first, then sets one of the two: data points
 * to the new object on success, while on failure error holds the message and data stays null. Both
 * image loaders run through decodeInto and differ in class, decoder, releaser and allocation
 * message. Objects leave as void pointers, so they must go back to the releaser of the same type,
 * which casts them to the class they were made as.
 */
#include "zrfileloaders.h"

#include "zrimageext.h"

#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QList>

#include <algorithm>
#include <memory>
#include <new>

namespace Zr {

namespace {

bool holdsNullImage(const QImage& image)
{
    return image.isNull();
}

// A null pointer counts as an image without pixels, and one such element refuses the whole list.
// std::any_of is false for an empty list, which therefore passes.
bool holdsNullImage(const QList<QImage*>& images)
{
    return std::any_of(images.cbegin(), images.cend(),
                       [](const QImage* image) { return !image || image->isNull(); });
}

// Decodes into a new object of the class; the format is the part after the
// last point of the file name, as written. A refused object goes through the
// type's releaser, which also frees the images a list holds.
template<typename Object>
void decodeInto(const QString& filePath, const QByteArray& content, void*& data, QString& error,
                const QString& allocationMessage,
                QString (*decode)(const QByteArray&, const QString&, Object&),
                void (*release)(void*&))
{
    error.clear();
    data = nullptr;
    std::unique_ptr<Object> object(new (std::nothrow) Object);
    if (!object) {
        error = allocationMessage.arg(filePath);
        return;
    }
    // "shots/a.b.PNG" gives "PNG"; a name without a point gives an empty format.
    const QString format = QFileInfo(filePath).suffix();
    QString reason = decode(content, format, *object);
    // A reader that reports no failure may still leave no pixels behind.
    if (reason.isEmpty() && holdsNullImage(*object))
        reason = QStringLiteral("The image has no pixels!");
    if (!reason.isEmpty()) {
        error = QStringLiteral("Couldn't loaded image file: '%1'! Format: '%2'. %3")
                    .arg(filePath, format, reason);
        // Ownership leaves the unique_ptr first, or the object would be deleted a second time on
        // return.
        void* refused = object.release();
        release(refused);
        return;
    }
    data = object.release();
}

} // namespace

void ZrFileLoaders::loaderForQImage(const QString& filePath, const QByteArray& content,
                                    const QMap<QString, QVariant>&, void*& data, QString& error)
{
    decodeInto<QImage>(filePath, content, data, error,
                       QStringLiteral("Couldn't allocate image instance for '%1'!"),
                       &ZrImageExt::imageFromQByteArray, &ZrFileLoaders::releaserForQImage);
}

void ZrFileLoaders::loaderForQImages(const QString& filePath, const QByteArray& content,
                                     const QMap<QString, QVariant>&, void*& data, QString& error)
{
    decodeInto<QList<QImage*>>(filePath, content, data, error,
                               QStringLiteral("Couldn't allocate image vector instance for '%1'!"),
                               &ZrImageExt::imagesFromQByteArray,
                               &ZrFileLoaders::releaserForQImages);
}

// A font the database accepts without naming a family is as good as rejected.
void ZrFileLoaders::loaderForQFont(const QString& filePath, const QByteArray& content,
                                   const QMap<QString, QVariant>&, void*& data, QString& error)
{
    error.clear();
    data = nullptr;
    const int id = QFontDatabase::addApplicationFontFromData(content);
    // A rejected font has the id -1, for which the database is not asked.
    const QStringList families =
        id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        error = QStringLiteral("Couldn't load font: '%1'!").arg(filePath);
        return;
    }
    // The negative size and weight leave both at Qt's defaults.
    QFont* font = new (std::nothrow) QFont(families.first(), -1, -1, false);
    if (!font) {
        error = QStringLiteral("Couldn't allocate font instance for '%1'! Family: '%2'")
                    .arg(filePath, families.first());
        return;
    }
    data = font;
}

void ZrFileLoaders::releaserForQImage(void*& data)
{
    delete static_cast<QImage*>(data);
    data = nullptr;
}

void ZrFileLoaders::releaserForQImages(void*& data)
{
    // The list is dereferenced below, so null must stop here; the other releasers rely on delete
    // accepting null.
    if (!data)
        return;
    auto* images = static_cast<QList<QImage*>*>(data);
    // Iterating a const list keeps the loop from detaching, which would copy a shared one.
    for (QImage* image : std::as_const(*images))
        delete image;
    delete images;
    data = nullptr;
}

void ZrFileLoaders::releaserForQFont(void*& data)
{
    delete static_cast<QFont*>(data);
    data = nullptr;
}

} // namespace Zr
