#ifndef ZR3DMOTIONSTORAGE_H
#define ZR3DMOTIONSTORAGE_H

#include "zrengine_global.h"
#include "zrmovementframes.h"
#include "zrobject.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

namespace Zr {

// One motion path. The statics read motion text files into frames on the file
// loader's workers and build the time index over them.
class ZRENGINE_EXPORT Zr3DMovement : public QObject, public ZrObject
{
    Q_OBJECT

public:
    static const QString className() { return QStringLiteral("Zr3DMovement"); }

    // The time index holds two entries per timeline slot: a longer path is refused.
    static constexpr qint64 maxIndexedSpanMSec = 3600000;

protected:
    static void loaderForZrMovementTXT(const QString& filePath, const QByteArray& content,
                                       const QMap<QString, QVariant>& params, void*& data,
                                       QString& error);
    static bool loadDataFromTXT(const QByteArray& content, ZrMovementFrames* frames,
                                bool& isPosition, const int& timeResolution,
                                const double& posGridRes, const double& rotGridRes,
                                QString& error);
    static bool buildIndicesForFrames(ZrMovementFrames* frames, QString& error);
    static bool frameNoiseFilter(ZrMovementFrames* frames, const int& depth, QString& error);
    static bool exportFramesToCSV(ZrMovementFrames* frames, const QString& filePath,
                                  QString& error);

private:
    explicit Zr3DMovement(const QString& name = QString(), QObject* parent = nullptr);
};

} // namespace Zr

#endif
