/*
 * Keeps the placement values of a scene object and turns them into a model matrix on demand. The
 * position, colour, scale and rotation setters store the value and raise m_dirty; toMatrix
 * rebuilds m_matrix when the flag is up and otherwise returns the kept one. The increase methods
 * add a delta to the stored value and go through the setters, so they raise the flag as well. The
 * destructor takes the object's entry out of the shared name table under its lock.
 */
#include "zr3dobject.h"

#include "zr3dutils.h"

#include <QMutexLocker>

namespace Zr {

Zr3DObject::Zr3DObject(const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
{
}

Zr3DObject::~Zr3DObject()
{
    // The name is free for new objects from here on; an entry that another object
    // has meanwhile taken under the same name stays.
    QMutexLocker locker(&glb_locker);
    const auto it = glb_instances.constFind(name());
    if (it != glb_instances.constEnd() && it.value() == this)
        glb_instances.remove(name());
}

// The result refers to m_matrix: the next rebuild overwrites its contents, so copy it to keep a
// state.
const QMatrix4x4& Zr3DObject::toMatrix()
{
    if (!m_dirty)
        return m_matrix;
    m_dirty = false;
    // angles is m_rotation itself: the normalised values are written back without a setter, so the
    // flag stays down, and rotation() returns them from now on.
    const QVector3D& angles = _normalizedRotation();
    // The calls below multiply onto the matrix, so without the reset the old placement would pile
    // up.
    m_matrix.setToIdentity();
    // The last factor acts on a vertex first: rotation, then scale along the unrotated axes, then
    // the move. With position (5, 0, 0), scale (2, 1, 1) and 90 degrees about z, the vertex (1, 0,
    // 0) turns to (0, 1, 0), the scale leaves that as it is, and it ends at (5, 1, 0).
    m_matrix.translate(m_position);
    m_matrix.scale(m_scale);
    m_matrix.rotate(angles.x(), 1.0f, 0.0f, 0.0f);
    m_matrix.rotate(angles.y(), 0.0f, 1.0f, 0.0f);
    m_matrix.rotate(angles.z(), 0.0f, 0.0f, 1.0f);
    return m_matrix;
}

QVector3D& Zr3DObject::_normalizedRotation()
{
    for (int i = 0; i < 3; ++i)
        Zr3DUtils::normalizeAngle(m_rotation[i]);
    return m_rotation;
}

void Zr3DObject::setVisible(const bool& visible)
{
    // Visibility has no part in the matrix, so m_dirty stays as it is.
    m_visible = visible;
}

void Zr3DObject::setPosition(const QVector3D& position)
{
    m_dirty = true;
    m_position = position;
}

void Zr3DObject::setPosition(const float& positionX, const float& positionY,
                             const float& positionZ)
{
    setPosition(QVector3D(positionX, positionY, positionZ));
}

void Zr3DObject::setPositionX(const float& positionX)
{
    m_dirty = true;
    m_position.setX(positionX);
}

void Zr3DObject::setPositionY(const float& positionY)
{
    m_dirty = true;
    m_position.setY(positionY);
}

void Zr3DObject::setPositionZ(const float& positionZ)
{
    m_dirty = true;
    m_position.setZ(positionZ);
}

void Zr3DObject::setColour(const QVector3D& colour)
{
    // Colour does not enter the matrix, but isDirty() reports its change too and the next toMatrix
    // rebuilds.
    m_dirty = true;
    m_colour = colour;
}

void Zr3DObject::setColour(const float& colourRed, const float& colourGreen,
                           const float& colourBlue)
{
    setColour(QVector3D(colourRed, colourGreen, colourBlue));
}

void Zr3DObject::setColourRed(const float& colourRed)
{
    m_dirty = true;
    m_colour.setX(colourRed);
}

void Zr3DObject::setColourGreen(const float& colourGreen)
{
    m_dirty = true;
    m_colour.setY(colourGreen);
}

void Zr3DObject::setColourBlue(const float& colourBlue)
{
    m_dirty = true;
    m_colour.setZ(colourBlue);
}

void Zr3DObject::setScale(const QVector3D& scale)
{
    m_dirty = true;
    m_scale = scale;
}

void Zr3DObject::setScale(const float& scaleX, const float& scaleY, const float& scaleZ)
{
    setScale(QVector3D(scaleX, scaleY, scaleZ));
}

void Zr3DObject::setScaleX(const float& scaleX)
{
    m_dirty = true;
    m_scale.setX(scaleX);
}

void Zr3DObject::setScaleY(const float& scaleY)
{
    m_dirty = true;
    m_scale.setY(scaleY);
}

void Zr3DObject::setScaleZ(const float& scaleZ)
{
    m_dirty = true;
    m_scale.setZ(scaleZ);
}

void Zr3DObject::setRotation(const QVector3D& rotation)
{
    m_dirty = true;
    m_rotation = rotation;
}

void Zr3DObject::setRotation(const float& rotationX, const float& rotationY,
                             const float& rotationZ)
{
    setRotation(QVector3D(rotationX, rotationY, rotationZ));
}

void Zr3DObject::setRotationX(const float& rotationX)
{
    m_dirty = true;
    m_rotation.setX(rotationX);
}

void Zr3DObject::setRotationY(const float& rotationY)
{
    m_dirty = true;
    m_rotation.setY(rotationY);
}

void Zr3DObject::setRotationZ(const float& rotationZ)
{
    m_dirty = true;
    m_rotation.setZ(rotationZ);
}

void Zr3DObject::increasePosition(const QVector3D& delta)
{
    // Moves along the axes of the position, not along the object's own turned axes.
    setPosition(m_position + delta);
}

void Zr3DObject::increasePosition(const float& deltaX, const float& deltaY, const float& deltaZ)
{
    increasePosition(QVector3D(deltaX, deltaY, deltaZ));
}

void Zr3DObject::increasePositionX(const float& deltaX)
{
    setPositionX(m_position.x() + deltaX);
}

void Zr3DObject::increasePositionY(const float& deltaY)
{
    setPositionY(m_position.y() + deltaY);
}

void Zr3DObject::increasePositionZ(const float& deltaZ)
{
    setPositionZ(m_position.z() + deltaZ);
}

void Zr3DObject::increaseScale(const QVector3D& delta)
{
    // Adds, not multiplies: scale 1 with a delta of 0.5 gives 1.5, and a delta of -1 gives 0,
    // which flattens the object.
    setScale(m_scale + delta);
}

void Zr3DObject::increaseScale(const float& deltaX, const float& deltaY, const float& deltaZ)
{
    increaseScale(QVector3D(deltaX, deltaY, deltaZ));
}

void Zr3DObject::increaseScaleX(const float& deltaX)
{
    setScaleX(m_scale.x() + deltaX);
}

void Zr3DObject::increaseScaleY(const float& deltaY)
{
    setScaleY(m_scale.y() + deltaY);
}

void Zr3DObject::increaseScaleZ(const float& deltaZ)
{
    setScaleZ(m_scale.z() + deltaZ);
}

void Zr3DObject::increaseRotation(const QVector3D& delta)
{
    // Adds angle by angle; the sum is stored as it is until a rebuild normalises it, so 350 plus
    // 20 reads as 370 up to then.
    setRotation(m_rotation + delta);
}

void Zr3DObject::increaseRotation(const float& deltaX, const float& deltaY, const float& deltaZ)
{
    increaseRotation(QVector3D(deltaX, deltaY, deltaZ));
}

void Zr3DObject::increaseRotationX(const float& deltaX)
{
    setRotationX(m_rotation.x() + deltaX);
}

void Zr3DObject::increaseRotationY(const float& deltaY)
{
    setRotationY(m_rotation.y() + deltaY);
}

void Zr3DObject::increaseRotationZ(const float& deltaZ)
{
    setRotationZ(m_rotation.z() + deltaZ);
}

} // namespace Zr
