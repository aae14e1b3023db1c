#ifndef ZRCACHELINEREADER_H
#define ZRCACHELINEREADER_H

#include "zrerror.h"
#include "zruniquefd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace Zr {

class ZrCacheFolder;

// Reads a queue cache file one line at a time through a small buffer, so
// that neither a huge file nor a huge line is ever held whole.
class ZrCacheLineReader
{
public:
    enum class Next { Line, TooLong, Cut, End, Failed };

    explicit ZrCacheLineReader(qsizetype maxLineBytes) : m_maxLineBytes(maxLineBytes) {}

    // A regular file of the folder, never through a link. A read that
    // fails leaves the reader where it was: the next call tries again.
    bool open(ZrCacheFolder& folder, const QString& name);
    void close();
    bool isOpen() const { return m_file.isValid(); }
    QString fileName() const { return m_path; }
    // Why the last open or read failed; a stall where the file is there
    // but cannot be opened now.
    const ZrError& error() const { return m_error; }
    // The file's first bytes, read without moving the reader; fewer when
    // the file is shorter or they cannot be read.
    QByteArray head(qsizetype size) const;

    // The next line without its line feed, valid until the next call. A line
    // longer than the limit is skipped to its end and reported as TooLong; a
    // line feed after the last line opens no further line. In a file that
    // starts with a line feed every line ends in one: a last line without it
    // is Cut, as a write cut short by a kill leaves it.
    Next next(QByteArrayView& line);
    // Whether the last line given ran to the end of the file, with no line
    // feed after it: in files of earlier versions, whose last line has none,
    // where a write cut short by a kill ends.
    bool atEnd() const { return m_atEnd; }

private:
    bool _fill();

    const qsizetype m_maxLineBytes;
    ZrUniqueFd m_file;
    QString m_path;
    ZrError m_error;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_atEnd = false;
    // Whether the file's first bytes were read, and it starts with a line feed.
    bool m_started = false;
    bool m_linesEnded = false;
};

} // namespace Zr

#endif
