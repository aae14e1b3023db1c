/*
 * Tests how a computer is built from an ini file and whether a configured one runs a program. Most
 * tests pass ini text to configure(), which writes it to a file, loads it and lets the computer
 * read it; they then compare the part lists, the error text and the logged messages. Guarded
 * pointers show when old parts are deleted. The last two tests belong together: one steps through
 * a stored 6510 program, the other assembles its source again and compares the bytes. The ini and
 * memory image files written here go to the working directory.
 */
#include "filebytes.h"
#include "recordinglogger.h"
#include "testutil_6510.h"
#include "zr8bitcomputer.h"
#include "zr8bitram.h"
#include "zrconfig.h"

#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Zr::Zr8BitComputer;
using Zr::Zr8BitProcMOS6510;
using Zr::Zr8BitRAM;
using Zr::Zr8BitROM;
using Zr::ZrConfig;

// ZR_TEST_DATA has to be a string literal set by the build, as it is joined with the folder name
// at compile time.
const QString programFolder = QStringLiteral(ZR_TEST_DATA "/adcprogram");

// The smallest complete configuration. It ends with a line break so that tests can append keys,
// and names MOS6510 once so that replace() changes just the type.
const QByteArray oneRamOneProcessor = "Computer.Name=Test machine\n"
                                      "Computer.RAMs=MAIN\n"
                                      "RAM_MAIN.Size=16\n"
                                      "Computer.Processors=CPU\n"
                                      "PROC_CPU.Type=MOS6510\n";

// Gives null for any other kind of processor, which is how the tests check the type that was
// created.
Zr8BitProcMOS6510* mos6510(Zr8BitProcessorIface* processor)
{
    return dynamic_cast<Zr8BitProcMOS6510*>(processor);
}

class TstZr8BitComputer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void construction();
    void configurations_data();
    void configurations();
    void memoriesReadTheirKeys();
    void reconfigurationFreesOldParts();
    void withoutConfigFreesParts();
    void adcProgram();
    void adcProgramMatchesAssembler();

private:
    bool configure(Zr8BitComputer& computer, const QByteArray& ini,
                   const QString& section = QStringLiteral("Computer"));

    RecordingLogger m_logger;
    // Shared by all tests and rows, which rely on load() dropping the previous file's keys: the
    // "Mos6510" row expects no ROMs right after a row that names two.
    ZrConfig m_config;
};

// Qt Test calls this before each test function and each data row, so a message logged by one row
// cannot satisfy the next.
void TstZr8BitComputer::init()
{
    m_logger.clear();
}

bool TstZr8BitComputer::configure(Zr8BitComputer& computer, const QByteArray& ini,
                                  const QString& section)
{
    // A failed write or load gives false as well, before the computer is touched; the checks after
    // the call tell this from a refused configuration.
    if (!writeFileBytes(QStringLiteral("computer.ini"), ini)
        || !m_config.load(QStringLiteral("computer.ini")))
        return false;
    // Set before reading, so that errors met on the way reach the logger.
    computer.setLogger(&m_logger);
    return computer.readFromConfig(section, &m_config);
}

void TstZr8BitComputer::construction()
{
    const Zr8BitComputer computer;
    QCOMPARE(Zr8BitComputer::className(), QStringLiteral("Zr8BitComputer"));
    QCOMPARE(computer.computerName(), QStringLiteral("Not defined"));
    QVERIFY(computer.roms().isEmpty());
    QVERIFY(computer.rams().isEmpty());
    QVERIFY(computer.processors().isEmpty());
}

