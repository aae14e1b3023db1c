/*
 * Holds the frame layout of a sprite as data that can be turned into text and back. deserialize()
 * fills it and sets the valid flag, and ZrSpritesPool, a friend, fills it directly when it exports
 * a character. Callers should check isValid() before relying on the fields.
 */
#ifndef ZRSPRITEDESC_H
#define ZRSPRITEDESC_H

#include "zrengine_global.h"
#include "zrobject.h"
#include "zrspritedescmov.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

namespace Zr {

// How the frames of one sprite character are laid out, with its one-line text form:
// "name;r,g,b,a;movement,width,height,count;..."
class ZRENGINE_EXPORT ZrSpriteDesc : public QObject, public ZrObject
{
    Q_OBJECT
    friend class ZrSpritesPool;

public:
    explicit ZrSpriteDesc(const QString& name = QString(), QObject* parent = nullptr);
    ZrSpriteDesc(const ZrSpriteDesc& other);
    ZrSpriteDesc& operator=(const ZrSpriteDesc&) = delete;

    static QString className() { return QStringLiteral("ZrSpriteDesc"); }

    QString chracterName() const { return m_characterName; }
    QColor transparentColor() const { return m_transparentColor; }
    QList<ZrSpriteDescMov> movements() const { return m_movements; }
    bool isValid() const { return m_valid; }

    QString serialize() const;
    void deserialize(const QString& text);

private:
    void _parse(const QString& text);
    static QColor _parseColor(const QString& part);
    // lineNo serves only the error messages.
    static ZrSpriteDescMov _parseMovement(const QString& part, int lineNo);

    QString m_characterName;
    // Opaque white, unlike the fully transparent white a ZrSprite starts with.
    QColor m_transparentColor = QColor(255, 255, 255, 255);
    QList<ZrSpriteDescMov> m_movements;
    bool m_valid = false;
};

} // namespace Zr

#endif
