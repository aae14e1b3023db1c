/*
 * Drives the 6510 processor class one instruction at a time and compares registers, flags and
 * error texts with fixed expectations. A test typically builds a Machine, puts instruction bytes
 * into its memory, presets registers, steps once and reads the registers back as unsigned numbers.
 * ADC is checked twice, against a small reference function for each operand pair and against
 * hand-written rows for the flags. Later tests cover steps that run no instruction: unknown
 * opcode, standing hardware issue, missing set-up or pause. A step returns the instruction's
 * length in bytes, 0 when it is held back and -1 when it fails.
 */
#include "recordinglogger.h"
#include "testutil_6510.h"
#include "testutil_bytes.h"
#include "zr8bitram.h"
#include "zrconfig.h"

#include <QTest>

#include <memory>

namespace {

using Zr::Zr8BitProcCommand;
using Zr::Zr8BitProcMOS6510;
using Zr::Zr8BitRAM;
using Zr::Zr8BitRegister;

// Masks of the status byte. C is bit 0, so a carry of 0 or 1 can be or-ed straight into a status
// and status & C can be added as a number.
enum Flag { C = 0x01, Z = 0x02, I = 0x04, D = 0x08, B = 0x10, Unused = 0x20, V = 0x40, N = 0x80 };

// The placeholder takes two lower-case hex digits, such as ea for 0xEA; the expected texts are
// compared exactly.
const QString missingOpcode =
    QStringLiteral("The opcode: 0x%1 is not in the processor supported command list!");

// An initialised processor on a main memory of its own.
struct Machine
{
    // The registers exist only after init(), so it must succeed before a test asks for one. The
    // default size covers the 16-bit address range; a smaller one lets a test place PC or an
    // operand byte past the end.
    explicit Machine(const int& memorySize = 0x10000)
    {
        processor.setLogger(&logger);
        memory.setLogger(&logger);
        QVERIFY(memory.setSize(memorySize));
        QVERIFY(processor.init());
        processor.setMainMemory(&memory);
    }

    // The id must be one of the six that init() creates, since the pointer found is dereferenced
    // at once.
    Zr8BitRegister& reg(const char* id) { return *registerOf(processor, id); }
    // Registers hand out a signed short, so 0x80 in AC would read as -128. The mask turns it back
    // into 128, and PC keeps 16 bits, so 0xFFFE does not come out as -2.
    int value(const char* id) { return reg(id) .value() & (QByteArray(id) == "PC" ? 0xFFFF : 0xFF); }
    int step() { return stepOf(processor); }

    // A, X, Y and the status byte, for checks that nothing moved.
    QList<int> state() { return {value("AC"), value("XR"), value("YR"), value("PS"), value("PC")}; }

    // The order of these members matters: they are destroyed from last to first, so the processor
    // goes before the memory and the logger it points to.
    RecordingLogger logger;
    Zr8BitRAM memory;
    Zr8BitProcMOS6510 processor;
};

// ADC as the data sheet gives it, for the whole-table check.
void referenceAdc(const int& a, const int& m, const int& status, int& result, int& flags)
{
    // Bit 0 is the carry itself, so no shift is needed before it is added.
    const int carry = status & C;
    const int sum = a + m + carry;
    result = sum & 0xFF;
    // I, D, B and the unused bit pass through; D does not switch the sum to decimal.
    flags = status & ~(N | V | Z | C);
    if (sum > 0xFF)
        flags |= C;
    // Overflow means both inputs share a sign that the result lacks. For 0x50 + 0x50 the result is
    // 0xA0: a ^ m is 0, a ^ result is 0xF0, so bit 7 survives and V is set.
    if (~(a ^ m) & (a ^ result) & 0x80)
        flags |= V;
    if (result == 0)
        flags |= Z;
    if (result & 0x80)
        flags |= N;
}

class TstZr8BitProcMOS6510 : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void initialState();
    void secondInitFails();
    void adcWholeTable_data();
    void adcWholeTable();
    void adcFlags_data();
    void adcFlags();
    void tax_data();
    void tax();
    void addressing_data();
    void addressing();
    void steps_data();
    void steps();
    void failedSteps_data();
    void failedSteps();
    void hardwareIssueStopsSteps();
    void stepNeedsInitAndMemory();
    void pausedStepChangesNothing();
    void foreignOpcodeForAdc();
    void readFromConfig();
};

