/*
 * Checks the image, image-list and font loaders in two ways: bare through call(), which shows what
 * they leave in their output arguments, and registered in a ZrFileLoader, which shows the way by
 * type name through loadSynchrone(). initTestCase() has to succeed first, since it writes the
 * pictures and decodes the reference image that later tests compare with; if it fails, QTest skips
 * the tests. All of them share one temporary folder, so a file that one test writes stays there
 * for those after it. ImageMagick's convert and an installed DejaVu Sans are needed.
 */
#include "filebytes.h"
#include "testutil.h"
#include "zrfileloader.h"
#include "zrfileloaders.h"
#include "zrlogger.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using Zr::ZrFileLoader;
using Zr::ZrFileLoaders;

// A loader of its own that brings the built-in types as the global one does.
class BuiltInLoader : public ZrFileLoader
{
public:
    BuiltInLoader()
    {
        // Loader and releaser of a type go under the same name. Objects travel as void pointers,
        // so the releaser registered here is what knows the class to delete.
        registerLoaderType(QStringLiteral("QImage"), &ZrFileLoaders::loaderForQImage);
        registerReleaserType(QStringLiteral("QImage"), &ZrFileLoaders::releaserForQImage);
        registerLoaderType(QStringLiteral("QImages"), &ZrFileLoaders::loaderForQImages);
        registerReleaserType(QStringLiteral("QImages"), &ZrFileLoaders::releaserForQImages);
        registerLoaderType(QStringLiteral("QFont"), &ZrFileLoaders::loaderForQFont);
        registerReleaserType(QStringLiteral("QFont"), &ZrFileLoaders::releaserForQFont);
    }

    using ZrFileLoader::releaseStorageFile;
};

// The pixels alone: a PNG's colour space must not make two images differ.
QByteArray argb(const QImage& image)
{
    // ARGB32 takes four bytes a pixel, so rows have no padding whose stray bytes could differ:
    // 13x7 gives 13 * 4 * 7 = 364 bytes.
    const QImage converted = image.convertToFormat(QImage::Format_ARGB32);
    // QByteArray copies the pixels here, so the result outlives the local image.
    return QByteArray(reinterpret_cast<const char*>(converted.constBits()),
                      converted.sizeInBytes());
}

// The built-in image, image-list and font loaders on files written by other
// programs (ImageMagick, Debian's DejaVu fonts).
class tst_FileLoaders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void imagesFromImageMagick_data();
    void imagesFromImageMagick();
    void imageListFromImageMagick();
    void corruptPng();
    void imageWithoutPixels_data();
    void imageWithoutPixels();
    void nameWithoutPoint();
    void releaseImageLists();
    void dejaVuSans();
    void garbageFont();
    void everyTypeLoadsAndReleases();

private:
    // Joins the names without looking at the disk, so tests may use paths of files that do not
    // exist.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QByteArray bytes(const QString& name) const;
    void call(Zr::ZrFileLoaderFunc loader, const QString& name, const QByteArray& content,
              void*& data, QString& error);

    QTemporaryDir m_dir;
    QImage m_reference;
};

void tst_FileLoaders::initTestCase()
{
    Zr::ZrLogger::globalInstance()->setFilePath(QDir::currentPath());
    QVERIFY(m_dir.isValid());
    // A plain PPM is the reference; ImageMagick writes the PNG and TGA from it.
    bool ok = false;
    // The gradient runs from top to bottom, so a picture read upside down gives other bytes. Width
    // and height differ, and a row of 13 pixels at 3 bytes is 39 bytes, no multiple of 4, so wrong
    // row padding shows as well.
    runProgram(QStringLiteral("convert"),
               {QStringLiteral("-size"), QStringLiteral("13x7"),
                QStringLiteral("gradient:#ff2000-#0040f0"), QStringLiteral("-depth"),
                QStringLiteral("8"), path(QStringLiteral("ref.ppm"))},
               m_dir.path(), &ok);
    QVERIFY2(ok, "ImageMagick's convert failed");
    // Without an orientation convert labels a TGA bottom-up but writes its top row
    // first; top-left makes the file say what it holds.
    for (const QString& name : {QStringLiteral("img.png"), QStringLiteral("img.tga"),
                                QStringLiteral("img.tar.tga")}) {
        // convert chooses the output format by the last suffix, so img.tar.tga becomes a TGA too.
        runProgram(QStringLiteral("convert"),
                   {path(QStringLiteral("ref.ppm")), QStringLiteral("-orient"),
                    QStringLiteral("TopLeft"), path(name)},
                   m_dir.path(), &ok);
        QVERIFY2(ok, qPrintable(name));
    }
    QVERIFY(m_reference.load(path(QStringLiteral("ref.ppm"))));
    QCOMPARE(m_reference.size(), QSize(13, 7));
}

QByteArray tst_FileLoaders::bytes(const QString& name) const
{
    return fileBytes(path(name));
}