// An empty error column marks a row that must succeed. The part lists are expected in key order,
// not in the order of the ini file. Failing rows expect empty lists even where some parts are
// correct, but they keep the name, since a refused configuration leaves no parts behind.
void TstZr8BitComputer::configurations_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("roms");
    QTest::addColumn<QStringList>("rams");
    QTest::addColumn<QStringList>("processors");

    const QStringList none;
    const QStringList main{"MAIN"};
    const QStringList cpu{"CPU"};
    // Covers the defaults too: ROMs are optional, a missing name reads "Not defined", and the type
    // may be in lower case.
    QTest::newRow("no ROMs") << QByteArray("Computer.RAMs=MAIN\nRAM_MAIN.Size=16\n"
                                           "Computer.Processors=CPU\nPROC_CPU.Type=mos6510\n")
                             << QString() << QString() << "Not defined" << none << main << cpu;
    // The ini lists KERNAL before BASIC but the keys come back sorted, and the quoted " COLOR "
    // loses its blanks. The section "Anything" shows that the keys are found under "Computer"
    // whatever section is passed.
    QTest::newRow("every part") << QByteArray("Computer.Name=C64\n"
                                              "Computer.ROMs=KERNAL, BASIC\n"
                                              "ROM_KERNAL.Size=8\nROM_BASIC.Size=4\n"
                                              "Computer.RAMs=MAIN, \" COLOR \"\n"
                                              "RAM_MAIN.Size=16\nRAM_COLOR.Size=2\n"
                                              "Computer.Processors=CPU, SECOND\n"
                                              "PROC_CPU.Type=MOS6510\nPROC_SECOND.Type=Mos6510\n")
                                << QStringLiteral("Anything") << QString() << "C64"
                                << QStringList{"BASIC", "KERNAL"} << QStringList{"COLOR", "MAIN"}
                                << QStringList{"CPU", "SECOND"};
    QTest::newRow("Mos6510") << QByteArray(oneRamOneProcessor).replace("MOS6510", "Mos6510") << QString()
                             << QString() << "Test machine" << none << main << cpu;
    // The two names differ as written and clash only once the blanks are gone.
    QTest::newRow("RAM twice after trimming")
        << QByteArray("Computer.Name=Twice\nComputer.RAMs=\" MAIN \", MAIN\nRAM_MAIN.Size=16\n"
                      "Computer.Processors=CPU\nPROC_CPU.Type=MOS6510\n")
        << QString() << "RAM: 'MAIN' is already loaded!" << "Twice" << none << none << none;
    QTest::newRow("ROM twice") << QByteArray("Computer.ROMs=BASIC, BASIC\nROM_BASIC.Size=4\n")
                                      + oneRamOneProcessor
                               << QString() << "ROM: 'BASIC' is already loaded!" << "Test machine"
                               << none << none << none;
    // The RAM is in order here, yet it must not remain after the processor is refused.
    QTest::newRow("processor twice")
        << QByteArray("Computer.Name=Test machine\nComputer.RAMs=MAIN\nRAM_MAIN.Size=16\n"
                      "Computer.Processors=CPU, CPU\nPROC_CPU.Type=MOS6510\n")
        << QString()
        << "Processor: 'CPU' is already loaded!" << "Test machine" << none << none << none;
    QTest::newRow("missing type")
        << QByteArray("Computer.Name=Typeless\nComputer.RAMs=MAIN\nRAM_MAIN.Size=16\n"
                      "Computer.Processors=CPU\n")
        << QString() << "Processor: 'CPU' type is not defined!" << "Typeless" << none << none
        << none;
    // The message quotes the type as it stands in the ini file.
    QTest::newRow("bad type") << QByteArray(oneRamOneProcessor).replace("MOS6510", "z80")
                              << QString() << "Unsupported processor type: 'z80'!"
                              << "Test machine" << none << none << none;
    QTest::newRow("no RAM") << QByteArray("Computer.Name=Empty\nComputer.Processors=CPU\n"
                                          "PROC_CPU.Type=MOS6510\n")
                            << QString() << "At least one RAM must be defined!" << "Empty" << none
                            << none << none;
    QTest::newRow("no processor") << QByteArray("Computer.RAMs=MAIN\nRAM_MAIN.Size=16\n")
                                  << QString() << "At least one processor must be defined!"
                                  << "Not defined" << none << none << none;
    // The message has two halves: the computer names the part, then comes the reason for that
    // part.
    QTest::newRow("ROM without size")
        << QByteArray("Computer.ROMs=BASIC\n") + oneRamOneProcessor << QString()
        << "Error on load 'ROM_BASIC' parameters! ROM_BASIC.Size field does not defined!"
        << "Test machine" << none << none << none;
    // Each size is 2^30 and eight of them make 8 GiB, while 16 bits reach 2^16 = 65536 bytes. The
    // error names RAM_A, so the first one is refused before the others count.
    QTest::newRow("eight RAMs of 1 GiB")
        << QByteArray("Computer.Name=Greedy\nComputer.RAMs=A, B, C, D, E, F, G, H\n"
                      "RAM_A.Size=1073741824\nRAM_B.Size=1073741824\nRAM_C.Size=1073741824\n"
                      "RAM_D.Size=1073741824\nRAM_E.Size=1073741824\nRAM_F.Size=1073741824\n"
                      "RAM_G.Size=1073741824\nRAM_H.Size=1073741824\n"
                      "Computer.Processors=CPU\nPROC_CPU.Type=MOS6510\n")
        << QString()
        << "Error on load 'RAM_A' parameters! RAM_A.Size: 1073741824 bytes is beyond the 65536 "
           "bytes a 16-bit address reaches!"
        << "Greedy" << none << none << none;
    // configurations() writes three.bin with the 3 bytes "abc", against a RAM size of 16.
    QTest::newRow("RAM image of the wrong length")
        << QByteArray(oneRamOneProcessor).append("RAM_MAIN.FilePath=three.bin\n") << QString()
        << "Error on load 'RAM_MAIN' parameters! ROM file: 'three.bin' size: 3 bytes is not "
           "equal the ROM size: 16 bytes!"
        << "Test machine" << none << none << none;
}

