#ifndef TESTUTIL3D_H
#define TESTUTIL3D_H

#include <QMatrix4x4>

// Entry by entry within an absolute tolerance: matrices built by different turns
// (0 and 360 degrees, say) differ in the last bits.
bool fuzzyEqual(const QMatrix4x4& actual, const QMatrix4x4& expected, float tolerance = 1e-5f);

#endif
