/*
 * Gives a map object its own button and passes the button's clicks on with the object's id.
 */
#include "cmapobj.h"

#include <QPushButton>

CMapObj::CMapObj(const int& id, QImage image)
    : m_id(id)
    , m_image(std::move(image))
    , m_button(new QPushButton())
{
    m_button->setToolTip(QStringLiteral("Object id: %1").arg(m_id));
    connect(m_button, &QPushButton::clicked, this, &CMapObj::onButtonClicked);
}

CMapObj::~CMapObj()
{
    // Null if a parent has already destroyed the button, so it is not deleted twice.
    delete m_button;
}

void CMapObj::onButtonClicked(bool checked)
{
    Q_UNUSED(checked)
    emit mapObjectClicked(m_id);
}
