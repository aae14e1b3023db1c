/*
 * Makes an enemy map object with a null image and replaces the base tooltip.
 */
#include "cmapenemyobj.h"

#include <QPushButton>

CMapEnemyObj::CMapEnemyObj(const int& id, const QString& name, const QString& sprite)
    : CMapObj(id, QImage())
    , m_name(name)
    , m_sprite(sprite)
{
    button()->setToolTip(QStringLiteral("%1 enemy object id: %2").arg(m_name, QString::number(id)));
}
