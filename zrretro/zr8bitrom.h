#ifndef ZR8BITROM_H
#define ZR8BITROM_H

#include "zrobject.h"
#include "zrretro_global.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>

class ZrConfigIface;

namespace Zr {

// A block of bytes read by address. Every access that touches the content
// holds the object's lock, so one memory can be shared between threads.
// Words are little-endian, bytes and words come out signed.
class ZRRETRO_EXPORT Zr8BitROM : public QObject, public ZrObject
{
    Q_OBJECT

public:
    Zr8BitROM(const QByteArray& content, const QString& name, QObject* parent);
    // Takes the file's length as its size.
    Zr8BitROM(const QString& filePath, const QString& name, QObject* parent);
    explicit Zr8BitROM(const QString& name = QString(), QObject* parent = nullptr);

    Zr8BitROM(const Zr8BitROM&) = delete;
    Zr8BitROM& operator=(const Zr8BitROM&) = delete;

    static const QString className() { return QStringLiteral("Zr8BitROM"); }

    int size() const;
    bool setContent(const QByteArray& content);

    char byteValue(const int& address);
    short wordValue(const int& address);
    QByteArray value(const int& address, const int& length);

    bool readContentFromFile(const QString& filePath);
    bool readFromConfig(const QString& prefix, ZrConfigIface* config);

    // The most a configured memory may hold: what a 16-bit address reaches.
    static constexpr int maxConfiguredSize = 0x10000;

protected:
    bool _setSize(const int& size);

    // Both expect the lock to be held; every access passes them, so they
    // stay inline and only a bad address leaves the fast path.
    bool _isValidAddress(const int& address)
    {
        return (address >= 0 && address < m_content.size()) || _invalidAddress(address);
    }
    // 64-bit, so that a huge length cannot wrap round into a small count.
    int _runLength(const int& address, const int& length) const
    {
        return qint64(address) + length < m_content.size() ? length
                                                           : int(m_content.size() - address);
    }

    int m_size = 0;
    QMutex m_lock;
    QByteArray m_content;

private:
    bool _invalidAddress(const int& address);
    bool _readImage(const QString& filePath, const bool& takeFileSize);
    bool _wrongImageSize(const QString& filePath, const qint64& fileSize);
};

} // namespace Zr

#endif
