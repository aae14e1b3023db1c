#ifndef ZR3DTEXTPARSING_H
#define ZR3DTEXTPARSING_H

#include "zrengine_global.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace Zr {

// Number and token reading for the text readers of 3D content: the results of
// Qt's C-locale conversions, with plain decimals read without building strings.
class ZRENGINE_EXPORT Zr3DTextParsing
{
public:
    // As QString::toFloat: a double rounded once more to float, out of range fails.
    static bool toFloat(QStringView text, float& value);
    // As QString::toInt with base 10.
    static bool toInt(QStringView text, int& value);
    // As QString::fromUtf8, into a buffer kept for the next call.
    static void decodeUtf8(QByteArrayView bytes, QString& text);
    // The next part of text from position on, between separators, empty parts
    // skipped; false when no part is left.
    static bool nextToken(QStringView text, qsizetype& position, char16_t separator,
                          QStringView& token);
};

} // namespace Zr

#endif
