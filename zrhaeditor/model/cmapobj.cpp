/*
 * Stores id and picture; the property flags start all clear.
 */
#include "cmapobj.h"

CMapObj::CMapObj(const int& id, QImage image)
    : m_id(id)
    , m_image(std::move(image))
{
}
