#ifndef CMAPOBJ_H
#define CMAPOBJ_H

#include "cmapobjproperties.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QPushButton>

#include <utility>

// A map object: a tile, an enemy, the empty cell or a start/end marker,
// with its picture, its palette button and its property flags.
class CMapObj : public QObject
{
    Q_OBJECT

public:
    CMapObj(const int& id, QImage image);
    ~CMapObj() override;

    int id() const { return m_id; }
    QImage image() const { return m_image; }
    void setImage(QImage image) { m_image = std::move(image); }
    QPushButton* button() const { return m_button; }
    CMapObjProperties properties() const { return m_properties; }
    void setProperties(const CMapObjProperties& properties) { m_properties = properties; }

signals:
    void mapObjectClicked(int id);

public slots:
    void onButtonClicked(bool checked);

private:
    int m_id;
    QImage m_image;
    // Owned; a guarded pointer because the palette may reparent the button.
    QPointer<QPushButton> m_button;
    CMapObjProperties m_properties;
};

#endif