void TstZr8BitComputer::configurations()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, section);
    QFETCH(QString, error);
    QFETCH(QString, name);
    QFETCH(QStringList, roms);
    QFETCH(QStringList, rams);
    QFETCH(QStringList, processors);

    QVERIFY(writeFileBytes(QStringLiteral("three.bin"), "abc"));
    Zr8BitComputer computer;
    // Success is expected exactly when the row has no error text.
    QCOMPARE(configure(computer, ini, section), error.isEmpty());
    QCOMPARE(computer.lastErrorStr(), error);
    if (!error.isEmpty())
        QCOMPARE(m_logger.messages(QtCriticalMsg).last(), error);
    QCOMPARE(computer.computerName(), name);
    QCOMPARE(QStringList(computer.roms().keys()), roms);
    QCOMPARE(QStringList(computer.rams().keys()), rams);
    QCOMPARE(QStringList(computer.processors().keys()), processors);
    // Reading the configuration only creates the processors. Registers appear with init() and
    // memory with setMainMemory(), both left to the caller, as adcProgram() does. Failing rows
    // have no processors and skip the loop.
    for (Zr8BitProcessorIface* processor : computer.processors()) {
        QVERIFY(mos6510(processor));
        QVERIFY(processor->registers().isEmpty());
        QCOMPARE(processor->mainMemory(), nullptr);
    }
}

void TstZr8BitComputer::memoriesReadTheirKeys()
{
    QVERIFY(writeFileBytes(QStringLiteral("basic.bin"), "BASIC"));
    Zr8BitComputer computer;
    // The size is 5 because an image file must fill its memory exactly, and "BASIC" has five
    // bytes.
    QVERIFY(configure(computer, oneRamOneProcessor
                                    + "Computer.ROMs=BASIC\nROM_BASIC.Size=5\n"
                                      "ROM_BASIC.FilePath=basic.bin\n"));
    Zr8BitROM* basic = computer.roms().value(QStringLiteral("BASIC"));
    QCOMPARE(basic->value(0, 5), QByteArray("BASIC"));
    // The ROM keeps a generated object name; the ini name is only its key in the map.
    QVERIFY(basic->name().startsWith(QStringLiteral("ZrObject")));
    // Without a parent no QObject tree deletes the ROM, so the computer has to.
    QCOMPARE(basic->parent(), nullptr);
    Zr8BitRAM* main = computer.rams().value(QStringLiteral("MAIN"));
    QCOMPARE(main->size(), 16);
    // A RAM without an image file starts filled with zeros.
    QCOMPARE(main->value(0, 16), QByteArray(16, '\0'));
}

void TstZr8BitComputer::reconfigurationFreesOldParts()
{
    Zr8BitComputer computer;
    const QByteArray ini = oneRamOneProcessor + "Computer.ROMs=BASIC\nROM_BASIC.Size=4\n";
    QVERIFY(configure(computer, ini));
    // A QPointer turns null when its object is deleted, so it can be tested after the object is
    // gone.
    QPointer<Zr8BitROM> rom = computer.roms().first();
    QPointer<Zr8BitRAM> ram = computer.rams().first();
    // The processor interface is not itself used as a QObject, so a cast across to the object's
    // QObject side is needed for the guard.
    QPointer<QObject> processor = dynamic_cast<QObject*>(computer.processors().first());

    // The same names would count as already loaded if the old parts were still listed, so they
    // have to go before the new ones are read.
    QVERIFY(configure(computer, ini));
    QVERIFY(rom.isNull());
    QVERIFY(ram.isNull());
    QVERIFY(processor.isNull());
    QCOMPARE(computer.roms().size(), 1);
    QCOMPARE(computer.processors().size(), 1);

    // The guard is null by now and has to be set on the new ROM before the failing run.
    rom = computer.roms().first();
    // Fails for want of a processor. Both the ROM of the earlier configuration and the RAM named
    // in this one must be gone.
    QVERIFY(!configure(computer, "Computer.RAMs=MAIN\nRAM_MAIN.Size=16\n"));
    QVERIFY(rom.isNull());
    QVERIFY(computer.rams().isEmpty());
}

void TstZr8BitComputer::withoutConfigFreesParts()
{
    Zr8BitComputer computer;
    QVERIFY(configure(computer, oneRamOneProcessor));
    QPointer<Zr8BitRAM> ram = computer.rams().first();
    // A missing config is an error, but the old parts are freed all the same. The name stays, as
    // there is nothing to read a new one from.
    QVERIFY(!computer.readFromConfig(QStringLiteral("Computer"), nullptr));
    QCOMPARE(computer.lastErrorStr(), QStringLiteral("Config handler must be defined!"));
    QVERIFY(ram.isNull());
    QVERIFY(computer.processors().isEmpty());
    QCOMPARE(computer.computerName(), QStringLiteral("Test machine"));
}

