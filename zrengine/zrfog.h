/*
 * Keeps a set of fog values behind plain getters and setters. A setter only stores its value and
 * no signal tells of the change, so whoever draws has to read the values again.
 */
#ifndef ZRFOG_H
#define ZRFOG_H

#include "zrengine_global.h"
#include "zrobject.h"

#include <QObject>
#include <QString>
#include <QVector3D>

namespace Zr {

// The fog values handed to the shaders as they are; nothing checks them.
class ZRENGINE_EXPORT ZrFog : public QObject, public ZrObject
{
    Q_OBJECT

public:
    explicit ZrFog(const QString& name = QString(), QObject* parent = nullptr);

public slots:
    // The accessors are slots, so they can also be called by name through Qt's meta-object system.
    static const QString className() { return QStringLiteral("ZrFog"); }

    bool enabled() const { return m_enabled; }
    float density() const { return m_density; }
    float gradient() const { return m_gradient; }
    float lowerLimit() const { return m_lowerLimit; }
    float upperLimit() const { return m_upperLimit; }
    QVector3D skyColour() const { return m_skyColour; }

    void setEnabled(const bool& enabled) { m_enabled = enabled; }
    void setDensity(const float& density) { m_density = density; }
    void setGradient(const float& gradient) { m_gradient = gradient; }
    // The two limits are set independently, so one may pass the other between two calls.
    void setLowerLimit(const float& limit) { m_lowerLimit = limit; }
    void setUpperLimit(const float& limit) { m_upperLimit = limit; }
    void setSkyColour(const QVector3D& skyColour) { m_skyColour = skyColour; }

private:
    bool m_enabled = true;
    float m_density = 0.004f;
    float m_gradient = 2.0f;
    float m_lowerLimit = 100.0f;
    float m_upperLimit = 150.0f;
    // Red, green and blue; the default is a pure blue at 0.8.
    QVector3D m_skyColour = QVector3D(0.0f, 0.0f, 0.8f);
};

} // namespace Zr

#endif
