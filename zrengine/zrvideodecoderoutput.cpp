/*
 * Drains a non-blocking pipe into the log, one warning per line. read() takes what is there in
 * chunks, _take() splits them at line ends, and _logLine() cleans and writes each line. An
 * unfinished line waits in m_line for the next read(), or for finish() once the pipe has ended.
 */
#include "zrvideodecoderoutput.h"

#include "zrdecodertext.h"
#include "zrlogger.h"
#include "zrobject.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace Zr {

namespace {

// A decoder that only writes would fill the log: a few hundred lines of
// what a sanitizer reports are kept, the rest is not read.
const qint64 maxBytes = 64 * 1024;

} // namespace

ZrVideoDecoderOutput::ZrVideoDecoderOutput(ZrUniqueFd readEnd) : m_fd(std::move(readEnd)) {}

int ZrVideoDecoderOutput::fd() const
{
    return m_fd.get();
}

void ZrVideoDecoderOutput::read()
{
    char bytes[4096];
    while (m_fd.isValid()) {
        const ssize_t size = ::read(m_fd.get(), bytes, sizeof(bytes));
        if (size < 0 && errno == EINTR)
            continue;
        if (size <= 0) {
            // 0 means every writer has closed its end. EAGAIN only means nothing is there yet, so
            // the pipe stays open for the next call.
            if (size == 0 || errno != EAGAIN)
                m_fd.reset();
            return;
        }
        _take(bytes, size);
        m_bytesRead += size;
        // The total runs over the object's whole life, not one call.
        if (m_bytesRead >= maxBytes) {
            finish();
            ZrLogger::globalInstance()->writeLog(
                QStringLiteral("Video decoder wrote more than %1 bytes; the rest is not read!")
                    .arg(maxBytes),
                QtWarningMsg, ZR_SOURCE_POS);
            m_fd.reset();
        }
    }
}

void ZrVideoDecoderOutput::finish()
{
    if (!m_line.isEmpty())
        _logLine();
}

void ZrVideoDecoderOutput::_take(const char* bytes, qsizetype size)
{
    while (size > 0) {
        const auto* end = static_cast<const char*>(std::memchr(bytes, '\n', size_t(size)));
        const qsizetype part = end ? end - bytes : size;
        // Bytes past the room are dropped up to the line end. The room never goes below 0, as no
        // append exceeds it.
        const qsizetype room = ZrDecoderText::maxBytes - m_line.size();
        m_line.append(bytes, qMin(part, room));
        if (!end)
            return;
        _logLine();
        // Steps over the line end too: "ab\ncd" logs "ab", moves on 3 bytes and keeps "cd".
        bytes += part + 1;
        size -= part + 1;
    }
}

void ZrVideoDecoderOutput::_logLine()
{
    const QString text = ZrDecoderText::cleaned(m_line);
    m_line.clear();
    if (!text.isEmpty())
        ZrLogger::globalInstance()->writeLog(QStringLiteral("Video decoder wrote: '%1'").arg(text),
                                             QtWarningMsg, ZR_SOURCE_POS);
}

} // namespace Zr
