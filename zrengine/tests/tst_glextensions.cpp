/*
 * Pins how ZrGLExtensions translates between names and enum values for surface settings, vendors
 * and OpenGL versions. Two helper functions choose the call from a setting's name, so five enums
 * share one table for each direction. Expected values are plain integers, so a change in an enum's
 * numbering fails here as well. The functions under test are static and take only text and
 * numbers, so no window or context is made.
 */
#include "zrglextensions.h"

#include <QTest>

namespace {

using namespace Zr;

// Chooses the parser by the setting and lets its enum convert to int. Anything other than the four
// settings compared here goes to the update behavior, so a misspelt setting in a table would test
// that parser instead.
int valueFromName(const QString& setting, const QString& name)
{
    if (setting == QLatin1String("renderable"))
        return ZrGLExtensions::renderableTypeFromName(name);
    if (setting == QLatin1String("profile"))
        return ZrGLExtensions::openGLContextProfileFromName(name);
    if (setting == QLatin1String("swap"))
        return ZrGLExtensions::swapBehaviorFromName(name);
    if (setting == QLatin1String("surface"))
        return ZrGLExtensions::surfaceTypeFromName(name);
    return ZrGLExtensions::updateBehaviorFromName(name);
}

// The opposite direction. The integer is cast without a check, which lets a table pass a number
// that has no enumerator, such as 3 for the profile, and so reach the answer for unknown values.
// The last line again takes any setting not compared above.
QString nameFromValue(const QString& setting, int value)
{
    if (setting == QLatin1String("renderable"))
        return ZrGLExtensions::renderableTypeToName(QSurfaceFormat::RenderableType(value));
    if (setting == QLatin1String("profile"))
        return ZrGLExtensions::openGLContextProfileToName(
                QSurfaceFormat::OpenGLContextProfile(value));
    if (setting == QLatin1String("swap"))
        return ZrGLExtensions::swapBehaviorToName(QSurfaceFormat::SwapBehavior(value));
    if (setting == QLatin1String("surface"))
        return ZrGLExtensions::surfaceTypeToName(QSurface::SurfaceType(value));
    return ZrGLExtensions::updateBehaviorToName(QOpenGLWindow::UpdateBehavior(value));
}

class TestGLExtensions : public QObject
{
    Q_OBJECT

private slots:
    void fromName_data();
    void fromName();
    void toName_data();
    void toName();
    void vendorFromName_data();
    void vendorFromName();
    void vendorToName_data();
    void vendorToName();
    void version_data();
    void version();
};

// Case is ignored, but blanks and partial words are not forgiven. A name that does not match gives
// the setting's own fallback, which is 1 for profile and surface and 0 for renderable, swap and
// update.
void TestGLExtensions::fromName_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("value");

