#ifndef ZRMIDIREADER_H
#define ZRMIDIREADER_H

#include <QByteArray>

namespace Zr {

class ZrMIDIFile;

// Fills a MIDI file model from the bytes of a Standard MIDI File, bare or in a
// RIFF "RMID" wrapper. Every read is bounded by the bytes given.
class ZrMIDIReader
{
public:
    enum Result {
        Complete, // every declared track chunk was read
        Refused,  // not a MIDI file: nothing is kept
        Broken    // a bad track chunk or an early end: the chunks before it are kept
    };

    ZrMIDIReader(const QByteArray& bytes, ZrMIDIFile& file);

    Result read();

private:
    Result _readHeader(quint16& trackCount);
    bool _readTrack();
    bool _readEvent(int track);
    bool _readChannelEvent(int track, quint8 status);
    bool _readPayload(QByteArray& payload);

    bool _readByte(quint8& value);
    bool _readDataByte(int& value);
    bool _readUInt16(quint16& value);
    bool _readUInt32(quint32& value);
    bool _readId(QByteArray& id);
    bool _readVariable(quint32& value);

    const QByteArray& m_bytes;
    ZrMIDIFile& m_file;
    qint64 m_position = 0;
    quint32 m_tick = 0;
    quint8 m_runningStatus = 0;
    bool m_endOfTrack = false;
};

} // namespace Zr

#endif
