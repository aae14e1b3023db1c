/*
 * Derives the view planes from the projection and view matrices and tests points and boxes against
 * them. update has to run first, and again after either matrix changes, since the tests read only
 * the stored planes and product. Both tests write their transformed output even when they return
 * false.
 */
#include "zr3dfrustum.h"

#include <QVector4D>

namespace Zr {

Zr3DFrustum::Zr3DFrustum(const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
{
}

void Zr3DFrustum::update(const QMatrix4x4& projection, const QMatrix4x4& view)
{
    m_projectionView = projection * view;

    const QVector4D r0 = m_projectionView.row(0);
    const QVector4D r1 = m_projectionView.row(1);
    const QVector4D r2 = m_projectionView.row(2);
    const QVector4D r3 = m_projectionView.row(3);
    // A clip-space point is inside while -w <= x <= w, and likewise for y and z, so each plane is
    // row 3 plus or minus another row. The order must follow PlaneIndex.
    const std::array<QVector4D, PlaneCount> rows = {r3 + r0, r3 - r0, r3 - r1,
                                                    r3 + r1, r3 + r2, r3 - r2};
    for (int i = 0; i < PlaneCount; ++i) {
        m_planes[i].setNormal(rows[i].toVector3D());
        m_planes[i].setIntercept(rows[i].w());
        m_planes[i].normalize();
    }
}

bool Zr3DFrustum::isPointInside(const QMatrix4x4& model, const QVector3D& point,
                                QVector3D& transformed) const
{
    const QVector3D scenePoint = model.map(point);
    transformed = m_projectionView.map(scenePoint);
    for (const Zr3DPlane& plane : m_planes) {
        if (plane.classifyPoint(scenePoint) == Zr3DPlane::Behind)
            return false;
    }
    return true;
}

bool Zr3DFrustum::isBoundingBoxInside(const QMatrix4x4& model, const QList<QVector3D>& corners,
                                      QList<QVector3D>& transformed) const
{
    // The projection-view product is kept from update: one product per box.
    const QMatrix4x4 modelViewProjection = m_projectionView * model;
    std::array<QVector3D, kBoxCorners> sceneCorners;
    for (int i = 0; i < kBoxCorners; ++i) {
        sceneCorners[i] = model.map(corners[i]);
        transformed[i] = modelViewProjection.map(corners[i]);
    }
    // A box is dropped only when all eight corners lie behind the same plane. Four behind Left and
    // the other four behind Top still count as inside.
    for (const Zr3DPlane& plane : m_planes) {
        int behind = 0;
        for (const QVector3D& corner : sceneCorners) {
            if (plane.classifyPoint(corner) == Zr3DPlane::Behind)
                ++behind;
        }
        if (behind == kBoxCorners)
            return false;
    }
    return true;
}

} // namespace Zr
