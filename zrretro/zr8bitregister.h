#ifndef ZR8BITREGISTER_H
#define ZR8BITREGISTER_H

#include "zrobject.h"
#include "zrretro_global.h"

#include <QObject>
#include <QString>

namespace Zr {

class Zr8BitRAM;

enum Zr8BitRegTypes : qint32 { Zr8BitRegType8Bit = 0, Zr8BitRegType16Bit = 1 };

// A named view of one or two bytes of a memory. The register either looks
// into a memory it is given or creates a tiny one of its own. Until a
// successful init it reads 0 and its writes go nowhere.
class ZRRETRO_EXPORT Zr8BitRegister : public QObject, public ZrObject
{
    Q_OBJECT

public:
    explicit Zr8BitRegister(const QString& name = QString(), QObject* parent = nullptr);
    ~Zr8BitRegister() override;

    Zr8BitRegister(const Zr8BitRegister&) = delete;
    Zr8BitRegister& operator=(const Zr8BitRegister&) = delete;

    static const QString className() { return QStringLiteral("Zr8BitRegister"); }

    virtual bool init(const QString& id, const Zr8BitRegTypes& regType, const int& address,
                      Zr8BitRAM* memory);

    QString id() const;
    Zr8BitRegTypes regType() const;

    // An 8-bit value comes out sign-extended.
    short value() const;
    void setValue(const short& value);
    char lo() const;
    char hi() const;
    void setLo(const char& value);
    void setHi(const char& value);

    // The bit's own value when set (bit 7 gives 0x80), 0 when clear.
    char loBit(const char& bit) const;
    char hiBit(const char& bit) const;
    // No signal: only whole-byte writes announce a change.
    void setLoBit(const char& bit, const char& value);
    void setHiBit(const char& bit, const char& value);

    void setLogger(ZrLoggerIface* logger) override;

signals:
    void onValueChanged();

private:
    void _reset();
    void _setFeatures();
    char _byte(const int& address) const;
    void _setByte(const char& value, const int& address);
    char _bit(const int& address, const char& bit) const;
    void _setBit(const int& address, const char& bit, const char& value);

    QString m_id;
    Zr8BitRegTypes m_regType = Zr8BitRegType8Bit;
    bool m_ownMemory = false;
    int m_address = 0;
    int m_loAddress = 0;
    int m_hiAddress = 0;
    Zr8BitRAM* m_memory = nullptr;
    int m_size = 0;
};

// The processor status byte of the MOS 6510, with its flags by name.
class ZRRETRO_EXPORT ZrMOS6510PSRegister : public Zr8BitRegister
{
    Q_OBJECT

public:
    explicit ZrMOS6510PSRegister(const QString& name = QString(), QObject* parent = nullptr);

    static const QString className() { return QStringLiteral("ZrMOS6510PSRegister"); }

    bool init(const QString& id, const Zr8BitRegTypes& regType, const int& address,
              Zr8BitRAM* memory) override;

    char C() const;
    char Z() const;
    char I() const;
    char D() const;
    char B() const;
    char V() const;
    char N() const;
    void setC(const char& value);
    void setZ(const char& value);
    void setI(const char& value);
    void setD(const char& value);
    void setB(const char& value);
    void setV(const char& value);
    void setN(const char& value);
};

} // namespace Zr

#endif