void TstZr8BitProcMOS6510::construction()
{
    Zr8BitProcMOS6510 processor;
    QCOMPARE(Zr8BitProcMOS6510::className(), QStringLiteral("Zr8BitProcMOS6510"));
    QCOMPARE(processor.descHint(), QStringLiteral("MOS 6510 Microprocessor with I/O"));
    // Comparing the length pins the long text without repeating it here; an edit that changes its
    // length must change this number too.
    QCOMPARE(processor.desc().size(), 620);
    // A new processor has neither registers nor commands; init() fills both.
    QVERIFY(processor.registers().isEmpty());
    QVERIFY(processor.commandList().isEmpty());
    QCOMPARE(processor.mainMemory(), nullptr);
    QVERIFY(!processor.hardwareIssue());
}

void TstZr8BitProcMOS6510::initialState()
{
    Machine machine;
    const QMap<QString, Zr8BitRegister*> registers = machine.processor.registers();
    // QMap keeps its keys sorted, so the expected ids stand in alphabetical order.
    QCOMPARE(registers.keys(), (QStringList{"AC", "PC", "PS", "SP", "XR", "YR"}));

    const QMap<QString, QPair<QString, int>> texts = {
        {"AC", {"AC - Accumulator", 267}},     {"PC", {"PC - Program Counter", 395}},
        {"PS", {"PS - Processor status", 5021}}, {"SP", {"SP - Stack pointer", 394}},
        {"XR", {"X - Index register X", 166}}, {"YR", {"Y - Index register Y", 203}}};
    for (auto it = registers.cbegin(); it != registers.cend(); ++it) {
        QCOMPARE(it.value()->id(), it.key());
        QCOMPARE(it.value()->regType(),
                 it.key() == "PC" ? Zr::Zr8BitRegType16Bit : Zr::Zr8BitRegType8Bit);
        // Registers start at zero except the status, where bit 5 is already set.
        QCOMPARE(it.value()->value(), short(it.key() == "PS" ? Unused : 0));
        QCOMPARE(it.value()->descHint(), texts.value(it.key()).first);
        QCOMPARE(it.value()->desc().size(), texts.value(it.key()).second);
    }

    const QHash<unsigned char, Zr8BitProcCommand*> commands = machine.processor.commandList();
    QList<unsigned char> codes = commands.keys();
    // QHash gives its keys in no fixed order, so they are sorted before the comparison.
    std::sort(codes.begin(), codes.end());
    QCOMPARE(codes, (QList<unsigned char>{0x61, 0x65, 0x69, 0x6D, 0x71, 0x75, 0x79, 0x7D, 0xAA}));
    // Opcode to length in bytes and cycle count. The code list was compared just above, so each
    // lookup in the loop finds an entry; a code without one would give an empty list, and at(0)
    // would be out of range.
    const QMap<int, QList<int>> lengthAndCycles = {
        {0x69, {2, 2}}, {0x65, {2, 3}}, {0x75, {2, 4}}, {0x6D, {3, 4}}, {0x7D, {3, 5}},
        {0x79, {3, 5}}, {0x61, {2, 6}}, {0x71, {2, 6}}, {0xAA, {1, 2}}};
    for (const Zr8BitProcCommand* command : commands) {
        const QList<int> expected = lengthAndCycles.value(command->code());
        QCOMPARE(int(command->length()), expected.at(0));
        QCOMPARE(int(command->cycleCnt()), expected.at(1));
        QCOMPARE(command->assembly(), command->code() == 0xAA ? "TAX" : "ADC");
    }
    QCOMPARE(commands.value(0x69)->descHint(),
             QStringLiteral("Add Memory to Accumulator with Carry"));
    QCOMPARE(commands.value(0x71)->desc(),
             QStringLiteral("Address mode: Indirect-Indexed<br>ADC (cc),Y"));
    QCOMPARE(commands.value(0xAA)->descHint(), QStringLiteral("Transfer Accumulator to X"));
    QCOMPARE(commands.value(0xAA)->desc().size(), 240);
}