// The program and its expected results are worked out in adcprogram.s.
void TstZr8BitComputer::adcProgram()
{
    Zr8BitComputer computer;
    // The image has to be 4096 bytes long, the size of the RAM. Addresses run from 0 to 0x0FFF, so
    // the start at 0x0200 lies inside.
    QVERIFY(configure(computer, "Computer.RAMs=MAIN\nRAM_MAIN.Size=4096\n"
                                "RAM_MAIN.FilePath=" + programFolder.toUtf8() + "/adcprogram.bin\n"
                                "Computer.Processors=CPU\nPROC_CPU.Type=MOS6510\n"));
    Zr8BitProcMOS6510* cpu = mos6510(computer.processors().value(QStringLiteral("CPU")));
    QVERIFY(cpu);
    // Comes before the register calls: the map is empty until init(), and registerOf() would give
    // null.
    QVERIFY(cpu->init());
    cpu->setMainMemory(computer.rams().value(QStringLiteral("MAIN")));
    // Set by hand, since the program takes both index registers as given.
    registerOf(*cpu, "XR")->setValue(0x04);
    registerOf(*cpu, "YR")->setValue(0x10);
    registerOf(*cpu, "PC")->setValue(0x0200);

    // Bytes taken by each instruction, as execute() returns them. They add up to 20 = 0x14, which
    // moves PC from 0x0200 to 0x0214.
    const int lengths[] = {2, 2, 2, 3, 3, 3, 2, 2, 1};
    const int accumulators[] = {0x01, 0x12, 0x34, 0x67, 0xAB, 0x00, 0x67, 0xDE, 0xDE};
    // Bit 0x20 is set throughout. The step from 0x67 to 0xAB turns two positive values negative,
    // so N and V join it: 0x80 + 0x40 + 0x20 = 0xE0. The step from 0xAB to 0x00 passes 0xFF and
    // gives zero and carry: 0x20 + 0x02 + 0x01 = 0x23.
    const int statuses[] = {0x20, 0x20, 0x20, 0x20, 0xE0, 0x23, 0x20, 0xE0, 0xE0};
    for (int i = 0; i < 9; ++i) {
        QCOMPARE(stepOf(*cpu), lengths[i]);
        // Both sides become uchar, so 0xAB compares as 171 whatever the signedness of the types.
        QCOMPARE(uchar(registerOf(*cpu, "AC")->lo()), uchar(accumulators[i]));
        QCOMPARE(uchar(registerOf(*cpu, "PS")->lo()), uchar(statuses[i]));
    }
    QCOMPARE(quint16(registerOf(*cpu, "PC")->value()), quint16(0x0214));
    // The ninth step leaves the accumulator alone and copies it to X, which held 0x04 at the
    // start.
    QCOMPARE(uchar(registerOf(*cpu, "XR")->lo()), uchar(0xDE));
    QVERIFY(!cpu->hardwareIssue());
}

// Guards the stored image that adcProgram() runs: if the source or the linker script changes
// without it, the bytes no longer match.
void TstZr8BitComputer::adcProgramMatchesAssembler()
{
    const QString ca65 = QStandardPaths::findExecutable(QStringLiteral("ca65"));
    const QString ld65 = QStandardPaths::findExecutable(QStringLiteral("ld65"));
    // An empty path means that the tool is not on the search path; the test is then skipped, not
    // failed.
    if (ca65.isEmpty() || ld65.isEmpty())
        QSKIP("cc65 is not installed");
    // The directory and the files built in it are removed when the test ends.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString object = dir.filePath(QStringLiteral("adcprogram.o"));
    const QString image = dir.filePath(QStringLiteral("adcprogram.bin"));
    // execute() waits for the tool and gives its exit code, or a negative number if it could not
    // start or crashed, so 0 covers all these cases.
    QCOMPARE(QProcess::execute(ca65, {QStringLiteral("-o"), object,
                                      programFolder + QStringLiteral("/adcprogram.s")}),
             0);
    QCOMPARE(QProcess::execute(ld65, {QStringLiteral("-C"),
                                      programFolder + QStringLiteral("/adcprogram.cfg"),
                                      QStringLiteral("-o"), image, object}),
             0);
    QCOMPARE(fileBytes(image), fileBytes(programFolder + QStringLiteral("/adcprogram.bin")));
}

#include "tst_zr8bitcomputer.moc"

} // namespace

// Stands outside the unnamed namespace because main() must be global. The guiless form creates a
// QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstZr8BitComputer)
