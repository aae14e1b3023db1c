/*
 * Keeps the opcode table of a processor and turns the execution of a command into a signal. The
 * processor fills the table through addCommand() and connects each returned command to a handler;
 * later it finds the command by opcode and calls exec(). The command knows its length and texts
 * but nothing of what the instruction does.
 */
#include "zr8bitproccommand.h"

#include <new>

namespace Zr {

// Pads to two digits: 0x0A gives "0a".
QString zrOpcodeText(const unsigned char& code)
{
    return QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0'));
}

Zr8BitProcCommand::Zr8BitProcCommand(const unsigned char& code, const unsigned char& length,
                                     const unsigned char& cycleCnt, const QString& assembly,
                                     const QString& name, const QString& desc,
                                     const QString& objectName, QObject* parent)
    : QObject(parent),
      ZrObject(objectName),
      m_code(code),
      m_length(length),
      m_cycleCnt(cycleCnt),
      m_assembly(assembly)
{
    setDesc(name, desc);
}

unsigned char Zr8BitProcCommand::code() const
{
    return m_code;
}

unsigned char Zr8BitProcCommand::length() const
{
    return m_length;
}

unsigned char Zr8BitProcCommand::cycleCnt() const
{
    return m_cycleCnt;
}

QString Zr8BitProcCommand::assembly() const
{
    return m_assembly;
}

// With a direct connection the handler has finished when emit returns, so params only has to live
// as long as this call. The returned length counts the opcode byte as well.
unsigned char Zr8BitProcCommand::exec(const char* params, const unsigned char& paramsLength)
{
    Q_UNUSED(paramsLength)
    emit execute(this, params);
    return m_length;
}

Zr8BitProcCommands::Zr8BitProcCommands(const QString& name, QObject* parent)
    : QObject(parent), ZrObject(name)
{
}

// Returns null and records an error if the text is empty, the opcode is taken or memory runs out;
// the existing entries stay as they were.
Zr8BitProcCommand* Zr8BitProcCommands::addCommand(const unsigned char& code,
                                                  const unsigned char& length,
                                                  const unsigned char& cycleCnt,
                                                  const QString& assembly, const QString& name,
                                                  const QString& desc)
{
    if (assembly.isEmpty()) {
        _setLastError(QStringLiteral("Assembly must defined for opcode: 0x%1!")
                          .arg(zrOpcodeText(code)),
                      ZR_SOURCE_POS);
        return nullptr;
    }
    // value() gives null for an absent opcode and, unlike operator[], adds no entry.
    if (const Zr8BitProcCommand* present = m_commands.value(code)) {
        _setLastError(QStringLiteral("Opcode: 0x%1 is already in the commands list with "
                                     "assembly: '%2'")
                          .arg(zrOpcodeText(code), present->assembly()),
                      ZR_SOURCE_POS);
        return nullptr;
    }
    // The table as parent deletes the command. The object name is not unique: commands with the
    // same assembly text share it.
    auto* command = new (std::nothrow)
        Zr8BitProcCommand(code, length, cycleCnt, assembly, name, desc,
                          QStringLiteral("Zr8BitProcCommand_") + assembly, this);
    if (!command) {
        _setLastError(QStringLiteral("Couldn't allocate Zr8BitProcCommand instance for opcode: "
                                     "0x%1 - '%2'!")
                          .arg(zrOpcodeText(code), assembly),
                      ZR_SOURCE_POS);
        return nullptr;
    }
    m_commands.insert(code, command);
    return command;
}

// An unknown opcode gives null and records no error, which leaves the report to the caller.
Zr8BitProcCommand* Zr8BitProcCommands::command(const unsigned char& code) const
{
    return m_commands.value(code);
}

// The hash is a copy, but its pointers are the table's own commands and must not be deleted.
QHash<unsigned char, Zr8BitProcCommand*> Zr8BitProcCommands::commandList() const
{
    return m_commands;
}

} // namespace Zr
