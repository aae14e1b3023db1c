#ifndef ZR8BITPROCBASE_H
#define ZR8BITPROCBASE_H

#include "zr8bitproccommand.h"
#include "zrobject.h"
#include "zrretro_global.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>

class ZrConfigIface;

namespace Zr {
class Zr8BitRAM;
class Zr8BitRegister;
} // namespace Zr

// What the 8-bit computer knows of a processor.
class Zr8BitProcessorIface
{
public:
    virtual ~Zr8BitProcessorIface() {}
    virtual bool init() = 0;
    virtual bool readFromConfig(const QString& section, ZrConfigIface* config) = 0;
    virtual void setMainMemory(Zr::Zr8BitRAM* memory) = 0;
    virtual Zr::Zr8BitRAM* mainMemory() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual bool hardwareIssue() = 0;
    virtual QString hardwareIssueMsg() = 0;
    virtual void resetHardwareIssue() = 0;
    virtual QMap<QString, Zr::Zr8BitRegister*> registers() = 0;
    virtual QHash<unsigned char, Zr::Zr8BitProcCommand*> commandList() = 0;
    virtual int execute(const char* data, const int& length) = 0;
    virtual int execute(const QByteArray& data) = 0;

protected:
    // One instruction step of the concrete processor.
    virtual int execute() = 0;
};

Q_DECLARE_INTERFACE(Zr8BitProcessorIface, "Zr8BitProcessorIface")

namespace Zr {

// Everything of a processor but its step: main memory, registers, pause,
// the sticky hardware issue and the dispatch of one instruction's bytes
// through the opcode table. The concrete processor owns the registers.
class ZRRETRO_EXPORT Zr8BitProcBase : public QObject, public Zr8BitProcessorIface, public ZrObject
{
    Q_OBJECT
    Q_INTERFACES(Zr8BitProcessorIface)

public:
    explicit Zr8BitProcBase(const QString& name = QString(), QObject* parent = nullptr);

    Zr8BitProcBase(const Zr8BitProcBase&) = delete;
    Zr8BitProcBase& operator=(const Zr8BitProcBase&) = delete;

    static const QString className() { return QStringLiteral("Zr8BitProcBase"); }

    bool init() override;
    bool readFromConfig(const QString& section, ZrConfigIface* config) override;
    void setMainMemory(Zr8BitRAM* memory) override;
    Zr8BitRAM* mainMemory() override;
    void pause() override;
    void resume() override;
    bool hardwareIssue() override;
    QString hardwareIssueMsg() override;
    void resetHardwareIssue() override;
    QMap<QString, Zr8BitRegister*> registers() override;
    QHash<unsigned char, Zr8BitProcCommand*> commandList() override;
    // The data is the opcode followed by its parameter bytes.
    int execute(const char* data, const int& length) override;
    int execute(const QByteArray& data) override;

protected:
    bool _isHalted() const;
    void _setHardwareIssue(const QString& message);
    // Records the message as the last error and as the hardware issue.
    int _fail(const QString& message, const QString& sourceFile, int line,
              const QString& function);

    Zr8BitRAM* m_mainMemory = nullptr;
    QMap<QString, Zr8BitRegister*> m_registers;
    Zr8BitProcCommands m_commands;

private:
    bool m_paused = false;
    bool m_hardwareIssue = false;
    QString m_hardwareIssueMsg;
};

} // namespace Zr

#endif
