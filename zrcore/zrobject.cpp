#include "zrobject.h"

#include "zrforklocks.h"
#include "zrloggedlocker.h"
#include "zrlogger.h"
#include "zrmadeonce.h"
#include "zrnamecounters.h"
#include "zrprocessend.h"

#include <QMutexLocker>

namespace Zr {

namespace {

// Threads that still run when main returns make and destroy objects while
// the process's static objects are destroyed: the registry is made on first
// use and never destroyed. The static pointer keeps it reachable for the
// leak check.
struct Registry
{
    QMap<QString, ZrObject*> instances;
    QMutex locker;
    ZrNameCounters nameCounters;
};

Registry& objectRegistry()
{
    static ZrMadeOnce<Registry> made;
    return made.get([] {
        Registry* const registry = new Registry;
        ZrForkLocks::add(registry->locker);
        return registry;
    });
}

} // namespace

QMap<QString, ZrObject*>& ZrObject::glb_instances = objectRegistry().instances;
QMutex& ZrObject::glb_locker = objectRegistry().locker;

ZrObject::ZrObject(const QString& name)
{
    setName(name);
}

// Through objectRegistry() and not the static members: an object made while the
// library's static objects are made may come before them.
ZrObject::~ZrObject()
{
    // A logger that deleted this object stops the process as it returns.
    m_logger.ownerDestroyed(m_name);
    ZrLoggedLocker::ownerGone(this, logger() ? logger() : ZrLogger::globalInstance());
    Registry& registry = objectRegistry();
    QMutexLocker locker(&registry.locker);
    // A renamed or copied object must not drop an entry that belongs to another.
    const auto it = registry.instances.constFind(m_name);
    if (it != registry.instances.constEnd() && it.value() == this)
        registry.instances.remove(m_name);
    // Also when the entry is gone already: a derived class may have dropped it.
    registry.nameCounters.released(m_name);
}

void ZrObject::setLogger(ZrLoggerIface* logger)
{
    m_logger.setLogger(logger);
}

ZrLoggerIface* ZrObject::logger() const
{
    return m_logger.logger();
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
    Registry& registry = objectRegistry();
    QMutexLocker locker(&registry.locker);
    const QString old = m_name;
    const QString base = name.isEmpty() ? ZrObject::className() : name;
    QString candidate = name.isEmpty() ? ZrNameCounters::nameOf(base, 0) : name;
    if (registry.instances.contains(candidate)) {
        const auto isTaken = [&registry](const QString& n) { return registry.instances.contains(n); };
        candidate = ZrNameCounters::nameOf(base, registry.nameCounters.firstFree(base, isTaken));
    }
    if (!old.isEmpty()) {
        const auto it = registry.instances.constFind(old);
        if (it != registry.instances.constEnd() && it.value() == this)
            registry.instances.remove(old);
        registry.nameCounters.released(old);
    }
    registry.instances.insert(candidate, this);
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
    _keepLastError(message);
    _writeLog(message, QtCriticalMsg, sourceFile, line, function);
}

void ZrObject::_keepLastError(const QString& message)
{
    const QMutexLocker locker(&m_lastErrorLocker);
    m_lastError = message;
}

void ZrObject::_refuseAtTheEnd(const QString& failure, const QString& sourceFile, int line,
                               const QString& function)
{
    _setLastError(failure + QLatin1Char(' ') + ZrProcessEnd::refusal(), sourceFile, line, function);
}

// A line of a call that this object's logger made while it wrote a line of
// this object's is not given to it: a logger that calls the object again,
// say to queue its lines in it, would be called for that call's failure,
// and so on without end while the calls fail (as every call does once the
// process ends). The call still returns its failure, and says it in its last
// error.
bool ZrObject::_writeLog(const QString& message, QtMsgType type, const QString& sourceFile,
                         int line, const QString& function)
{
    if (m_logger.inUseOnThisThread())
        return false;
    const auto write = [this](const QString& message, QtMsgType type, const QString& sourceFile, int line,
                              const QString& function) { return _writeLog(message, type, sourceFile, line, function); };
    if (ZrLoggedLocker::keep(this, message, type, sourceFile, line, function, write))
        return true;
    // Not under a lock: a logger may log through this object again.
    const ZrLoggerSlot::Use use(m_logger);
    ZrLoggerIface* target = use.logger() ? use.logger() : ZrLogger::globalInstance();
    return target->writeLog(message, type, sourceFile, line, function);
}

} // namespace Zr