    QTest::newRow("renderable default") << "renderable" << "Default" << 0;
    QTest::newRow("renderable opengl") << "renderable" << "opengl" << 1;
    QTest::newRow("renderable opengles") << "renderable" << "OpenGLES" << 2;
    // The renderable types are single bits, so 4 follows 2 and there is no row for 3.
    QTest::newRow("renderable openvg") << "renderable" << "OPENVG" << 4;
    // Without the blank this would match and give 2.
    QTest::newRow("renderable with a blank falls back") << "renderable" << "OpenGL ES" << 0;
    QTest::newRow("renderable empty falls back") << "renderable" << "" << 0;
    QTest::newRow("profile lower case") << "profile" << "coreprofile" << 1;
    QTest::newRow("profile mixed case") << "profile" << "CoreProfile" << 1;
    QTest::newRow("profile upper case") << "profile" << "COREPROFILE" << 1;
    // 1 is both the value of CoreProfile and the profile's fallback.
    QTest::newRow("profile leading blank falls back") << "profile" << " CoreProfile" << 1;
    // The beginning of a known name is not enough, or this would give 2.
    QTest::newRow("profile first word falls back") << "profile" << "Compatibility" << 1;
    QTest::newRow("profile compatibility") << "profile" << "compatibilityProfile" << 2;
    QTest::newRow("profile none") << "profile" << "NoProfile" << 0;
    QTest::newRow("swap default") << "swap" << "DefaultSwapBehavior" << 0;
    QTest::newRow("swap single") << "swap" << "singlebuffer" << 1;
    QTest::newRow("swap double") << "swap" << "DoubleBuffer" << 2;
    QTest::newRow("swap triple") << "swap" << "TRIPLEBUFFER" << 3;
    QTest::newRow("swap unknown falls back") << "swap" << "QuadBuffer" << 0;
    QTest::newRow("surface raster") << "surface" << "RasterSurface" << 0;
    QTest::newRow("surface opengl") << "surface" << "openglsurface" << 1;
    QTest::newRow("surface raster gl") << "surface" << "RasterGLSurface" << 2;
    QTest::newRow("surface unknown falls back") << "surface" << "Vulkan" << 1;
    QTest::newRow("update none") << "update" << "NoPartialUpdate" << 0;
    QTest::newRow("update blit") << "update" << "partialupdateblit" << 1;
    QTest::newRow("update blend") << "update" << "PartialUpdateBlend" << 2;
    // The blank is not trimmed. Without it the result would be 1.
    QTest::newRow("update trailing blank falls back") << "update" << "PartialUpdateBlit " << 0;
}

void TestGLExtensions::fromName()
{
    QFETCH(QString, setting);
    QFETCH(QString, name);
    QFETCH(int, value);

    QCOMPARE(valueFromName(setting, name), value);
}

// Each value has one fixed spelling on the way back, whereas the parsers take any mix of cases.
void TestGLExtensions::toName_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("name");

    QTest::newRow("renderable 0") << "renderable" << 0 << "Default";
    QTest::newRow("renderable 1") << "renderable" << 1 << "OpenGL";
    QTest::newRow("renderable 2") << "renderable" << 2 << "OpenGLES";
    // 3 would be the bits of OpenGL and OpenGLES together, which names no single type.
    QTest::newRow("renderable 3 unknown") << "renderable" << 3 << "Unknown";
    QTest::newRow("renderable 4") << "renderable" << 4 << "OpenVG";
    QTest::newRow("profile 0") << "profile" << 0 << "NoProfile";
    QTest::newRow("profile 1") << "profile" << 1 << "CoreProfile";
    QTest::newRow("profile 2") << "profile" << 2 << "CompatibilityProfile";
    QTest::newRow("profile 3 unknown") << "profile" << 3 << "Unknown";
    QTest::newRow("swap 0") << "swap" << 0 << "DefaultSwapBehavior";
    QTest::newRow("swap 1") << "swap" << 1 << "SingleBuffer";
    QTest::newRow("swap 2") << "swap" << 2 << "DoubleBuffer";
    // Swap behaviors have names for 0 to 3, so 3 is a known value here while it is unknown for the
    // other four settings.
    QTest::newRow("swap 3") << "swap" << 3 << "TripleBuffer";
    QTest::newRow("surface 0") << "surface" << 0 << "RasterSurface";
    QTest::newRow("surface 1") << "surface" << 1 << "OpenGLSurface";
    QTest::newRow("surface 2") << "surface" << 2 << "RasterGLSurface";
    QTest::newRow("surface 3 unknown") << "surface" << 3 << "Unknown";
    QTest::newRow("update 0") << "update" << 0 << "NoPartialUpdate";
    QTest::newRow("update 1") << "update" << 1 << "PartialUpdateBlit";
    QTest::newRow("update 2") << "update" << 2 << "PartialUpdateBlend";
    QTest::newRow("update 3 unknown") << "update" << 3 << "Unknown";
}

void TestGLExtensions::toName()
{
    QFETCH(QString, setting);
    QFETCH(int, value);
    QFETCH(QString, name);

    QCOMPARE(nameFromValue(setting, value), name);
}

