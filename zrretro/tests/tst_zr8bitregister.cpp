/*
 * Checks how a register keeps its value as one or two bytes in a RAM object, either one given to
 * init() or one it makes for itself. Values are written through the register and read back from
 * the memory, or the other way round, so byte order, sign and untouched neighbours show. Further
 * tests count change signals and try calls made before init(), when there is no memory yet. The
 * last one walks through the flags of the status register, which is a register with named bits.
 */
#include "recordinglogger.h"
#include "testutil_bytes.h"
#include "zr8bitram.h"
#include "zr8bitregister.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using Zr::Zr8BitRAM;
using Zr::Zr8BitRegister;
using Zr::Zr8BitRegType16Bit;
using Zr::Zr8BitRegType8Bit;
using Zr::ZrMOS6510PSRegister;

class TstZr8BitRegister : public QObject
{
    Q_OBJECT

private slots:
    void eightBitOnSharedMemory();
    void sixteenBitOnSharedMemory();
    void ownMemory_data();
    void ownMemory();
    void secondInitDropsOwnMemory();
    void bits_data();
    void bits();
    void signalCounts_data();
    void signalCounts();
    void beforeInit();
    void loggerReachesMemory();
    void statusRegister();
};

void TstZr8BitRegister::eightBitOnSharedMemory()
{
    Zr8BitRAM memory;
    QVERIFY(memory.setSize(0x20));
    memory.setByteValue(char(0x80), 0x10);

    Zr8BitRegister reg;
    QVERIFY(reg.init(QStringLiteral("AC"), Zr8BitRegType8Bit, 0x10, &memory));
    QCOMPARE(reg.id(), QStringLiteral("AC"));
    QCOMPARE(reg.regType(), Zr8BitRegType8Bit);
    // The single byte is sign-extended: 0x80 reads as -128.
    QCOMPARE(reg.value(), short(-128));
    QCOMPARE(reg.lo(), char(0x80));
    // An 8-bit register has no high byte of its own; hi() gives the same byte as lo().
    QCOMPARE(reg.hi(), char(0x80));
    // A bit is returned as its mask in place, not as 1. For bit 7 that is 0x80, which is -128 as a
    // signed char.
    QCOMPARE(reg.loBit(7), char(-128));
    QCOMPARE(reg.loBit(6), char(0));

    // 300 is 0x012C. The low byte 0x2C, or 44, is kept, and the neighbour at 0x11 must stay 0.
    reg.setValue(300);
    QCOMPARE(memory.value(0x10, 2), bytesOf({44, 0}));
    reg.setValue(-1);
    QCOMPARE(reg.value(), short(-1));
    QCOMPARE(memory.value(0x10, 2), bytesOf({0xFF, 0}));
}

void TstZr8BitRegister::sixteenBitOnSharedMemory()
{
    Zr8BitRAM memory;
    QVERIFY(memory.setSize(0x20));
    // The low byte comes first, so these two bytes read as 0x1234.
    memory.setValue(bytesOf({0x34, 0x12}), 0x10);

    Zr8BitRegister reg;
    QVERIFY(reg.init(QStringLiteral("PC"), Zr8BitRegType16Bit, 0x10, &memory));
    QCOMPARE(reg.value(), short(0x1234));
    QCOMPARE(reg.lo(), char(0x34));
    QCOMPARE(reg.hi(), char(0x12));
    reg.setHi(char(0x56));
    QCOMPARE(memory.value(0x10, 2), bytesOf({0x34, 0x56}));
    reg.setLo(char(0x78));
    QCOMPARE(memory.value(0x10, 2), bytesOf({0x78, 0x56}));
    reg.setValue(short(0xBEEF));
    // Reads one byte more on each side, to show that the write stayed within its two addresses.
    QCOMPARE(memory.value(0x0F, 4), bytesOf({0, 0xEF, 0xBE, 0}));
}

void TstZr8BitRegister::ownMemory_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("size");

    QTest::newRow("8 bits") << int(Zr8BitRegType8Bit) << 1;
    QTest::newRow("16 bits") << int(Zr8BitRegType16Bit) << 2;
}

void TstZr8BitRegister::ownMemory()
{
    QFETCH(int, type);
    QFETCH(int, size);

    Zr8BitRegister reg;
    // Without a memory the register makes one just large enough for itself. The address 0x200 has
    // no effect then: the value lies at 0.
    QVERIFY(reg.init(QStringLiteral("AC"), Zr::Zr8BitRegTypes(type), 0x200, nullptr));
    // The register is the parent of its own memory, which makes it possible to find it here.
    auto* memory = reg.findChild<Zr8BitRAM*>();
    QVERIFY(memory);
    QCOMPARE(memory->name(), QStringLiteral("ACRegisterMemory"));
    QCOMPARE(memory->size(), size);
    QCOMPARE(reg.value(), short(0));
    reg.setValue(0x0102);
    // A read of two bytes from a memory of one returns just the one that exists.
    QCOMPARE(memory->value(0, 2), size == 1 ? bytesOf({2}) : bytesOf({2, 1}));
}