void TstZr8BitProcMOS6510::secondInitFails()
{
    Machine machine;
    // Values unlike the start state, to show below that even the failing init() resets the
    // registers.
    machine.reg("AC").setValue(0x12);
    machine.reg("PS").setValue(0xFF);
    // The commands are still in the table from the first init(), so adding 0x69 again is refused.
    QVERIFY(!machine.processor.init());
    const QString error =
        QStringLiteral("Opcode: 0x69 is already in the commands list with assembly: 'ADC'");
    QCOMPARE(machine.processor.lastErrorStr(), error);
    // The table and the processor both log it, through the logger handed down.
    QCOMPARE(machine.logger.count(error), 2);
    QCOMPARE(machine.value("AC"), 0);
    QCOMPARE(machine.value("PS"), int(Unused));
    // The failed call neither empties the table nor adds to it.
    QCOMPARE(machine.processor.commandList().size(), 9);
}

void TstZr8BitProcMOS6510::adcWholeTable_data()
{
    // The status bits that ADC must leave as they are. With D set the sums must still be binary.
    QTest::addColumn<int>("others");

    QTest::newRow("decimal clear") << int(Unused);
    QTest::newRow("decimal, interrupt and break set") << int(Unused | D | I | B);
}

void TstZr8BitProcMOS6510::adcWholeTable()
{
    QFETCH(int, others);

    Machine machine;
    // The opcode is written once; the loops replace just the operand byte behind it.
    machine.memory.setByteValue(0x69, 0x0200);
    for (int a = 0; a < 256; ++a) {
        for (int m = 0; m < 256; ++m) {
            // Example for the status below: A 0xFF and M 0x01 differ in 0xFE, so N, V and Z start
            // set. The sum is 0x00 with a carry, so N and V must go while Z and C stand.
            for (int carry = 0; carry < 2; ++carry) {
                // Stale N, V and Z that the addition must overwrite.
                const int status = others | carry | ((a ^ m) & (N | V | Z));
                machine.reg("AC").setValue(short(a));
                machine.reg("PS").setValue(short(status));
                // The previous step left PC at 0x0202, so it goes back to the opcode each time.
                machine.reg("PC").setValue(0x0200);
                machine.memory.setByteValue(char(m), 0x0201);

                int result = 0;
                int flags = 0;
                referenceAdc(a, m, status, result, flags);
                // A plain comparison instead of QCOMPARE, as each row makes 131072 additions; the
                // message is built only for the first mismatch, which ends the test.
                if (machine.step() != 2 || machine.value("AC") != result
                    || machine.value("PS") != flags || machine.value("PC") != 0x0202) {
                    QFAIL(qPrintable(QStringLiteral("A %1, M %2, C %3: A %4 status %5, "
                                                    "expected A %6 status %7")
                                         .arg(a).arg(m).arg(carry)
                                         .arg(machine.value("AC")).arg(machine.value("PS"), 0, 2)
                                         .arg(result).arg(flags, 0, 2)));
                }
            }
        }
    }
}

