#ifndef ZRCOLORCACHE_H
#define ZRCOLORCACHE_H

#include "zrcolor.h"
#include "zrcore_global.h"

#include <QRgb>

#include <vector>

// The nearest colours found for queried colours, for one palette. A small
// direct-mapped table: a lookup is one comparison and a store overwrites the
// colour that shared its slot, so the cache costs little where colours never
// repeat and answers at once where they do. The queried alpha plays no part.
class ZRCORE_EXPORT ZrColorCache
{
public:
    // The colour stored for the red, green and blue of rgb; null when none is.
    const ZrColor* find(QRgb rgb) const
    {
        if (m_slots.empty())
            return nullptr;
        const Slot& slot = m_slots[_slotOf(rgb)];
        return slot.key == _keyOf(rgb) ? &slot.color : nullptr;
    }

    void insert(QRgb rgb, const ZrColor& color);
    bool isEmpty() const { return m_used == 0; }
    void clear();

private:
    static constexpr int slotBits = 12;
    // Bit 24 marks a slot in use: no colour's key is 0.
    static quint32 _keyOf(QRgb rgb) { return (rgb & 0xFFFFFFu) | 0x1000000u; }
    // Fibonacci hashing spreads neighbouring colours over the slots.
    static size_t _slotOf(QRgb rgb) { return ((rgb & 0xFFFFFFu) * 2654435761u) >> (32 - slotBits); }

    struct Slot
    {
        quint32 key = 0;
        ZrColor color;
    };

    std::vector<Slot> m_slots; // allocated on the first store
    qsizetype m_used = 0;
};

#endif
