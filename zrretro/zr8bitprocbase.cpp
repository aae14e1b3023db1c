/*
 * Takes the bytes of one instruction, looks up the opcode and lets its command run, while keeping
 * the state shared by concrete processors. Pause and hardware issue both stop execution, but
 * independently: resume() does not clear an issue, and resetHardwareIssue() does not end a pause.
 * Each failure in execute() goes through _fail(), so the calls after it return 0 until the issue
 * is reset.
 */
#include "zr8bitprocbase.h"

#include "zrconfigiface.h"

namespace Zr {

Zr8BitProcBase::Zr8BitProcBase(const QString& name, QObject* parent)
    : QObject(parent), ZrObject(name)
{
}

bool Zr8BitProcBase::init()
{
    return true;
}

// Reads no setting; it only insists on a handler.
bool Zr8BitProcBase::readFromConfig(const QString& section, ZrConfigIface* config)
{
    Q_UNUSED(section)
    if (config)
        return true;
    _setLastError(QStringLiteral("Config handler must be defined!"), ZR_SOURCE_POS);
    return false;
}

// Only the pointer is kept. The memory stays with its owner and must outlive its use here.
void Zr8BitProcBase::setMainMemory(Zr8BitRAM* memory)
{
    m_mainMemory = memory;
}

Zr8BitRAM* Zr8BitProcBase::mainMemory()
{
    return m_mainMemory;
}

void Zr8BitProcBase::pause()
{
    m_paused = true;
}

void Zr8BitProcBase::resume()
{
    m_paused = false;
}

bool Zr8BitProcBase::hardwareIssue()
{
    return m_hardwareIssue;
}

QString Zr8BitProcBase::hardwareIssueMsg()
{
    return m_hardwareIssueMsg;
}

void Zr8BitProcBase::resetHardwareIssue()
{
    m_hardwareIssue = false;
    m_hardwareIssueMsg.clear();
}

QMap<QString, Zr8BitRegister*> Zr8BitProcBase::registers()
{
    return m_registers;
}

QHash<unsigned char, Zr8BitProcCommand*> Zr8BitProcBase::commandList()
{
    return m_commands.commandList();
}

// Returns the number of bytes taken, 0 while halted and -1 on failure.
int Zr8BitProcBase::execute(const char* data, const int& length)
{
    if (_isHalted())
        return 0;
    if (!data || length < 1)
        return _fail(tr("No instruction to execute! Data length: %1").arg(length), ZR_SOURCE_POS);
    // The cast keeps opcodes from 0x80 up from turning negative where char is signed.
    const auto code = uchar(data[0]);
    Zr8BitProcCommand* command = m_commands.command(code);
    if (!command) {
        return _fail(tr("The opcode: 0x%1 is not in the processor supported command list!")
                         .arg(zrOpcodeText(code)),
                     ZR_SOURCE_POS);
    }
    // Handlers read their parameters without a length check, so a short instruction must be
    // stopped here.
    if (length < command->length()) {
        return _fail(tr("Instruction data is too short for opcode: 0x%1 - '%2'! Length: %3, "
                        "needed: %4")
                         .arg(zrOpcodeText(code), command->assembly())
                         .arg(length)
                         .arg(command->length()),
                     ZR_SOURCE_POS);
    }
    // The count is the command's table length, not a result of the handler. A handler reports
    // trouble through the hardware issue, which stops the next call.
    const int taken = command->exec(data + 1, uchar(length - 1));
    if (taken != 0)
        return taken;
    return _fail(tr("Error on execute command: 0x%1 - '%2'! %3")
                     .arg(zrOpcodeText(code), command->assembly(), command->lastErrorStr()),
                 ZR_SOURCE_POS);
}

int Zr8BitProcBase::execute(const QByteArray& data)
{
    return execute(data.constData(), int(data.size()));
}

bool Zr8BitProcBase::_isHalted() const
{
    return m_paused || m_hardwareIssue;
}

void Zr8BitProcBase::_setHardwareIssue(const QString& message)
{
    m_hardwareIssue = true;
    m_hardwareIssueMsg = message;
}

// ZR_SOURCE_POS supplies the last three arguments. The fixed -1 lets callers return the call
// directly.
int Zr8BitProcBase::_fail(const QString& message, const QString& sourceFile, int line,
                          const QString& function)
{
    _setLastError(message, sourceFile, line, function);
    _setHardwareIssue(message);
    return -1;
}

} // namespace Zr
