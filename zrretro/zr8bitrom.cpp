/*
 * Holds the bytes of a memory and fills them from an array, an image file or a configuration. The
 * public reads lock, check the address and cut the length at the end of the content; a bad address
 * records an error and yields 0 or an empty array. Loading keeps m_size and m_content in step,
 * because image files are checked against m_size. The private helpers expect the caller to hold
 * the lock, while _setSize takes it itself.
 */
#include "zr8bitrom.h"

#include "zrconfigiface.h"
#include "zrloggedlocker.h"
#include "zrutils.h"

#include <QFileInfo>

#include <cstring>
#include <limits>
#include <new>

namespace Zr {

namespace {

// The cast shows a negative address as its 32-bit pattern: -1 becomes ffffffff.
QString hexAddress(const qint64& address)
{
    return QStringLiteral("%1").arg(quint32(address), 8, 16, QLatin1Char('0'));
}

} // namespace

Zr8BitROM::Zr8BitROM(const QByteArray& content, const QString& name, QObject* parent)
    : QObject(parent), ZrObject(name)
{
    setContent(content);
}

Zr8BitROM::Zr8BitROM(const QString& filePath, const QString& name, QObject* parent)
    : QObject(parent), ZrObject(name)
{
    // A constructor can't return the result, so a failed read shows only in the last error and a
    // size of 0.
    ZrLoggedLocker locker(&m_lock);
    _readImage(filePath, true);
}

Zr8BitROM::Zr8BitROM(const QString& name, QObject* parent) : QObject(parent), ZrObject(name) {}

int Zr8BitROM::size() const
{
    return m_size;
}

bool Zr8BitROM::setContent(const QByteArray& content)
{
    ZrLoggedLocker locker(&m_lock);
    // The assignment shares the caller's bytes until one side changes them. The comparison below
    // fails only for an array longer than an int can count.
    m_content = content;
    m_size = int(m_content.size());
    return m_size == content.size();
}

char Zr8BitROM::byteValue(const int& address)
{
    ZrLoggedLocker locker(&m_lock);
    if (!_isValidAddress(address))
        return 0;
    return m_content.at(address);
}

short Zr8BitROM::wordValue(const int& address)
{
    ZrLoggedLocker locker(&m_lock);
    if (!_isValidAddress(address))
        return 0;
    const auto* bytes = reinterpret_cast<const uchar*>(m_content.constData()) + address;
    // A word that starts on the last byte has no second one, so its high byte is 0. Elsewhere the
    // bytes 0x34, 0x12 give 0x1234.
    const int high = _runLength(address, 2) == 2 ? bytes[1] : 0;
    return short(bytes[0] | (high << 8));
}

QByteArray Zr8BitROM::value(const int& address, const int& length)
{
    ZrLoggedLocker locker(&m_lock);
    QByteArray result;
    if (!_isValidAddress(address))
        return result;
    // In a memory of 16 bytes, address 14 with length 8 gives a count of 2.
    const int count = _runLength(address, length);
    result.resize(count);
    if (result.size() != count) {
        _setLastError(QStringLiteral("Couldn't resize memory contain variable to: %1").arg(count),
                      ZR_SOURCE_POS);
        return result;
    }
    std::memcpy(result.data(), m_content.constData() + address, size_t(count));
    return result;
}

bool Zr8BitROM::readContentFromFile(const QString& filePath)
{
    ZrLoggedLocker locker(&m_lock);
    return _readImage(filePath, false);
}

bool Zr8BitROM::readFromConfig(const QString& prefix, ZrConfigIface* config)
{
    if (!config) {
        _setLastError(QStringLiteral("Config handler must be defined!"), ZR_SOURCE_POS);
        return false;
    }
    // Read at 64 bits, so that a size beyond 32 bits is reported as too big
    // rather than wrapped round or taken for a missing one.
    const qint64 size = config->getLongLongValue(QStringLiteral("%1.Size").arg(prefix), -1);
    if (size < 0) {
        m_size = int(qMax(size, qint64(std::numeric_limits<int>::min())));
        _setLastError(QStringLiteral("%1.Size field does not defined!").arg(prefix),
                      ZR_SOURCE_POS);
        return false;
    }
    // 65536 is still accepted and 65537 is refused.
    if (size > maxConfiguredSize) {
        _setLastError(QStringLiteral("%1.Size: %2 bytes is beyond the %3 bytes a 16-bit address "
                                     "reaches!")
                          .arg(prefix, QString::number(size), QString::number(maxConfiguredSize)),
                      ZR_SOURCE_POS);
        return false;
    }
    m_size = int(size);
    // Sizing comes first because the image is compared with m_size. No lock is held here, as
    // _setSize and readContentFromFile each take it.
    if (!_setSize(m_size))
        return false;
    const QString path = config->getStrValue(QStringLiteral("%1.FilePath").arg(prefix), QString());
    // Without a path the zeroed memory is the result. If the image is refused, the memory keeps
    // its configured size and its zeros.
    return path.isEmpty() || readContentFromFile(path);
}

bool Zr8BitROM::_setSize(const int& size)
{
    ZrLoggedLocker locker(&m_lock);
    bool sized = false;
    try {
        // QByteArray throws when it can't allocate; the catch turns that into the same failure as
        // a wrong size.
        m_content.resize(size);
        sized = m_content.size() == size;
    } catch (const std::bad_alloc&) {
        sized = false;
    }
    if (!sized) {
        _setLastError(QStringLiteral("Couldn't set mermory size to: %1!").arg(size), ZR_SOURCE_POS);
        // Emptying both keeps them in step, so after a failure every address is refused.
        m_content.clear();
        m_size = 0;
        return false;
    }
    m_size = size;
    // resize keeps old bytes and leaves added ones undefined; this clears both.
    m_content.fill(0);
    return true;
}

bool Zr8BitROM::_invalidAddress(const int& address)
{
    _setLastError(QStringLiteral("Invalid memory address: 0x%1! Availabel: 0x00000000 - 0x%2")
                          .arg(hexAddress(address),
                               hexAddress(m_content.size() - 1)),
                  ZR_SOURCE_POS);
    // Always false, so that _isValidAddress can return it directly.
    return false;
}

bool Zr8BitROM::_readImage(const QString& filePath, const bool& takeFileSize)
{
    // An image of the wrong length is refused before it is read, however big.
    const QFileInfo info(filePath);
    // A missing file is not a file to isFile(), so it goes on to readFile and gets the read error
    // instead of a size error.
    if (!takeFileSize && info.isFile() && info.size() != m_size)
        return _wrongImageSize(filePath, info.size());
    QByteArray bytes;
    if (!ZrUtils::readFile(filePath, bytes)) {
        _setLastError(QStringLiteral("Couldn't read content from file: '%1'!").arg(filePath),
                      ZR_SOURCE_POS);
        return false;
    }
    if (takeFileSize) {
        m_size = int(bytes.size());
    } else if (bytes.size() != m_size) {
        // Checked again on the bytes actually read, since the first check is skipped for anything
        // but a regular file.
        return _wrongImageSize(filePath, bytes.size());
    }
    // Assigned only after all checks, so a failed read leaves the old content in place.
    m_content = bytes;
    return true;
}

bool Zr8BitROM::_wrongImageSize(const QString& filePath, const qint64& fileSize)
{
    _setLastError(QStringLiteral("ROM file: '%1' size: %2 bytes is not equal the ROM size: "
                                 "%3 bytes!")
                      .arg(filePath, QString::number(fileSize), QString::number(m_size)),
                  ZR_SOURCE_POS);
    return false;
}

} // namespace Zr
