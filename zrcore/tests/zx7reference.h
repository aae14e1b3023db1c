/*
 * Compresses a buffer to ZX7 by dynamic programming, keeping for each position the lowest cost in
 * bits of coding everything up to it. A forward pass fills that table from chains of equal byte
 * pairs, a backward walk collects the steps of the cheapest parse, and BitWriter emits them in
 * order. countBits() must agree with what BitWriter writes, or the parse is no longer the
 * shortest.
 */
#ifndef ZX7REFERENCE_H
#define ZX7REFERENCE_H

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <vector>

// The parse as plainly written: every length of every occurrence costed one
// by one. Slow, kept as the reference for the compressor's bytes (the ZX7
// tests) and for its speed (the ZX7 benchmark).
class ReferenceZX7
{
public:
    // The first skip bytes are only matched against, not coded; skip must be below data.size(),
    // since table[skip] and b[skip] are read unchecked.
    static QByteArray compress(const QByteArray& data, int skip)
    {
        struct Cell
        {
            quint64 bits = 0;
            int offset = 0;
            int len = 0;
        };
        const int n = int(data.size());
        const auto* b = reinterpret_cast<const uchar*>(data.constData());
        std::vector<Cell> table(n);
        // Position 0 cannot end a pair, so 0 marks an empty chain.
        std::vector<int> heads(65536, 0), links(n, 0), runStart(2177, 0), runEnd(2177, 0);
        const auto enter = [&](int i) {
            const int h = b[i - 1] * 256 + b[i];
            links[i] = heads[h];
            heads[h] = i;
        };
        for (int i = 1; i <= skip; ++i)
            enter(i);
        table[skip].bits = 8;
        for (int i = skip + 1; i < n; ++i) {
            table[i].bits = table[i - 1].bits + 9;
            int best = 1;
            for (int m = heads[b[i - 1] * 256 + b[i]]; m != 0 && best < 65536; m = links[m]) {
                const int offset = i - m;
                // Chains run from the newest position back, so the rest are farther still.
                if (offset > 2176)
                    break;
                int len = 2;
                for (;;) {
                    if (len > 65536 || i < skip + len)
                        break;
                    if (len > best) {
                        best = len;
                        const quint64 cost = table[i - len].bits + countBits(offset, len);
                        if (table[i].bits > cost)
                            table[i] = {cost, offset, len};
                    } else if (runEnd[offset] != 0 && i + 1 == runEnd[offset] + len) {
                        // The bytes from runStart to runEnd are already known to match at this
                        // offset, so the comparison jumps over them, but not past best, as longer
                        // lengths still need costing.
                        len = std::min(i - runStart[offset], best);
                    }
                    if (i < offset + len || b[i - len] != b[i - len - offset])
                        break;
                    ++len;
                }
                runStart[offset] = i + 1 - len;
                runEnd[offset] = i;
            }
            enter(i);
        }

        std::vector<int> steps;
        for (int idx = n - 1; idx != skip; idx -= std::max(1, table[idx].len))
            steps.push_back(idx);
        BitWriter out;
        out.byte(b[skip]);
        for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
            const Cell& cell = table[*it];
            if (cell.len == 0) {
                out.bit(0);
                out.byte(b[*it]);
                continue;
            }
            out.bit(1);
            out.gamma(cell.len - 1);
            const int o = cell.offset - 1;
            if (o < 128) {
                out.byte(o);
            } else {
                // Offset 300 gives o - 128 = 171: the byte is 43 | 128 = 171, then come the bits
                // 0001.
                out.byte(((o - 128) & 127) | 128);
                for (int shift = 10; shift >= 7; --shift)
                    out.bit(((o - 128) >> shift) & 1);
            }
        }
        // The end mark has sixteen zeros before its one; lengths stop at 65536, whose gamma code
        // has fifteen, so the two cannot be confused.
        out.bit(1);
        for (int i = 0; i < 16; ++i)
            out.bit(0);
        out.bit(1);
        return out.data;
    }

private:
    struct BitWriter
    {
        QByteArray data;
        qsizetype flags = -1;
        int used = 8;

        void byte(int value) { data.append(char(value)); }
        void bit(int value)
        {
            // A flag byte is reserved when its first bit comes, so whole bytes written meanwhile
            // land after it.
            if (used == 8) {
                flags = data.size();
                data.append('\0');
                used = 0;
            }
            if (value)
                data[flags] = char(uchar(data[flags]) | (0x80 >> used));
            ++used;
        }
        void gamma(int value)
        {
            int top = 0;
            while ((value >> (top + 1)) != 0)
                ++top;
            for (int i = 0; i < top; ++i)
                bit(0);
            for (int i = top; i >= 0; --i)
                bit((value >> i) & 1);
        }
    };

    static int countBits(int offset, int len)
    {
        // Length 6 codes 5 as 00101, five bits.
        int gamma = 1;
        for (int v = len - 1; v > 1; v >>= 1)
            gamma += 2;
        return 1 + (offset > 128 ? 12 : 8) + gamma;
    }
};

#endif
