/*
 * Recomputes the perspective matrix and the figures derived from the display size, field of view
 * and clip distances. Setters store their input, then go through _changed, which refreshes first
 * and signals second.
 */
#include "zr3dprojection.h"

#include <QtMath>

#include <cmath>

namespace Zr {

Zr3DProjection::Zr3DProjection(const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
{
    // Gives the default values a matrix at once; no signal, as nobody can be connected yet.
    _refreshProjection();
}

void Zr3DProjection::setDisplaySize(const int& width, const int& height)
{
    m_displayWidth = width;
    m_displayHeight = height;
    _changed();
}

void Zr3DProjection::setDisplayWidth(const int& width)
{
    m_displayWidth = width;
    _changed();
}

void Zr3DProjection::setDisplayHeight(const int& height)
{
    m_displayHeight = height;
    _changed();
}

void Zr3DProjection::setFovY(const float& fovY)
{
    m_fovY = fovY;
    _changed();
}

void Zr3DProjection::setPlanes(const float& nearPlane, const float& farPlane)
{
    m_nearPlane = nearPlane;
    m_farPlane = farPlane;
    _changed();
}

void Zr3DProjection::setNearPlane(const float& nearPlane)
{
    m_nearPlane = nearPlane;
    _changed();
}

void Zr3DProjection::setFarPlane(const float& farPlane)
{
    m_farPlane = farPlane;
    _changed();
}

void Zr3DProjection::_onResizeDisplay(int width, int height)
{
    // Both sizes go in one call, so a resize signals once and no receiver sees the new width with
    // the old height.
    setDisplaySize(width, height);
}

void Zr3DProjection::_refreshProjection()
{
    // A minimised window reports a height of 0: the last aspect ratio stays.
    if (m_displayHeight != 0)
        m_aspectRatio = float(m_displayWidth) / float(m_displayHeight);
    m_frustumLength = m_farPlane - m_nearPlane;
    m_scaleY = m_aspectRatio / std::tan(qDegreesToRadians(m_fovY / 2.0f));
    m_scaleX = m_scaleY / m_aspectRatio;
    // perspective multiplies onto the matrix, so the previous projection has to go first.
    m_matrix.setToIdentity();
    m_matrix.perspective(m_fovY, m_aspectRatio, m_nearPlane, m_farPlane);
}

void Zr3DProjection::_changed()
{
    _refreshProjection();
    emit evntProjectionChanged(this);
}

} // namespace Zr
