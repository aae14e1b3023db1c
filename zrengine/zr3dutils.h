/*
 * Declares a set of static functions whose only shared state is the logger pointer. Where a
 * function has a scalar and a vector form, the vector form runs the scalar one on x, y and z in
 * turn. Results are returned, but velocities, angles and noisy samples are also changed through
 * their references.
 */
#ifndef ZR3DUTILS_H
#define ZR3DUTILS_H

#include "zrengine_global.h"

#include <QList>
#include <QString>
#include <QVector2D>
#include <QVector3D>

#include <atomic>

// Declared outside `Zr`: inside the namespace it would name a different type.
class ZrLoggerIface;

namespace Zr {

// Small numeric helpers shared by the scene classes and the 3D content:
// integration, grid snapping, interpolation of values and angles (degrees),
// noise removal, barycentric heights and face normals. None of them fails, so the
// last error stays empty; the logger may be set while other threads log.
class ZRENGINE_EXPORT Zr3DUtils
{
public:
    Zr3DUtils() = delete;

    // `velocity` is read and then overwritten, so pass the same variable on each step.
    static float accelerationToPos(const float& position, float& velocity,
                                   const float& acceleration, const float& dt);
    static QVector3D accelerationToPos(const QVector3D& position, QVector3D& velocity,
                                       const QVector3D& acceleration, const float& dt);

    // `resolution` must not be zero, which would give NaN.
    static float adjustToGrid(float value, const double& resolution);
    static QVector3D adjustToGrid(const QVector3D& value, const double& resolution);

    // The y of `position` is the z coordinate of the point.
    static float barryCentric(const QVector3D& p1, const QVector3D& p2, const QVector3D& p3,
                              const QVector2D& position);

    static QVector3D calculateSurfaceNormal(const QVector3D& a, const QVector3D& b,
                                            const QVector3D& c);
    // Reads `vertices` as x, y, z triples, so index i needs the floats 3i to 3i + 2.
    static QList<float> calculateSurfaceNormal(const QList<quint16>& indices,
                                               const QList<float>& vertices);

    static float linearInterpolation(const float& a, const float& b, const float& t);
    static QVector3D linearInterpolation(const QVector3D& a, const QVector3D& b, const float& t);
    // Expects both angles within the same turn, as at most one turn is taken off.
    static float linearInterpolationForDegree(const float& a, const float& b, const float& t);
    static QVector3D linearInterpolationForDegree(const QVector3D& a, const QVector3D& b,
                                                  const float& t);

    // Returns the reference it was given.
    static float& normalizeAngle(float& angle);

    // `previousTime` and `nextTime` must differ. True when `current` was replaced.
    static bool removeNoise(const float& previous, float& current, const float& next,
                            const float& previousTime, const float& currentTime,
                            const float& nextTime);
    static bool removeNoise(const QVector3D& previous, QVector3D& current, const QVector3D& next,
                            const float& previousTime, const float& currentTime,
                            const float& nextTime);

    static QString lastError();
    static ZrLoggerIface* logger();
    // Stores the pointer without taking ownership: a logger being replaced is not deleted, and the
    // one set must outlive its use by threads that log.
    static void setLogger(ZrLoggerIface* logger);
    static bool writeLog(const QString& message, QtMsgType type, const QString& sourceFile,
                         int line, const QString& function);

private:
    static bool _writeLog(const QString& message, QtMsgType type, const QString& sourceFile,
                          int line, const QString& function);

    static std::atomic<ZrLoggerIface*> glb_pLogger;
};

} // namespace Zr

#endif
