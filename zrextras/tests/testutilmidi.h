#ifndef TESTUTILMIDI_H
#define TESTUTILMIDI_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace Zr {
class ZrMIDIEvent;
class ZrMIDIFile;
} // namespace Zr

namespace MidiTest {

// Bytes from hexadecimal text; blanks are ignored ("4D 54 68 64").
QByteArray hex(const char* text);

// A Standard MIDI File: header of the format and division, one chunk per body.
QByteArray smf(int format, const QByteArray& division, const QList<QByteArray>& trackBodies);
QByteArray chunk(const QByteArray& id, const QByteArray& body);

// Writes the bytes into the current folder and returns the path.
QString writeFile(const QString& name, const QByteArray& bytes);

// One line per event: "track tick kind fields", for comparing whole models.
QString describe(const Zr::ZrMIDIEvent& event);
QStringList describe(const QList<Zr::ZrMIDIEvent*>& events);

// The events of every track in the tracks list, track after track.
QStringList describeTracks(const Zr::ZrMIDIFile& file);
// The header ("format tracks division") and events of a dump by midicsv, in
// the form describe() gives; a note-on of velocity 0 reads as a note-off of 64.
QStringList midicsvEvents(const QByteArray& dump, QString* header);

// Path of a program from Debian, empty when it is not installed.
QString program(const QString& name);
// Runs the program and returns what it printed; fails the test on a bad exit.
QByteArray run(const QString& program, const QStringList& arguments);

} // namespace MidiTest

#endif
