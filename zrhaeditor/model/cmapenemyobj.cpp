/*
 * Starts an enemy with a null picture, which setImage fills in later.
 */
#include "cmapenemyobj.h"

CMapEnemyObj::CMapEnemyObj(const int& id, const QString& name, const QString& sprite)
    : CMapObj(id, QImage())
    , m_name(name)
    , m_sprite(sprite)
{
}