// A vendor is recognized by a part of the text, in any case, and the order of the tests matters
// because one text can hold several parts. The rows fix that order: NVIDIA first, then ATI, then
// Intel.
void TestGLExtensions::vendorFromName_data()
{
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<int>("expected");

    // "Corporation" holds "ati" too, so 1 shows that NVIDIA is looked for before ATI.
    QTest::newRow("NVIDIA Corporation") << "NVIDIA Corporation" << 1;
    QTest::newRow("nvidia in lower case") << "nvidia" << 1;
    QTest::newRow("ATI with more words") << "ATI Technologies Inc." << 2;
    QTest::newRow("Intel in mixed case") << "iNtEl" << 3;
    // The letters "ati" in "Corporation" win over "Intel", because ATI is looked for first.
    // Reversing the two would turn this row into 3.
    QTest::newRow("Intel Corporation holds ati") << "Intel Corporation" << 2;
    // The match needs no word boundary: "Static" holds "ati".
    QTest::newRow("ati inside a word") << "Static Graphics" << 2;
    QTest::newRow("unknown") << "Mesa" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TestGLExtensions::vendorFromName()
{
    QFETCH(QString, vendor);
    QFETCH(int, expected);

    QCOMPARE(int(ZrGLExtensions::opengGLVendorFromName(vendor)), expected);
}

// The names given back are fixed texts and need not equal the driver's text that led to the value:
// "ATI Technologies Inc." parses to 2, and 2 reads "ATI Technologies".
void TestGLExtensions::vendorToName_data()
{
    QTest::addColumn<int>("vendor");
    QTest::addColumn<QString>("name");

    QTest::newRow("0") << 0 << "Unknown";
    QTest::newRow("1") << 1 << "NVIDIA Corporation";
    QTest::newRow("2") << 2 << "ATI Technologies";
    QTest::newRow("3") << 3 << "INTEL";
    // A number outside the enum answers as 0 does.
    QTest::newRow("9") << 9 << "Unknown";
}

void TestGLExtensions::vendorToName()
{
    QFETCH(int, vendor);
    QFETCH(QString, name);

    QCOMPARE(ZrGLExtensions::openGLVendorToName(ZrGLVendor(vendor)), name);
}

void TestGLExtensions::version_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("expected");

    // Each row is major, minor and expected value. The values count the versions upwards from 1.
    // Version 1.21 is passed with a minor of 21 and sits between 1.2 and 1.3, so 1.21 gives 4 and
    // 1.3 gives 5.
    const QList<QList<int>> known = {{1, 0, 1},  {1, 1, 2},  {1, 2, 3},  {1, 21, 4}, {1, 3, 5},
                                     {1, 4, 6},  {1, 5, 7},  {2, 0, 8},  {2, 1, 9},  {3, 0, 10},
                                     {3, 1, 11}, {3, 2, 12}, {3, 3, 13}, {4, 0, 14}, {4, 1, 15},
                                     {4, 2, 16}, {4, 3, 17}, {4, 4, 18}, {4, 5, 19}, {4, 6, 20}};
    // The row's name is built from its numbers, so {3, 3, 13} is reported as 3.3.
    for (const QList<int>& row : known)
        QTest::addRow("%d.%d", row[0], row[1]) << row[0] << row[1] << row[2];
    // These lie just past the last known minor of each major (1.6, 2.2, 3.4, 4.7), below zero, or
    // under a major that is not known. Each gives 0, which no known version uses.
    const QList<QList<int>> unknown = {{1, 6},  {1, -1}, {2, 2}, {3, 4}, {4, 7},
                                       {4, -1}, {5, 0},  {0, 0}, {-1, 0}};
    for (const QList<int>& row : unknown)
        QTest::addRow("%d.%d unknown", row[0], row[1]) << row[0] << row[1] << 0;
}

void TestGLExtensions::version()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, expected);

    QCOMPARE(int(ZrGLExtensions::openGLVersion(major, minor)), expected);
}

#include "tst_glextensions.moc"

} // namespace

// A core application is enough, so this test also runs where there is no display.
QTEST_GUILESS_MAIN(TestGLExtensions)
