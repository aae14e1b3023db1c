// Loads images and videos on the file loader's threads and makes an OpenGL
// texture of each, with an OpenGL context current as every texture needs.
//   textures wall.png intro.avi

#include <ZrEngine/zrobjfactory.h>
#include <ZrEngine/zrtexturestorage.h>
#include <ZrExtras/zrfileloader.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QTextStream>

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    const QStringList files = application.arguments().mid(1);
    QTextStream out(stdout);

    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface)) {
        out << "No OpenGL context.\n";
        return 1;
    }

    // The factory's first call registers the engine's file types, among
    // them "ZrGlImages": an image, or a video's frames, as texture images.
    Zr::ZrObjFactory::globalInstance();
    Zr::ZrFileLoader* loader = Zr::ZrFileLoader::globalInstance();
    loader->load(files, "ZrGlImages", {});

    Zr::ZrTextureStorage* storage = Zr::ZrTextureStorage::globalInstance();
    for (const QString& file : files) {
        // Waits for the file; the loader keeps what it loaded until the process ends.
        const auto* frames = static_cast<QList<QImage*>*>(loader->fileData(file, true));
        if (!frames) {
            out << file << ": " << loader->fileItem(file).errorText << "\n";
            return 1;
        }
        // Flipped upside down, as OpenGL's rows go up.
        Zr::ZrTexture* texture =
                storage->createTexture(*frames, true, QOpenGLTexture::GenerateMipMaps);
        if (!texture) {
            out << file << ": " << storage->lastErrorStr() << "\n";
            return 1;
        }
        const QOpenGLTexture* first = texture->texture();
        out << file << ": " << first->width() << "x" << first->height()
            << ", frames: " << texture->frameCount() << "\n";
        storage->releaseTexture(texture);
    }
    return 0;
}
