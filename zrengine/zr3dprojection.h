/*
 * Describes how the view is mapped to the display and tells listeners when that changes. The
 * stored inputs are display size, angle and clip distances; the aspect ratio, scales, frustum
 * length and matrix are derived from them in one step that the setters share. Input is taken as
 * given, without range checks.
 */
#ifndef ZR3DPROJECTION_H
#define ZR3DPROJECTION_H

#include "zrengine_global.h"
#include "zrobject.h"

#include <QMatrix4x4>
#include <QObject>
#include <QString>

namespace Zr {

// Display size, vertical field of view (degrees) and clip distances with the
// perspective matrix made from them. Every setter recomputes and then signals,
// even when nothing changed.
class ZRENGINE_EXPORT Zr3DProjection : public QObject, public ZrObject
{
    Q_OBJECT

public:
    explicit Zr3DProjection(const QString& name = QString(), QObject* parent = nullptr);

signals:
    // Sent after the refresh, so a receiver can read the new matrix from projection.
    void evntProjectionChanged(Zr3DProjection* projection);

public slots:
    static const QString className() { return QStringLiteral("Zr3DProjection"); }

    const int& displayWidth() const { return m_displayWidth; }
    const int& displayHeight() const { return m_displayHeight; }
    const float& fovY() const { return m_fovY; }
    const float& aspectRatio() const { return m_aspectRatio; }
    const float& nearPlane() const { return m_nearPlane; }
    const float& farPlane() const { return m_farPlane; }
    const float& scaleX() const { return m_scaleX; }
    const float& scaleY() const { return m_scaleY; }
    const float& frustumLength() const { return m_frustumLength; }
    const QMatrix4x4& toMatrix() const { return m_matrix; }

    void setDisplaySize(const int& width, const int& height);
    void setDisplayWidth(const int& width);
    void setDisplayHeight(const int& height);
    void setFovY(const float& fovY);
    // Changes both distances with one signal; two single calls would signal twice.
    void setPlanes(const float& nearPlane, const float& farPlane);
    void setNearPlane(const float& nearPlane);
    void setFarPlane(const float& farPlane);

    void _onResizeDisplay(int width, int height);

protected:
    void _refreshProjection();

private:
    void _changed();

    int m_displayWidth = 1024;
    int m_displayHeight = 768;
    float m_fovY = 70.0f;
    float m_nearPlane = 0.01f;
    float m_farPlane = 3000.0f;
    // The zeros here last until the constructor's refresh: with 1024 by 768 the ratio becomes
    // about 1.333, and the frustum length about 2999.99.
    float m_aspectRatio = 0.0f;
    float m_scaleX = 0.0f;
    float m_scaleY = 0.0f;
    float m_frustumLength = 0.0f;
    QMatrix4x4 m_matrix;
};

} // namespace Zr

#endif