void TstZr8BitProcMOS6510::adcFlags_data()
{
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("m");
    QTest::addColumn<int>("carry");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("flags");

    QTest::newRow("0x10 + 0x05") << 0x10 << 0x05 << 0 << 0x15 << 0;
    QTest::newRow("0x50 + 0x50") << 0x50 << 0x50 << 0 << 0xA0 << int(N | V);
    QTest::newRow("0xFF + 0x01") << 0xFF << 0x01 << 0 << 0x00 << int(Z | C);
    // Two negative numbers give a positive one, so V comes with the carry: 0x100 leaves 0x00.
    QTest::newRow("0x80 + 0x80") << 0x80 << 0x80 << 0 << 0x00 << int(V | Z | C);
    // The incoming carry alone crosses the sign border, and it is used up: C is clear afterwards.
    QTest::newRow("0x7F + 0x00 + 1") << 0x7F << 0x00 << 1 << 0x80 << int(N | V);
    // The sum is 0x1FF. The low byte 0xFF is negative like both inputs, so V stays clear.
    QTest::newRow("0xFF + 0xFF + 1") << 0xFF << 0xFF << 1 << 0xFF << int(N | C);
    // Decimal addition would give 0x10 here; the D flag that adcFlags() sets has no effect.
    QTest::newRow("BCD digits stay binary") << 0x09 << 0x01 << 0 << 0x0A << 0;
}

void TstZr8BitProcMOS6510::adcFlags()
{
    QFETCH(int, a);
    QFETCH(int, m);
    QFETCH(int, carry);
    QFETCH(int, result);
    QFETCH(int, flags);

    Machine machine;
    machine.memory.setValue(bytesOf({0x69, m}), 0x0200);
    machine.reg("PC").setValue(0x0200);
    machine.reg("AC").setValue(short(a));
    machine.reg("PS").setValue(short(Unused | D | carry));
    // The carry given in the status above is an input; the expected flags hold just the carry that
    // comes out.
    QCOMPARE(machine.step(), 2);
    QCOMPARE(machine.value("AC"), result);
    QCOMPARE(machine.value("PS"), int(Unused | D | flags));
    QCOMPARE(machine.value("PC"), 0x0202);
}

void TstZr8BitProcMOS6510::tax_data()
{
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("flags");

    QTest::newRow("0x42") << 0x42 << int(Unused | N | Z) << int(Unused);
    QTest::newRow("zero") << 0x00 << int(Unused | N) << int(Unused | Z);
    // Z is stale and must be cleared, while V, C and D are not touched by TAX.
    QTest::newRow("high bit, other flags kept")
        << 0x80 << int(Unused | Z | V | C | D) << int(Unused | N | V | C | D);
}

// AC to XR, N and Z from the value, as the instruction's description says.
void TstZr8BitProcMOS6510::tax()
{
    QFETCH(int, a);
    QFETCH(int, status);
    QFETCH(int, flags);

    Machine machine;
    machine.reg("AC").setValue(short(a));
    // XR and YR start with different values, so a transfer to the wrong register shows.
    machine.reg("XR").setValue(0x05);
    machine.reg("YR").setValue(0x07);
    machine.reg("PS").setValue(short(status));
    // The instruction bytes are handed over directly, without memory or PC, and the return value
    // is the one byte used.
    QCOMPARE(machine.processor.execute(QByteArray::fromHex("AA")), 1);
    QCOMPARE(machine.value("XR"), a);
    QCOMPARE(machine.value("AC"), a);
    QCOMPARE(machine.value("YR"), 0x07);
    QCOMPARE(machine.value("PS"), flags);
}

