/*
 * Compares matrices and vectors by absolute difference; a difference of exactly the tolerance
 * still passes.
 */
#include "testutil3d.h"

#include <QtGlobal>

bool fuzzyEqual(const QMatrix4x4& actual, const QMatrix4x4& expected, float tolerance)
{
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            if (qAbs(actual(row, column) - expected(row, column)) > tolerance)
                return false;
        }
    }
    return true;
}

QString nearMismatch(const QVector3D& actual, const QVector3D& expected, float tolerance)
{
    // One component is enough: 1.0 against 1.00002 exceeds the default 1e-5 and returns both whole
    // vectors.
    for (int i = 0; i < 3; ++i) {
        if (qAbs(actual[i] - expected[i]) > tolerance)
            return QStringLiteral("actual (%1, %2, %3), expected (%4, %5, %6)")
                    .arg(actual.x()).arg(actual.y()).arg(actual.z())
                    .arg(expected.x()).arg(expected.y()).arg(expected.z());
    }
    return QString();
}
