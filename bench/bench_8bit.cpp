/*
 * Compares the emulated MOS 6510 with a small reference interpreter on the same eight ADC
 * instructions. Both get the same 64 KiB memory image and the same X and Y, and both start each
 * pass by setting the program counter back to the start of the program. Accumulator and flags are
 * not reset, so they carry over from one pass to the next. Results are reported as instructions
 * per second.
 */
#include "zr8bitprocmos6510.h"
#include "zr8bitram.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <array>
#include <cstdint>

using namespace Zr;

namespace {

constexpr int programStart = 0x0200;
// Must match the number of instructions in the program: behind its 19 bytes the image holds zeros,
// an opcode the reference does not know.
constexpr int instructionCount = 8;

// ADC in its eight addressing modes; X is 4 and Y is 0x10 while it runs.
const QByteArray program = QByteArray::fromHex("6901"      // ADC #$01
                                               "6510"      // ADC $10
                                               "7510"      // ADC $10,X
                                               "6D0003"    // ADC $0300
                                               "7D0003"    // ADC $0300,X
                                               "790003"    // ADC $0300,Y
                                               "611C"      // ADC ($1C,X)
                                               "7130");    // ADC ($30),Y

QByteArray memoryImage()
{
    QByteArray image(0x10000, '\0');
    image.replace(programStart, program.size(), program);
    image[0x10] = 0x11;
    image[0x14] = 0x22;
    image[0x20] = 0x20; // ($1C,X) -> $0320
    image[0x21] = 0x03;
    image[0x30] = 0x00; // ($30),Y -> $0410
    image[0x31] = 0x04;
    // These three serve $0300, $0300 + X = $0304 and $0300 + Y = $0310. Each mode reads a value of
    // its own.
    image[0x300] = 0x33;
    image[0x304] = 0x44;
    image[0x310] = 0x55;
    image[0x320] = 0x66;
    image[0x410] = 0x77;
    return image;
}

class Stepper : public Zr8BitProcMOS6510
{
public:
    static int step(Zr8BitProcMOS6510& processor)
    {
        // Naming the protected method through the derived class makes it accessible, and the
        // member pointer can then be called on a plain processor object. No Stepper is ever
        // created.
        int (Zr8BitProcMOS6510::*execute)() = &Stepper::execute;
        return (processor.*execute)();
    }
};

// A plain table-driven ADC over the same bytes, for comparison.
class ReferenceAdc
{
public:
    explicit ReferenceAdc(const QByteArray& image)
    {
        // The array holds exactly 0x10000 bytes and the copy is not bounded, so the image must not
        // be larger.
        std::copy(image.cbegin(), image.cend(), m_memory.begin());
        m_modes.fill(None);
        m_modes[0x69] = Immediate;
        m_modes[0x65] = Zeropage;
        m_modes[0x75] = ZeropageX;
        m_modes[0x6D] = Absolute;
        m_modes[0x7D] = AbsoluteX;
        m_modes[0x79] = AbsoluteY;
        m_modes[0x61] = IndexedIndirect;
        m_modes[0x71] = IndirectIndexed;
    }

    // Executes one instruction and returns its length in bytes, or -1 for an unknown opcode, in
    // which case the registers and pc stay as they were.
    int step()
    {
        const uint8_t* operand = &m_memory[uint16_t(pc + 1)];
        const int word = operand[0] | (m_memory[uint16_t(pc + 2)] << 8);
        int address = 0;
        int length = 2;
        switch (m_modes[m_memory[pc]]) {
        case Immediate: address = pc + 1; break;
        case Zeropage: address = operand[0]; break;
        // The mask keeps the sum in page zero: $FE + 4 gives $02, not $0102.
        case ZeropageX: address = (operand[0] + x) & 0xFF; break;
        case Absolute: address = word; length = 3; break;
        case AbsoluteX: address = (word + x) & 0xFFFF; length = 3; break;
        case AbsoluteY: address = (word + y) & 0xFFFF; length = 3; break;
        // Here X selects the pointer before it is read, while the next mode adds Y to the address
        // the pointer holds.
        case IndexedIndirect: address = pointer((operand[0] + x) & 0xFF); break;
        case IndirectIndexed: address = (pointer(operand[0]) + y) & 0xFFFF; break;
        case None: return -1;
        }
        const int m = m_memory[address];
        const int sum = a + m + (p & 0x01);
        const int result = sum & 0xFF;
        // Bits 2 to 5 are kept; negative, overflow, zero and carry are computed anew. Overflow is
        // set when both operands share a sign that the result lacks, so this must run before a is
        // overwritten. In the first pass a = 0x67 plus 0x44 gives 0xAB, which sets negative and
        // overflow; adding 0x55 then gives 0x100, so a is 0 with zero and carry set.
        p = uint8_t((p & 0x3C) | (result & 0x80) | ((~(a ^ m) & (a ^ result) & 0x80) >> 1)
                    | (result == 0 ? 0x02 : 0) | (sum > 0xFF ? 0x01 : 0));
        a = uint8_t(result);
        pc = uint16_t(pc + length);
        return length;
    }

    uint8_t a = 0;
    uint8_t x = 4;
    uint8_t y = 0x10;
    uint8_t p = 0x20;
    uint16_t pc = programStart;

private:
    enum Mode {
        None, Immediate, Zeropage, ZeropageX, Absolute, AbsoluteX, AbsoluteY, IndexedIndirect,
        IndirectIndexed
    };

    int pointer(const int& address) const
    {
        // The high byte also comes from page zero: a pointer at $FF takes it from $00.
        return m_memory[address] | (m_memory[(address + 1) & 0xFF] << 8);
    }

    std::array<uint8_t, 0x10000> m_memory{};
    std::array<Mode, 256> m_modes{};
};

void BM_Mos6510AdcSteps(benchmark::State& state)
{
    Zr8BitRAM memory;
    memory.setSize(0x10000);
    memory.setValue(memoryImage(), 0);
    Zr8BitProcMOS6510 processor;
    processor.init();
    processor.setMainMemory(&memory);
    // Registers are looked up by name once, so the loop pays for no lookup.
    const auto registers = processor.registers();
    registers.value(QStringLiteral("XR"))->setValue(4);
    registers.value(QStringLiteral("YR"))->setValue(0x10);
    Zr8BitRegister* pc = registers.value(QStringLiteral("PC"));

    for (auto _ : state) {
        pc->setValue(programStart);
        for (int i = 0; i < instructionCount; ++i)
            benchmark::DoNotOptimize(Stepper::step(processor));
    }
    if (processor.hardwareIssue())
        state.SkipWithError(qPrintable(processor.hardwareIssueMsg()));
    state.SetItemsProcessed(state.iterations() * instructionCount);
}
BENCHMARK(BM_Mos6510AdcSteps);

void BM_ReferenceAdcSteps(benchmark::State& state)
{
    ReferenceAdc reference(memoryImage());
    for (auto _ : state) {
        reference.pc = programStart;
        for (int i = 0; i < instructionCount; ++i)
            benchmark::DoNotOptimize(reference.step());
    }
    state.SetItemsProcessed(state.iterations() * instructionCount);
}
BENCHMARK(BM_ReferenceAdcSteps);

} // namespace

BENCHMARK_MAIN();
