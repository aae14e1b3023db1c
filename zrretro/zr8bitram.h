#ifndef ZR8BITRAM_H
#define ZR8BITRAM_H

#include "zr8bitrom.h"

namespace Zr {

// A memory that can also be written. Writes take the value first and the
// address last; a write that starts inside the memory and runs past its end
// is cut at the last byte.
class ZRRETRO_EXPORT Zr8BitRAM : public Zr8BitROM
{
    Q_OBJECT

public:
    explicit Zr8BitRAM(const QString& name = QString(), QObject* parent = nullptr);

    static const QString className() { return QStringLiteral("Zr8BitRAM"); }

    bool setSize(const int& size);

    // These record a refused write as the last error and tell nothing else.
    void setByteValue(const char& value, const int& address);
    void setWordValue(const short& value, const int& address);
    void setValue(const QByteArray& data, const int& address);
    void setValue(const char* data, const int& length, const int& address);

    bool write(const QByteArray& data, const int& address);
    bool write(const char* data, const int& length, const int& address);

private:
    bool _writeData(const int& address, const char* data, const int& length);
};

} // namespace Zr

#endif
