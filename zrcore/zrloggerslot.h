#ifndef ZRLOGGERSLOT_H
#define ZRLOGGERSLOT_H

#include "zrcore_global.h"

#include <QString>
#include <QtGlobal>

#include <condition_variable>
#include <mutex>

class ZrLoggerIface;

namespace Zr {

// The logger that an object logs through, which any thread may use while
// another replaces it: setLogger returns once no thread logs through the
// logger it replaced, so that its owner may destroy it at once. Called from
// inside a call through the slot (a logger that replaces itself), it returns
// at once instead, as that call still runs: the replacement takes effect for
// the calls that begin after it. The slot does not own the logger.
class ZRCORE_EXPORT ZrLoggerSlot
{
public:
    // One use of the logger that was set as it began, until it ends (also
    // by an exception). Its logger is null when none was set.
    class ZRCORE_EXPORT Use
    {
    public:
        explicit Use(ZrLoggerSlot& slot);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

        ZrLoggerIface* logger() const { return m_logger; }

    private:
        friend class ZrLoggerSlot;

        ZrLoggerSlot& m_slot;
        ZrLoggerIface* m_logger = nullptr;
        quint64 m_generation = 0;
        // The use this thread began before, of any slot.
        Use* const m_outer;
        // The slot's owner was destroyed during the use. Its name is kept
        // here: the thread's own statics may be gone by then.
        bool m_ownerGone = false;
        QString m_goneOwner;
    };

    ZrLoggerSlot() = default;
    ZrLoggerSlot(const ZrLoggerSlot&) = delete;
    ZrLoggerSlot& operator=(const ZrLoggerSlot&) = delete;

    ZrLoggerIface* logger() const;
    void setLogger(ZrLoggerIface* logger);
    // For a slot of the libraries' statics, which is never destroyed: a
    // forked child finds it free (ZrForkLocks).
    void holdAcrossForks();
    // Whether this thread runs inside a call through the slot: a line its
    // owner logs now comes from a call its logger made.
    bool inUseOnThisThread() const;
    // For an owner destroyed on this thread during a use of its slot (a
    // logger that deletes the object it logs for, or its parent): once the
    // logger returns, the call would go on in the freed owner, and the
    // process stops there instead, naming the owner. A logger that ends the
    // process never returns: an owner its exit() destroys stops nothing.
    void ownerDestroyed(const QString& ownerName);

private:
    struct Replacement;

    void _enter(Use& use);
    void _leave(const Use& use);

    mutable std::mutex m_locker;
    std::condition_variable m_unused;
    ZrLoggerIface* m_logger = nullptr;
    quint64 m_generation = 0;
    int m_running = 0;
    // The replacements that wait, each for the uses that began before it.
    Replacement* m_replacements = nullptr;
};

} // namespace Zr

#endif
