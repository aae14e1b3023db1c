/*
 * Hands out lines as views into m_buffer, which next() searches for line feeds and _fill() extends
 * from the file when none is left in it. m_pos divides the bytes already given from those still
 * unread; _fill() drops the former, which is why a view ends with the next call. open() resets the
 * state kept for a file before another is read.
 */
#include "zrcachelinereader.h"

#include "zrcachefolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Zr {

namespace {

// _fill() is called with at most m_maxLineBytes unread bytes, so the buffer stays within that
// limit plus one chunk.
constexpr qsizetype chunkSize = 64 * 1024;

} // namespace

bool ZrCacheLineReader::open(ZrCacheFolder& folder, const QString& name)
{
    close();
    m_path = folder.filePath(name);
    m_file = folder.openFile(name, O_RDONLY);
    if (!m_file.isValid())
        m_error = folder.error();
    return m_file.isValid();
}

QByteArray ZrCacheLineReader::head(qsizetype size) const
{
    QByteArray bytes(size, Qt::Uninitialized);
    ssize_t read = -1;
    do {
        read = ::pread(m_file.get(), bytes.data(), size_t(size), 0);
    } while (read < 0 && errno == EINTR);
    bytes.resize(read < 0 ? 0 : qsizetype(read));
    return bytes;
}

void ZrCacheLineReader::close()
{
    m_file.reset();
    m_buffer.clear();
    m_pos = 0;
    m_started = false;
    m_linesEnded = false;
}

ZrCacheLineReader::Next ZrCacheLineReader::next(QByteArrayView& line)
{
    bool tooLong = false;
    m_atEnd = false;
    for (;;) {
        const char* begin = m_buffer.constData() + m_pos;
        const qsizetype available = m_buffer.size() - m_pos;
        const auto* feed = static_cast<const char*>(std::memchr(begin, '\n', size_t(available)));
        if (feed) {
            const qsizetype length = feed - begin;
            m_pos += length + 1;
            // The flag matters for a line whose start was passed over. With a limit of 5000, a
            // line of 70000 bytes loses 65536 in the first chunk, and the 4464 left would look
            // like a line within the limit.
            if (tooLong || length > m_maxLineBytes)
                return Next::TooLong;
            line = QByteArrayView(begin, length);
            return Next::Line;
        }
        if (available > m_maxLineBytes) {
            // Past the limit the line's bytes are only passed over.
            tooLong = true;
            m_pos = m_buffer.size();
        }
        const qsizetype before = m_buffer.size() - m_pos;
        if (!_fill())
            return Next::Failed;
        // _fill() drops only bytes before m_pos, so an unchanged unread count means that read()
        // returned 0.
        if (m_buffer.size() - m_pos == before) {
            // The end of the file also ends a line without a line feed.
            line = QByteArrayView(m_buffer.constData() + m_pos, m_buffer.size() - m_pos);
            m_pos = m_buffer.size();
            m_atEnd = true;
            if (tooLong)
                return Next::TooLong;
            // Comes before the Cut test: a file whose last byte is a line feed leaves nothing here
            // and is complete.
            if (line.isEmpty())
                return Next::End;
            // "\na\nb" gives an empty line, "a", then "b" as Cut; "a\nb" gives "b" as Line.
            return m_linesEnded ? Next::Cut : Next::Line;
        }
    }
}

// Drops what was read and appends the next chunk of the file.
bool ZrCacheLineReader::_fill()
{
    m_buffer.remove(0, m_pos);
    m_pos = 0;
    const qsizetype size = m_buffer.size();
    m_buffer.resize(size + chunkSize);
    ssize_t read = -1;
    do {
        read = ::read(m_file.get(), m_buffer.data() + size, size_t(chunkSize));
    } while (read < 0 && errno == EINTR);
    if (read < 0)
        m_error = ZrError::fromErrno(errno);
    // Takes back the room not filled. After a failure the unread bytes are as before, so next()
    // can be called again.
    m_buffer.resize(size + std::max<qsizetype>(qsizetype(read), 0));
    if (!m_started && read > 0) {
        // Nothing was dropped yet: the buffer starts where the file does.
        m_started = true;
        m_linesEnded = m_buffer.front() == '\n';
    }
    return read >= 0;
}

} // namespace Zr
