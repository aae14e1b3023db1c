#include "zr3dcamera.h"

namespace Zr {

namespace {

const QVector3D kWorldUp(0.0f, 1.0f, 0.0f);

} // namespace

Zr3DCamera::Zr3DCamera(const QString& name, QObject* parent)
    : Zr3DObject(name, parent)
    , m_targetPosition(position() - QVector3D(0.0f, 0.0f, 10.0f))
{
}

void Zr3DCamera::goAhead(const float& delta)
{
    m_dirty = true;
    // The stored target position is only refreshed by toMatrix.
    const QVector3D direction = (m_targetPosition - position()).normalized();
    setPosition(position() + direction * delta);
}

void Zr3DCamera::goBack(const float& delta)
{
    goAhead(-delta);
}

void Zr3DCamera::pitching(const float& delta)
{
    increaseRotationX(delta);
}

void Zr3DCamera::yaw(const float& delta)
{
    increaseRotationY(delta);
}

void Zr3DCamera::rolling(const float& delta)
{
    increaseRotationZ(delta);
}

void Zr3DCamera::setPitchAngle(const float& pitchAngle)
{
    setRotationX(pitchAngle);
}

void Zr3DCamera::setYawAngle(const float& yawAngle)
{
    setRotationY(yawAngle);
}

void Zr3DCamera::setRollAngle(const float& rollAngle)
{
    setRotationZ(rollAngle);
}

void Zr3DCamera::setTarget(Zr3DObject* pObject)
{
    m_dirty = true;
    m_pTarget = pObject;
}

const QMatrix4x4& Zr3DCamera::toMatrix()
{
    if (m_pTarget) {
        // A moving target is followed even while the camera stands still.
        m_dirty = false;
        m_targetPosition = m_pTarget->position();
        _lookAt(kWorldUp);
    } else if (m_dirty) {
        m_dirty = false;
        _lookAlongAngles();
    }
    return m_matrix;
}

void Zr3DCamera::_lookAlongAngles()
{
    const QVector3D& angles = _normalizedRotation();
    QMatrix4x4 rotation;
    rotation.rotate(angles.x(), 1.0f, 0.0f, 0.0f);
    rotation.rotate(angles.y(), 0.0f, 1.0f, 0.0f);
    rotation.rotate(angles.z(), 0.0f, 0.0f, 1.0f);
    // (0, 0, 1) taken as a row vector through the rotation: its third row.
    const QVector3D direction = rotation.row(2).toVector3D();
    m_targetPosition = position() + direction;
    // Looking straight up or down along the up vector leaves look-at no side
    // vector; the rotation's own up row keeps the view defined there.
    const bool alongUp = qFuzzyIsNull(direction.x()) && qFuzzyIsNull(direction.z());
    _lookAt(alongUp ? rotation.row(1).toVector3D() : kWorldUp);
}

void Zr3DCamera::_lookAt(const QVector3D& up)
{
    m_matrix.setToIdentity();
    m_matrix.lookAt(position(), m_targetPosition, up);
}

} // namespace Zr
