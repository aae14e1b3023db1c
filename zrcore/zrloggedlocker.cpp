#include "zrloggedlocker.h"

#include "zrloggeriface.h"

#include <QList>

#include <memory>
#include <utility>

namespace Zr {

namespace {

struct KeptLine
{
    const void* owner;
    QString message;
    QtMsgType type;
    QString file;
    int line;
    QString function;
    ZrLoggedLocker::Write write;
};

} // namespace

// The locks a thread holds, and the lines kept meanwhile, made for the first
// one. Trivially destructible, so that a call reaches it without the guard
// of a thread-local object's first use.
struct ZrHeldLocks
{
    int locks;
    QList<KeptLine>* lines;
};

namespace {

thread_local ZrHeldLocks held{0, nullptr};

} // namespace

ZrLoggedLocker::ZrLoggedLocker(QMutex* mutex)
    : m_mutex(mutex)
    , m_held(&held)
{
    relock();
}

ZrLoggedLocker::~ZrLoggedLocker()
{
    unlock();
}

void ZrLoggedLocker::unlock()
{
    if (!m_locked)
        return;
    m_locked = false;
    m_mutex->unlock();
    if (--m_held->locks > 0 || !m_held->lines)
        return;
    const std::unique_ptr<const QList<KeptLine>> lines(std::exchange(m_held->lines, nullptr));
    for (const KeptLine& kept : *lines)
        kept.write(kept.message, kept.type, kept.file, kept.line, kept.function);
}

void ZrLoggedLocker::relock()
{
    if (m_locked)
        return;
    m_mutex->lock();
    m_locked = true;
    ++m_held->locks;
}

bool ZrLoggedLocker::keep(const void* owner, const QString& message, QtMsgType type, const QString& file, int line,
                          const QString& function, Write write)
{
    ZrHeldLocks& thread = held;
    if (thread.locks == 0)
        return false;
    if (!thread.lines)
        thread.lines = new QList<KeptLine>;
    thread.lines->append(KeptLine{owner, message, type, file, line, function, std::move(write)});
    return true;
}

void ZrLoggedLocker::ownerGone(const void* owner, ZrLoggerIface* logger)
{
    if (!held.lines)
        return;
    for (KeptLine& kept : *held.lines) {
        if (kept.owner != owner)
            continue;
        kept.owner = nullptr;
        kept.write = [logger](const QString& message, QtMsgType type, const QString& file, int line,
                              const QString& function) { return logger->writeLog(message, type, file, line, function); };
    }
}

} // namespace Zr
