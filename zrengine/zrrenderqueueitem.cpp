#include "zrrenderqueueitem.h"

#include "zrrendercollection.h"
#include "zrshaderprogram.h"
#include "zrvaostorage.h"

#include <QOpenGLFunctions>

namespace Zr {

ZrRenderQueueItem::ZrRenderQueueItem(const QString& name, QObject* parent)
    : Zr3DObject(name, parent)
{
    setVisible(true);
}

ZrRenderQueueItem::~ZrRenderQueueItem()
{
    if (m_pVAO)
        ZrVAOStorage::globalInstance()->releaseVAO(m_pVAO);
}

void ZrRenderQueueItem::initialize(ZrRenderCollection*) {}

void ZrRenderQueueItem::tearDown(ZrRenderCollection*) {}

void ZrRenderQueueItem::render(ZrRenderCollection*) {}

void ZrRenderQueueItem::painterRender(ZrRenderCollection*) {}

void ZrRenderQueueItem::drawTexturedElements(ZrRenderCollection* rc, ZrVAOObject* vao,
                                             GLenum mode, GLenum indexType)
{
    ZrShaderProgram& shaders = rc->shaders();
    QOpenGLShaderProgram& program = shaders.program();
    vao->bind();
    vao->bindVBOTextureCoords();
    program.enableAttributeArray(shaders.attrTextureCoordinates());
    program.setAttributeBuffer(shaders.attrTextureCoordinates(), GL_FLOAT, 0, 2, 8);
    vao->bindVBONormals();
    program.enableAttributeArray(shaders.attrNormal());
    program.setAttributeBuffer(shaders.attrNormal(), GL_FLOAT, 0, 3, 12);
    vao->bindVBOVertices();
    program.enableAttributeArray(shaders.attrVerticesPosition());
    program.setAttributeBuffer(shaders.attrVerticesPosition(), GL_FLOAT, 0, 3, 12);
    vao->bindVBOIndices();
    rc->functions->glDrawElements(mode, static_cast<GLsizei>(vao->VBOIndexCount()), indexType,
                                  nullptr);
    vao->releaseVBOIndices();
    vao->releaseVBOVertices();
    vao->releaseVBONormals();
    vao->releaseVBOTextureCoords();
    vao->release();
}

} // namespace Zr
