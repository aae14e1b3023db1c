/*
 * Implements the numeric helpers as plain functions of their arguments, and the log entry point on
 * top of one shared atomic pointer. A log message goes through `writeLog` to `_writeLog`, which
 * passes it to the logger set at that moment or, with none set, to Qt's debug output. The angle
 * helpers work together: `linearInterpolationForDegree` may return a value outside 0 to 360, which
 * `normalizeAngle` brings back by whole turns.
 */
#include "zr3dutils.h"

#include "zrloggeriface.h"

#include <QDebug>

#include <cmath>
#include <utility>

namespace Zr {

// Constant-initialised and trivially destroyed: threads that log while the
// process exits never meet it destroyed.
std::atomic<ZrLoggerIface*> Zr3DUtils::glb_pLogger{nullptr};

float Zr3DUtils::accelerationToPos(const float& position, float& velocity,
                                   const float& acceleration, const float& dt)
{
    // Trapezoidal step: the mean of the old and the new velocity.
    const float oldVelocity = velocity;
    // The caller's velocity is advanced in place. From position 0 and velocity 2 with acceleration
    // 4 over 0.5, it becomes 4 and the position (2 + 4) * 0.5 / 2 = 1.5.
    velocity = oldVelocity + acceleration * dt;
    return position + (oldVelocity + velocity) * dt / 2.0f;
}

QVector3D Zr3DUtils::accelerationToPos(const QVector3D& position, QVector3D& velocity,
                                       const QVector3D& acceleration, const float& dt)
{
    QVector3D result;
    for (int i = 0; i < 3; ++i)
        result[i] = accelerationToPos(position[i], velocity[i], acceleration[i], dt);
    return result;
}

// Snaps to the nearest multiple for positive values, an exact half going down: with a resolution
// of 5, 7.6 gives 10 and 7.5 gives 5. Negative values are cut towards zero, so -7.6 gives -5.
float Zr3DUtils::adjustToGrid(float value, const double& resolution)
{
    const double v = value;
    // Truncated in double: a quotient beyond 64 bits is already whole, and
    // converting it to an integer would be undefined.
    const double lower = std::trunc(v / resolution) * resolution;
    const float remainder = float(std::fmod(v, resolution));
    // fmod keeps the sign of the value, so negative values never step up.
    if (remainder > resolution / 2.0)
        return float(lower + resolution);
    return float(lower);
}

QVector3D Zr3DUtils::adjustToGrid(const QVector3D& value, const double& resolution)
{
    return QVector3D(adjustToGrid(value.x(), resolution), adjustToGrid(value.y(), resolution),
                     adjustToGrid(value.z(), resolution));
}

float Zr3DUtils::barryCentric(const QVector3D& p1, const QVector3D& p2, const QVector3D& p3,
                              const QVector2D& position)
{
    const float x = position.x();
    const float z = position.y();
    // Twice the signed area of the triangle seen along y. It is zero when the three points lie on
    // one line in the x-z plane, so the corners must span a real triangle there.
    const float det = (p2.z() - p3.z()) * (p1.x() - p3.x()) + (p3.x() - p2.x()) * (p1.z() - p3.z());
    const float l1 = ((p2.z() - p3.z()) * (x - p3.x()) + (p3.x() - p2.x()) * (z - p3.z())) / det;
    const float l2 = ((p3.z() - p1.z()) * (x - p3.x()) + (p1.x() - p3.x()) * (z - p3.z())) / det;
    // The three weights add up to 1. On a corner its own weight is 1 and the others are 0, so the
    // result is that corner's height.
    const float l3 = 1.0f - l1 - l2;
    return l1 * p1.y() + l2 * p2.y() + l3 * p3.y();
}

QVector3D Zr3DUtils::calculateSurfaceNormal(const QVector3D& a, const QVector3D& b,
                                            const QVector3D& c)
{
    // Not normalised: its length is twice the triangle's area. The order of the points sets the
    // side: (0, 0, 0), (1, 0, 0), (0, 0, 1) gives (0, -1, 0), and swapping the last two turns it
    // round.
    return QVector3D::crossProduct(b - a, c - a);
}

QList<float> Zr3DUtils::calculateSurfaceNormal(const QList<quint16>& indices,
                                               const QList<float>& vertices)
{
    const auto vertex = [&vertices](quint16 index) {
        const qsizetype at = qsizetype(index) * 3;
        return QVector3D(vertices[at], vertices[at + 1], vertices[at + 2]);
    };
    // One normal for each triangle, not for each vertex: five indices make two triangles and six
    // floats. Fewer than three indices give an empty list. The indices are not checked against the
    // vertices.
    QList<float> normals;
    // Triangles overlap by one index: (0, 1, 2), (2, 3, 4), ...
    for (qsizetype i = 0; i + 2 < indices.size(); i += 2) {
        const QVector3D normal = calculateSurfaceNormal(vertex(indices[i]), vertex(indices[i + 1]),
                                                        vertex(indices[i + 2]));
        normals << normal.x() << normal.y() << normal.z();
    }
    return normals;
}

float Zr3DUtils::linearInterpolation(const float& a, const float& b, const float& t)
{
    // This form gives exactly `b` at t = 1 for finite values, where a + (b - a) * t could miss it
    // by rounding. `t` is not clamped.
    return a * (1.0f - t) + b * t;
}

QVector3D Zr3DUtils::linearInterpolation(const QVector3D& a, const QVector3D& b, const float& t)
{
    return QVector3D(linearInterpolation(a.x(), b.x(), t), linearInterpolation(a.y(), b.y(), t),
                     linearInterpolation(a.z(), b.z(), t));
}

float Zr3DUtils::linearInterpolationForDegree(const float& a, const float& b, const float& t)
{
    if (std::fabs(b - a) <= 180.0f)
        return linearInterpolation(a, b, t);
    // The shorter arc runs through 0/360; the result is left unnormalised.
    float lo = a;
    float hi = b;
    float u = t;
    // From 350 to 10 at t = 0.25: swapped to 10 and 350 with u = 0.75, then 350 becomes -10, and
    // 10 * 0.25 - 10 * 0.75 = -5, the same direction as 355. Turning `t` round with the swap keeps
    // the motion running from `a` to `b`.
    if (lo > hi) {
        std::swap(lo, hi);
        u = 1.0f - t;
    }
    hi -= 360.0f;
    return lo * (1.0f - u) + hi * u;
}

QVector3D Zr3DUtils::linearInterpolationForDegree(const QVector3D& a, const QVector3D& b,
                                                  const float& t)
{
    return QVector3D(linearInterpolationForDegree(a.x(), b.x(), t),
                     linearInterpolationForDegree(a.y(), b.y(), t),
                     linearInterpolationForDegree(a.z(), b.z(), t));
}

float& Zr3DUtils::normalizeAngle(float& angle)
{
    // 725 becomes 5 and -30 becomes 330; an angle from 0 up to but not including 360 stays as it
    // is.
    if (angle >= 360.0f)
        angle = std::fmod(angle, 360.0f);
    else if (angle < 0.0f)
        angle = float(360.0 - std::fmod(-double(angle), 360.0));
    return angle;
}

bool Zr3DUtils::removeNoise(const float& previous, float& current, const float& next,
                            const float& previousTime, const float& currentTime,
                            const float& nextTime)
{
    // Share of the time span that has passed at the current sample, used only when the neighbours
    // differ. With times 0, 1 and 4 it is 0.25, so an outlier between 10 and 20 is replaced by
    // 12.5.
    const float f = (currentTime - previousTime) / (nextTime - previousTime);
    if (next > previous) {
        if (previous <= current && current <= next)
            return false;
    } else if (previous > next) {
        if (next <= current && current <= previous)
            return false;
    } else {
        // With equal neighbours the only value in range is theirs, so no interpolation is needed.
        if (current == previous)
            return false;
        current = previous;
        return true;
    }
    current = previous * (1.0f - f) + next * f;
    return true;
}

bool Zr3DUtils::removeNoise(const QVector3D& previous, QVector3D& current, const QVector3D& next,
                            const float& previousTime, const float& currentTime,
                            const float& nextTime)
{
    // Each axis is judged by itself: an outlier in y is replaced while x and z keep their values.
    // True when at least one of them changed.
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
        float component = current[i];
        if (removeNoise(previous[i], component, next[i], previousTime, currentTime, nextTime)) {
            current[i] = component;
            changed = true;
        }
    }
    return changed;
}

QString Zr3DUtils::lastError()
{
    return QString();
}

ZrLoggerIface* Zr3DUtils::logger()
{
    return glb_pLogger.load();
}

void Zr3DUtils::setLogger(ZrLoggerIface* logger)
{
    glb_pLogger.store(logger);
}

bool Zr3DUtils::writeLog(const QString& message, QtMsgType type, const QString& sourceFile,
                         int line, const QString& function)
{
    return _writeLog(message, type, sourceFile, line, function);
}

bool Zr3DUtils::_writeLog(const QString& message, QtMsgType type, const QString& sourceFile,
                          int line, const QString& function)
{
    // Loaded once into a local, so that a `setLogger(nullptr)` from another thread between the
    // test and the call cannot make the pointer null.
    if (ZrLoggerIface* const target = glb_pLogger.load())
        return target->writeLog(message, type, sourceFile, line, function);
    // Without a logger only the text is kept: type, file, line and function are dropped, and the
    // result is true.
    QMessageLogger().debug() << message;
    return true;
}

} // namespace Zr
