#ifndef ZR3DPLANE_H
#define ZR3DPLANE_H

#include "zrengine_global.h"
#include "zrobject.h"

#include <QObject>
#include <QString>
#include <QVector3D>

namespace Zr {

// A plane n . p + c = 0. Every copy, lerp or sign change is a new registered
// object, so plane arithmetic stays out of per-frame loops.
class ZRENGINE_EXPORT Zr3DPlane : public QObject, public ZrObject
{
    Q_OBJECT

public:
    enum Side { OnPlane = 0, InFront = 1, Behind = 2 };

    explicit Zr3DPlane(const QString& name = QString(), QObject* parent = nullptr);
    Zr3DPlane(const QVector3D& normal, const float& intercept, const QString& name = QString(),
              QObject* parent = nullptr);
    Zr3DPlane(const Zr3DPlane& other);
    Zr3DPlane& operator=(const Zr3DPlane&) = delete;

    static const QString className() { return QStringLiteral("Zr3DPlane"); }

    QVector3D getNormal() const { return m_normal; }
    void setNormal(const QVector3D& normal);
    float getIntercept() const { return m_intercept; }
    void setIntercept(const float& intercept);

    void calculateIntercept(const QVector3D& point);
    void setFromPoints(const QVector3D& p1, const QVector3D& p2, const QVector3D& p3);
    void normalize();

    // Inline: the frustum runs them for every corner of every box, every frame.
    float getDistance(const QVector3D& point) const
    {
        return QVector3D::dotProduct(m_normal, point) + m_intercept;
    }
    int classifyPoint(const QVector3D& point) const
    {
        const float distance = getDistance(point);
        if (distance > kOnPlaneBand)
            return InFront;
        if (distance < -kOnPlaneBand)
            return Behind;
        return OnPlane;
    }
    bool intersect3(const Zr3DPlane& second, const Zr3DPlane& third, QVector3D& point) const;
    Zr3DPlane lerp(const Zr3DPlane& other, const float& t) const;

    bool operator==(const Zr3DPlane& other) const;
    bool operator!=(const Zr3DPlane& other) const;
    Zr3DPlane operator-() const;
    Zr3DPlane operator+() const;

private:
    // Points closer than this to the plane count as lying on it.
    static constexpr float kOnPlaneBand = 0.01f;

    QVector3D m_normal;
    float m_intercept = 0.0f;
};

} // namespace Zr

#endif
