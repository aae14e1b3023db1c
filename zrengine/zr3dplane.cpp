/*
 * Does the arithmetic of planes stored as a normal and an intercept: building them from points,
 * scaling them to unit normals, blending, comparing and finding where three meet.
 * calculateIntercept uses the current normal, so the normal has to be set first.
 */
#include "zr3dplane.h"

namespace Zr {

Zr3DPlane::Zr3DPlane(const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
{
}

Zr3DPlane::Zr3DPlane(const QVector3D& normal, const float& intercept, const QString& name,
                     QObject* parent)
    : QObject(parent)
    , ZrObject(name)
    , m_normal(normal)
    , m_intercept(intercept)
{
}

// A QObject cannot be copied, so a new one is built from the two values; name and parent are not
// taken over.
Zr3DPlane::Zr3DPlane(const Zr3DPlane& other)
    : Zr3DPlane(other.m_normal, other.m_intercept)
{
}

void Zr3DPlane::setNormal(const QVector3D& normal)
{
    m_normal = normal;
}

void Zr3DPlane::setIntercept(const float& intercept)
{
    m_intercept = intercept;
}

void Zr3DPlane::calculateIntercept(const QVector3D& point)
{
    m_intercept = -QVector3D::dotProduct(m_normal, point);
}

void Zr3DPlane::setFromPoints(const QVector3D& p1, const QVector3D& p2, const QVector3D& p3)
{
    // The order of the points picks the side the normal faces: (0, 2, 0), (0, 2, 1), (1, 2, 0)
    // give the normal (0, 1, 0) and the intercept -2; swapping the last two points turns both
    // signs.
    m_normal = QVector3D::crossProduct(p2 - p1, p3 - p1);
    m_normal.normalize();
    calculateIntercept(p1);
}

void Zr3DPlane::normalize()
{
    const float length = m_normal.length();
    // A zero normal describes no plane; dividing would only make NaNs.
    if (length == 0.0f)
        return;
    m_normal /= length;
    m_intercept /= length;
}

bool Zr3DPlane::intersect3(const Zr3DPlane& second, const Zr3DPlane& third,
                           QVector3D& point) const
{
    const QVector3D& a = m_normal;
    const QVector3D& b = second.m_normal;
    const QVector3D& c = third.m_normal;
    const QVector3D bc = QVector3D::crossProduct(b, c);
    // Zero when the three normals lie in one plane, so that no single point is shared; point then
    // stays untouched.
    const float denom = QVector3D::dotProduct(a, bc);
    if (denom == 0.0f)
        return false;
    // The planes x = 1, y = 2 and z = 3 have intercepts -1, -2 and -3; denom is 1 and the point
    // (1, 2, 3).
    point = -(m_intercept * bc + second.m_intercept * QVector3D::crossProduct(c, a)
              + third.m_intercept * QVector3D::crossProduct(a, b))
            / denom;
    return true;
}

Zr3DPlane Zr3DPlane::lerp(const Zr3DPlane& other, const float& t) const
{
    QVector3D normal = m_normal * (1.0f - t) + other.m_normal * t;
    normal.normalize();
    return Zr3DPlane(normal, m_intercept * (1.0f - t) + other.m_intercept * t);
}

bool Zr3DPlane::operator==(const Zr3DPlane& other) const
{
    return m_normal == other.m_normal && m_intercept == other.m_intercept;
}

bool Zr3DPlane::operator!=(const Zr3DPlane& other) const
{
    return !(*this == other);
}

Zr3DPlane Zr3DPlane::operator-() const
{
    return Zr3DPlane(-m_normal, -m_intercept);
}

Zr3DPlane Zr3DPlane::operator+() const
{
    return Zr3DPlane(*this);
}

} // namespace Zr
