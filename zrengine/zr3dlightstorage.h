/*
 * Declares a container that makes lights and lends them out as raw pointers. A pointer from
 * addLight, lights or renderingLights is good until removeLight is called with it or the storage
 * is destroyed.
 */
#ifndef ZR3DLIGHTSTORAGE_H
#define ZR3DLIGHTSTORAGE_H

#include "zr3dlight.h"
#include "zrengine_global.h"
#include "zrobject.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVector3D>

namespace Zr {

// Owns the lights of one scene in creation order and lists those that take part
// in rendering.
class ZRENGINE_EXPORT Zr3DLightStorage : public QObject, public ZrObject
{
    Q_OBJECT

public:
    explicit Zr3DLightStorage(const QString& name = QString(), QObject* parent = nullptr);
    ~Zr3DLightStorage() override;

public slots:
    static const QString className() { return QStringLiteral("Zr3DLightStorage"); }

    // Uses attenuation (1, 0, 0), and returns null when the light can't be allocated.
    Zr3DLight* addLight(const QVector3D& position, const QVector3D& colour,
                        const QString& lightName = QString());
    Zr3DLight* addLight(const QVector3D& position, const QVector3D& colour,
                        const QVector3D& attenuation, const QString& lightName = QString());
    void removeLight(Zr3DLight* pLight);

    QList<Zr3DLight*> renderingLights() const;
    const QList<Zr3DLight*>& lights() const { return m_lights; }

    bool enabled() const { return m_enabled; }
    // Switching this off empties renderingLights but leaves the lights and their own flags as they
    // are.
    void setEnabled(const bool& enabled) { m_enabled = enabled; }

private:
    QList<Zr3DLight*> m_lights;
    bool m_enabled = true;
};

} // namespace Zr

#endif
