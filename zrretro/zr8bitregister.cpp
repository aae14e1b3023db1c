/*
 * Gives whole values, halves and single bits of a register one path into a Zr8BitRAM. init works
 * out the addresses of the low and high byte, then attaches the given memory or creates one. The
 * accessors go through those addresses and nothing is cached here, so a change made directly in a
 * shared memory shows at the next read. The status register maps its flags onto the bit access.
 */
#include "zr8bitregister.h"

#include "zr8bitram.h"
#include "zrmos6510texts.h"

#include <new>

namespace Zr {

namespace {

constexpr char bitCount = 8;

// Outside 0 to 7 the shifted mask would miss the byte, or the shift count would be negative.
bool isBit(const char& bit)
{
    return bit >= 0 && bit < bitCount;
}

} // namespace

Zr8BitRegister::Zr8BitRegister(const QString& name, QObject* parent)
    : QObject(parent), ZrObject(name)
{
    _reset();
}

Zr8BitRegister::~Zr8BitRegister()
{
    // An own memory is also a QObject child. Deleting it here takes it off the child list, so the
    // QObject destructor does not delete it again.
    _reset();
}

bool Zr8BitRegister::init(const QString& id, const Zr8BitRegTypes& regType, const int& address,
                          Zr8BitRAM* memory)
{
    _reset();
    m_id = id;
    m_regType = regType;
    // An own memory holds just this register, so it starts at 0 whatever address was passed.
    m_address = memory ? address : 0;
    // Has to come before the memory is created: setSize below needs the m_size chosen here.
    _setFeatures();
    if (memory) {
        m_memory = memory;
        return true;
    }
    m_memory = new (std::nothrow) Zr8BitRAM(id + QStringLiteral("RegisterMemory"), this);
    if (!m_memory) {
        _setLastError(QStringLiteral("Couldn't allocate %1 register own memory instance!").arg(id),
                      ZR_SOURCE_POS);
        return false;
    }
    if (!m_memory->setSize(m_size)) {
        _setLastError(QStringLiteral("Couldn't set %1 register size!").arg(id), ZR_SOURCE_POS);
        delete m_memory;
        m_memory = nullptr;
        return false;
    }
    m_ownMemory = true;
    return true;
}

QString Zr8BitRegister::id() const
{
    return m_id;
}

Zr8BitRegTypes Zr8BitRegister::regType() const
{
    return m_regType;
}

short Zr8BitRegister::value() const
{
    if (!m_memory)
        return 0;
    if (m_regType == Zr8BitRegType8Bit)
        return m_memory->byteValue(m_address);
    return m_memory->wordValue(m_address);
}

void Zr8BitRegister::setValue(const short& value)
{
    if (!m_memory)
        return;
    // Only the low byte is kept: 0x1FF is stored as 0xFF. The signal follows even if the value is
    // the same as before.
    if (m_regType == Zr8BitRegType8Bit)
        m_memory->setByteValue(char(value & 0xFF), m_address);
    else
        m_memory->setWordValue(value, m_address);
    emit onValueChanged();
}

char Zr8BitRegister::lo() const
{
    return _byte(m_loAddress);
}

char Zr8BitRegister::hi() const
{
    return _byte(m_hiAddress);
}

void Zr8BitRegister::setLo(const char& value)
{
    if (!m_memory)
        return;
    _setByte(value, m_loAddress);
    emit onValueChanged();
}

void Zr8BitRegister::setHi(const char& value)
{
    if (!m_memory)
        return;
    _setByte(value, m_hiAddress);
    emit onValueChanged();
}

char Zr8BitRegister::loBit(const char& bit) const
{
    return _bit(m_loAddress, bit);
}

char Zr8BitRegister::hiBit(const char& bit) const
{
    return _bit(m_hiAddress, bit);
}

void Zr8BitRegister::setLoBit(const char& bit, const char& value)
{
    _setBit(m_loAddress, bit, value);
}

void Zr8BitRegister::setHiBit(const char& bit, const char& value)
{
    _setBit(m_hiAddress, bit, value);
}

void Zr8BitRegister::setLogger(ZrLoggerIface* logger)
{
    ZrObject::setLogger(logger);
    if (m_memory)
        m_memory->setLogger(logger);
}

void Zr8BitRegister::_reset()
{
    m_id.clear();
    m_regType = Zr8BitRegType8Bit;
    m_address = 0;
    m_loAddress = 0;
    m_hiAddress = 0;
    // A borrowed memory belongs to the caller and is not deleted.
    if (m_ownMemory && m_memory) {
        delete m_memory;
        m_memory = nullptr;
    }
    m_ownMemory = false;
}

void Zr8BitRegister::_setFeatures()
{
    switch (m_regType) {
    case Zr8BitRegType8Bit:
        m_size = 1;
        m_loAddress = m_address;
        // Both halves are the same byte, so setHi() overwrites what setLo() wrote.
        m_hiAddress = m_address;
        break;
    case Zr8BitRegType16Bit:
        m_size = 2;
        m_loAddress = m_address;
        m_hiAddress = m_address + 1;
        break;
    default:
        m_size = 0;
        break;
    }
}

char Zr8BitRegister::_byte(const int& address) const
{
    return m_memory ? m_memory->byteValue(address) : char(0);
}

void Zr8BitRegister::_setByte(const char& value, const int& address)
{
    if (m_memory)
        m_memory->setByteValue(value, address);
}

char Zr8BitRegister::_bit(const int& address, const char& bit) const
{
    if (!isBit(bit))
        return 0;
    return char(_byte(address) & (1 << bit));
}

void Zr8BitRegister::_setBit(const int& address, const char& bit, const char& value)
{
    if (!isBit(bit) || !m_memory)
        return;
    // With 0x20 stored, setting bit 0 writes 0x21 and clearing bit 5 writes 0. The other bits are
    // written back as read.
    const int mask = 1 << bit;
    const int byte = uchar(_byte(address));
    _setByte(char(value ? byte | mask : byte & ~mask), address);
}

ZrMOS6510PSRegister::ZrMOS6510PSRegister(const QString& name, QObject* parent)
    : Zr8BitRegister(name, parent)
{
    setDesc(tr("PS - Processor status"), tr(ZrMOS6510Texts::statusRegister));
}

bool ZrMOS6510PSRegister::init(const QString& id, const Zr8BitRegTypes& regType,
                               const int& address, Zr8BitRAM* memory)
{
    if (!Zr8BitRegister::init(id, regType, address, memory))
        return false;
    // The 6510 has no flag in bit 5 and it reads as 1. The base init must succeed first, or there
    // is no memory to write to; an own, zeroed memory then holds 0x20.
    setLoBit(5, 1);
    return true;
}

// A set flag returns its bit's weight, not 1: Z gives 2 and V gives 0x40. Test for non-zero, and
// shift before using one in arithmetic.
char ZrMOS6510PSRegister::C() const { return loBit(0); }
char ZrMOS6510PSRegister::Z() const { return loBit(1); }
char ZrMOS6510PSRegister::I() const { return loBit(2); }
char ZrMOS6510PSRegister::D() const { return loBit(3); }
char ZrMOS6510PSRegister::B() const { return loBit(4); }
char ZrMOS6510PSRegister::V() const { return loBit(6); }
char ZrMOS6510PSRegister::N() const { return loBit(7); }
// Any non-zero char sets the flag, so a masked 0x80 can be passed as it is. A mask of 0x100
// narrows to 0 and would clear it.
void ZrMOS6510PSRegister::setC(const char& value) { setLoBit(0, value); }
void ZrMOS6510PSRegister::setZ(const char& value) { setLoBit(1, value); }
void ZrMOS6510PSRegister::setI(const char& value) { setLoBit(2, value); }
void ZrMOS6510PSRegister::setD(const char& value) { setLoBit(3, value); }
void ZrMOS6510PSRegister::setB(const char& value) { setLoBit(4, value); }
void ZrMOS6510PSRegister::setV(const char& value) { setLoBit(6, value); }
void ZrMOS6510PSRegister::setN(const char& value) { setLoBit(7, value); }

} // namespace Zr
