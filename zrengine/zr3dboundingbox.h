#ifndef ZR3DBOUNDINGBOX_H
#define ZR3DBOUNDINGBOX_H

#include "zrengine_global.h"
#include "zrerror.h"
#include "zrobject.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVector3D>

#include <memory>

class QOpenGLBuffer;
class QOpenGLShaderProgram;
class QOpenGLVertexArrayObject;

namespace Zr {

class ZrRenderCollection;
class ZrVAOObject;

// The axis-aligned box of a vertex array as eight corners, with a second set of
// corners that the frustum's box test fills in device coordinates. It draws the
// second set as a wire frame for debugging.
class ZRENGINE_EXPORT Zr3DBoundingBox : public QObject, public ZrObject
{
    Q_OBJECT
    friend class ZrVAOObject;

public:
    enum Corner { CornerFTL = 0, CornerFTR, CornerFBR, CornerFBL, CornerBTL, CornerBTR, CornerBBR,
                  CornerBBL, CornerCount };

    explicit Zr3DBoundingBox(const QString& name = QString(), QObject* parent = nullptr);
    ~Zr3DBoundingBox() override;

public slots:
    static const QString className() { return QStringLiteral("Zr3DBoundingBox"); }

    QVector3D& FTL() { return m_corners[CornerFTL]; }
    QVector3D& FTR() { return m_corners[CornerFTR]; }
    QVector3D& FBR() { return m_corners[CornerFBR]; }
    QVector3D& FBL() { return m_corners[CornerFBL]; }
    QVector3D& BTL() { return m_corners[CornerBTL]; }
    QVector3D& BTR() { return m_corners[CornerBTR]; }
    QVector3D& BBR() { return m_corners[CornerBBR]; }
    QVector3D& BBL() { return m_corners[CornerBBL]; }
    QVector3D& uFTL() { return m_updated[CornerFTL]; }
    QVector3D& uFTR() { return m_updated[CornerFTR]; }
    QVector3D& uFBR() { return m_updated[CornerFBR]; }
    QVector3D& uFBL() { return m_updated[CornerFBL]; }
    QVector3D& uBTL() { return m_updated[CornerBTL]; }
    QVector3D& uBTR() { return m_updated[CornerBTR]; }
    QVector3D& uBBR() { return m_updated[CornerBBR]; }
    QVector3D& uBBL() { return m_updated[CornerBBL]; }

    QList<QVector3D>& data() { return m_corners; }
    QList<QVector3D>& updatedData() { return m_updated; }

    // Needs the collection's context current; leaves back faces culled, fill
    // mode and the collection's program bound.
    void draw(ZrRenderCollection* rc);

protected:
    void setInitData(const QList<float>& vertices);

private:
    bool _prepareOutline();
    ZrError _buildOutline();

    QList<QVector3D> m_corners;
    QList<QVector3D> m_updated;
    // Made on the first draw: core profiles draw nothing without a program and
    // a vertex array of their own.
    std::unique_ptr<QOpenGLShaderProgram> m_outlineProgram;
    std::unique_ptr<QOpenGLVertexArrayObject> m_outlineArray;
    std::unique_ptr<QOpenGLBuffer> m_outlineBuffer;
};

} // namespace Zr

#endif
