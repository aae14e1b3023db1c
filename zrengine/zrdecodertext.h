#ifndef ZRDECODERTEXT_H
#define ZRDECODERTEXT_H

#include <QByteArray>
#include <QString>

namespace Zr {

// What a video decoder writes goes into messages, logs and terminals, and
// a decoder may be an attacker's: its words are passed on as one line of
// printable text, of a bounded length.
class ZrDecoderText
{
public:
    ZrDecoderText() = delete;

    // The most bytes of one text that are read.
    static constexpr int maxBytes = 4096;

    // The text as one line of at most 300 printable characters.
    static QString cleaned(const QByteArray& bytes);
};

} // namespace Zr

#endif
