#ifndef ZR3DFRUSTUM_H
#define ZR3DFRUSTUM_H

#include "zr3dplane.h"
#include "zrengine_global.h"
#include "zrobject.h"

#include <QList>
#include <QMatrix4x4>
#include <QObject>
#include <QString>
#include <QVector3D>

#include <array>

namespace Zr {

// The six clipping planes of the current view (left, right, top, bottom, near,
// far) in scene space, taken from the rows of projection * view. The tests check
// model-mapped points against them and hand back device coordinates.
class ZRENGINE_EXPORT Zr3DFrustum : public QObject, public ZrObject
{
    Q_OBJECT

public:
    enum PlaneIndex { Left = 0, Right, Top, Bottom, Near, Far, PlaneCount };

    explicit Zr3DFrustum(const QString& name = QString(), QObject* parent = nullptr);

    void update(const QMatrix4x4& projection, const QMatrix4x4& view);

    bool isPointInside(const QMatrix4x4& model, const QVector3D& point,
                       QVector3D& transformed) const;
    // Both lists hold the eight corners of a bounding box; they are not resized.
    bool isBoundingBoxInside(const QMatrix4x4& model, const QList<QVector3D>& corners,
                             QList<QVector3D>& transformed) const;

    const Zr3DPlane& plane(PlaneIndex index) const { return m_planes[index]; }

private:
    static constexpr int kBoxCorners = 8;

    QMatrix4x4 m_projectionView;
    std::array<Zr3DPlane, PlaneCount> m_planes;
};

} // namespace Zr

#endif
