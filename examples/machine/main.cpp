// Builds an 8-bit machine from an INI file and runs four ADC instructions
// of its MOS 6510 on values in its RAM.
//   machine machine.ini

#include <ZrCore/zrconfig.h>
#include <ZrRetro/zr8bitcomputer.h>
#include <ZrRetro/zr8bitram.h>
#include <ZrRetro/zr8bitregister.h>

#include <QCoreApplication>
#include <QTextStream>

namespace {

QString hex(int value)
{
    return QString("$%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    Zr::ZrConfig config;
    if (!config.load(application.arguments().value(1))) {
        out << "Usage: machine <machine.ini>\n";
        return 2;
    }
    Zr::Zr8BitComputer computer;
    if (!computer.readFromConfig("Computer", &config)) {
        out << "No machine: " << computer.lastErrorStr() << "\n";
        return 1;
    }

    // The machine makes its parts; the processor still needs init() and its memory.
    Zr8BitProcessorIface* cpu = computer.processors().value("CPU");
    Zr::Zr8BitRAM* ram = computer.rams().value("MAIN");
    if (!cpu->init()) {
        out << "No processor: " << cpu->hardwareIssueMsg() << "\n";
        return 1;
    }
    cpu->setMainMemory(ram);
    ram->setByteValue(char(0x50), 0x10);
    ram->setByteValue(char(0x01), 0x82);
    const QMap<QString, Zr::Zr8BitRegister*> registers = cpu->registers();
    Zr::Zr8BitRegister* accumulator = registers.value("AC");
    Zr::Zr8BitRegister* status = registers.value("PS");
    registers.value("XR")->setLo(char(0x02));

    // Each instruction is its opcode and operand bytes; the program counter
    // is left alone.
    const struct
    {
        QByteArray bytes;
        const char* assembly;
    } program[] = {{QByteArray::fromHex("6950"), "ADC #$50"},
                   {QByteArray::fromHex("6510"), "ADC $10"},
                   {QByteArray::fromHex("6960"), "ADC #$60"},
                   {QByteArray::fromHex("7D8000"), "ADC $0080,X"}};
    out << computer.computerName() << "\n";
    for (const auto& instruction : program) {
        if (cpu->execute(instruction.bytes) <= 0) {
            out << instruction.assembly << ": " << cpu->hardwareIssueMsg() << "\n";
            return 1;
        }
        out << instruction.assembly << "  A=" << hex(uchar(accumulator->lo()))
            << " P=" << hex(uchar(status->lo())) << "\n";
    }
    return 0;
}
