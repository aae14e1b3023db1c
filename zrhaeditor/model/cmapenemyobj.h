#ifndef CMAPENEMYOBJ_H
#define CMAPENEMYOBJ_H

#include "cmapobj.h"

#include <QString>

// An enemy kind placed on the map (ids 100 to 119): its name and the sprite
// reference "character,movement,frame" its picture comes from.
class CMapEnemyObj : public CMapObj
{
    Q_OBJECT

public:
    CMapEnemyObj(const int& id, const QString& name, const QString& sprite);

    QString name() const { return m_name; }
    QString sprite() const { return m_sprite; }

private:
    QString m_name;
    QString m_sprite;
};

#endif
