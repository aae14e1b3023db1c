#ifndef ZR3DBSP_H
#define ZR3DBSP_H

#include "zr3dbspreader.h"
#include "zrengine_global.h"
#include "zrrenderqueueitem.h"

#include <QObject>
#include <QString>

namespace Zr {

class ZrObjFactory;

// A Quake III level in the render queue; its file is read by the inherited
// loader callback. Only the object factory makes one.
class ZRENGINE_EXPORT Zr3DBsp : public ZrRenderQueueItem, protected Zr3DBspReader
{
    Q_OBJECT
    friend class ZrObjFactory;

public:
    ~Zr3DBsp() override;

public slots:
    static const QString className() { return QStringLiteral("Zr3DBsp"); }
    QString bspFilePath() const { return m_bspFilePath; }

protected:
    void setBspFilePath(const QString& path) { m_bspFilePath = path; }

private:
    Zr3DBsp(const QString& name, QObject* parent);

    QString m_bspFilePath;
};

} // namespace Zr

#endif