void TstZr8BitRegister::secondInitDropsOwnMemory()
{
    Zr8BitRegister reg;
    QVERIFY(reg.init(QStringLiteral("XR"), Zr8BitRegType8Bit, 0, nullptr));
    // QPointer becomes null when its object is deleted, so it can tell whether the old memory is
    // gone.
    QPointer<Zr8BitRAM> first = reg.findChild<Zr8BitRAM*>();
    reg.setValue(7);
    QVERIFY(reg.init(QStringLiteral("XR"), Zr8BitRegType8Bit, 0, nullptr));
    // The old memory is deleted within init() itself; no event loop runs here that could do it
    // later.
    QVERIFY(first.isNull());
    QCOMPARE(reg.findChildren<Zr8BitRAM*>().size(), 1);
    QCOMPARE(reg.value(), short(0));

    // A given memory is only used: a new set-up leaves it alone.
    Zr8BitRAM shared;
    QVERIFY(shared.setSize(4));
    QVERIFY(reg.init(QStringLiteral("XR"), Zr8BitRegType8Bit, 3, &shared));
    // Switching to a given memory also removes the register's own one.
    QVERIFY(reg.findChildren<Zr8BitRAM*>().isEmpty());
    QVERIFY(reg.init(QStringLiteral("XR"), Zr8BitRegType8Bit, 3, nullptr));
    QCOMPARE(shared.size(), 4);
}

void TstZr8BitRegister::bits_data()
{
    QTest::addColumn<bool>("high");
    QTest::addColumn<int>("bit");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("bytes");

    // Bit 0 of the high byte is bit 8 of the whole value, so the second byte becomes 1.
    QTest::newRow("high bit 0") << true << 0 << 1 << bytesOf({0, 1});
    QTest::newRow("low bit 7") << false << 7 << 1 << bytesOf({0x80, 0});
    // The value 5 is just a truth value: bit 2 is set, giving 4, and the bits of the 5 are not
    // copied.
    QTest::newRow("any non-zero sets") << false << 2 << 5 << bytesOf({4, 0});
    // Bit numbers outside 0 to 7 are ignored without spilling into the other byte, and they read
    // as 0.
    QTest::newRow("bit 8 does nothing") << false << 8 << 1 << bytesOf({0, 0});
    QTest::newRow("bit -1 does nothing") << true << -1 << 1 << bytesOf({0, 0});
}

void TstZr8BitRegister::bits()
{
    QFETCH(bool, high);
    QFETCH(int, bit);
    QFETCH(int, value);
    QFETCH(QByteArray, bytes);

    Zr8BitRAM memory;
    QVERIFY(memory.setSize(2));
    Zr8BitRegister reg;
    QVERIFY(reg.init(QStringLiteral("PC"), Zr8BitRegType16Bit, 0, &memory));
    if (high)
        reg.setHiBit(char(bit), char(value));
    else
        reg.setLoBit(char(bit), char(value));
    QCOMPARE(memory.value(0, 2), bytes);
    const char read = high ? reg.hiBit(char(bit)) : reg.loBit(char(bit));
    // The expected read is the mask, such as 128 for bit 7. Both sides go through uchar because a
    // plain char may hold it as -128.
    QCOMPARE(uchar(read), uchar(bit >= 0 && bit < 8 ? 1 << bit : 0));

    if (high)
        reg.setHiBit(char(bit), 0);
    else
        reg.setLoBit(char(bit), 0);
    QCOMPARE(memory.value(0, 2), bytesOf({0, 0}));
}

void TstZr8BitRegister::signalCounts_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("count");

    QTest::newRow("setValue") << "setValue" << 1;
    QTest::newRow("setLo") << "setLo" << 1;
    QTest::newRow("setHi") << "setHi" << 1;
    // Writing a single bit sends no signal, unlike writing a whole byte or value.
    QTest::newRow("setLoBit") << "setLoBit" << 0;
    QTest::newRow("setHiBit") << "setHiBit" << 0;
    QTest::newRow("init") << "init" << 0;
    QTest::newRow("reads") << "reads" << 0;
}

