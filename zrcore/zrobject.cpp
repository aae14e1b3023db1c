#include "zrobject.h"

#include "zrlogger.h"
#include "zrnamecounters.h"

#include <QGlobalStatic>
#include <QMutexLocker>

namespace Zr {

namespace {
namespace ZR_FILE_ID {

// Objects destroyed during exit may outlive it; they then skip it.
Q_GLOBAL_STATIC(ZrNameCounters, nameCounters)

void releaseName(const QString& name)
{
    if (!nameCounters.isDestroyed())
        nameCounters->released(name);
}

} // namespace ZR_FILE_ID
} // namespace

QMap<QString, ZrObject*> ZrObject::glb_instances;
QMutex ZrObject::glb_locker;

ZrObject::ZrObject(const QString& name)
{
    setName(name);
}

ZrObject::~ZrObject()
{
    QMutexLocker locker(&glb_locker);
    // A renamed or copied object must not drop an entry that belongs to another.
    const auto it = glb_instances.constFind(m_name);
    if (it != glb_instances.constEnd() && it.value() == this)
        glb_instances.remove(m_name);
    // Also when the entry is gone already: a derived class may have dropped it.
    ZR_FILE_ID::releaseName(m_name);
}

void ZrObject::setLogger(ZrLoggerIface* logger)
{
    m_logger = logger;
}

ZrLoggerIface* ZrObject::logger() const
{
    return m_logger;
}

bool ZrObject::isThereError() const
{
    const QMutexLocker locker(&m_lastErrorLocker);
    return !m_lastError.isEmpty();
}

QString ZrObject::lastErrorStr() const
{
    const QMutexLocker locker(&m_lastErrorLocker);
    return m_lastError;
}

const QString& ZrObject::setName(const QString& name)
{
    QMutexLocker locker(&glb_locker);
    const QString old = m_name;
    const QString base = name.isEmpty() ? ZrObject::className() : name;
    QString candidate = name.isEmpty() ? ZrNameCounters::nameOf(base, 0) : name;
    if (glb_instances.contains(candidate)) {
        const auto isTaken = [](const QString& n) { return glb_instances.contains(n); };
        candidate
                = ZrNameCounters::nameOf(base, ZR_FILE_ID::nameCounters->firstFree(base, isTaken));
    }
    if (!old.isEmpty()) {
        const auto it = glb_instances.constFind(old);
        if (it != glb_instances.constEnd() && it.value() == this)
            glb_instances.remove(old);
        ZR_FILE_ID::releaseName(old);
    }
    glb_instances.insert(candidate, this);
    m_name = candidate;
    return m_name;
}

const QString& ZrObject::name() const
{
    return m_name;
}

const QString& ZrObject::descHint() const
{
    return m_descHint;
}

void ZrObject::setDescHint(const QString& descHint)
{
    m_descHint = descHint;
}

const QString& ZrObject::desc() const
{
    return m_desc;
}

void ZrObject::setDesc(const QString& descHint, const QString& desc)
{
    m_descHint = descHint;
    m_desc = desc;
}

void ZrObject::setDesc(const QString& desc)
{
    m_desc = desc;
}

void ZrObject::_resetLastError()
{
    const QMutexLocker locker(&m_lastErrorLocker);
    m_lastError.clear();
}

void ZrObject::_setLastError(const QString& message, const QString& sourceFile, int line,
                             const QString& function)
{
    {
        const QMutexLocker locker(&m_lastErrorLocker);
        m_lastError = message;
    }
    _writeLog(message, QtCriticalMsg, sourceFile, line, function);
}

bool ZrObject::_writeLog(const QString& message, QtMsgType type, const QString& sourceFile,
                         int line, const QString& function)
{
    ZrLoggerIface* target = m_logger ? m_logger : ZrLogger::globalInstance();
    return target->writeLog(message, type, sourceFile, line, function);
}

} // namespace Zr
