/*
 * Runs the protected execute() on any processor: named through the subclass, the member pointer
 * passes the access check yet keeps the base class type.
 */
#include "testutil_6510.h"

namespace {

class Stepper : public Zr::Zr8BitProcMOS6510
{
public:
    static int step(Zr::Zr8BitProcMOS6510& processor)
    {
        int (Zr::Zr8BitProcMOS6510::*execute)() = &Stepper::execute;
        return (processor.*execute)();
    }
};

} // namespace

int stepOf(Zr::Zr8BitProcMOS6510& processor)
{
    return Stepper::step(processor);
}

Zr::Zr8BitRegister* registerOf(Zr::Zr8BitProcMOS6510& processor, const char* id)
{
    return processor.registers().value(QLatin1String(id));
}
