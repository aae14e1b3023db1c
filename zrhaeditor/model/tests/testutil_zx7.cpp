#include "testutil_zx7.h"

namespace {

// Bits come MSB first from control bytes that sit in the stream where the
// decoder first needs them; literal and offset bytes are interleaved.
class Zx7Reader
{
public:
    explicit Zx7Reader(const QByteArray& data) : m_data(data) {}

    bool byte(int& value)
    {
        if (m_pos >= m_data.size())
            return false;
        value = static_cast<unsigned char>(m_data.at(m_pos++));
        return true;
    }

    bool bit(int& value)
    {
        m_mask >>= 1;
        if (m_mask == 0) {
            if (!byte(m_bits))
                return false;
            m_mask = 0x80;
        }
        value = (m_bits & m_mask) ? 1 : 0;
        return true;
    }

    bool atEnd() const { return m_pos == m_data.size(); }

private:
    const QByteArray& m_data;
    int m_pos = 0;
    int m_bits = 0;
    int m_mask = 0;
};

enum class Gamma { Value, EndMark, Broken };

// Elias gamma: n zero bits, a one bit, then n value bits; 16 or more zeros end the stream.
Gamma readGamma(Zx7Reader& in, int& value)
{
    int zeros = 0;
    int b = 0;
    for (;;) {
        if (!in.bit(b))
            return Gamma::Broken;
        if (b)
            break;
        ++zeros;
    }
    if (zeros > 15)
        return Gamma::EndMark;
    value = 1;
    while (zeros-- > 0) {
        if (!in.bit(b))
            return Gamma::Broken;
        value = (value << 1) | b;
    }
    return Gamma::Value;
}

// One byte below 128 is the offset; otherwise its low 7 bits and four more
// bits make an offset of 128 and up.
bool readOffset(Zx7Reader& in, int& offset)
{
    int value = 0;
    if (!in.byte(value))
        return false;
    if (value < 128) {
        offset = value;
        return true;
    }
    int high = 0;
    for (int i = 0; i < 4; ++i) {
        int b = 0;
        if (!in.bit(b))
            return false;
        high = (high << 1) | b;
    }
    offset = ((value & 0x7F) | (high << 7)) + 128;
    return true;
}

} // namespace

bool zx7Decode(const QByteArray& packed, QByteArray& unpacked)
{
    unpacked.clear();
    Zx7Reader in(packed);
    int value = 0;
    if (!in.byte(value))
        return false;
    unpacked.append(static_cast<char>(value));
    for (;;) {
        int flag = 0;
        if (!in.bit(flag))
            return false;
        if (!flag) {
            if (!in.byte(value))
                return false;
            unpacked.append(static_cast<char>(value));
            continue;
        }
        int length = 0;
        const Gamma gamma = readGamma(in, length);
        if (gamma == Gamma::EndMark)
            return in.atEnd();
        if (gamma == Gamma::Broken)
            return false;
        ++length;
        int offset = 0;
        if (!readOffset(in, offset))
            return false;
        const int from = unpacked.size() - offset - 1;
        if (from < 0)
            return false;
        for (int i = 0; i < length; ++i)
            unpacked.append(unpacked.at(from + i));
    }
}