void TstZr8BitProcMOS6510::addressing_data()
{
    QTest::addColumn<QByteArray>("instruction");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<QList<int>>("pointer"); // address, low byte, high byte
    // -1 means that the operand is the instruction's second byte, so nothing is stored elsewhere.
    QTest::addColumn<int>("operandAddress");

    const QList<int> none;
    QTest::newRow("immediate") << bytesOf({0x69, 0x42}) << 0 << 0 << none << -1;
    QTest::newRow("zero page") << bytesOf({0x65, 0x10}) << 0 << 0 << none << 0x10;
    // 0xF0 + 0x20 is 0x110; the address stays in page zero and becomes 0x10.
    QTest::newRow("zero page, X") << bytesOf({0x75, 0xF0}) << 0x20 << 0 << none << 0x10;
    QTest::newRow("zero page, X wraps") << bytesOf({0x75, 0x01}) << 0xFF << 0 << none << 0x00;
    QTest::newRow("absolute") << bytesOf({0x6D, 0x34, 0x12}) << 0 << 0 << none << 0x1234;
    QTest::newRow("absolute, X") << bytesOf({0x7D, 0x34, 0x12}) << 0x10 << 0 << none << 0x1244;
    // The index carries into the high byte: 0x12F0 + 0xFF is 0x13EF.
    QTest::newRow("absolute, Y") << bytesOf({0x79, 0xF0, 0x12}) << 0 << 0xFF << none << 0x13EF;
    // 0xFFFF + 0x02 is 0x10001, cut to 16 bits.
    QTest::newRow("absolute, X wraps") << bytesOf({0x7D, 0xFF, 0xFF}) << 0x02 << 0 << none << 0x01;
    QTest::newRow("absolute, Y wraps") << bytesOf({0x79, 0xF0, 0xFF}) << 0 << 0x20 << none << 0x10;
    // X is added before the pointer is read: 0x20 + 0xF4 is 0x114, so the pointer lies at 0x14 and
    // 0x15.
    QTest::newRow("indexed indirect") << bytesOf({0x61, 0x20}) << 0xF4 << 0
                                      << QList<int>{0x14, 0x00, 0x20} << 0x2000;
    // The low byte comes from 0xFF and the high byte from 0x00, not from 0x0100.
    QTest::newRow("indexed indirect, pointer wraps")
        << bytesOf({0x61, 0xFE}) << 0x01 << 0 << QList<int>{0xFF, 0x34, 0x12} << 0x1234;
    // Y is added after the pointer is read: 0x1234 + 0xFF is 0x1333.
    QTest::newRow("indirect indexed") << bytesOf({0x71, 0x40}) << 0 << 0xFF
                                      << QList<int>{0x40, 0x34, 0x12} << 0x1333;
    QTest::newRow("indirect indexed, pointer wraps")
        << bytesOf({0x71, 0xFF}) << 0 << 0x05 << QList<int>{0xFF, 0x00, 0x20} << 0x2005;
    QTest::newRow("indirect indexed, address wraps")
        << bytesOf({0x71, 0x40}) << 0 << 0x20 << QList<int>{0x40, 0xF0, 0xFF} << 0x10;
}

void TstZr8BitProcMOS6510::addressing()
{
    QFETCH(QByteArray, instruction);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(QList<int>, pointer);
    QFETCH(int, operandAddress);

    Machine machine;
    // A wrong address reads a byte of its own: only the right one gives 0x42.
    QByteArray fill(0x10000, '\0');
    // The background bytes run from 0x80 to 0xBF, so none of them equals the operand 0x42.
    for (int address = 0; address < fill.size(); ++address)
        fill[address] = char(0x80 | (address & 0x3F));
    machine.memory.setValue(fill, 0);
    if (!pointer.isEmpty()) {
        machine.memory.setByteValue(0x00, pointer.at(0) + 1); // where no wrap would look
        machine.memory.setByteValue(char(pointer.at(1)), pointer.at(0));
        // This must follow the zero written above. For a pointer at 0x40 both lines hit 0x41 and
        // the real high byte has to win; for 0xFF they hit 0x0100 and 0x00, and code that does not
        // wrap would read the zero.
        machine.memory.setByteValue(char(pointer.at(2)), (pointer.at(0) + 1) & 0xFF);
    }
    if (operandAddress >= 0)
        machine.memory.setByteValue(0x42, operandAddress);
    machine.memory.setValue(instruction, 0x0300);
    machine.reg("PC").setValue(0x0300);
    machine.reg("XR").setValue(short(x));
    machine.reg("YR").setValue(short(y));

    QCOMPARE(machine.step(), int(instruction.size()));
    // The accumulator and the carry are 0 after init(), so the sum is the operand itself.
    QCOMPARE(machine.value("AC"), 0x42);
    QCOMPARE(machine.value("PC"), 0x0300 + int(instruction.size()));
    // Even where an address wraps, no access may have gone outside the memory.
    QVERIFY(!machine.memory.isThereError());
}

