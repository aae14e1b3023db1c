#ifndef TESTUTIL3D_H
#define TESTUTIL3D_H

#include <QMatrix4x4>
#include <QString>
#include <QVector3D>

// Entry by entry within an absolute tolerance: matrices built by different turns
// (0 and 360 degrees, say) differ in the last bits.
bool fuzzyEqual(const QMatrix4x4& actual, const QMatrix4x4& expected, float tolerance = 1e-5f);

// Empty when every component lies within the absolute tolerance, else both vectors.
// Unlike Qt's relative comparison it accepts rounding noise around zero.
QString nearMismatch(const QVector3D& actual, const QVector3D& expected,
                     float tolerance = 1e-5f);

#define ZR_COMPARE_NEAR(actual, expected)                                                    \
    do {                                                                                     \
        const QString mismatch_ = nearMismatch(actual, expected);                           \
        QVERIFY2(mismatch_.isEmpty(), qPrintable(mismatch_));                               \
    } while (false)

#endif
