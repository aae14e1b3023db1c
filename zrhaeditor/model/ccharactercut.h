#ifndef CCHARACTERCUT_H
#define CCHARACTERCUT_H

#include <QString>

// Where a text may be cut without splitting a character as the reader sees
// it: a letter with its marks, an emoji sequence, a flag, a surrogate pair.
// Qt's boundary finder gives each script's own clusters, but for the
// characters of no script (blanks, digits, punctuation, emoji, flags) that
// follow a Thai, Indic or Khmer letter it applies that script's rules, which
// take them one UTF-16 unit at a time; so every boundary it gives is also
// checked against the rules that join characters whatever their script.
class CCharacterCut
{
public:
    // The longest start of the text, of at most limit units, that ends on a
    // character boundary. Only the first limit + 2 units are looked at.
    static qsizetype fit(const QString& text, qsizetype limit);

private:
    // True when the characters on both sides of the position make one.
    static bool joins(const QString& text, qsizetype position);
};

#endif
