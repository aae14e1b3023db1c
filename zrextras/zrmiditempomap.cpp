#include "zrmiditempomap.h"

#include "zrmidievent.h"
#include "zrmidifile.h"

#include <algorithm>

namespace Zr {

namespace {

constexpr float kDefaultBpm = 120.0f;

// The same steps as the file's own sum, so that every result is the same float.
float secondsOf(qint64 ticks, int resolution, float bpm)
{
    return float(ticks) / float(resolution) / (bpm / 60.0f);
}

} // namespace

ZrMIDITempoMap::ZrMIDITempoMap(const ZrMIDIFile& file) : m_file(file)
{
    if (file.divisionType() != 0)
        return;
    Change last{0, 0.0f, kDefaultBpm};
    for (const ZrMIDIEvent* event : file.events()) {
        if (event->track() != 0 || !event->isTempo())
            continue;
        last.time += secondsOf(event->tick() - qint64(last.tick), file.resolution(),
                                           last.bpm);
        last.tick = event->tick();
        last.bpm = event->tempo();
        m_changes.append(last);
    }
}

float ZrMIDITempoMap::timeFromTick(int tick) const
{
    if (m_file.divisionType() != 0)
        return m_file.timeFromTick(tick);
    // The changes before the tick count; one at the tick itself does not.
    const auto after = std::lower_bound(m_changes.cbegin(), m_changes.cend(), tick,
                                        [](const Change& change, int value) {
                                            return change.tick < value;
                                        });
    const Change last = after == m_changes.cbegin() ? Change { 0, 0.0f, kDefaultBpm }
                                                    : *(after - 1);
    return last.time
            + secondsOf(tick - qint64(last.tick), m_file.resolution(), last.bpm);
}

} // namespace Zr
