#ifndef ZRLOGGERSLOT_H
#define ZRLOGGERSLOT_H

#include "zrcore_global.h"

#include <QtGlobal>

#include <condition_variable>
#include <mutex>

class ZrLoggerIface;

namespace Zr {

// The logger that an object logs through, which any thread may use while
// another replaces it: setLogger returns once no thread logs through the
// logger it replaced, so that its owner may destroy it at once. The slot
// does not own the logger.
class ZRCORE_EXPORT ZrLoggerSlot
{
public:
    // One use of the logger that was set as it began, until it ends (also
    // by an exception). Its logger is null when none was set.
    class Use
    {
    public:
        explicit Use(ZrLoggerSlot& slot)
            : m_slot(slot)
            , m_generation(slot._enter(m_logger))
        {
        }
        ~Use() { m_slot._leave(m_generation); }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

        ZrLoggerIface* logger() const { return m_logger; }

    private:
        ZrLoggerSlot& m_slot;
        ZrLoggerIface* m_logger = nullptr;
        int m_generation;
    };

    ZrLoggerSlot() = default;
    ZrLoggerSlot(const ZrLoggerSlot&) = delete;
    ZrLoggerSlot& operator=(const ZrLoggerSlot&) = delete;

    ZrLoggerIface* logger() const;
    void setLogger(ZrLoggerIface* logger);

private:
    int _enter(ZrLoggerIface*& logger);
    void _leave(int generation);

    mutable std::mutex m_locker;
    std::condition_variable m_unused;
    ZrLoggerIface* m_logger = nullptr;
    quint64 m_generation = 0;
    int m_users[2] = {0, 0};
    bool m_replacing = false;
};

} // namespace Zr

#endif
