#ifndef ZR3DCAMERA_H
#define ZR3DCAMERA_H

#include "zr3dobject.h"
#include "zrengine_global.h"

#include <QMatrix4x4>
#include <QObject>
#include <QString>
#include <QVector3D>

namespace Zr {

// The viewer: its matrix is the view matrix, looking along its pitch, yaw and roll
// (the rotation about x, y and z) or, with a target, at the target's position.
// The target is not owned; its owner clears it before destroying it.
class ZRENGINE_EXPORT Zr3DCamera : public Zr3DObject
{
    Q_OBJECT

public:
    explicit Zr3DCamera(const QString& name = QString(), QObject* parent = nullptr);

public slots:
    static const QString className() { return QStringLiteral("Zr3DCamera"); }

    void goAhead(const float& delta);
    void goBack(const float& delta);

    void pitching(const float& delta);
    void yaw(const float& delta);
    void rolling(const float& delta);

    void setPitchAngle(const float& pitchAngle);
    void setYawAngle(const float& yawAngle);
    void setRollAngle(const float& rollAngle);
    const float& pitchAangle() const { return rotationX(); }
    const float& yawAngle() const { return rotationY(); }
    const float& rollAngle() const { return rotationZ(); }

    void setTarget(Zr3DObject* pObject);
    Zr3DObject* target() const { return m_pTarget; }
    const QVector3D& targetPosition() const { return m_targetPosition; }

    const QMatrix4x4& toMatrix() override;

private:
    void _lookAlongAngles();
    void _lookAt(const QVector3D& up);

    Zr3DObject* m_pTarget = nullptr;
    QVector3D m_targetPosition;
};

} // namespace Zr

#endif
