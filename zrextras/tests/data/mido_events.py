# Prints a MIDI file as python3-mido reads it: a header line "format tracks
# division", then one line per event, "track tick kind fields".
import sys

import mido


def hexes(values):
    return " ".join("%02x" % value for value in values)


def describe(message):
    kind = message.type
    if message.is_meta:
        raw = message.bytes()
        start = 2
        while raw[start] & 0x80:
            start += 1
        return "meta %d %s" % (raw[1], hexes(raw[start + 1:]))
    if kind == "note_on":
        return "on %d %d %d" % (message.channel, message.note, message.velocity)
    if kind == "note_off":
        return "off %d %d %d" % (message.channel, message.note, message.velocity)
    if kind == "polytouch":
        return "key %d %d %d" % (message.channel, message.note, message.value)
    if kind == "aftertouch":
        return "pressure %d %d" % (message.channel, message.value)
    if kind == "control_change":
        return "control %d %d %d" % (message.channel, message.control, message.value)
    if kind == "program_change":
        return "program %d %d" % (message.channel, message.program)
    if kind == "pitchwheel":
        return "pitch %d %d" % (message.channel, message.pitch + 8192)
    if kind == "sysex":
        return "sysex %s" % hexes(message.bytes())
    return "not compared: " + kind


midi = mido.MidiFile(sys.argv[1])
print(midi.type, len(midi.tracks), midi.ticks_per_beat)
for index, track in enumerate(midi.tracks):
    tick = 0
    for message in track:
        tick += message.time
        if message.type != "end_of_track":
            print("%d %d %s" % (index, tick, describe(message)))
