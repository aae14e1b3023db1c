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
