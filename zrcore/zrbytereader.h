#ifndef ZRBYTEREADER_H
#define ZRBYTEREADER_H

#include <QByteArray>
#include <QtEndian>

namespace Zr {

// A read cursor over a byte array that never reads past its end.
class ZrByteReader
{
public:
    explicit ZrByteReader(const QByteArray& data, qint64 position = 0)
        : m_data(data), m_position(position)
    {
    }

    qint64 remaining() const { return qMax<qint64>(0, m_data.size() - m_position); }
    bool atEnd() const { return remaining() == 0; }

    // The next count bytes, or null (and no move) when fewer are left.
    const char* take(qint64 count)
    {
        if (count < 0 || count > remaining())
            return nullptr;
        const char* bytes = m_data.constData() + qMin<qint64>(m_position, m_data.size());
        m_position += count;
        return bytes;
    }

    bool skip(qint64 count) { return take(count) != nullptr; }

    bool readU8(quint8& value)
    {
        const char* bytes = take(1);
        if (bytes)
            value = quint8(*bytes);
        return bytes != nullptr;
    }

    bool readU32LE(quint32& value)
    {
        const char* bytes = take(4);
        if (bytes)
            value = qFromLittleEndian<quint32>(bytes);
        return bytes != nullptr;
    }

private:
    const QByteArray& m_data;
    qint64 m_position;
};

} // namespace Zr

#endif
