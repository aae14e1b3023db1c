#ifndef ZRMIDIEVENTTYPE_H
#define ZRMIDIEVENTTYPE_H

namespace Zr {

// The kinds of event a Standard MIDI File holds; -1 in an event's type field
// means that no kind was set.
enum ZrMIDIEventType {
    NoteOn = 0,
    NoteOff = 1,
    KeyPressure = 2,
    ChannelPressure = 3,
    ControlChange = 4,
    ProgramChange = 5,
    PitchWheel = 6,
    Meta = 7,
    SysEx = 8
};

} // namespace Zr

#endif
