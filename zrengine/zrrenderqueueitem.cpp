/*
 * Gives a drawable item its start-up, retry and clean-up logic; the drawing hooks are empty until
 * a subclass fills them. The queue enters through _attemptInitialize, which runs initialize and
 * judges the outcome by two flags: m_initialized for success and m_failedDuringAttempt, raised by
 * _setLastError. A recorded failure starts a timer that _initializeDue consults before the render
 * walk tries again. initializeAfresh and drawTexturedElements are shared building blocks for such
 * hooks.
 */
#include "zrrenderqueueitem.h"

#include "zrrendercollection.h"
#include "zrshaderprogram.h"
#include "zrtexturestorage.h"
#include "zrvaostorage.h"

#include <QOpenGLFunctions>
#include <QPointer>

namespace Zr {

namespace {

constexpr qint64 kInitializeRetryMs = 1000;
// Distinct failures remembered at most; past it the memory starts again.
constexpr qsizetype kLoggedFailuresKept = 64;

} // namespace

ZrRenderQueueItem::ZrRenderQueueItem(const QString& name, QObject* parent)
    : Zr3DObject(name, parent)
{
    setVisible(true);
}

ZrRenderQueueItem::~ZrRenderQueueItem()
{
    // The subclass part is already gone here, so its tearDown can no longer run; only the vertex
    // array held by this class is given back.
    if (m_pVAO)
        ZrVAOStorage::globalInstance()->releaseVAO(m_pVAO);
}

void ZrRenderQueueItem::_setLastError(const QString& message, const QString& sourceFile,
                                      int line, const QString& function)
{
    m_failedDuringAttempt = true;
    // Must be settled before the base call below, since _writeLog reads it. Only the text is
    // compared, so a new source position still counts as a repeat.
    m_quietLog = m_loggedFailures.contains(message);
    if (!m_quietLog) {
        if (m_loggedFailures.size() >= kLoggedFailuresKept)
            m_loggedFailures.clear();
        m_loggedFailures.insert(message);
    }
    Zr3DObject::_setLastError(message, sourceFile, line, function);
    m_quietLog = false;
}

bool ZrRenderQueueItem::_writeLog(const QString& message, QtMsgType type,
                                  const QString& sourceFile, int line, const QString& function)
{
    if (m_quietLog)
        return true;
    return Zr3DObject::_writeLog(message, type, sourceFile, line, function);
}

bool ZrRenderQueueItem::_initializeDue() const
{
    // An invalid timer means no failure is pending. After one, 400 ms is too early and 1000 ms is
    // due.
    return !m_failedInitialize.isValid()
            || m_failedInitialize.elapsed() >= kInitializeRetryMs;
}

void ZrRenderQueueItem::_attemptInitialize(ZrRenderCollection* rc)
{
    m_failedDuringAttempt = false;
    const QPointer<ZrRenderQueueItem> alive(this);
    initialize(rc);
    // An item may delete itself from its own hook.
    if (!alive)
        return;
    if (m_initialized) {
        m_failedInitialize.invalidate();
        m_loggedFailures.clear();
    } else if (m_failedDuringAttempt) {
        // The pause counts from the end of the attempt. An initialize that was merely not ready
        // and recorded nothing does not start it.
        m_failedInitialize.start();
    }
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
    // This describes the buffer bound at the time of the call, so each bind comes before its own
    // pair of calls. Two packed floats take 2 * 4 = 8 bytes, three take 12.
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

void ZrRenderQueueItem::initializeAfresh(ZrRenderCollection* rc, const QString& itemClass,
                                         const std::function<QString()>& create,
                                         const QString& sourceFile, int line,
                                         const QString& function)
{
    // Also an item that was initialised before gives back what it holds first.
    tearDown(rc);
    const QString error = create();
    if (error.isEmpty()) {
        m_initialized = true;
        return;
    }
    _setLastError(QStringLiteral("Error on initilaize: %1(%2)! %3").arg(itemClass, name(), error),
                  sourceFile, line, function);
    // create may have failed halfway, so what it had already made is released.
    tearDown(rc);
}

void ZrRenderQueueItem::releaseTextureAndVAO(ZrTexture*& texture, ZrVAOObject*& vao)
{
    ZrTextureStorage::globalInstance()->releaseTexture(texture);
    ZrVAOStorage::globalInstance()->releaseVAO(vao);
    // Makes the render walk offer initialize again instead of drawing.
    m_initialized = false;
}

} // namespace Zr
