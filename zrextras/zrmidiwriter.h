#ifndef ZRMIDIWRITER_H
#define ZRMIDIWRITER_H

#include <QByteArray>
#include <QString>

namespace Zr {

class ZrMIDIEvent;
class ZrMIDIFile;

// Writes a MIDI file model as a bare Standard MIDI File. Every event carries
// its own status byte: no running status.
class ZrMIDIWriter
{
public:
    explicit ZrMIDIWriter(const ZrMIDIFile& file);

    // Replaces the file only once every byte is written.
    bool save(const QString& fileName) const;

private:
    QByteArray _bytes() const;
    void _appendTrack(QByteArray& out, int track) const;

    static bool _isWritable(const ZrMIDIEvent& event);
    static void _appendEvent(QByteArray& out, const ZrMIDIEvent& event);
    static void _appendUInt16(QByteArray& out, quint32 value);
    static void _appendUInt32(QByteArray& out, quint32 value);
    static void _appendVariable(QByteArray& out, quint32 value);

    const ZrMIDIFile& m_file;
};

} // namespace Zr

#endif
