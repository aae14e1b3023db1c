/*
 * Fills and empties the table that find() reads.
 */
#include "zrcolorcache.h"

void ZrColorCache::insert(QRgb rgb, const ZrColor& color)
{
    if (m_slots.empty())
        m_slots.resize(size_t(1) << slotBits);
    Slot& slot = m_slots[_slotOf(rgb)];
    if (slot.key == 0)
        ++m_used;
    slot.key = _keyOf(rgb);
    slot.color = color;
}

void ZrColorCache::clear()
{
    // Assigning a new vector frees the slots; vector::clear() would keep their memory.
    m_slots = std::vector<Slot>();
    m_used = 0;
}