void TstZr8BitProcMOS6510::steps_data()
{
    QTest::addColumn<int>("memorySize");
    QTest::addColumn<int>("pc");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("taken");
    QTest::addColumn<int>("nextPc");
    QTest::addColumn<int>("accumulator");

    QTest::newRow("immediate") << 0x10000 << 0x0200 << bytesOf({0x69, 0x05}) << 2 << 0x0202 << 5;
    // 0xFFFE + 2 is 0x10000, which leaves PC at 0x0000.
    QTest::newRow("PC wraps") << 0x10000 << 0xFFFE << bytesOf({0x69, 0x07}) << 2 << 0x0000 << 7;
    // The operand would lie at 0x10000. It is not taken from address 0 but read as 0, and PC still
    // moves by the full length.
    QTest::newRow("operand past the end reads 0")
        << 0x10000 << 0xFFFF << bytesOf({0x69}) << 2 << 0x0001 << 0;
    // The high byte would lie at 0x1000 and reads as 0, so the operand address is 0x00FE.
    QTest::newRow("high operand byte past the end")
        << 0x1000 << 0x0FFE << bytesOf({0x6D, 0xFE}) << 3 << 0x1001 << 0;
    QTest::newRow("TAX moves only PC") << 0x10000 << 0x0200 << bytesOf({0xAA}) << 1 << 0x0201 << 0;
}

void TstZr8BitProcMOS6510::steps()
{
    QFETCH(int, memorySize);
    QFETCH(int, pc);
    QFETCH(QByteArray, bytes);
    QFETCH(int, taken);
    QFETCH(int, nextPc);
    QFETCH(int, accumulator);

    Machine machine(memorySize);
    machine.memory.setValue(bytes, pc);
    machine.reg("PC").setValue(short(pc));
    QCOMPARE(machine.step(), taken);
    QCOMPARE(machine.value("PC"), nextPc);
    QCOMPARE(machine.value("AC"), accumulator);
    QCOMPARE(machine.value("XR"), 0);
    QVERIFY(!machine.processor.hardwareIssue());
}

void TstZr8BitProcMOS6510::failedSteps_data()
{
    QTest::addColumn<int>("memorySize");
    QTest::addColumn<int>("pc");
    QTest::addColumn<int>("opcode");
    QTest::addColumn<QString>("error");

    QTest::newRow("NOP is not in the table")
        << 0x10000 << 0x0200 << 0xEA << missingOpcode.arg(QStringLiteral("ea"));
    // With 0x1000 bytes the last address is 0x0FFF. The fetch at 0x1000 gives 0, which is then
    // looked up as opcode 00; -1 tells the test to store nothing.
    QTest::newRow("PC past the end of memory")
        << 0x1000 << 0x1000 << -1 << missingOpcode.arg(QStringLiteral("00"));
}

void TstZr8BitProcMOS6510::failedSteps()
{
    QFETCH(int, memorySize);
    QFETCH(int, pc);
    QFETCH(int, opcode);
    QFETCH(QString, error);

    Machine machine(memorySize);
    if (opcode >= 0)
        machine.memory.setByteValue(char(opcode), pc);
    machine.reg("PC").setValue(short(pc));
    machine.reg("AC").setValue(0x33);
    // Taken after the set-up, so the comparison covers PC too: a failed step must not move past
    // the opcode.
    const QList<int> before = machine.state();

    QCOMPARE(machine.step(), -1);
    QCOMPARE(machine.processor.lastErrorStr(), error);
    QCOMPARE(machine.processor.hardwareIssueMsg(), error);
    QCOMPARE(machine.state(), before);
}

