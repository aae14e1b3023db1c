/*
 * Runs instructions of a MOS 6510 from main memory, one per call of execute(). init() must come
 * first: it sets up the registers and connects a command for each table row to its handler. A step
 * reads the opcode at the program counter, fetches as many bytes as its command needs, passes them
 * to the base class and then moves the counter on. The handlers work on the registers and the
 * memory directly and return nothing.
 */
#include "zr8bitprocmos6510.h"

#include "zr8bitram.h"
#include "zrmos6510texts.h"

#include <QtGlobal>

namespace Zr {

namespace {

// Tells how the parameter bytes lead to the operand. NoHandler appears in no row; it is the answer
// for an opcode that is not in the table.
enum AddressMode {
    Immediate,
    Zeropage,
    ZeropageX,
    Absolute,
    AbsoluteX,
    AbsoluteY,
    IndexedIndirect,
    IndirectIndexed,
    // No operand: the registers alone (TAX).
    Implied,
    NoHandler
};

struct InstructionRow
{
    unsigned char code;
    unsigned char length;
    unsigned char cycles;
    const char* assembly;
    const char* name;
    const char* desc;
    AddressMode mode;
};

// The macro only marks the text for translation; tr() looks it up in init().
const char adcName[] = QT_TRANSLATE_NOOP("Zr::Zr8BitProcMOS6510",
                                         "Add Memory to Accumulator with Carry");

// The length includes the opcode, so 3 means two address bytes. The mode also picks the handler in
// init(): Implied goes to mc_TAX() and any other mode to mc_ADC(). A row for another instruction
// therefore needs a change there too.
const InstructionRow instructionTable[] = {
    {0x69, 2, 2, "ADC", adcName,
     QT_TRANSLATE_NOOP("Zr::Zr8BitProcMOS6510", "Address mode: Directly<br>ADC #cc"), Immediate},
    {0x65, 2, 3, "ADC", adcName,
     QT_TRANSLATE_NOOP("Zr::Zr8BitProcMOS6510", "Address mode: Zeropage<br>ADC cc"), Zeropage},
    {0x75, 2, 4, "ADC", adcName,
     QT_TRANSLATE_NOOP("Zr::Zr8BitProcMOS6510", "Address mode: Zeropage, X<br>ADC cc,X"),
     ZeropageX},
    {0x6D, 3, 4, "ADC", adcName,
     QT_TRANSLATE_NOOP("Zr::Zr8BitProcMOS6510", "Address mode: Absolute<br>ADC cccc"), Absolute},
    {0x7D, 3, 5, "ADC", adcName,
     QT_TRANSLATE_NOOP("Zr::Zr8BitProcMOS6510", "Address mode: Absolute X<br>ADC cccc,X"),
     AbsoluteX},
    {0x79, 3, 5, "ADC", adcName,
     QT_TRANSLATE_NOOP("Zr::Zr8BitProcMOS6510", "Address mode: Absolute Y<br>ADC cccc,Y"),
     AbsoluteY},
    {0x61, 2, 6, "ADC", adcName,
     QT_TRANSLATE_NOOP("Zr::Zr8BitProcMOS6510", "Address mode: Indexed-Indirect<br>ADC (cc,X)"),
     IndexedIndirect},
    {0x71, 2, 6, "ADC", adcName,
     QT_TRANSLATE_NOOP("Zr::Zr8BitProcMOS6510", "Address mode: Indirect-Indexed<br>ADC (cc),Y"),
     IndirectIndexed},
    {0xAA, 1, 2, "TAX", QT_TRANSLATE_NOOP("Zr::Zr8BitProcMOS6510", "Transfer Accumulator to X"),
     ZrMOS6510Texts::transferAccumulatorToX, Implied},
};

AddressMode adcMode(const unsigned char& code)
{
    for (const InstructionRow& row : instructionTable) {
        if (row.code == code)
            return row.mode;
    }
    return NoHandler;
}

// Without the cast a byte such as 0xFF could become -1 and spoil the address sums.
int operandByte(const char* params, const int& index)
{
    return uchar(params[index]);
}

// The low byte comes first: 0x34, 0x12 gives 0x1234.
int operandWord(const char* params)
{
    return operandByte(params, 0) | (operandByte(params, 1) << 8);
}

} // namespace

Zr8BitProcMOS6510::Zr8BitProcMOS6510(const QString& name, QObject* parent)
    : Zr8BitProcBase(name, parent)
{
    _setDescriptions();
}

// Can succeed only once per object: a second call finds opcode 0x69 already in the table and
// returns false.
bool Zr8BitProcMOS6510::init()
{
    if (!Zr8BitProcBase::init())
        return false;
    struct RegisterSetup
    {
        Zr8BitRegister* reg;
        const char* id;
        Zr8BitRegTypes type;
    };
    // Each register keeps its value in a memory of its own.
    const RegisterSetup setups[] = {
        {&m_AC, "AC", Zr8BitRegType8Bit}, {&m_PC, "PC", Zr8BitRegType16Bit},
        {&m_PS, "PS", Zr8BitRegType8Bit}, {&m_SP, "SP", Zr8BitRegType8Bit},
        {&m_XR, "XR", Zr8BitRegType8Bit}, {&m_YR, "YR", Zr8BitRegType8Bit}};
    for (const RegisterSetup& setup : setups) {
        if (!setup.reg->init(QLatin1String(setup.id), setup.type, 0, nullptr))
            return false;
    }
    // The map points at member objects, so nobody may delete its entries.
    m_registers.clear();
    for (const RegisterSetup& setup : setups)
        m_registers.insert(QLatin1String(setup.id), setup.reg);

    for (const InstructionRow& row : instructionTable) {
        Zr8BitProcCommand* command =
            m_commands.addCommand(row.code, row.length, row.cycles, QLatin1String(row.assembly),
                                  tr(row.name), tr(row.desc));
        if (!command) {
            // Callers ask the processor for the error, so the table's message is copied over.
            _setLastError(m_commands.lastErrorStr(), ZR_SOURCE_POS);
            return false;
        }
        // Direct connections make the handler finish inside exec(), before the step moves the
        // program counter and while the instruction bytes still exist.
        if (row.mode == Implied) {
            connect(command, &Zr8BitProcCommand::execute, this, &Zr8BitProcMOS6510::mc_TAX,
                    Qt::DirectConnection);
        } else {
            connect(command, &Zr8BitProcCommand::execute, this, &Zr8BitProcMOS6510::mc_ADC,
                    Qt::DirectConnection);
        }
    }
    // Set last, so that a first init() that fails leaves execute() refusing to run.
    m_initialized = true;
    return true;
}

bool Zr8BitProcMOS6510::readFromConfig(const QString& section, ZrConfigIface* config)
{
    return Zr8BitProcBase::readFromConfig(section, config);
}

// Registers and command table log on their own and need the logger passed on. The cast gives all
// pointers in the list one type, without which the loop would not compile.
void Zr8BitProcMOS6510::setLogger(ZrLoggerIface* logger)
{
    ZrObject::setLogger(logger);
    for (Zr8BitRegister* reg : {&m_AC, &m_PC, static_cast<Zr8BitRegister*>(&m_PS), &m_SP, &m_XR,
                                &m_YR})
        reg->setLogger(logger);
    m_commands.setLogger(logger);
}

// Returns the bytes taken, 0 while halted or -1 on failure. Only a positive result moves the
// program counter, so after a failure it still points at the opcode.
int Zr8BitProcMOS6510::execute()
{
    if (_isHalted())
        return 0;
    if (!m_initialized)
        return _fail(tr("Processor is not initialized! Call init() before the first step."),
                     ZR_SOURCE_POS);
    if (!m_mainMemory)
        return _fail(tr("Main memory must be defined!"), ZR_SOURCE_POS);

    // Read as unsigned, because an address such as 0xC000 would be negative in a 16-bit signed
    // value.
    const int pc = quint16(m_PC.value());
    const auto code = uchar(m_mainMemory->byteValue(pc));
    // The command is looked up before the fetch because its length decides how many bytes to read.
    const Zr8BitProcCommand* command = m_commands.command(code);
    if (!command) {
        return _fail(tr("The opcode: 0x%1 is not in the processor supported command list!")
                         .arg(zrOpcodeText(code)),
                     ZR_SOURCE_POS);
    }
    // Operand bytes past the end of memory read as 0, as single reads there do.
    QByteArray instruction = m_mainMemory->value(pc, command->length());
    // If a three-byte instruction yields only its opcode, two zero bytes are added and its address
    // becomes 0x0000. Otherwise the base class would reject it as too short.
    if (instruction.size() < command->length())
        instruction.append(command->length() - instruction.size(), '\0');
    const int taken = Zr8BitProcBase::execute(instruction);
    // The counter wraps at 64 KB: 0xFFFF plus 2 gives 0x0001.
    if (taken > 0)
        m_PC.setValue(short((pc + taken) & 0xFFFF));
    return taken;
}

// Adds operand and carry to the accumulator twice, once with unsigned bytes for the carry flag and
// once with signed bytes for the overflow flag. 0x50 + 0x50 gives 160 both ways: no carry, but
// above 127, so overflow is set. 0xFF + 0x01 gives 256 and 0: carry and zero are set, overflow is
// not.
void Zr8BitProcMOS6510::mc_ADC(Zr8BitProcCommand* pCommand, const char* params)
{
    char operand = 0;
    switch (adcMode(pCommand->code())) {
    case Immediate:
        operand = addressModeImmediate(params);
        break;
    case Zeropage:
        operand = addressModeZeropage(params);
        break;
    case ZeropageX:
        operand = addressModeZeropageX(params);
        break;
    case Absolute:
        operand = addressModeAbsolute(params);
        break;
    case AbsoluteX:
        operand = addressModeAbsoluteX(params);
        break;
    case AbsoluteY:
        operand = addressModeAbsoluteY(params);
        break;
    case IndexedIndirect:
        operand = addressModeIndexedIndirect(params);
        break;
    case IndirectIndexed:
        operand = addressModeIndirectIndexed(params);
        break;
    // An implied instruction has no operand to add, so it is refused like an unknown opcode, with
    // registers and flags untouched.
    case Implied:
    case NoHandler:
        _fail(tr("Opcode: 0x%1 is unknow for ADC command!").arg(zrOpcodeText(pCommand->code())),
              ZR_SOURCE_POS);
        return;
    }
    const char accumulator = m_AC.lo();
    // Must be read before setStatusC() overwrites the flag.
    const int carry = m_PS.C() ? 1 : 0;
    const auto unsignedSum = short(uchar(accumulator) + uchar(operand) + carry);
    const auto signedSum = short(qint8(accumulator) + qint8(operand) + carry);
    const auto result = uchar(unsignedSum & 0xFF);
    setStatusN(result);
    setStatusV(signedSum);
    setStatusZ(result);
    setStatusC(unsignedSum);
    m_AC.setLo(char(result));
}

// Changes N and Z only; carry and overflow keep their values.
void Zr8BitProcMOS6510::mc_TAX(Zr8BitProcCommand*, const char*)
{
    const auto value = uchar(m_AC.lo());
    m_XR.setLo(char(value));
    setStatusN(value);
    setStatusZ(value);
}

char Zr8BitProcMOS6510::addressModeImmediate(const char* params)
{
    return params[0];
}

char Zr8BitProcMOS6510::addressModeZeropage(const char* params)
{
    return _memoryByte(operandByte(params, 0));
}

// The sum stays in the zero page: 0xF0 with X = 0x20 reads 0x10, not 0x110.
char Zr8BitProcMOS6510::addressModeZeropageX(const char* params)
{
    return _memoryByte((operandByte(params, 0) + uchar(m_XR.lo())) & 0xFF);
}

char Zr8BitProcMOS6510::addressModeAbsolute(const char* params)
{
    return _memoryByte(operandWord(params));
}

// Here the index may cross a page, and the sum wraps only at the end of the address space: 0xFFFF
// with X = 1 reads 0x0000.
char Zr8BitProcMOS6510::addressModeAbsoluteX(const char* params)
{
    return _memoryByte((operandWord(params) + uchar(m_XR.lo())) & 0xFFFF);
}

char Zr8BitProcMOS6510::addressModeAbsoluteY(const char* params)
{
    return _memoryByte((operandWord(params) + uchar(m_YR.lo())) & 0xFFFF);
}

// X selects the pointer: with parameter 0x20 and X = 4 the address is taken from 0x24 and 0x25.
// That sum wraps within the zero page.
char Zr8BitProcMOS6510::addressModeIndexedIndirect(const char* params)
{
    return _memoryByte(
            _zeropageWord((operandByte(params, 0) + uchar(m_XR.lo())) & 0xFF));
}

// Y is added after the pointer is read: a pointer of 0x10F0 with Y = 0x20 reads 0x1110.
char Zr8BitProcMOS6510::addressModeIndirectIndexed(const char* params)
{
    return _memoryByte((_zeropageWord(operandByte(params, 0)) + uchar(m_YR.lo()))
                       & 0xFFFF);
}

// The step checks for main memory, but execute() with data does not, so a handler can get here
// without one and then reads 0.
char Zr8BitProcMOS6510::_memoryByte(const int& address)
{
    return m_mainMemory ? m_mainMemory->byteValue(address) : char(0);
}

int Zr8BitProcMOS6510::_zeropageWord(const int& address)
{
    if (!m_mainMemory)
        return 0;
    // Up to 0xFE both bytes of the pointer lie in the zero page. At 0xFF the high byte has to come
    // from 0x00, not from 0x100, so the word is put together by hand.
    if (address < 0xFF)
        return quint16(m_mainMemory->wordValue(address));
    return uchar(_memoryByte(0xFF)) | (uchar(_memoryByte(0x00)) << 8);
}

// Passes on bit 7 itself, so the argument is zero or non-zero rather than 0 or 1.
void Zr8BitProcMOS6510::setStatusN(const uchar& result)
{
    m_PS.setN(char(result & 0x80));
}

void Zr8BitProcMOS6510::setStatusZ(const uchar& result)
{
    m_PS.setZ(result == 0 ? 1 : 0);
}

// Overflow means that the sum does not fit a signed byte: 0x80 + 0x80 is -256 and sets it.
void Zr8BitProcMOS6510::setStatusV(const short& signedSum)
{
    m_PS.setV(signedSum > 127 || signedSum < -128 ? 1 : 0);
}

// Needs the sum before it is cut to 8 bits. Its largest value, 255 + 255 + 1 = 511, fits a short.
void Zr8BitProcMOS6510::setStatusC(const short& unsignedSum)
{
    m_PS.setC(unsignedSum > 255 ? 1 : 0);
}

// Runs in the constructor, so the texts are there before init(), in the language active at that
// moment.
void Zr8BitProcMOS6510::_setDescriptions()
{
    setDesc(tr("MOS 6510 Microprocessor with I/O"), tr(ZrMOS6510Texts::processor));
    m_AC.setDesc(tr("AC - Accumulator"), tr(ZrMOS6510Texts::accumulator));
    m_PC.setDesc(tr("PC - Program Counter"), tr(ZrMOS6510Texts::programCounter));
    m_SP.setDesc(tr("SP - Stack pointer"), tr(ZrMOS6510Texts::stackPointer));
    m_XR.setDesc(tr("X - Index register X"), tr(ZrMOS6510Texts::indexX));
    m_YR.setDesc(tr("Y - Index register Y"), tr(ZrMOS6510Texts::indexY));
}

} // namespace Zr
