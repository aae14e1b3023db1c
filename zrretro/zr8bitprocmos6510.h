#ifndef ZR8BITPROCMOS6510_H
#define ZR8BITPROCMOS6510_H

#include "zr8bitprocbase.h"
#include "zr8bitregister.h"

namespace Zr {

// The MOS 6510 with its six registers. It executes what its opcode table
// holds: ADC in the eight addressing modes, and TAX.
class ZRRETRO_EXPORT Zr8BitProcMOS6510 : public Zr8BitProcBase
{
    Q_OBJECT

public:
    explicit Zr8BitProcMOS6510(const QString& name = QString(), QObject* parent = nullptr);

    static const QString className() { return QStringLiteral("Zr8BitProcMOS6510"); }

    bool init() override;
    bool readFromConfig(const QString& section, ZrConfigIface* config) override;
    void setLogger(ZrLoggerIface* logger) override;

    using Zr8BitProcBase::execute;

public slots:
    void mc_ADC(Zr8BitProcCommand* pCommand, const char* params);
    // AC to XR, with N and Z set from the value.
    void mc_TAX(Zr8BitProcCommand* pCommand, const char* params);

protected:
    // Fetch at PC, execute, advance PC past the instruction.
    int execute() override;

private:
    char addressModeImmediate(const char* params);
    char addressModeZeropage(const char* params);
    char addressModeZeropageX(const char* params);
    char addressModeAbsolute(const char* params);
    char addressModeAbsoluteX(const char* params);
    char addressModeAbsoluteY(const char* params);
    char addressModeIndexedIndirect(const char* params);
    char addressModeIndirectIndexed(const char* params);

    char _memoryByte(const int& address);
    // A pointer on page zero, its high byte from the next byte of the page.
    int _zeropageWord(const int& address);

    void setStatusN(const uchar& result);
    void setStatusZ(const uchar& result);
    void setStatusV(const short& signedSum);
    void setStatusC(const short& unsignedSum);

    void _setDescriptions();

    Zr8BitRegister m_AC;
    Zr8BitRegister m_PC;
    ZrMOS6510PSRegister m_PS;
    Zr8BitRegister m_SP;
    Zr8BitRegister m_XR;
    Zr8BitRegister m_YR;
    bool m_initialized = false;
};

} // namespace Zr

#endif
