#ifndef ZR8BITPROCCOMMAND_H
#define ZR8BITPROCCOMMAND_H

#include "zrobject.h"
#include "zrretro_global.h"

#include <QHash>
#include <QObject>
#include <QString>

namespace Zr {

class Zr8BitProcCommands;

// One opcode of a processor. Executing it emits execute(), which the
// processor connects directly to the slot that carries the instruction out.
class ZRRETRO_EXPORT Zr8BitProcCommand : public QObject, public ZrObject
{
    Q_OBJECT

public:
    static const QString className() { return QStringLiteral("Zr8BitProcCommand"); }

    unsigned char code() const;
    unsigned char length() const;
    unsigned char cycleCnt() const;
    QString assembly() const;

    // The handler learns the number of parameter bytes from length() - 1.
    unsigned char exec(const char* params, const unsigned char& paramsLength);

signals:
    // Declared without the namespace: string-based connections name it so.
    void execute(Zr8BitProcCommand* pCommand, const char* params);

private:
    friend class Zr8BitProcCommands;

    Zr8BitProcCommand(const unsigned char& code, const unsigned char& length,
                      const unsigned char& cycleCnt, const QString& assembly, const QString& name,
                      const QString& desc, const QString& objectName, QObject* parent);

    unsigned char m_code;
    unsigned char m_length;
    unsigned char m_cycleCnt;
    QString m_assembly;
};

// The opcode table. It owns its commands as their QObject parent and never
// removes one.
class ZRRETRO_EXPORT Zr8BitProcCommands : public QObject, public ZrObject
{
    Q_OBJECT

public:
    explicit Zr8BitProcCommands(const QString& name = QString(), QObject* parent = nullptr);

    static const QString className() { return QStringLiteral("Zr8BitProcCommands"); }

    Zr8BitProcCommand* addCommand(const unsigned char& code, const unsigned char& length,
                                  const unsigned char& cycleCnt, const QString& assembly,
                                  const QString& name, const QString& desc);
    Zr8BitProcCommand* command(const unsigned char& code) const;
    QHash<unsigned char, Zr8BitProcCommand*> commandList() const;

private:
    QHash<unsigned char, Zr8BitProcCommand*> m_commands;
};

// An opcode as messages write it: two lower-case hexadecimal digits.
QString zrOpcodeText(const unsigned char& code);

} // namespace Zr

#endif
