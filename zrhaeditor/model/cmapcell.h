#ifndef CMAPCELL_H
#define CMAPCELL_H

#include <QPoint>

// One cell of the map: its index, the id of the object it shows (negative
// for a mirrored object, -127 while not set) and its place in the map view.
class CMapCell
{
public:
    static constexpr int unsetObjectId = -127;

    explicit CMapCell(const int& index);

    int index() const { return m_index; }
    int objectId() const { return m_objectId; }
    int x() const { return m_x; }
    int y() const { return m_y; }
    QPoint position() const { return QPoint(m_x, m_y); }

    void setObjectId(const int& objectId) { m_objectId = objectId; }
    void setX(const int& x) { m_x = x; }
    void setY(const int& y) { m_y = y; }

private:
    int m_index;
    int m_objectId = unsetObjectId;
    int m_x = 0;
    int m_y = 0;
};

#endif
