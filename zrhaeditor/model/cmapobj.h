#ifndef CMAPOBJ_H
#define CMAPOBJ_H

#include "cmapobjproperties.h"

#include <QImage>
#include <QObject>

#include <utility>

// A map object: a tile, an enemy, the empty cell or a start/end marker,
// with its picture and its property flags.
class CMapObj : public QObject
{
    Q_OBJECT

public:
    CMapObj(const int& id, QImage image);

    int id() const { return m_id; }
    QImage image() const { return m_image; }
    void setImage(QImage image) { m_image = std::move(image); }
    CMapObjProperties properties() const { return m_properties; }
    void setProperties(const CMapObjProperties& properties) { m_properties = properties; }

private:
    int m_id;
    QImage m_image;
    CMapObjProperties m_properties;
};

#endif
