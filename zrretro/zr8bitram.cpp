/*
 * Puts writing on top of the inherited byte block: the overloads reduce their value to a pointer
 * and a length, and _writeData checks and copies it under the lock.
 */
#include "zr8bitram.h"

#include "zrloggedlocker.h"

#include <cstring>

namespace Zr {

Zr8BitRAM::Zr8BitRAM(const QString& name, QObject* parent) : Zr8BitROM(name, parent) {}

bool Zr8BitRAM::setSize(const int& size)
{
    return _setSize(size);
}

void Zr8BitRAM::setByteValue(const char& value, const int& address)
{
    _writeData(address, &value, 1);
}

void Zr8BitRAM::setWordValue(const short& value, const int& address)
{
    // Low byte first, as wordValue reads it: 0x1234 is stored as 0x34, 0x12. At the last address
    // only 0x34 is written.
    const char bytes[2] = {char(value & 0xFF), char((value >> 8) & 0xFF)};
    _writeData(address, bytes, 2);
}

void Zr8BitRAM::setValue(const QByteArray& data, const int& address)
{
    _writeData(address, data.constData(), int(data.size()));
}

void Zr8BitRAM::setValue(const char* data, const int& length, const int& address)
{
    _writeData(address, data, length);
}

bool Zr8BitRAM::write(const QByteArray& data, const int& address)
{
    return write(data.constData(), int(data.size()), address);
}

bool Zr8BitRAM::write(const char* data, const int& length, const int& address)
{
    if (_writeData(address, data, length))
        return true;
    // The reason left by _writeData is read before this call replaces it.
    _setLastError(QStringLiteral("Couldn't load data! %1").arg(lastErrorStr()), ZR_SOURCE_POS);
    return false;
}

bool Zr8BitRAM::_writeData(const int& address, const char* data, const int& length)
{
    ZrLoggedLocker locker(&m_lock);
    if (!_isValidAddress(address))
        return false;
    if (length < 0) {
        _setLastError(QStringLiteral("Invalid data length: %1! It must be 0 or more.").arg(length),
                      ZR_SOURCE_POS);
        return false;
    }
    if (!data) {
        _setLastError(QStringLiteral("Data to write must be defined!"), ZR_SOURCE_POS);
        return false;
    }
    // data() detaches the array, so a QByteArray that shared its bytes through setContent stays
    // unchanged. A negative length is refused above because size_t would make it huge.
    std::memcpy(m_content.data() + address, data, size_t(_runLength(address, length)));
    return true;
}

} // namespace Zr
