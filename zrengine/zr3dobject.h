/*
 * Holds where a scene object stands and how it looks, and hands out the matching model matrix.
 * Setters only record values, so several changes in a row cost one rebuild at the next toMatrix.
 * Subclasses can replace toMatrix and reach the flag, the matrix and the angle normalisation that
 * it works with. Nothing here locks the values, so changes and toMatrix calls on one object must
 * not overlap between threads.
 */
#ifndef ZR3DOBJECT_H
#define ZR3DOBJECT_H

#include "zrengine_global.h"
#include "zrobject.h"

#include <QMatrix4x4>
#include <QObject>
#include <QString>
#include <QVector3D>

namespace Zr {

// Anything placed in the scene: position, rotation (degrees), scale, colour and
// visibility, with a model matrix T * S * Rx * Ry * Rz kept until a value changes.
class ZRENGINE_EXPORT Zr3DObject : public QObject, public ZrObject
{
    Q_OBJECT

public:
    // The name is also the key by which the destructor looks for the object in the shared table; a
    // parent deletes the object as Qt does for children.
    explicit Zr3DObject(const QString& name = QString(), QObject* parent = nullptr);
    ~Zr3DObject() override;

public slots:
    // Not const: a rebuild clears m_dirty and writes the normalised angles back into the rotation.
    virtual const QMatrix4x4& toMatrix();

    static const QString className() { return QStringLiteral("Zr3DObject"); }

    const bool& visible() const { return m_visible; }
    // True from construction or a change until toMatrix rebuilds; asking does not trigger the
    // rebuild.
    const bool& isDirty() const { return m_dirty; }
    QVector3D position() const { return m_position; }
    QVector3D colour() const { return m_colour; }
    QVector3D scale() const { return m_scale; }
    QVector3D rotation() const { return m_rotation; }
    // The component getters return references into the object, not copies: one that is kept shows
    // later changes and must not outlive the object.
    const float& positionX() const { return _component(m_position, 0); }
    const float& positionY() const { return _component(m_position, 1); }
    const float& positionZ() const { return _component(m_position, 2); }
    const float& colourRed() const { return _component(m_colour, 0); }
    const float& colourGreen() const { return _component(m_colour, 1); }
    const float& colourBlue() const { return _component(m_colour, 2); }
    const float& scaleX() const { return _component(m_scale, 0); }
    const float& scaleY() const { return _component(m_scale, 1); }
    const float& scaleZ() const { return _component(m_scale, 2); }
    const float& rotationX() const { return _component(m_rotation, 0); }
    const float& rotationY() const { return _component(m_rotation, 1); }
    const float& rotationZ() const { return _component(m_rotation, 2); }

    void setVisible(const bool& visible);

    void setPosition(const QVector3D& position);
    void setPosition(const float& positionX, const float& positionY, const float& positionZ);
    void setPositionX(const float& positionX);
    void setPositionY(const float& positionY);
    void setPositionZ(const float& positionZ);

    void setColour(const QVector3D& colour);
    void setColour(const float& colourRed, const float& colourGreen, const float& colourBlue);
    void setColourRed(const float& colourRed);
    void setColourGreen(const float& colourGreen);
    void setColourBlue(const float& colourBlue);

    void setScale(const QVector3D& scale);
    void setScale(const float& scaleX, const float& scaleY, const float& scaleZ);
    void setScaleX(const float& scaleX);
    void setScaleY(const float& scaleY);
    void setScaleZ(const float& scaleZ);

    void setRotation(const QVector3D& rotation);
    void setRotation(const float& rotationX, const float& rotationY, const float& rotationZ);
    void setRotationX(const float& rotationX);
    void setRotationY(const float& rotationY);
    void setRotationZ(const float& rotationZ);

    void increasePosition(const QVector3D& delta);
    void increasePosition(const float& deltaX, const float& deltaY, const float& deltaZ);
    void increasePositionX(const float& deltaX);
    void increasePositionY(const float& deltaY);
    void increasePositionZ(const float& deltaZ);

    void increaseScale(const QVector3D& delta);
    void increaseScale(const float& deltaX, const float& deltaY, const float& deltaZ);
    void increaseScaleX(const float& deltaX);
    void increaseScaleY(const float& deltaY);
    void increaseScaleZ(const float& deltaZ);

    void increaseRotation(const QVector3D& delta);
    void increaseRotation(const float& deltaX, const float& deltaY, const float& deltaZ);
    void increaseRotationX(const float& deltaX);
    void increaseRotationY(const float& deltaY);
    void increaseRotationZ(const float& deltaZ);

protected:
    // Normalises the three angles in place, as every matrix rebuild does.
    QVector3D& _normalizedRotation();

    // Starts true so that the first toMatrix builds m_matrix, which is the identity until then.
    bool m_dirty = true;
    // Matches the values only while m_dirty is false.
    QMatrix4x4 m_matrix;

private:
    // QVector3D hands out references to its components only through its non-const
    // index operator; reading through it leaves the vector unchanged.
    static const float& _component(const QVector3D& vector, int index)
    {
        // index must be 0, 1 or 2. The const operator returns a float by value, so a reference to
        // its result would dangle.
        return const_cast<QVector3D&>(vector)[index];
    }

    bool m_visible = true;
    QVector3D m_position;
    QVector3D m_colour = QVector3D(1.0f, 1.0f, 1.0f);
    // One, not zero: a zero scale would collapse the object to a point at its position.
    QVector3D m_scale = QVector3D(1.0f, 1.0f, 1.0f);
    QVector3D m_rotation;
};

} // namespace Zr

#endif