void tst_FileLoaders::call(Zr::ZrFileLoaderFunc loader, const QString& name,
                           const QByteArray& content, void*& data, QString& error)
{
    // Both outputs start with junk, so a null pointer or an empty error afterwards was set by the
    // loader and is no leftover. The old pointer is overwritten, so a caller that reuses data must
    // release its object first.
    data = reinterpret_cast<void*>(1);
    error = QStringLiteral("stale");
    // The loader gets the bytes directly; the path serves for the format and the message, and its
    // file need not exist.
    loader(path(name), content, {}, data, error);
}

void tst_FileLoaders::imagesFromImageMagick_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("png") << "img.png";
    QTest::newRow("tga") << "img.tga";
    // The format comes from what follows the last point: "tga", not "tar.tga".
    QTest::newRow("two points") << "img.tar.tga";
}

void tst_FileLoaders::imagesFromImageMagick()
{
    QFETCH(QString, name);
    BuiltInLoader loader;
    // The type was registered as "QImage"; the lower-case spelling must find it too.
    QVERIFY(loader.loadSynchrone(path(name), QStringLiteral("qimage"), {}));
    const auto* image = static_cast<const QImage*>(loader.fileData(path(name), false));
    QVERIFY(image);
    QCOMPARE(argb(*image), argb(m_reference));
}

void tst_FileLoaders::imageListFromImageMagick()
{
    void* data = nullptr;
    QString error;
    call(&ZrFileLoaders::loaderForQImages, QStringLiteral("img.tga"),
         bytes(QStringLiteral("img.tga")), data, error);
    QCOMPARE(error, QString());
    auto* images = static_cast<QList<QImage*>*>(data);
    QVERIFY(images);
    QCOMPARE(images->size(), 1);
    QCOMPARE(argb(*images->first()), argb(m_reference));
    // The releaser takes the pointer by reference and sets it to null. The typed copy in images
    // dangles from here on.
    ZrFileLoaders::releaserForQImages(data);
    QCOMPARE(data, nullptr);
}

void tst_FileLoaders::corruptPng()
{
    // The first four bytes are those of a real PNG signature, the rest is not. The hex escape ends
    // before the P, which is no hex digit.
    const QByteArray garbage("\x89PNG but nothing after it");
    for (Zr::ZrFileLoaderFunc loader :
         {&ZrFileLoaders::loaderForQImage, &ZrFileLoaders::loaderForQImages}) {
        void* data = nullptr;
        QString error;
        call(loader, QStringLiteral("broken.png"), garbage, data, error);
        QCOMPARE(data, nullptr);
        QCOMPARE(error, QStringLiteral("Couldn't loaded image file: '%1'! Format: 'png'. "
                                       "Unsupported image format!")
                            .arg(path(QStringLiteral("broken.png"))));
    }
    // The bare calls above needed no file, but loadSynchrone() reads from the disk, so the bytes
    // have to be written first.
    QVERIFY(writeFileBytes(path(QStringLiteral("broken.png")), garbage));
    BuiltInLoader loader;
    QVERIFY(!loader.loadSynchrone(path(QStringLiteral("broken.png")), QStringLiteral("QImage"), {}));
    // The loader's own message is kept in the file's item behind the prefix "Load error: ".
    QVERIFY(loader.fileItem(path(QStringLiteral("broken.png"))).errorText.startsWith(
        QStringLiteral("Load error: Couldn't loaded image file: ")));
}

// TGA headers written by hand: 18 bytes, then the pixels.
void tst_FileLoaders::imageWithoutPixels_data()
{
    QTest::addColumn<QByteArray>("content");
    // Width and height are stored low byte first: 300 is 0x012c, so byte 14 gets 0x2c and byte 15
    // gets 0x01. Byte 2 is the image type, byte 16 the bits per pixel.
    const auto header = [](char imageType, quint16 width, quint16 height) {
        QByteArray bytes(18, '\0');
        bytes[2] = imageType;
        bytes[12] = char(width & 0xff);
        bytes[13] = char(width >> 8);
        bytes[14] = char(height & 0xff);
        bytes[15] = char(height >> 8);
        bytes[16] = 24;
        return bytes;
    };
    QTest::newRow("0x300 true colour") << header(2, 0, 300);
    QTest::newRow("300x0 true colour") << header(2, 300, 0);
    // Here the size of 4x4 is valid; type 0, which stands for no image data, is the reason to
    // refuse.
    QTest::newRow("no image data") << header(0, 4, 4);
}

