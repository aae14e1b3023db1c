#include "zrloggerslot.h"

#include "zrforklocks.h"

namespace Zr {

namespace {

// The innermost use this thread runs, of any slot.
thread_local ZrLoggerSlot::Use* innermostUse = nullptr;

} // namespace

// A waiting replacement, on its caller's stack: it counts the uses that
// began before it down to none, so that later uses never hold it.
struct ZrLoggerSlot::Replacement
{
    quint64 generation;
    int remaining;
    Replacement* next;
};

ZrLoggerSlot::Use::Use(ZrLoggerSlot& slot)
    : m_slot(slot)
    , m_outer(innermostUse)
{
    slot._enter(*this);
    innermostUse = this;
}

ZrLoggerSlot::Use::~Use()
{
    innermostUse = m_outer;
    if (Q_UNLIKELY(m_ownerGone)) {
        qFatal("ZrObject: Do not delete object, '%s', during a call of its logger! Use deleteLater().",
               qUtf8Printable(m_goneOwner));
    }
    m_slot._leave(*this);
}

ZrLoggerIface* ZrLoggerSlot::logger() const
{
    const std::lock_guard<std::mutex> locker(m_locker);
    return m_logger;
}

void ZrLoggerSlot::setLogger(ZrLoggerIface* logger)
{
    std::unique_lock<std::mutex> locker(m_locker);
    m_logger = logger;
    Replacement replacement{m_generation++, m_running, m_replacements};
    // The thread's own call would never end while it waited here, nor
    // would another's that waits for it.
    if (replacement.remaining == 0 || inUseOnThisThread())
        return;
    m_replacements = &replacement;
    m_unused.wait(locker, [&replacement] { return replacement.remaining == 0; });
    Replacement** link = &m_replacements;
    while (*link != &replacement)
        link = &(*link)->next;
    *link = replacement.next;
}

void ZrLoggerSlot::holdAcrossForks()
{
    ZrForkLocks::add(m_locker);
    ZrForkLocks::add(m_unused);
}

void ZrLoggerSlot::ownerDestroyed(const QString& ownerName)
{
    for (Use* use = innermostUse; use; use = use->m_outer) {
        if (&use->m_slot != this)
            continue;
        use->m_ownerGone = true;
        use->m_goneOwner = ownerName;
    }
}

void ZrLoggerSlot::_enter(Use& use)
{
    const std::lock_guard<std::mutex> locker(m_locker);
    use.m_logger = m_logger;
    use.m_generation = m_generation;
    ++m_running;
}

void ZrLoggerSlot::_leave(const Use& use)
{
    const std::lock_guard<std::mutex> locker(m_locker);
    --m_running;
    bool released = false;
    for (Replacement* replacement = m_replacements; replacement; replacement = replacement->next) {
        if (use.m_generation <= replacement->generation && --replacement->remaining == 0)
            released = true;
    }
    if (released)
        m_unused.notify_all();
}

bool ZrLoggerSlot::inUseOnThisThread() const
{
    for (const Use* use = innermostUse; use; use = use->m_outer) {
        if (&use->m_slot == this)
            return true;
    }
    return false;
}

} // namespace Zr
