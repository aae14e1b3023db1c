#ifndef ZR3DLIGHT_H
#define ZR3DLIGHT_H

#include "zr3dobject.h"
#include "zrengine_global.h"

#include <QObject>
#include <QString>
#include <QVector3D>

namespace Zr {

class Zr3DLightStorage;

// A light source: the object's position and colour with three attenuation
// factors for the shaders. Enabled is the object's visible flag itself.
// Only its storage creates and deletes it.
class ZRENGINE_EXPORT Zr3DLight : public Zr3DObject
{
    Q_OBJECT
    friend class Zr3DLightStorage;

public slots:
    static const QString className() { return QStringLiteral("Zr3DLight"); }

    const bool& enabled() const { return visible(); }
    void setEnabled(const bool& enable) { setVisible(enable); }
    const QVector3D& attenuation() const { return m_attenuation; }
    void setAttenuation(const QVector3D& attenuation) { m_attenuation = attenuation; }

private:
    explicit Zr3DLight(const QString& name = QString(), QObject* parent = nullptr);
    ~Zr3DLight() override;

    QVector3D m_attenuation = QVector3D(1.0f, 0.0f, 0.0f);
};

} // namespace Zr

#endif
