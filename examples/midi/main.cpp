// Writes a Standard MIDI File of three notes, reads it back and lists its
// notes with their times.
//   midi song.mid

#include <ZrExtras/zrmidifile.h>

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QString fileName = application.arguments().value(1);
    QTextStream out(stdout);
    if (fileName.isEmpty()) {
        out << "Usage: midi <file.mid>\n";
        return 2;
    }

    Zr::ZrMIDIFile song;
    song.setResolution(480); // ticks per beat
    const int track = song.createTrack();
    song.createTempoEvent(track, 0, 120);
    const int channel = 0;
    // Start and end tick, note, its velocity and its release velocity: C, E, G.
    song.createNoteEvents(track, 0, 480, channel, 60, 100, 0);
    song.createNoteEvents(track, 480, 960, channel, 64, 100, 0);
    song.createNoteEvents(track, 960, 1920, channel, 67, 100, 0);
    if (!song.save(fileName)) {
        out << "Not written: " << fileName << "\n";
        return 1;
    }

    Zr::ZrMIDIFile read;
    if (!read.load(fileName)) {
        out << "Not read: " << fileName << "\n";
        return 1;
    }
    for (const Zr::ZrMIDIEvent* event : read.events()) {
        // The event types are a plain enum in the namespace: Zr::NoteOn.
        if (event->type() == Zr::NoteOn)
            out << "note " << event->note() << " at tick " << event->tick() << ", "
                << read.timeFromTick(event->tick()) << " s\n";
    }
    return 0;
}
