#ifndef ZRVIDEODECODEROUTPUT_H
#define ZRVIDEODECODEROUTPUT_H

#include "zruniquefd.h"

#include <QByteArray>

namespace Zr {

// What the decoder server and its decoders write to their standard error,
// which is the write end of a pipe: each line goes to the application's
// log, cut and cleaned like a decoder's error text, never to a terminal.
// Past a bound the pipe is closed, and their writes fail instead.
class ZrVideoDecoderOutput
{
public:
    // Takes the pipe's read end, which does not block.
    explicit ZrVideoDecoderOutput(ZrUniqueFd readEnd);

    // The read end to wait on; -1 once it is closed.
    int fd() const;
    // Logs the lines that are there; closes the pipe at its end or bound.
    void read();
    // Logs a last line that has no line end.
    void finish();

private:
    void _take(const char* bytes, qsizetype size);
    void _logLine();

    ZrUniqueFd m_fd;
    qint64 m_bytesRead = 0;
    // Its first bytes only, as many as an error text may have.
    QByteArray m_line;
};

} // namespace Zr

#endif
