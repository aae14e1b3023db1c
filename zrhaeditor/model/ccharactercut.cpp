#include "ccharactercut.h"

#include <QTextBoundaryFinder>

namespace {

char32_t codePointAt(const QString& text, qsizetype at)
{
    const QChar c = text.at(at);
    if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(at + 1));
    return c.unicode();
}

char32_t codePointBefore(const QString& text, qsizetype at)
{
    const QChar c = text.at(at - 1);
    if (c.isLowSurrogate() && at >= 2 && text.at(at - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(at - 2), c);
    return c.unicode();
}

constexpr char32_t kZeroWidthJoiner = 0x200D;

bool isRegionalIndicator(char32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// Marks, joiners, variation selectors, skin tones and emoji tags: each
// belongs to the character before it.
bool extendsPrevious(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        break;
    }
    return c == 0x200C || c == kZeroWidthJoiner || c == 0xFF9E || c == 0xFF9F
        || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
}

enum class Jamo { None, Leading, Vowel, Trailing, Syllable, SyllableWithTrailing };

Jamo jamoOf(char32_t c)
{
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0xA960 && c <= 0xA97C))
        return Jamo::Leading;
    if ((c >= 0x1160 && c <= 0x11A7) || (c >= 0xD7B0 && c <= 0xD7C6))
        return Jamo::Vowel;
    if ((c >= 0x11A8 && c <= 0x11FF) || (c >= 0xD7CB && c <= 0xD7FB))
        return Jamo::Trailing;
    if (c >= 0xAC00 && c <= 0xD7A3)
        return (c - 0xAC00) % 28 == 0 ? Jamo::Syllable : Jamo::SyllableWithTrailing;
    return Jamo::None;
}

bool hangulJoins(char32_t before, char32_t after)
{
    const Jamo left = jamoOf(before);
    const Jamo right = jamoOf(after);
    if (left == Jamo::None || right == Jamo::None)
        return false;
    switch (left) {
    case Jamo::Leading:
        return right != Jamo::Trailing;
    case Jamo::Vowel:
    case Jamo::Syllable:
        return right == Jamo::Vowel || right == Jamo::Trailing;
    default:
        return right == Jamo::Trailing;
    }
}

// Flags pair the indicators from the first of a row: an odd count before the
// position leaves one waiting for its partner.
bool splitsFlag(const QString& text, qsizetype position)
{
    qsizetype count = 0;
    for (qsizetype at = position; at >= 2 && isRegionalIndicator(codePointBefore(text, at));
         at -= 2)
        ++count;
    return count % 2 == 1;
}

} // namespace

qsizetype CCharacterCut::fit(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text.size();
    if (limit <= 0)
        return 0;
    // The whole start is given: a script's clusters and the flags are
    // decided by what comes before.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text.left(limit + 2));
    characters.setPosition(limit);
    qsizetype end = characters.isAtBoundary() ? limit : characters.toPreviousBoundary();
    while (end > 0 && joins(text, end)) {
        characters.setPosition(end);
        end = characters.toPreviousBoundary();
    }
    return qMax<qsizetype>(end, 0);
}

bool CCharacterCut::joins(const QString& text, qsizetype position)
{
    const QChar unitBefore = text.at(position - 1);
    const QChar unitAfter = text.at(position);
    if (unitBefore.isHighSurrogate() && unitAfter.isLowSurrogate())
        return true;
    if (unitBefore == u'\r' && unitAfter == u'\n')
        return true;
    const char32_t before = codePointBefore(text, position);
    const char32_t after = codePointAt(text, position);
    // Whether a joiner binds what follows depends on the emoji before it;
    // never cutting after one puts the cut before that emoji, which is safe.
    if (extendsPrevious(after) || before == kZeroWidthJoiner || hangulJoins(before, after))
        return true;
    return isRegionalIndicator(before) && isRegionalIndicator(after)
        && splitsFlag(text, position);
}
