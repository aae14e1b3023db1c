/*
 * Creates a cell that knows only its index; object and position are set later.
 */
#include "cmapcell.h"

CMapCell::CMapCell(const int& index)
    : m_index(index)
{
}
