/*
 * Creates, deletes and filters lights. The shorter addLight ends in the longer one, which sets a
 * new light up before it joins the list; a failed allocation is logged and gives null.
 * renderingLights needs two switches on, the storage's own and the light's.
 */
#include "zr3dlightstorage.h"

#include <QDebug>

#include <new>
#include <utility>

namespace Zr {

Zr3DLightStorage::Zr3DLightStorage(const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
{
}

Zr3DLightStorage::~Zr3DLightStorage()
{
    // A deleted QObject leaves its parent's children, so the base class does not delete these
    // again.
    for (Zr3DLight* light : std::as_const(m_lights))
        delete light;
}

Zr3DLight* Zr3DLightStorage::addLight(const QVector3D& position, const QVector3D& colour,
                                      const QString& lightName)
{
    return addLight(position, colour, QVector3D(1.0f, 0.0f, 0.0f), lightName);
}

Zr3DLight* Zr3DLightStorage::addLight(const QVector3D& position, const QVector3D& colour,
                                      const QVector3D& attenuation, const QString& lightName)
{
    Zr3DLight* light = new (std::nothrow) Zr3DLight(lightName, this);
    if (!light) {
        qCritical().noquote() << QStringLiteral("Couldn't create 3D Light instance!") << lightName;
        return nullptr;
    }
    light->setLogger(logger());
    light->setPosition(position);
    light->setColour(colour);
    light->setAttenuation(attenuation);
    m_lights.append(light);
    return light;
}

void Zr3DLightStorage::removeLight(Zr3DLight* pLight)
{
    // Only a light found in the list is deleted, so null or another storage's light changes
    // nothing.
    if (m_lights.removeOne(pLight))
        delete pLight;
}

QList<Zr3DLight*> Zr3DLightStorage::renderingLights() const
{
    QList<Zr3DLight*> result;
    if (!m_enabled)
        return result;
    for (Zr3DLight* light : m_lights) {
        if (light->enabled())
            result.append(light);
    }
    return result;
}

} // namespace Zr
