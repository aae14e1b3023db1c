/*
 * Declares functions that a.cpp defines and leaves Holder incomplete for other includers.
 */
#ifndef NAMES_H
#define NAMES_H

namespace Zr {
struct Holder;
const char* raw();
int counted();
} // namespace Zr

extern "C" int zrAcceptedC(int value);

#endif
