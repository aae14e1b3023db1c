#ifndef ZRZX7_H
#define ZRZX7_H

#include "zrcore_global.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

// One cell of the parse table: the cheapest way to encode the input up to its byte.
struct ZrCompOptimal
{
    quint64 bits = 0; // parse: bits up to this byte; writing: index of the next step
    qint32 offset = 0;
    qint32 len = 0; // 0: this byte is a literal
};

namespace Zr {

class ZrError;

// Forward ZX7: an optimal parse into literals and back-references, written
// as an interleaved bit and byte stream that any ZX7 decoder reads back.
class ZRCORE_EXPORT ZrZX7
{
public:
    ZrZX7() = delete;

    static const QString className() { return QStringLiteral("ZrZX7"); }

    // The first `skip` bytes are not encoded but may be copied from; an
    // empty result means there was nothing to encode, or, with lastError()
    // set, a skip that is negative or beyond the data.
    static QByteArray compress(const QByteArray& data, qint32 skip);
    // Ample for anything the 8-bit machine holds, and far below what a short
    // hostile stream could otherwise expand to.
    static constexpr qsizetype defaultMaxOutputSize = qsizetype(64) * 1024 * 1024;

    // An empty result means the stream is empty, truncated, refers to bytes
    // before its start or decodes to more than maxOutputSize bytes;
    // lastError() then says which.
    static QByteArray decompress(const QByteArray& data,
                                 qsizetype maxOutputSize = defaultMaxOutputSize);
    // Why the calling thread's last compress or decompress failed; empty
    // after a success.
    static QString lastError();

private:
    // Kept out of the library's symbol table, so that calls stay direct and
    // inline in the parse's inner loop.
    struct Writer;
    struct Reader;
    class Output;
    struct Scratch;

    enum class DecodeFault;
    static Q_DECL_HIDDEN QByteArray _decode(const QByteArray& data, qsizetype maxOutputSize,
                                            DecodeFault& fault);
    static Q_DECL_HIDDEN ZrError _decodeError(DecodeFault fault, qsizetype maxOutputSize);

    // Fills the scratch's cells with the parse table, one cell per input byte.
    static Q_DECL_HIDDEN void _optimize(const QByteArray& data, qint32 skip, Scratch& scratch);
    static Q_DECL_HIDDEN int _countBits(const int& offset, const int& length);
    static Q_DECL_HIDDEN int _eliasGammaBits(int value);

    static Q_DECL_HIDDEN void _writeZX7Byte(Writer& out, int value);
    static Q_DECL_HIDDEN void _writeZX7Bit(Writer& out, int value);
    static Q_DECL_HIDDEN void _writeEliasGamma(Writer& out, int value);

    static Q_DECL_HIDDEN int _readZX7Byte(Reader& in);
    static Q_DECL_HIDDEN int _readZX7Bit(Reader& in);
    static Q_DECL_HIDDEN int _readEliasGamma(Reader& in);
    static Q_DECL_HIDDEN int _readZX7Offset(Reader& in);
};

} // namespace Zr

#endif
