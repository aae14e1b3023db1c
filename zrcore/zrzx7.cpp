#include "zrzx7.h"

#include "zrerror.h"

#include <QtAlgorithms>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

constexpr qsizetype kMaxOffset = 2176;
constexpr qsizetype kShortOffsets = 128;
constexpr qsizetype kMaxLength = 65536;
constexpr int kLongestGammaPrefix = 15;

// Decoding keeps no other state, so threads decode side by side.
thread_local Zr::ZrError t_lastError;

int pairAt(const uchar* bytes, qsizetype i)
{
    return (bytes[i - 1] << 8) | bytes[i];
}

} // namespace

namespace Zr {

// Writes into a buffer sized up front, growing it only if ever needed.
struct ZrZX7::Writer
{
    explicit Writer(qsizetype expected) : out(expected, '\0'), data(out.data()) {}

    void put(char byte)
    {
        if (size == out.size()) {
            out.resize(std::max<qsizetype>(16, 2 * size));
            data = out.data();
        }
        data[size++] = byte;
    }

    QByteArray finish()
    {
        out.resize(size);
        return std::move(out);
    }

    QByteArray out;
    char* data;
    qsizetype size = 0;
    qsizetype flagPos = 0;
    int mask = 0;
};

// The parse's working tables, kept per thread from call to call: allocating
// and clearing them anew cost more than the parse itself on incompressible
// data and on short inputs.
struct ZrZX7::Scratch
{
    // Beyond this many cells the table is given back after the call.
    static constexpr qsizetype keptCells = qsizetype(1) << 20;

    QList<ZrCompOptimal> cells;
    // The newest position per byte pair; every entry is 0 between calls.
    std::vector<qsizetype> heads = std::vector<qsizetype>(65536, 0);
    // Per position, how far back the previous one with its pair lies; 0 when
    // none lies within reach of a sequence.
    std::vector<quint16> links;
    // Per offset, the last range of bytes known to match, to resume from.
    std::vector<qsizetype> runStart = std::vector<qsizetype>(kMaxOffset + 1, 0);
    std::vector<qsizetype> runEnd = std::vector<qsizetype>(kMaxOffset + 1, 0);
};

struct ZrZX7::Reader
{
    explicit Reader(const QByteArray& data)
        : in(reinterpret_cast<const uchar*>(data.constData())), size(data.size())
    {
    }

    const uchar* in;
    qsizetype size;
    qsizetype pos = 0;
    int mask = 0;
    int flags = 0;
    bool overrun = false;
};

// The decoder's output: a raw buffer that grows by doubling, never past the
// caller's limit, so that a literal costs one comparison and a store.
class ZrZX7::Output
{
public:
    // Incompressible data decodes to about its stream's size, most other
    // data to a few times it.
    Output(qsizetype streamSize, qsizetype maxSize)
        : m_maxSize(maxSize)
        , m_buffer(std::min(maxSize, 2 * streamSize + 64), Qt::Uninitialized)
        , m_data(m_buffer.data())
        , m_capacity(m_buffer.size())
    {
    }

    qsizetype size() const { return m_size; }

    // False, with nothing added, where the bytes would pass the limit.
    bool append(char byte) { return append(&byte, 1); }

    bool append(const char* bytes, qsizetype count)
    {
        if (count > m_capacity - m_size && !_grow(count))
            return false;
        std::memcpy(m_data + m_size, bytes, size_t(count));
        m_size += count;
        return true;
    }

    // A flag byte's literals, at most eight of the `readable` bytes: one
    // move of eight where eight can be read and written, and what it writes
    // past the literals is written over or cut later.
    bool appendLiterals(const char* bytes, qsizetype count, qsizetype readable)
    {
        constexpr qsizetype widest = 8;
        if (readable < widest || m_capacity - m_size < widest)
            return append(bytes, count);
        std::memcpy(m_data + m_size, bytes, widest);
        m_size += count;
        return true;
    }

    // Copies from `offset` bytes back; the source may overlap what it makes.
    bool copy(qsizetype offset, qsizetype length)
    {
        if (length > m_capacity - m_size && !_grow(length))
            return false;
        char* to = m_data + m_size;
        const char* from = to - offset;
        if (offset == 1)
            std::memset(to, *from, size_t(length));
        else if (offset >= length)
            std::memcpy(to, from, size_t(length));
        else
            for (qsizetype i = 0; i < length; ++i) // forward: each byte may be one just made
                to[i] = from[i];
        m_size += length;
        return true;
    }

