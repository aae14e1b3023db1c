/*
 * Maps Qt's surface settings to texts and back through constant tables, and sorts driver vendors
 * and version numbers into enums. Each pair of setting functions shares one table and hands it to
 * valueFromName or nameFromValue, so a new name needs just one new row. Vendors are found by
 * searching for a part of the text, and versions by arithmetic on the order of the ZrGLVersions
 * values. Apart from the constructor everything is static and changes no state.
 */
#include "zrglextensions.h"

#include <algorithm>
#include <array>

namespace Zr {

namespace {

// One row of a table. The array sizes below must equal the number of rows: a larger size would add
// rows with a null name, which an empty text would match.
template <typename Enum>
struct NameEntry
{
    Enum value;
    const char* name;
};

const std::array<NameEntry<QSurfaceFormat::RenderableType>, 4> kRenderableTypes = {{
        {QSurfaceFormat::DefaultRenderableType, "Default"},
        {QSurfaceFormat::OpenGL, "OpenGL"},
        {QSurfaceFormat::OpenGLES, "OpenGLES"},
        {QSurfaceFormat::OpenVG, "OpenVG"},
}};

const std::array<NameEntry<QSurfaceFormat::OpenGLContextProfile>, 3> kContextProfiles = {{
        {QSurfaceFormat::NoProfile, "NoProfile"},
        {QSurfaceFormat::CoreProfile, "CoreProfile"},
        {QSurfaceFormat::CompatibilityProfile, "CompatibilityProfile"},
}};

const std::array<NameEntry<QSurfaceFormat::SwapBehavior>, 4> kSwapBehaviors = {{
        {QSurfaceFormat::DefaultSwapBehavior, "DefaultSwapBehavior"},
        {QSurfaceFormat::SingleBuffer, "SingleBuffer"},
        {QSurfaceFormat::DoubleBuffer, "DoubleBuffer"},
        {QSurfaceFormat::TripleBuffer, "TripleBuffer"},
}};

const std::array<NameEntry<QSurface::SurfaceType>, 3> kSurfaceTypes = {{
        {QSurface::RasterSurface, "RasterSurface"},
        {QSurface::OpenGLSurface, "OpenGLSurface"},
        {QSurface::RasterGLSurface, "RasterGLSurface"},
}};

const std::array<NameEntry<QOpenGLWindow::UpdateBehavior>, 3> kUpdateBehaviors = {{
        {QOpenGLWindow::NoPartialUpdate, "NoPartialUpdate"},
        {QOpenGLWindow::PartialUpdateBlit, "PartialUpdateBlit"},
        {QOpenGLWindow::PartialUpdateBlend, "PartialUpdateBlend"},
}};

// Whole, exact comparison of the upper-cased texts; no trimming.
template <typename Enum, std::size_t N>
Enum valueFromName(const std::array<NameEntry<Enum>, N>& table, const QString& name,
                   Enum fallback)
{
    const QString upper = name.toUpper();
    for (const NameEntry<Enum>& entry : table) {
        // Since the whole text must match, "opengl" finds OpenGL and not OpenGLES.
        if (upper == QString::fromLatin1(entry.name).toUpper())
            return entry.value;
    }
    return fallback;
}

// A value without a row, such as QSurface::OpenVGSurface in kSurfaceTypes, gives "Unknown".
// Reading that text back gives the fallback of the setting, not the value.
template <typename Enum, std::size_t N>
QString nameFromValue(const std::array<NameEntry<Enum>, N>& table, Enum value)
{
    for (const NameEntry<Enum>& entry : table) {
        if (entry.value == value)
            return QString::fromLatin1(entry.name);
    }
    return QStringLiteral("Unknown");
}

} // namespace

ZrGLExtensions::ZrGLExtensions()
    : QObject(nullptr)
    , ZrObject()
{
}

QSurfaceFormat::RenderableType ZrGLExtensions::renderableTypeFromName(const QString& name)
{
    return valueFromName(kRenderableTypes, name,
                                     QSurfaceFormat::DefaultRenderableType);
}

QString ZrGLExtensions::renderableTypeToName(const QSurfaceFormat::RenderableType& type)
{
    return nameFromValue(kRenderableTypes, type);
}

QSurfaceFormat::OpenGLContextProfile
ZrGLExtensions::openGLContextProfileFromName(const QString& name)
{
    // The fallback is the core profile, not the first row: an empty or misspelt name asks for
    // CoreProfile, and only the text "NoProfile" gives NoProfile.
    return valueFromName(kContextProfiles, name,
                                     QSurfaceFormat::CoreProfile);
}

QString
ZrGLExtensions::openGLContextProfileToName(const QSurfaceFormat::OpenGLContextProfile& profile)
{
    return nameFromValue(kContextProfiles, profile);
}

QSurfaceFormat::SwapBehavior ZrGLExtensions::swapBehaviorFromName(const QString& name)
{
    return valueFromName(kSwapBehaviors, name,
                                     QSurfaceFormat::DefaultSwapBehavior);
}

QString ZrGLExtensions::swapBehaviorToName(const QSurfaceFormat::SwapBehavior& behavior)
{
    return nameFromValue(kSwapBehaviors, behavior);
}

QSurface::SurfaceType ZrGLExtensions::surfaceTypeFromName(const QString& name)
{
    return valueFromName(kSurfaceTypes, name, QSurface::OpenGLSurface);
}

QString ZrGLExtensions::surfaceTypeToName(const QSurface::SurfaceType& type)
{
    return nameFromValue(kSurfaceTypes, type);
}

QOpenGLWindow::UpdateBehavior ZrGLExtensions::updateBehaviorFromName(const QString& name)
{
    return valueFromName(kUpdateBehaviors, name,
                                     QOpenGLWindow::NoPartialUpdate);
}

QString ZrGLExtensions::updateBehaviorToName(const QOpenGLWindow::UpdateBehavior& behavior)
{
    return nameFromValue(kUpdateBehaviors, behavior);
}

ZrGLVendor ZrGLExtensions::opengGLVendorFromName(const QString& vendor)
{
    // "ATI" is searched before "INTEL", so any text holding those three letters
    // (as "Intel Corporation" does) classifies as ATI.
    if (vendor.contains(QLatin1String("NVIDIA"), Qt::CaseInsensitive))
        return GLVendorNVIDIA;
    // "NVIDIA Corporation" holds these letters too, so this test has to come after the one for
    // NVIDIA.
    if (vendor.contains(QLatin1String("ATI"), Qt::CaseInsensitive))
        return GLVendorATI;
    if (vendor.contains(QLatin1String("INTEL"), Qt::CaseInsensitive))
        return GLVendorIntel;
    return GLVendorUnknown;
}

// Each text given here leads back to the same vendor in opengGLVendorFromName; "INTEL" alone does
// not contain "ATI".
QString ZrGLExtensions::openGLVendorToName(const ZrGLVendor& vendor)
{
    switch (vendor) {
    case GLVendorNVIDIA:
        return QStringLiteral("NVIDIA Corporation");
    case GLVendorATI:
        return QStringLiteral("ATI Technologies");
    case GLVendorIntel:
        return QStringLiteral("INTEL");
    default:
        return QStringLiteral("Unknown");
    }
}

// Turns the minor into a position within its major and adds that to the first enum value of the
// major. For 3.2 this is 10 + 2 = 12, GLVersion3_2; for major 1 and minor 21 it is 1 + 3 = 4,
// GLVersion1_2_1. It relies on the enum having no gaps, so a new version needs its place there and
// a higher count here.
ZrGLVersions ZrGLExtensions::openGLVersion(const int& major, const int& minor)
{
    // Minor 21 of major 1 stands for version 1.2.1.
    static const std::array<int, 7> kMinorsOf1 = {0, 1, 2, 21, 3, 4, 5};
    // Index 0 is a filler, so that the major number can be the index.
    static const std::array<int, 5> kFirstOfMajor = {0, GLVersion1_0, GLVersion2_0,
                                                     GLVersion3_0, GLVersion4_0};
    static const std::array<int, 5> kMinorCount = {0, 7, 2, 4, 7};
    // Must come before the tables are indexed with the major.
    if (major < 1 || major > 4)
        return GLVersionUnknown;
    int position = minor;
    if (major == 1) {
        // In major 1 the version 1.2.1 sits between 1.2 and 1.3, so from there on the minor is no
        // longer the position: minor 3 is at position 4.
        const auto it = std::find(kMinorsOf1.cbegin(), kMinorsOf1.cend(), minor);
        position = it == kMinorsOf1.cend() ? -1 : int(it - kMinorsOf1.cbegin());
    }
    // Catches the -1 of an unlisted minor, a negative minor and one past the end, such as 2.5,
    // where only positions 0 and 1 exist. Without it 2.5 would land on a version of major 3.
    if (position < 0 || position >= kMinorCount[major])
        return GLVersionUnknown;
    return ZrGLVersions(kFirstOfMajor[major] + position);
}

} // namespace Zr
