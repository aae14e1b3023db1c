#ifndef ZRMIDITEMPOMAP_H
#define ZRMIDITEMPOMAP_H

#include "zrextras_global.h"

#include <QList>

namespace Zr {

class ZrMIDIFile;

// The seconds of ticks through a file's tempo changes, equal to the file's
// own timeFromTick to the bit, with a binary search where the file walks every
// earlier change. A snapshot: the file must stay unchanged while it is used.
class ZREXTRAS_EXPORT ZrMIDITempoMap
{
public:
    explicit ZrMIDITempoMap(const ZrMIDIFile& file);

    float timeFromTick(int tick) const;

private:
    // The state after a tempo change: the time summed up to it, and its tick and tempo.
    struct Change
    {
        int tick;
        float time;
        float bpm;
    };

    const ZrMIDIFile& m_file;
    QList<Change> m_changes;
};

} // namespace Zr

#endif