void TstZr8BitRegister::signalCounts()
{
    QFETCH(QString, operation);
    QFETCH(int, count);

    ZrMOS6510PSRegister reg;
    QSignalSpy spy(&reg, &Zr8BitRegister::onValueChanged);
    QVERIFY(reg.init(QStringLiteral("PS"), Zr8BitRegType8Bit, 0, nullptr));
    // Drops whatever the first set-up sent, so the count covers just the operation under test.
    spy.clear();

    if (operation == "setValue")
        reg.setValue(1);
    else if (operation == "setLo")
        reg.setLo(1);
    else if (operation == "setHi")
        reg.setHi(1);
    else if (operation == "setLoBit")
        reg.setC(5);
    else if (operation == "setHiBit")
        reg.setHiBit(1, 1);
    else if (operation == "init")
        QVERIFY(reg.init(QStringLiteral("PS"), Zr8BitRegType8Bit, 0, nullptr));
    else
        QCOMPARE(reg.value() + reg.lo() + reg.hi() + reg.N(), 0x60);
    QCOMPARE(spy.count(), count);
}

void TstZr8BitRegister::beforeInit()
{
    Zr8BitRegister reg;
    QSignalSpy spy(&reg, &Zr8BitRegister::onValueChanged);
    // Without a memory, writes are dropped silently: no signal, no error, and reads give 0.
    reg.setValue(5);
    reg.setLo(5);
    reg.setHi(5);
    reg.setLoBit(0, 1);
    reg.setHiBit(0, 1);
    QCOMPARE(reg.value(), short(0));
    QCOMPARE(reg.lo(), char(0));
    QCOMPARE(reg.hi(), char(0));
    QCOMPARE(reg.loBit(0), char(0));
    QCOMPARE(reg.hiBit(0), char(0));
    QCOMPARE(spy.count(), 0);
    QVERIFY(!reg.isThereError());
}

void TstZr8BitRegister::loggerReachesMemory()
{
    RecordingLogger logger;
    Zr8BitRAM memory;
    QVERIFY(memory.setSize(1));
    Zr8BitRegister reg;
    // Set-up succeeds although the memory holds one byte and the register needs two.
    QVERIFY(reg.init(QStringLiteral("PC"), Zr8BitRegType16Bit, 0, &memory));
    // The register passes its logger on to the memory it uses, even one that it does not own.
    reg.setLogger(&logger);
    QCOMPARE(memory.logger(), &logger);
    // The high byte lies past the end: the memory reports it, the register does not.
    QCOMPARE(reg.hi(), char(0));
    QCOMPARE(logger.messages(QtCriticalMsg),
             QStringList{QStringLiteral(
                 "Invalid memory address: 0x00000001! Availabel: 0x00000000 - 0x00000000")});
    QVERIFY(!reg.isThereError());
}

void TstZr8BitRegister::statusRegister()
{
    ZrMOS6510PSRegister ps;
    QCOMPARE(ps.descHint(), QStringLiteral("PS - Processor status"));
    QCOMPARE(ps.desc().size(), 5021);
    QVERIFY(ps.init(QStringLiteral("PS"), Zr8BitRegType8Bit, 0, nullptr));
    QCOMPARE(uchar(ps.lo()), uchar(0x20));
    const QList<char (ZrMOS6510PSRegister::*)() const> getters = {
        &ZrMOS6510PSRegister::C, &ZrMOS6510PSRegister::Z, &ZrMOS6510PSRegister::I,
        &ZrMOS6510PSRegister::D, &ZrMOS6510PSRegister::B, &ZrMOS6510PSRegister::V,
        &ZrMOS6510PSRegister::N};
    const QList<void (ZrMOS6510PSRegister::*)(const char&)> setters = {
        &ZrMOS6510PSRegister::setC, &ZrMOS6510PSRegister::setZ, &ZrMOS6510PSRegister::setI,
        &ZrMOS6510PSRegister::setD, &ZrMOS6510PSRegister::setB, &ZrMOS6510PSRegister::setV,
        &ZrMOS6510PSRegister::setN};
    // Bit numbers in the same order as the two lists above; the three must be kept in step. Bit 5
    // has no getter or setter here and stays set throughout.
    const int bits[] = {0, 1, 2, 3, 4, 6, 7};
    for (int i = 0; i < getters.size(); ++i) {
        QCOMPARE((ps.*getters.at(i))(), char(0));
        (ps.*setters.at(i))(1);
        // Each flag is cleared before the next one is set, so one flag at a time joins 0x20. For
        // V, the sixth entry, the byte is 0x60 and the getter returns 0x40.
        QCOMPARE(uchar(ps.lo()), uchar(0x20 | (1 << bits[i])));
        QCOMPARE(uchar((ps.*getters.at(i))()), uchar(1 << bits[i]));
        (ps.*setters.at(i))(0);
        QCOMPARE(uchar(ps.lo()), uchar(0x20));
    }
}

#include "tst_zr8bitregister.moc"

} // namespace

QTEST_GUILESS_MAIN(TstZr8BitRegister)
