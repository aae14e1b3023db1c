/*
 * Converts a sprite descriptor to its one-line text and back. deserialize() hands the text to
 * _parse(), which splits it at semicolons into name, colour and movements and has the static
 * helpers split each part at commas. The helpers report a bad field by throwing a QString, which
 * deserialize() catches and turns into the last error, so no such exception reaches the caller.
 * m_valid records the outcome, and serialize() returns an empty string while it is false.
 */
#include "zrspritedesc.h"

#include "zrsprite.h"

#include <new>

namespace Zr {

namespace {

const QString kPartSeparator = QStringLiteral(";");
const QString kFieldSeparator = QStringLiteral(",");
const QString kPartFormat = QStringLiteral("%1,%2,%3,%4;");

// A failed conversion throws the message filled with the trimmed field and the line number.
int toIntOrThrow(const QString& field, const QString& message, const QString& line = QString())
{
    // Spaces around a number are allowed: " 32 " gives 32, while "0x20" or "3.5" throws.
    const QString trimmed = field.trimmed();
    bool ok = false;
    const int value = trimmed.toInt(&ok, 10);
    // A null line means that the message has no second placeholder to fill.
    if (!ok)
        throw line.isNull() ? message.arg(trimmed) : message.arg(trimmed, line);
    return value;
}

} // namespace

ZrSpriteDesc::ZrSpriteDesc(const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
{
}

// QObject itself cannot be copied, so the base is built anew with the same parent.
ZrSpriteDesc::ZrSpriteDesc(const ZrSpriteDesc& other)
    : QObject(other.parent())
    , ZrObject(other.objectName())
    , m_characterName(other.m_characterName)
    , m_transparentColor(other.m_transparentColor)
    , m_movements(other.m_movements)
    , m_valid(other.m_valid)
{
}

QString ZrSpriteDesc::serialize() const
{
    if (!m_valid)
        return QString();

    QString text = m_characterName + kPartSeparator;
    text += kPartFormat.arg(QString::number(m_transparentColor.red()),
                            QString::number(m_transparentColor.green()),
                            QString::number(m_transparentColor.blue()),
                            QString::number(m_transparentColor.alpha()));
    for (const ZrSpriteDescMov& mov : m_movements)
        text += kPartFormat.arg(mov.m_movementName, QString::number(mov.m_width),
                                QString::number(mov.m_height), QString::number(mov.m_count));
    // Drops the last semicolon, so one movement gives "hero;255,255,255,0;walk,32,32,4".
    text.chop(1);
    return text;
}

void ZrSpriteDesc::deserialize(const QString& text)
{
    try {
        _parse(text);
        // Reached only when the whole text was read, as every parse error throws.
        m_valid = true;
    } catch (const QString& message) {
        // Fields may now mix new and old content, so the object counts as invalid even if it was
        // valid before.
        m_valid = false;
        _setLastError(message, ZR_SOURCE_POS);
    } catch (const std::bad_alloc&) {
        m_valid = false;
        _setLastError(QStringLiteral("Invalid descriptor! It is too large to read."), ZR_SOURCE_POS);
    }
}

// Fields are stored as soon as their part is read, so a failure leaves the parts before it.
void ZrSpriteDesc::_parse(const QString& text)
{
    // Empty parts are skipped, so a trailing or doubled semicolon changes nothing.
    const QStringList parts
            = text.split(kPartSeparator, Qt::SkipEmptyParts, Qt::CaseSensitive);
    if (parts.size() < 3)
        throw QStringLiteral("Invalid descriptor! The descriptor must contains at least 3 lines "
                             "(Character name, Transparent color, Movement).");

    const QString characterName = parts.at(0).trimmed();
    if (!ZrSprite::isValidName(characterName))
        throw QStringLiteral("Invalid descriptor! The character name: '%1' must %2.")
            .arg(characterName, ZrSprite::nameRule());
    m_characterName = characterName;

    m_transparentColor = _parseColor(parts.at(1));
    // Cleared only after name and colour were accepted, so that reading a second text replaces the
    // movements instead of adding to them.
    m_movements.clear();
    for (int i = 2; i < parts.size(); ++i)
        m_movements.append(_parseMovement(parts.at(i), i + 1));
}

QColor ZrSpriteDesc::_parseColor(const QString& part)
{
    const QStringList fields
            = part.split(kFieldSeparator, Qt::SkipEmptyParts, Qt::CaseSensitive);
    // Skipping empty fields means that "255,,255,0" has three fields and is refused.
    if (fields.size() != 4)
        throw QStringLiteral("Invalid descriptor! The second line must contains 4 byte "
                             "(red, green, blue, alpha).");

    // Out-of-range components are clamped by QColor, not refused.
    QColor color;
    color.setRed(toIntOrThrow(fields.at(0), QStringLiteral(
        "Invalid descriptor! The transparent color red value: '%1' is not an integer.")));
    color.setGreen(toIntOrThrow(fields.at(1), QStringLiteral(
        "Invalid descriptor! The transparent color green value: '%1' is not an integer.")));
    color.setBlue(toIntOrThrow(fields.at(2), QStringLiteral(
        "Invalid descriptor! The transparent color blue value: '%1' is not an integer.")));
    color.setAlpha(toIntOrThrow(fields.at(3), QStringLiteral(
        "Invalid descriptor! The transparent color alpha value: '%1' is not an integer.")));
    return color;
}

ZrSpriteDescMov ZrSpriteDesc::_parseMovement(const QString& part, int lineNo)
{
    const QString line = QString::number(lineNo);
    const QStringList fields
            = part.split(kFieldSeparator, Qt::SkipEmptyParts, Qt::CaseSensitive);
    if (fields.size() != 4)
        throw QStringLiteral("Invalid descriptor! The movement line: %1 must contains Movement "
                             "name;Frame width;Frame height;Frame count parameters.")
            .arg(line);

    ZrSpriteDescMov mov;
    // Trimmed before the check, since the name rule allows no spaces.
    mov.m_movementName = fields.at(0).trimmed();
    if (!ZrSprite::isValidName(mov.m_movementName))
        throw QStringLiteral("Invalid descriptor! The movement name: '%1' in movement line: %2 "
                             "must %3.")
            .arg(mov.m_movementName, line, ZrSprite::nameRule());

    // Any int is stored as read; the limits on size and count are applied later by ZrSpritesPool,
    // when a sprite is imported.
    mov.m_width = toIntOrThrow(fields.at(1), QStringLiteral(
        "Invalid descriptor! Invalid frame width value: '%1' in movement line: %2."), line);
    mov.m_height = toIntOrThrow(fields.at(2), QStringLiteral(
        "Invalid descriptor! Invalid frame height value: '%1' in movement line: %2."), line);
    mov.m_count = toIntOrThrow(fields.at(3), QStringLiteral(
        "Invalid descriptor! Invalid frame count value: '%1' in movement line: %2."), line);
    return mov;
}

} // namespace Zr
