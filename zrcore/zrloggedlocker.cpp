#include "zrloggedlocker.h"

#include "zrloggeriface.h"

#include <QList>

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

// The locks this thread holds, and the lines kept meanwhile.
struct Held
{
    int locks = 0;
    QList<KeptLine> lines;
};

thread_local Held held;

} // namespace

ZrLoggedLocker::ZrLoggedLocker(QMutex* mutex)
    : m_mutex(mutex)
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
    if (--held.locks > 0)
        return;
    const QList<KeptLine> lines = std::exchange(held.lines, {});
    for (const KeptLine& kept : lines)
        kept.write(kept.message, kept.type, kept.file, kept.line, kept.function);
}

void ZrLoggedLocker::relock()
{
    if (m_locked)
        return;
    m_mutex->lock();
    m_locked = true;
    ++held.locks;
}

bool ZrLoggedLocker::keep(const void* owner, const QString& message, QtMsgType type, const QString& file, int line,
                          const QString& function, Write write)
{
    if (held.locks == 0)
        return false;
    held.lines.append(KeptLine{owner, message, type, file, line, function, std::move(write)});
    return true;
}

void ZrLoggedLocker::ownerGone(const void* owner, ZrLoggerIface* logger)
{
    for (KeptLine& kept : held.lines) {
        if (kept.owner != owner)
            continue;
        kept.owner = nullptr;
        kept.write = [logger](const QString& message, QtMsgType type, const QString& file, int line,
                              const QString& function) { return logger->writeLog(message, type, file, line, function); };
    }
}

} // namespace Zr
