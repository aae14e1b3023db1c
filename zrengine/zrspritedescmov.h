/*
 * Carries the name, frame size and frame count of one movement as a plain copyable value. Outside
 * code can only read it: the fields have no setters, and ZrSpriteDesc and ZrSpritesPool write them
 * as friends.
 */
#ifndef ZRSPRITEDESCMOV_H
#define ZRSPRITEDESCMOV_H

#include "zrengine_global.h"

#include <QString>

namespace Zr {

// One movement of a sprite descriptor: its name and the size and number of its frames.
class ZRENGINE_EXPORT ZrSpriteDescMov
{
    friend class ZrSpriteDesc;
    friend class ZrSpritesPool;

public:
    ZrSpriteDescMov(const ZrSpriteDescMov& other) = default;
    ZrSpriteDescMov(ZrSpriteDescMov&& other) = default;
    ZrSpriteDescMov& operator=(const ZrSpriteDescMov& other) = default;
    ZrSpriteDescMov& operator=(ZrSpriteDescMov&& other) = default;
    ~ZrSpriteDescMov() = default;

    static QString className() { return QStringLiteral("ZrSpriteDescMov"); }

    QString movementName() const { return m_movementName; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int count() const { return m_count; }

protected:
    // Protected, so an empty movement can be made only by the friends and by derived classes.
    ZrSpriteDescMov() = default;

private:
    QString m_movementName;
    int m_width = 0;
    int m_height = 0;
    int m_count = 0;
};

} // namespace Zr

#endif
