#ifndef ZRGLEXTENSIONS_H
#define ZRGLEXTENSIONS_H

#include "zrengine_global.h"
#include "zrobject.h"

#include <QObject>
#include <QOpenGLWindow>
#include <QString>
#include <QSurface>
#include <QSurfaceFormat>

// The graphics driver's vendor, from its vendor text.
enum ZrGLVendor : quint8 {
    GLVendorUnknown = 0,
    GLVendorNVIDIA = 1,
    GLVendorATI = 2,
    GLVendorIntel = 3
};

// OpenGL versions in increasing order, so that they compare by value.
enum ZrGLVersions : quint8 {
    GLVersionUnknown = 0,
    GLVersion1_0,
    GLVersion1_1,
    GLVersion1_2,
    GLVersion1_2_1,
    GLVersion1_3,
    GLVersion1_4,
    GLVersion1_5,
    GLVersion2_0,
    GLVersion2_1,
    GLVersion3_0,
    GLVersion3_1,
    GLVersion3_2,
    GLVersion3_3,
    GLVersion4_0,
    GLVersion4_1,
    GLVersion4_2,
    GLVersion4_3,
    GLVersion4_4,
    GLVersion4_5,
    GLVersion4_6
};

namespace Zr {

// Translates between the texts of the configuration and the log and Qt's OpenGL
// surface settings, and classifies the driver's vendor and OpenGL version.
// Names are read in any case; an unknown name gives the setting's fallback, an
// unknown value the name "Unknown".
class ZRENGINE_EXPORT ZrGLExtensions : public QObject, public ZrObject
{
    Q_OBJECT

public:
    ZrGLExtensions();

    static QSurfaceFormat::RenderableType renderableTypeFromName(const QString& name);
    static QString renderableTypeToName(const QSurfaceFormat::RenderableType& type);
    static QSurfaceFormat::OpenGLContextProfile openGLContextProfileFromName(const QString& name);
    static QString openGLContextProfileToName(const QSurfaceFormat::OpenGLContextProfile& profile);
    static QSurfaceFormat::SwapBehavior swapBehaviorFromName(const QString& name);
    static QString swapBehaviorToName(const QSurfaceFormat::SwapBehavior& behavior);
    static QSurface::SurfaceType surfaceTypeFromName(const QString& name);
    static QString surfaceTypeToName(const QSurface::SurfaceType& type);
    static QOpenGLWindow::UpdateBehavior updateBehaviorFromName(const QString& name);
    static QString updateBehaviorToName(const QOpenGLWindow::UpdateBehavior& behavior);

    static ZrGLVendor opengGLVendorFromName(const QString& vendor);
    static QString openGLVendorToName(const ZrGLVendor& vendor);
    static ZrGLVersions openGLVersion(const int& major, const int& minor);
};

} // namespace Zr

#endif