void TstZr8BitProcMOS6510::hardwareIssueStopsSteps()
{
    Machine machine;
    machine.memory.setValue(bytesOf({0xEA, 0x69, 0x01}), 0x0000);
    QCOMPARE(machine.step(), -1);
    // The failed step left a hardware issue, and while it stands further steps return 0 instead of
    // failing again.
    QCOMPARE(machine.step(), 0);
    // PC now points at a valid ADC, yet this alone does not release the processor.
    machine.reg("PC").setValue(1);
    QCOMPARE(machine.step(), 0);
    QCOMPARE(machine.value("AC"), 0);
    machine.processor.resetHardwareIssue();
    QCOMPARE(machine.step(), 2);
    QCOMPARE(machine.value("AC"), 1);
}

void TstZr8BitProcMOS6510::stepNeedsInitAndMemory()
{
    RecordingLogger logger;
    Zr8BitProcMOS6510 processor;
    processor.setLogger(&logger);
    Zr8BitRAM memory;
    QVERIFY(memory.setSize(16));
    processor.setMainMemory(&memory);
    // Memory is set, so the missing init() is the one reason for the failure.
    QCOMPARE(stepOf(processor), -1);
    QCOMPARE(processor.hardwareIssueMsg(),
             QStringLiteral("Processor is not initialized! Call init() before the first step."));

    // The issue from the first failure must be cleared, or the next step would return 0 and never
    // reach the memory check.
    processor.resetHardwareIssue();
    QVERIFY(processor.init());
    processor.setMainMemory(nullptr);
    QCOMPARE(stepOf(processor), -1);
    QCOMPARE(processor.lastErrorStr(), QStringLiteral("Main memory must be defined!"));
    QCOMPARE(processor.hardwareIssueMsg(), QStringLiteral("Main memory must be defined!"));
}

void TstZr8BitProcMOS6510::pausedStepChangesNothing()
{
    Machine machine;
    machine.memory.setValue(bytesOf({0x69, 0x01}), 0x0000);
    machine.processor.pause();
    QCOMPARE(machine.step(), 0);
    // PC is still 0, so the same instruction runs after resume().
    QCOMPARE(machine.state(), (QList<int>{0, 0, 0, Unused, 0}));
    machine.processor.resume();
    QCOMPARE(machine.step(), 2);
}

void TstZr8BitProcMOS6510::foreignOpcodeForAdc()
{
    Machine machine;
    const char params[] = {0x05};
    // Calls the ADC handler directly with the TAX command, a pairing the command table does not
    // produce. The handler must notice the code and leave the registers alone.
    machine.processor.mc_ADC(machine.processor.commandList().value(0xAA), params);
    const QString error = QStringLiteral("Opcode: 0xaa is unknow for ADC command!");
    QCOMPARE(machine.processor.lastErrorStr(), error);
    QCOMPARE(machine.processor.hardwareIssueMsg(), error);
    QCOMPARE(machine.state(), (QList<int>{0, 0, 0, Unused, 0}));
}

void TstZr8BitProcMOS6510::readFromConfig()
{
    RecordingLogger logger;
    Zr8BitProcMOS6510 processor;
    processor.setLogger(&logger);
    QVERIFY(!processor.readFromConfig(QStringLiteral("PROC_CPU"), nullptr));
    QCOMPARE(processor.lastErrorStr(), QStringLiteral("Config handler must be defined!"));
    Zr::ZrConfig config;
    // A fresh configuration and an arbitrary name are enough: the call succeeds without finding
    // any settings.
    QVERIFY(processor.readFromConfig(QStringLiteral("anything"), &config));
}

#include "tst_zr8bitprocmos6510.moc"

} // namespace

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstZr8BitProcMOS6510)
