#include "zrzx7.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

constexpr qsizetype kMaxOffset = 2176;
constexpr qsizetype kShortOffsets = 128;
constexpr qsizetype kMaxLength = 65536;
constexpr int kLongestGammaPrefix = 15;

// Decoding keeps no other state, so threads decode side by side.
thread_local QString t_lastError;

int pairAt(const uchar* bytes, qsizetype i)
{
    return (bytes[i - 1] << 8) | bytes[i];
}

} // namespace

namespace Zr {

struct ZrZX7::Writer
{
    QByteArray out;
    qsizetype flagPos = 0;
    int mask = 0;
};

struct ZrZX7::Reader
{
    explicit Reader(const QByteArray& data) : in(data) {}

    const QByteArray& in;
    qsizetype pos = 0;
    int mask = 0;
    int flags = 0;
    bool overrun = false;
};

QByteArray ZrZX7::compress(const QByteArray& data, qint32 skip)
{
    if (skip < 0 || data.size() <= skip)
        return QByteArray();

    QList<ZrCompOptimal> table = _optimize(data, skip);

    // Walk the parse back from the last byte, linking each step to the next.
    qsizetype idx = data.size() - 1;
    table[idx].bits = 0;
    while (idx != skip) {
        const qsizetype step = table[idx].len > 0 ? table[idx].len : 1;
        const qsizetype prev = idx - step;
        table[prev].bits = quint64(idx);
        idx = prev;
    }

    Writer writer;
    _writeZX7Byte(writer, uchar(data[skip]));
    for (idx = qsizetype(table[idx].bits); idx != 0; idx = qsizetype(table[idx].bits)) {
        const ZrCompOptimal& cell = table[idx];
        if (cell.len == 0) {
            _writeZX7Bit(writer, 0);
            _writeZX7Byte(writer, uchar(data[idx]));
            continue;
        }
        _writeZX7Bit(writer, 1);
        _writeEliasGamma(writer, cell.len - 1);
        int offset = cell.offset - 1;
        if (offset < kShortOffsets) {
            _writeZX7Byte(writer, offset);
            continue;
        }
        offset -= kShortOffsets;
        _writeZX7Byte(writer, (offset & 127) | 128);
        for (int mask = 1024; mask > 64; mask >>= 1)
            _writeZX7Bit(writer, offset & mask);
    }

    _writeZX7Bit(writer, 1);
    for (int i = 0; i < 16; ++i)
        _writeZX7Bit(writer, 0);
    _writeZX7Bit(writer, 1);
    return writer.out;
}

QByteArray ZrZX7::decompress(const QByteArray& data, qsizetype maxOutputSize)
{
    Reader reader(data);
    try {
        QByteArray out = _decode(reader, maxOutputSize);
        t_lastError.clear();
        return out;
    } catch (const QString& message) {
        t_lastError = message;
    } catch (const std::bad_alloc&) {
        t_lastError = QStringLiteral("Couldn't allocate memory for the decompressed ZX7 stream!");
    }
    return QByteArray();
}

QString ZrZX7::lastError()
{
    return t_lastError;
}

QByteArray ZrZX7::_decode(Reader& reader, qsizetype maxOutputSize)
{
    const auto reserve = [maxOutputSize](qsizetype size, qsizetype more) {
        if (more > maxOutputSize - size)
            throw QStringLiteral("ZX7 stream decompresses to more than %1 bytes!")
                .arg(QString::number(maxOutputSize));
    };
    const QString truncated = QStringLiteral("ZX7 stream is truncated!");

    QByteArray out;
    const int first = _readZX7Byte(reader);
    if (reader.overrun)
        throw truncated;
    reserve(out.size(), 1);
    out.append(char(first));
    for (;;) {
        if (_readZX7Bit(reader) == 0) {
            const int literal = _readZX7Byte(reader);
            if (reader.overrun)
                throw truncated;
            reserve(out.size(), 1);
            out.append(char(literal));
            continue;
        }
        const int length = _readEliasGamma(reader) + 1;
        if (reader.overrun)
            throw truncated;
        if (length == 0)
            return out;
        const qsizetype offset = _readZX7Offset(reader) + 1;
        if (reader.overrun)
            throw truncated;
        if (offset > out.size())
            throw QStringLiteral("ZX7 stream refers to a byte before its start!");
        reserve(out.size(), length);
        const qsizetype end = out.size();
        out.resize(end + length);
        // Byte by byte: a copy may overlap the bytes it makes.
        char* bytes = out.data();
        for (qsizetype i = end; i < end + length; ++i)
            bytes[i] = bytes[i - offset];
    }
}

// Costs, for every byte from `skip` on, the cheapest encoding of the input up
// to it. Ties go to the literal, then to the shortest sequence, then to the
// nearest occurrence.
//
// Costs never fall along the input: a sequence of length L ending at i
// leaves one of length L - 1 ending at i - 1, and a sequence of length 2
// costs more than a literal. So within lengths that share one Elias-gamma
// size the cheapest is the longest, and its tie goes to the shortest length
// still at that cost, found by bisection in place of costing every length.
QList<ZrCompOptimal> ZrZX7::_optimize(const QByteArray& data, qint32 skip)
{
    const qsizetype size = data.size();
    QList<ZrCompOptimal> table(size);

    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    ZrCompOptimal* cells = table.data();
    // Chains of positions per byte pair, newest first; 0 ends a chain.
    std::vector<qsizetype> heads(65536, 0);
    std::vector<qsizetype> links(size, 0);
    // Per offset, the last range of bytes known to match, to resume from.
    std::vector<qsizetype> runStart(kMaxOffset + 1, 0);
    std::vector<qsizetype> runEnd(kMaxOffset + 1, 0);

    const auto enter = [&](qsizetype i) {
        const int pair = pairAt(bytes, i);
        links[i] = heads[pair];
        heads[pair] = i;
    };
    const auto lastWithBits = [cells](qsizetype from, qsizetype to, quint64 bits) {
        const auto it = std::upper_bound(cells + from, cells + to + 1, bits,
                                         [](quint64 value, const ZrCompOptimal& cell) {
                                             return value < cell.bits;
                                         });
        return qsizetype(it - cells) - 1;
    };

    for (qsizetype i = 1; i <= skip; ++i)
        enter(i);
    cells[skip].bits = 8;

    for (qsizetype i = skip + 1; i < size; ++i) {
        ZrCompOptimal& cell = cells[i];
        cell.bits = cells[i - 1].bits + 9;

        const qsizetype longest = std::min(kMaxLength, i - skip);
        qsizetype best = 1;
        for (qsizetype m = heads[pairAt(bytes, i)]; m != 0 && best < longest; m = links[m]) {
            const qsizetype offset = i - m;
            if (offset > kMaxOffset)
                break;
            // A copy cannot start before the input: the occurrence ending at m
            // holds at most m + 1 bytes, and every farther one fewer.
            const qsizetype cap = std::min(longest, m + 1);
            if (cap <= best)
                break;
            // Only an occurrence that also matches the byte before the best
            // length so far can give a longer sequence.
            if (bytes[i - best] != bytes[i - best - offset]) {
                if (runEnd[offset] == i - 1)
                    runEnd[offset] = i; // the pair matches, so the run goes on
                continue;
            }

            qsizetype len = 2;
            if (runEnd[offset] == i - 1)
                len = std::min(cap, std::max(len, i - runStart[offset] + 1));
            while (len < cap && bytes[i - len] == bytes[i - len - offset])
                ++len;
            runStart[offset] = i + 1 - len;
            runEnd[offset] = i;

            for (qsizetype from = best + 1; from <= len;) {
                const int gammaBits = _eliasGammaBits(int(from - 1));
                const qsizetype to = std::min(len, (qsizetype(1) << (gammaBits / 2 + 1)));
                const quint64 least = cells[i - to].bits;
                const qsizetype length = i - lastWithBits(i - to, i - from, least);
                const quint64 cost = least + quint64(_countBits(int(offset), int(length)));
                if (cell.bits > cost) {
                    cell.bits = cost;
                    cell.offset = qint32(offset);
                    cell.len = qint32(length);
                }
                from = to + 1;
            }
            best = std::max(best, len);
        }
        enter(i);
    }
    return table;
}

int ZrZX7::_countBits(const int& offset, const int& length)
{
    return 1 + (offset > kShortOffsets ? 12 : 8) + _eliasGammaBits(length - 1);
}

int ZrZX7::_eliasGammaBits(int value)
{
    int bits = 1;
    while (value > 1) {
        bits += 2;
        value >>= 1;
    }
    return bits;
}

void ZrZX7::_writeZX7Byte(Writer& out, int value)
{
    out.out.append(char(value & 0xFF));
}

void ZrZX7::_writeZX7Bit(Writer& out, int value)
{
    if (out.mask == 0) {
        out.mask = 0x80;
        out.flagPos = out.out.size();
        out.out.append('\0');
    }
    if (value > 0)
        out.out[out.flagPos] = char(uchar(out.out[out.flagPos]) | out.mask);
    out.mask >>= 1;
}

void ZrZX7::_writeEliasGamma(Writer& out, int value)
{
    int i = 2;
    for (; i <= value; i <<= 1)
        _writeZX7Bit(out, 0);
    for (i >>= 1; i > 0; i >>= 1)
        _writeZX7Bit(out, value & i);
}

// Past the end there is nothing to read: the reader notes it and the
// decoder gives up, where zero bytes would otherwise feed it forever.
int ZrZX7::_readZX7Byte(Reader& in)
{
    if (in.pos >= in.in.size()) {
        in.overrun = true;
        return 0;
    }
    return uchar(in.in.at(in.pos++));
}

int ZrZX7::_readZX7Bit(Reader& in)
{
    in.mask >>= 1;
    if (in.mask == 0) {
        in.mask = 0x80;
        in.flags = _readZX7Byte(in);
    }
    return (in.flags & in.mask) != 0 ? 1 : 0;
}

int ZrZX7::_readEliasGamma(Reader& in)
{
    int zeros = 0;
    while (!in.overrun && _readZX7Bit(in) == 0)
        ++zeros;
    if (zeros > kLongestGammaPrefix)
        return -1;
    int value = 1;
    for (int i = 0; i < zeros; ++i)
        value = (value << 1) | _readZX7Bit(in);
    return value;
}

int ZrZX7::_readZX7Offset(Reader& in)
{
    const int b = _readZX7Byte(in);
    if (b < 128)
        return b;
    int n = 0;
    for (int i = 0; i < 4; ++i)
        n = (n << 1) | _readZX7Bit(in);
    return ((n << 7) | (b & 127)) + 128;
}

} // namespace Zr
