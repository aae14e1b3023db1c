#ifndef ZR3DWORLD_H
#define ZR3DWORLD_H

#include "zr3dobject.h"
#include "zrengine_global.h"

#include <QObject>
#include <QString>

namespace Zr {

// The root object of a scene; it adds nothing to the object base.
class ZRENGINE_EXPORT Zr3DWorld : public Zr3DObject
{
    Q_OBJECT

public:
    explicit Zr3DWorld(const QString& name = QString(), QObject* parent = nullptr);

public slots:
    static const QString className() { return QStringLiteral("Zr3DWorld"); }
};

} // namespace Zr

#endif
