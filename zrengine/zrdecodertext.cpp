#include "zrdecodertext.h"

#include <QList>

namespace Zr {

QString ZrDecoderText::cleaned(const QByteArray& bytes)
{
    const int maxCharacters = 300;
    QList<char32_t> kept;
    for (const char32_t c : QString::fromUtf8(bytes).toUcs4()) {
        switch (QChar::category(c)) {
        case QChar::Other_Control:
            // Line ends and tabs part words; escapes and bells go.
            if (c == U'\n' || c == U'\r' || c == U'\t')
                kept.append(U' ');
            break;
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            kept.append(U' ');
            break;
        // Direction overrides and other invisible marks, and what is no character.
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
            break;
        default:
            kept.append(c);
        }
        if (kept.size() >= maxCharacters)
            break;
    }
    return QString::fromUcs4(kept.constData(), kept.size()).simplified();
}

} // namespace Zr
