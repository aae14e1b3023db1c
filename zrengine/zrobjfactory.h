#ifndef ZROBJFACTORY_H
#define ZROBJFACTORY_H

#include "zrengine_global.h"
#include "zrobject.h"

#include <QObject>
#include <QString>

namespace Zr {

class Zr3DBsp;
class Zr3DCube;
class Zr3DSkybox;
class Zr3DTerrain;
class Zr3DWavefrontObj;

// The only maker of the 3D content items: it hands each item its paths and
// queues the item's files with the global file loader, so they load while the
// caller puts the item into a scene. It keeps nothing of what it makes.
class ZRENGINE_EXPORT ZrObjFactory : public QObject, public ZrObject
{
    Q_OBJECT

public:
    ~ZrObjFactory() override;

    static const QString className() { return QStringLiteral("ZrObjFactory"); }
    // The first call registers the engine's file types; it must come from the
    // main thread before any other use.
    static ZrObjFactory* globalInstance();

    Zr3DBsp* create3DBsp(const QString& rootFolder, const QString& bspFile,
                         const QString& name = QString(), QObject* parent = nullptr);
    Zr3DCube* create3DCube(const QString& textureFile, const QString& name = QString(),
                           QObject* parent = nullptr);
    Zr3DSkybox* create3DSkybox(const QString& file, const QString& name = QString(),
                               QObject* parent = nullptr);
    Zr3DTerrain* create3DTerrain(const QString& heightMapFile, const QString& textureFile,
                                 const float& xSize, const float& zSize,
                                 const float& maxHeight, const QString& name = QString(),
                                 QObject* parent = nullptr);
    Zr3DWavefrontObj* create3DWavefrontObj(const QString& objFile, const QString& textureFile,
                                           const QString& name = QString(),
                                           QObject* parent = nullptr);

private:
    explicit ZrObjFactory(const QString& name = QString(), QObject* parent = nullptr);

    // Null on failure, recorded as `recorded` with the name and `inner`.
    template<typename Item>
    Item* allocate(const QString& name, QObject* parent, const QString& recorded,
                   const QString& inner);

    static ZrObjFactory* glb_pInstance;
};

} // namespace Zr

#endif