void tst_FileLoaders::imageWithoutPixels()
{
    QFETCH(QByteArray, content);
    for (Zr::ZrFileLoaderFunc loader :
         {&ZrFileLoaders::loaderForQImage, &ZrFileLoaders::loaderForQImages}) {
        void* data = nullptr;
        QString error;
        call(loader, QStringLiteral("empty.tga"), content, data, error);
        // This holds for the list loader as well: it must give no list at all, not an empty one or
        // one with a null image.
        QCOMPARE(data, nullptr);
        QCOMPARE(error, QStringLiteral("Couldn't loaded image file: '%1'! Format: 'tga'. "
                                       "The image has no pixels!")
                            .arg(path(QStringLiteral("empty.tga"))));
    }
}

void tst_FileLoaders::nameWithoutPoint()
{
    void* data = nullptr;
    QString error;
    // No format at all: Qt finds the PNG by its bytes.
    call(&ZrFileLoaders::loaderForQImage, QStringLiteral("image"), bytes(QStringLiteral("img.png")),
         data, error);
    QCOMPARE(error, QString());
    QCOMPARE(argb(*static_cast<QImage*>(data)), argb(m_reference));
    // Released before the next call(), which overwrites data.
    ZrFileLoaders::releaserForQImage(data);
    QCOMPARE(data, nullptr);
    // A point in a folder name is no suffix of the file.
    call(&ZrFileLoaders::loaderForQImage, QStringLiteral("dir.tga/image"), "not an image", data,
         error);
    // The empty quotes after "Format:" show that "tga/image" was not taken for a suffix.
    QCOMPARE(error, QStringLiteral("Couldn't loaded image file: '%1'! Format: ''. Unsupported "
                                   "image format!")
                        .arg(path(QStringLiteral("dir.tga/image"))));
    QCOMPARE(data, nullptr);
}

void tst_FileLoaders::releaseImageLists()
{
    void* none = nullptr;
    ZrFileLoaders::releaserForQImages(none);
    QCOMPARE(none, nullptr);
    // Null entries must be passed over without ending the walk: the 2x2 image lies behind the
    // first null and still has to be freed.
    void* list = new QList<QImage*>{new QImage(m_reference), nullptr, new QImage(2, 2, QImage::Format_RGB32), nullptr};
    ZrFileLoaders::releaserForQImages(list);
    QCOMPARE(list, nullptr);
}

void tst_FileLoaders::dejaVuSans()
{
    const QString ttf = packageFile(QStringLiteral("fonts-dejavu-core"),
                                    QStringLiteral("DejaVuSans.ttf"));
    QVERIFY2(!ttf.isEmpty(), "Debian's fonts-dejavu-core is not installed");
    BuiltInLoader loader;
    QVERIFY2(loader.loadSynchrone(ttf, QStringLiteral("QFont"), {}),
             qPrintable(loader.lastErrorStr()));
    const auto* font = static_cast<const QFont*>(loader.fileData(ttf, false));
    QVERIFY(font);
    // The family comes from inside the font: the file name has no space.
    QCOMPARE(font->family(), QStringLiteral("DejaVu Sans"));
    QCOMPARE(font->italic(), false);
}

void tst_FileLoaders::garbageFont()
{
    void* data = nullptr;
    QString error;
    call(&ZrFileLoaders::loaderForQFont, QStringLiteral("garbage.ttf"),
         noiseBytes(4096, 7), data, error);
    QCOMPARE(data, nullptr);
    QCOMPARE(error, QStringLiteral("Couldn't load font: '%1'!").arg(path(QStringLiteral("garbage.ttf"))));
    // A PNG is no font either.
    call(&ZrFileLoaders::loaderForQFont, QStringLiteral("img.png"), bytes(QStringLiteral("img.png")),
         data, error);
    QCOMPARE(data, nullptr);
    QVERIFY(!error.isEmpty());
}

// Each object is built and destroyed as its own class (the sanitizer build
// reports a mismatched delete).
void tst_FileLoaders::everyTypeLoadsAndReleases()
{
    const QString ttf = packageFile(QStringLiteral("fonts-dejavu-core"),
                                    QStringLiteral("DejaVuSans.ttf"));
    const QString png = path(QStringLiteral("img.png"));
    const QString tga = path(QStringLiteral("img.tga"));
    // Held by pointer so that the test can destroy the loader at a chosen moment, while the image
    // list and the font are still loaded.
    auto loader = std::make_unique<BuiltInLoader>();
    QVERIFY(loader->loadSynchrone(png, QStringLiteral("QImage"), {}));
    QVERIFY(loader->loadSynchrone(tga, QStringLiteral("QImages"), {}));
    QVERIFY(loader->loadSynchrone(ttf, QStringLiteral("QFont"), {}));
    // Releases one file early; its item then reads as type "Unknown". The using declaration in
    // BuiltInLoader makes this call public.
    loader->releaseStorageFile(png);
    QCOMPARE(loader->fileItem(png).fileType, QStringLiteral("Unknown"));
    loader.reset();
}

#include "tst_fileloaders.moc"

} // namespace

// QFont and its database need a QGuiApplication, which this macro creates and the guiless one does
// not.
QTEST_MAIN(tst_FileLoaders)