    QByteArray finish()
    {
        m_buffer.resize(m_size);
        return std::move(m_buffer);
    }

private:
    bool _grow(qsizetype more)
    {
        if (more > m_maxSize - m_size)
            return false;
        m_capacity = std::min(m_maxSize, std::max(2 * m_capacity, m_size + more));
        m_buffer.resize(m_capacity);
        m_data = m_buffer.data();
        return true;
    }

    const qsizetype m_maxSize;
    QByteArray m_buffer;
    char* m_data;
    qsizetype m_capacity;
    qsizetype m_size = 0;
};

QByteArray ZrZX7::compress(const QByteArray& data, qint32 skip)
{
    if (skip < 0) {
        t_lastError = ZrError(QStringLiteral("ZX7 can't skip a negative count of bytes: %1!").arg(skip));
        return QByteArray();
    }
    if (data.size() < skip) {
        t_lastError = ZrError(
                QStringLiteral("ZX7 can't skip %1 bytes of %2 bytes of data!").arg(skip).arg(data.size()));
        return QByteArray();
    }
    t_lastError = ZrError();
    if (data.size() == skip)
        return QByteArray();

    thread_local Scratch scratch;
    _optimize(data, skip, scratch);
    ZrCompOptimal* table = scratch.cells.data();

    // Every bit the parse costed, plus the end marker, in whole bytes.
    Writer writer(qsizetype((table[data.size() - 1].bits + 18 + 7) / 8));

    // Walk the parse back from the last byte, linking each step to the next.
    qsizetype idx = data.size() - 1;
    table[idx].bits = 0;
    while (idx != skip) {
        const qsizetype step = table[idx].len > 0 ? table[idx].len : 1;
        const qsizetype prev = idx - step;
        table[prev].bits = quint64(idx);
        idx = prev;
    }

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

    if (scratch.cells.size() > Scratch::keptCells) {
        scratch.cells = QList<ZrCompOptimal>();
        scratch.links = std::vector<quint16>();
    }
    return writer.finish();
}

// Why a stream cannot be decoded whole. The decoding loop only names it:
// its message is made once the loop has ended.
enum class ZrZX7::DecodeFault { None, Truncated, BeforeStart, TooLong };

QByteArray ZrZX7::decompress(const QByteArray& data, qsizetype maxOutputSize)
{
    try {
        DecodeFault fault = DecodeFault::None;
        QByteArray out = _decode(data, maxOutputSize, fault);
        t_lastError = _decodeError(fault, maxOutputSize);
        return out;
    } catch (const std::bad_alloc&) {
        t_lastError = ZrError(QStringLiteral("Couldn't allocate memory for the decompressed ZX7 stream!"),
                              ZrError::Kind::Shortage);
    }
    return QByteArray();
}

QString ZrZX7::lastError()
{
    return t_lastError.message();
}

ZrError ZrZX7::_decodeError(DecodeFault fault, qsizetype maxOutputSize)
{
    switch (fault) {
    case DecodeFault::None:
        break;
    case DecodeFault::Truncated:
        return ZrError(QStringLiteral("ZX7 stream is truncated!"));
    case DecodeFault::BeforeStart:
        return ZrError(QStringLiteral("ZX7 stream refers to a byte before its start!"));
    case DecodeFault::TooLong:
        return ZrError(QStringLiteral("ZX7 stream decompresses to more than %1 bytes!")
                               .arg(QString::number(maxOutputSize)));
    }
    return ZrError();
}

// Empty, with the fault set, for a stream that cannot be decoded whole. The
// reader is the loop's own: nothing else can change it, so its state stays
// in registers while the output is written.
QByteArray ZrZX7::_decode(const QByteArray& data, qsizetype maxOutputSize, DecodeFault& fault)
{
    const auto failed = [&fault](DecodeFault why) {
        fault = why;
        return QByteArray();
    };
    Reader reader(data);
    Output out(reader.size, maxOutputSize);

    const int first = _readZX7Byte(reader);
    if (reader.overrun)
        return failed(DecodeFault::Truncated);
    if (!out.append(char(first)))
        return failed(DecodeFault::TooLong);
    for (;;) {
        if (_readZX7Bit(reader) == 0) {
            // The zero flags that follow in the same flag byte are literals
            // too, and their bytes stand in a row: up to the next set flag,
            // or to the byte's last flag.
            const quint32 rest = quint32(reader.flags & (reader.mask - 1));
            const int lastMask = rest == 0 ? 1 : 2 << (31 - qCountLeadingZeroBits(rest));
            const qsizetype run = qCountTrailingZeroBits(quint32(reader.mask))
                    - qCountTrailingZeroBits(quint32(lastMask)) + 1;
            reader.mask = lastMask;
            const char* literals = reinterpret_cast<const char*>(reader.in + reader.pos);
            const qsizetype available = reader.size - reader.pos;
            if (!out.appendLiterals(literals, std::min(run, available), available))
                return failed(DecodeFault::TooLong);
            if (available < run)
                return failed(DecodeFault::Truncated);
            reader.pos += run;
            continue;
        }
        const int length = _readEliasGamma(reader) + 1;
        if (reader.overrun)
            return failed(DecodeFault::Truncated);
        if (length == 0)
            return out.finish();
        const qsizetype offset = _readZX7Offset(reader) + 1;
        if (reader.overrun)
            return failed(DecodeFault::Truncated);
        if (offset > out.size())
            return failed(DecodeFault::BeforeStart);
        if (!out.copy(offset, length))
            return failed(DecodeFault::TooLong);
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
void ZrZX7::_optimize(const QByteArray& data, qint32 skip, Scratch& scratch)
{
    const qsizetype size = data.size();
    scratch.cells.resize(size);
    scratch.links.resize(size_t(size));
    // Offsets reach back no farther than the input.
    const qsizetype offsets = std::min(size, kMaxOffset + 1);
    std::fill_n(scratch.runStart.begin(), offsets, 0);
    std::fill_n(scratch.runEnd.begin(), offsets, 0);

    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    ZrCompOptimal* cells = scratch.cells.data();
    qsizetype* heads = scratch.heads.data();
    quint16* links = scratch.links.data();
    qsizetype* runStart = scratch.runStart.data();
    qsizetype* runEnd = scratch.runEnd.data();

    const auto enter = [heads, links, bytes](qsizetype i) {
        const int pair = pairAt(bytes, i);
        const qsizetype previous = heads[pair];
        links[i] = previous != 0 && i - previous <= kMaxOffset ? quint16(i - previous)
                                                                           : 0;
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
    cells[skip] = {8, 0, 0};

    for (qsizetype i = skip + 1; i < size; ++i) {
        ZrCompOptimal& cell = cells[i];
        cell = {cells[i - 1].bits + 9, 0, 0};

        const qsizetype longest = std::min(kMaxLength, i - skip);
        qsizetype best = 1;
        for (qsizetype m = heads[pairAt(bytes, i)]; m != 0 && best < longest;
             m = links[m] != 0 ? m - links[m] : 0) {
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

    // Leave the heads clear for the next call: a short input set few of them,
    // a long one is cleared faster in one sweep.
    if (size > qsizetype(scratch.heads.size()) / 8) {
        std::fill(scratch.heads.begin(), scratch.heads.end(), 0);
    } else {
        for (qsizetype i = 1; i < size; ++i)
            heads[pairAt(bytes, i)] = 0;
    }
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
    out.put(char(value & 0xFF));
}

void ZrZX7::_writeZX7Bit(Writer& out, int value)
{
    if (out.mask == 0) {
        out.mask = 0x80;
        out.flagPos = out.size;
        out.put('\0');
    }
    if (value > 0)
        out.data[out.flagPos] = char(uchar(out.data[out.flagPos]) | out.mask);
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
inline int ZrZX7::_readZX7Byte(Reader& in)
{
    if (in.pos >= in.size) {
        in.overrun = true;
        return 0;
    }
    return in.in[in.pos++];
}

inline int ZrZX7::_readZX7Bit(Reader& in)
{
    in.mask >>= 1;
    if (in.mask == 0) {
        in.mask = 0x80;
        in.flags = _readZX7Byte(in);
    }
    return (in.flags & in.mask) != 0 ? 1 : 0;
}

inline int ZrZX7::_readEliasGamma(Reader& in)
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

inline int ZrZX7::_readZX7Offset(Reader& in)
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
