/*
 * Makes the 3D items and starts the loading of their files. Each create method allocates an item,
 * gives it its paths and queues the same paths with the global file loader under a type name that
 * selects the loader callback. The path is the link between the two, as the loader keys its
 * objects by it. The shared instance is handed out after the types are registered, so a create
 * method finds them known. If the allocation fails, the error is recorded, nothing is queued and
 * the caller gets null.
 */
#include "zrobjfactory.h"

#include "zr3dbsp.h"
#include "zr3dcube.h"
#include "zr3dskybox.h"
#include "zr3dterrain.h"
#include "zr3dwavefrontobj.h"
#include "zrfileloader.h"
#include "zrmadeonce.h"
#include "zrmainthread.h"
#include "zrglimageext.h"

#include <QFileInfo>
#include <QMap>
#include <QVariant>

#include <new>

namespace Zr {

namespace {

// Used both to register and to queue. loadedImageFrames() compares the type with the same text, so
// a new name has to be set there too.
const QString glImagesType = QStringLiteral("ZrGlImages");

void queue(const QString& file, const QString& type,
           const QMap<QString, QVariant>& params = QMap<QString, QVariant>())
{
    ZrFileLoader::globalInstance()->load(file, type, params);
}

} // namespace

ZrObjFactory* ZrObjFactory::glb_pInstance = nullptr;

ZrObjFactory::ZrObjFactory(const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
{
}

ZrObjFactory::~ZrObjFactory() = default;

// Both texts go into one arg() call, which fills '%1' and '%2' in a single pass: a name that
// itself contains '%2' is kept as it is.
template<typename Item>
Item* ZrObjFactory::allocate(const QString& name, QObject* parent, const QString& recorded,
                             const QString& inner)
{
    auto* item = new (std::nothrow) Item(name, parent);
    if (!item)
        _setLastError(recorded.arg(name, inner), ZR_SOURCE_POS);
    return item;
}

// Made exactly once, whatever threads ask first; no thread sees it before
// its types are registered. Kept on the application's thread.
ZrObjFactory* ZrObjFactory::globalInstance()
{
    static ZrMadeOnce<ZrObjFactory> made;
    return &made.get([] {
        glb_pInstance = new (std::nothrow) ZrObjFactory(QStringLiteral("ZrLoaderGlobal"));
        if (!glb_pInstance)
            qFatal("Couldn't allocate global loader instance!");
        ZrMainThread::adopt(glb_pInstance);
        ZrFileLoader* loader = ZrFileLoader::globalInstance();
        // Loader and releaser of a type belong together: the releaser gets the void pointer that
        // the loader of the same name filled, and must free just that kind of object.
        loader->registerLoaderType(QStringLiteral("Zr3DWavefrontObj"),
                                   Zr3DWavefrontObj::loaderForZr3DWavefrontObj);
        loader->registerReleaserType(QStringLiteral("Zr3DWavefrontObj"),
                                     Zr3DWavefrontObj::releaserForZr3DWavefrontObj);
        loader->registerLoaderType(QStringLiteral("Zr3DBsp"), Zr3DBsp::loaderForZr3DBsp);
        loader->registerReleaserType(QStringLiteral("Zr3DBsp"), Zr3DBsp::releaserForZr3DBsp);
        loader->registerLoaderType(glImagesType, ZrGlImageExt::loaderForGlImages);
        loader->registerReleaserType(glImagesType, ZrGlImageExt::releaserForGlImages);
        return glb_pInstance;
    });
}

Zr3DBsp* ZrObjFactory::create3DBsp(const QString& rootFolder, const QString& bspFile,
                                   const QString& name, QObject* parent)
{
    auto* bsp = allocate<Zr3DBsp>(name, parent, tr("Error on create 3D BSP(%1)! %2"),
                                  tr("Couldn't allocate 3D BSP instance!"));
    if (!bsp)
        return nullptr;
    bsp->setBspFilePath(bspFile);
    // The root folder travels as a load parameter, because a loader callback receives the path,
    // the bytes and the parameters but not the item.
    queue(bspFile, QStringLiteral("Zr3DBsp"),
          {{QStringLiteral("ROOTFOLDER"), QVariant(rootFolder)}});
    return bsp;
}

Zr3DCube* ZrObjFactory::create3DCube(const QString& textureFile, const QString& name,
                                     QObject* parent)
{
    auto* cube = allocate<Zr3DCube>(name, parent, tr("Error on create 3D Cube(%1)! %2"),
                                   tr("Couldn't allocate 3D cube instance!"));
    if (!cube)
        return nullptr;
    cube->setTextureFilePath(textureFile);
    // Queued as a list of frames even for a plain picture, so a video file can be a texture too.
    queue(textureFile, glImagesType);
    return cube;
}

Zr3DSkybox* ZrObjFactory::create3DSkybox(const QString& file, const QString& name,
                                         QObject* parent)
{
    auto* skybox = allocate<Zr3DSkybox>(name, parent, tr("Error on create 3D Skybox(%1)! %2"),
                                     tr("Couldn't allocate 3D Skybox instance!"));
    if (!skybox)
        return nullptr;
    // The given file is a pattern and is not queued itself. For '/maps/sky.png' the stem is
    // '/maps/sky' and the suffix 'png', so the right face is '/maps/sky_right.png'. The name
    // splits at its first dot: 'sky.v2.png' gives 'sky_right.v2.png'. A relative path becomes
    // absolute against the working directory.
    const QFileInfo info(file);
    const QString stem = info.absolutePath() + QLatin1Char('/') + info.baseName();
    const QString suffix = info.completeSuffix();
    skybox->setRightTextureFilePath(stem + QStringLiteral("_right.") + suffix);
    skybox->setLeftTextureFilePath(stem + QStringLiteral("_left.") + suffix);
    skybox->setTopTextureFilePath(stem + QStringLiteral("_top.") + suffix);
    skybox->setBottomTextureFilePath(stem + QStringLiteral("_bottom.") + suffix);
    skybox->setFrontTextureFilePath(stem + QStringLiteral("_front.") + suffix);
    skybox->setBackTextureFilePath(stem + QStringLiteral("_back.") + suffix);
    // Reads the paths back from the item, so the names queued are the ones it reports.
    for (const QString& face :
         {skybox->rightTextureFilePath(), skybox->leftTextureFilePath(),
          skybox->topTextureFilePath(), skybox->bottomTextureFilePath(),
          skybox->frontTextureFilePath(), skybox->backTextureFilePath()})
        queue(face, glImagesType);
    return skybox;
}

Zr3DTerrain* ZrObjFactory::create3DTerrain(const QString& heightMapFile,
                                           const QString& textureFile, const float& xSize,
                                           const float& zSize, const float& maxHeight,
                                           const QString& name, QObject* parent)
{
    auto* terrain = allocate<Zr3DTerrain>(name, parent, tr("Error on create 3D terrain(%1)! %2"),
                                      tr("Couldn't allocate 3D terrain instance!"));
    if (!terrain)
        return nullptr;
    terrain->setHeightMapFilePath(heightMapFile);
    terrain->setTextureFilePath(textureFile);
    terrain->setXSize(xSize);
    terrain->setZSize(zSize);
    terrain->setMaxHeight(maxHeight);
    // The height map is wanted as one image, not as frames. If the same file is also the texture,
    // the loader keeps it under the type queued first; loadedImageFrames() accepts either type.
    queue(heightMapFile, QStringLiteral("QImage"));
    queue(textureFile, glImagesType);
    return terrain;
}

Zr3DWavefrontObj* ZrObjFactory::create3DWavefrontObj(const QString& objFile,
                                                     const QString& textureFile,
                                                     const QString& name, QObject* parent)
{
    auto* model = allocate<Zr3DWavefrontObj>(name, parent, tr("Error on create 3D Wavefront Obj(%1)! %2"),
                                    tr("Couldn't allocate 3D Wavefront obj instance!"));
    if (!model)
        return nullptr;
    // The texture goes first here, the reverse of this method's own parameters. Both are strings,
    // so the compiler would not notice a swap.
    model->setFilesPath(textureFile, objFile);
    queue(textureFile, glImagesType);
    queue(objFile, QStringLiteral("Zr3DWavefrontObj"));
    return model;
}

} // namespace Zr
