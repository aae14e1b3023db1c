#ifndef PRIVATE_H
#define PRIVATE_H

// Included by a.cpp only.
namespace Zr {
const int privateLimit = 1;
} // namespace Zr

#endif
