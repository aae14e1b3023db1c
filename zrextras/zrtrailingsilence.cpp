/*
 * Fills whatever the source leaves of a read with the format's silence, so a read returns the full
 * size asked for.
 */
#include "zrtrailingsilence.h"

#include <algorithm>
#include <cstring>

namespace Zr {

ZrTrailingSilence::ZrTrailingSilence(QIODevice* source, const QAudioFormat& format)
    : m_source(source),
      // Unsigned samples are silent at their middle value.
      m_silence(format.sampleFormat() == QAudioFormat::UInt8 ? char(0x80) : char(0))
{
}

bool ZrTrailingSilence::isSequential() const
{
    return true;
}

bool ZrTrailingSilence::atEnd() const
{
    return false;
}

qint64 ZrTrailingSilence::readData(char* data, qint64 maxSize)
{
    // A failed read gives -1 and counts as 0. With 100 bytes asked for and 30 read, the other 70
    // become silence.
    const qint64 read = std::max<qint64>(m_source->read(data, maxSize), 0);
    std::memset(data + read, m_silence, size_t(maxSize - read));
    return maxSize;
}

qint64 ZrTrailingSilence::writeData(const char*, qint64)
{
    return -1;
}

} // namespace Zr
