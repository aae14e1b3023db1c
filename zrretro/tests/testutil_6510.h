#ifndef TESTUTIL_6510_H
#define TESTUTIL_6510_H

#include "zr8bitprocmos6510.h"

// One instruction step, the processor's protected execute(), reached the
// way a subclass may reach it.
int stepOf(Zr::Zr8BitProcMOS6510& processor);

// The register of the processor's map under the id ("AC", "PC", ...).
Zr::Zr8BitRegister* registerOf(Zr::Zr8BitProcMOS6510& processor, const char* id);

#endif
