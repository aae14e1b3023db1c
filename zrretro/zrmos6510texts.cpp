/*
 * Holds the English descriptions of the 6510 and its registers as constant character arrays,
 * marked for translation. QT_TRANSLATE_NOOP translates nothing at this point: it leaves the plain
 * literal in place and lets Qt's lupdate tool collect the text under the given context. The
 * translation happens when a caller looks the text up, and that lookup needs the same context and
 * exactly the same text. The status register text has a context of its own, while the others share
 * Zr::Zr8BitProcMOS6510. The arrays need no code at start-up, so no order of calls applies.
 */
#include "zrmos6510texts.h"

#include <QtGlobal>

namespace Zr {

// Defined by their qualified names, so that each must match its declaration.

const char ZrMOS6510Texts::statusRegister[] = QT_TRANSLATE_NOOP(
    "Zr::ZrMOS6510PSRegister",
    "The 6510 has a special register, the processor status register (P or PS), that holds "
    "the condition flags of the processor. Its eight bits are set and cleared by the "
    "instructions as a side effect of what they do, and the branch instructions test them "
    "to decide whether to jump.<br>The flags, from the most significant bit to the least "
    "significant, are as follows: N (bit 7), V (bit 6), a bit that is not used (bit 5), B "
    "(bit 4), D (bit 3), I (bit 2), Z (bit 1) and C (bit 0). The unused bit always reads "
    "as 1 when the register is pushed on the stack.<br>N - Negative flag. It is set when "
    "the result of an operation has its most significant bit set, that is when the "
    "result, read as a signed number, is negative; otherwise it is cleared. Most "
    "instructions that change a register or a byte of memory change this flag: the loads "
    "(LDA, LDX, LDY), the transfers (TAX, TAY, TXA, TYA, TSX), the logical operations "
    "(AND, ORA, EOR), the arithmetic (ADC, SBC), the increments and decrements (INC, INX, "
    "INY, DEC, DEX, DEY), the shifts and rotations (ASL, LSR, ROL, ROR) and the "
    "comparisons (CMP, CPX, CPY). BIT copies bit 7 of the tested memory byte into it. The "
    "branches BMI and BPL test it.<br>V - Overflow flag. It is set when an addition or a "
    "subtraction of two signed numbers gives a result that does not fit into the range "
    "from -128 to 127, for example when two positive numbers give a negative sum. ADC and "
    "SBC set or clear it, BIT copies bit 6 of the tested memory byte into it, and CLV "
    "clears it. Nothing sets it directly. The branches BVC and BVS test it.<br>B - Break "
    "flag. It is not a real flag inside the processor: it only exists in the copy of the "
    "status register that is pushed on the stack. It is 1 when the status was pushed by "
    "the BRK instruction or by PHP, and 0 when it was pushed by a hardware interrupt (IRQ "
    "or NMI). An interrupt handler can read it from the stack to tell a software break "
    "from a hardware interrupt.<br>D - Decimal mode flag. When it is set, ADC and SBC "
    "work on binary coded decimal numbers, in which each half of a byte holds one decimal "
    "digit from 0 to 9. SED sets it and CLD clears it. Its value after a reset is not "
    "defined, so a program that uses addition or subtraction clears it first. Interrupts "
    "do not clear it on this processor, so an interrupt handler that adds or subtracts "
    "should clear it too.<br>I - Interrupt disable flag. When it is set, the processor "
    "ignores interrupt requests on the IRQ line; the non-maskable interrupt (NMI) is "
    "always served. SEI sets it and CLI clears it. The processor sets it itself when it "
    "serves an interrupt or executes BRK, so that the handler is not interrupted again by "
    "the same request, and RTI restores its earlier value from the stack.<br>Z - Zero "
    "flag. It is set when the result of an operation is zero and cleared when the result "
    "is not zero. The same instructions change it that change the N flag. A comparison "
    "sets it when the two values are equal, and BIT sets it when the logical AND of the "
    "accumulator and the memory byte is zero. The branches BEQ and BNE test it.<br>C - "
    "Carry flag. It holds the carry out of the most significant bit of an addition, the "
    "inverted borrow of a subtraction and the bit shifted out of a byte. ADC adds it to "
    "the sum and sets it when the sum is greater than 255; SBC subtracts its inverse and "
    "clears it when a borrow occurs. The comparisons set it when the register is greater "
    "than or equal to the memory byte. ASL and ROL move bit 7 into it, LSR and ROR move "
    "bit 0 into it, and ROL and ROR move its old value into the other end of the byte. "
    "SEC sets it and CLC clears it. The branches BCC and BCS test it. To add two numbers "
    "without a carry, clear it with CLC before the first ADC; to subtract without a "
    "borrow, set it with SEC before the first SBC.<br>The whole register can be saved on "
    "the stack with PHP and read back with PLP. An interrupt pushes it together with the "
    "program counter, and RTI pulls both back. There is no instruction that transfers the "
    "status register to the accumulator or to an index register directly: a program "
    "pushes it with PHP and pulls it into the accumulator with PLA to examine "
    "it.<br>Instructions that change no flag at all: the stores (STA, STX, STY), the "
    "jumps (JMP, JSR), RTS, the branches themselves, PHA, PHP, TXS and NOP. Instructions "
    "that change only the flag they name: CLC, SEC, CLD, SED, CLI, SEI and CLV. PLP and "
    "RTI load all of the flags at once from the stack.<br>Multi-byte arithmetic uses the "
    "carry flag to pass the carry or the borrow from one byte to the next one: the low "
    "bytes are added first with the carry cleared, then the higher bytes are added with "
    "ADC, which adds the carry of the previous addition. The overflow flag is only "
    "meaningful after the addition or subtraction of the most significant bytes, which "
    "hold the signs of the numbers.<br>In this model the register is one byte of memory "
    "and every flag is one bit of it; an instruction changes the flags through the named "
    "setters, and the unused bit 5 is set to 1 when the register is initialised.");

// The pieces are adjacent string literals that the compiler joins into one, so the space at the
// end of each piece is needed; without it the last and first words of neighbouring pieces would
// run together. The <br> marks are line breaks for a rich-text display and would appear literally
// as plain text. Translators see them too, since they are part of the source text.
const char ZrMOS6510Texts::processor[] = QT_TRANSLATE_NOOP(
    "Zr::Zr8BitProcMOS6510",
    "The 6510 is a low-cost microprocessor capable of solving a broad range of "
    "small-systems and peripheral-control problems at minimum cost to the user.<br>An "
    "8-bit bidirectional I/O port is located on chip with the output register at address "
    "0001 and the data-direction register at address 0000. The I/O port is bit-by-bit "
    "programmable.<br>The three-state sixteen-bit address bus allows direct memory "
    "accessing (DMA) and multiprocessor systems sharing a common memory.<br>The internal "
    "processor architecture is identical to the MOS Technology 6502 to provide software "
    "compatibility with the programs written for the family.");

// The whole text serves as the lookup key, so even a changed comma makes it a new entry for Qt.
// Existing translations then no longer match, and the English text is shown until the translation
// files are updated.
const char ZrMOS6510Texts::accumulator[] = QT_TRANSLATE_NOOP(
    "Zr::Zr8BitProcMOS6510",
    "The accumulator is the main register for arithmetic and logical operations. Unlike "
    "the two index registers, X and Y, the accumulator it has a direct connection to the "
    "Arithmetic and Logic Unit (ALU). This is why many operations are only available for "
    "the accumulator.");

// PCL and PCH are the two bytes of one address: for $C012, PCL is $12 and PCH is $C0. As the
// processor stores addresses with the low byte first, a subroutine call pushes the high half
// before the low one, which leaves them in that order in the downward-growing stack.
const char ZrMOS6510Texts::programCounter[] = QT_TRANSLATE_NOOP(
    "Zr::Zr8BitProcMOS6510",
    "This register points to the the address from which the next instruction byte (opcode "
    "or parameter) will be fetched. Unlike the others, this one is 16 bits in length. The "
    "low and high 8-bit halves of the register are called PCL and PCH, respectively. The "
    "Program Counter may be read by pushing its value on the stack. This can be done "
    "either by jumping to a subroutine or by causing an interrupt.");

// The address rule in numbers: with S at $FF a push writes to $01FF and then lowers S to $FE, so
// the next byte goes to $01FE. S is only 8 bits wide, so it wraps from $00 to $FF and the stack
// never leaves its page.
const char ZrMOS6510Texts::stackPointer[] = QT_TRANSLATE_NOOP(
    "Zr::Zr8BitProcMOS6510",
    "The NMOS 65xx processors have 256 bytes of stack memory, ranging from $0100 to "
    "$01FF. The S register is an 8-bit offset to the stack page. In other words, whenever "
    "anything is being pushed on the stack, it will be stored to the address $0100+S. The "
    "Stack pointer can be read and written by transferring its value to or from the index "
    "register X (see X below) using the TSX and TXS instructions.");

// In indexed indirect mode X is added before the pointer is read. With X = 4, LDA ($20,X) takes
// its address from $24 and $25, so stepping X by 2 selects the next vector of the table.
const char ZrMOS6510Texts::indexX[] = QT_TRANSLATE_NOOP(
    "Zr::Zr8BitProcMOS6510",
    "This is the main register for addressing data with indices. It has a unique "
    "addressing mode, indexed indirect, which lets you to have a vector table on the zero "
    "page.");

// In indirect indexed mode Y is added after the pointer is read, the reverse of the order for X.
// If $20 and $21 hold the address $1000 and Y is 5, LDA ($20),Y reads $1005. The pointer has 16
// bits, which is why this mode reaches all of memory.
const char ZrMOS6510Texts::indexY[] = QT_TRANSLATE_NOOP(
    "Zr::Zr8BitProcMOS6510",
    "The Y register has the fewest operations available. On the other hand,, only it has "
    "the indirect indexed addressing mode that enables access to any memory place without "
    "having to use self-modifying code.");

// The two flags follow the copied value: $80 sets N and clears Z, $00 clears N and sets Z, and $01
// clears both. They can't both be set, because a value with its top bit set isn't zero. The text
// belongs to an instruction but uses the processor's context like the register texts above, so a
// lookup under another context wouldn't find its translation.
const char ZrMOS6510Texts::transferAccumulatorToX[] = QT_TRANSLATE_NOOP(
    "Zr::Zr8BitProcMOS6510",
    "Transfer Accumulator to X<br>This instruction affects two status flags:<br>N is set "
    "if the most significant bit of the transferred value is set, otherwise it is "
    "cleared.<br>Z is set if the transferred value is zero, otherwise it is cleared.");

} // namespace Zr
