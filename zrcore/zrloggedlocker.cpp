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

struct ZrLoggedLocker::KeptLines
{
    QList<KeptLine> lines;
};

// Trivially destructible, so that it is reached without the guard of a
// thread-local object's first use; at a fixed place of the thread's block,
// so without a call either.
ZrLoggedLocker::HeldLocks* ZrLoggedLocker::_heldLocks()
{
    [[gnu::tls_model("initial-exec")]] static thread_local HeldLocks held{0, nullptr};
    return &held;
}

void ZrLoggedLocker::_writeKeptLines(HeldLocks* held)
{
    const std::unique_ptr<const KeptLines> lines(std::exchange(held->lines, nullptr));
    for (const KeptLine& kept : lines->lines)
        kept.write(kept.message, kept.type, kept.file, kept.line, kept.function);
}

bool ZrLoggedLocker::keep(const void* owner, const QString& message, QtMsgType type, const QString& file, int line,
                          const QString& function, Write write)
{
    HeldLocks* const held = _heldLocks();
    if (held->locks == 0)
        return false;
    if (!held->lines)
        held->lines = new KeptLines;
    held->lines->lines.append(KeptLine{owner, message, type, file, line, function, std::move(write)});
    return true;
}

void ZrLoggedLocker::ownerGone(const void* owner, ZrLoggerIface* logger)
{
    HeldLocks* const held = _heldLocks();
    if (!held->lines)
        return;
    for (KeptLine& kept : held->lines->lines) {
        if (kept.owner != owner)
            continue;
        kept.owner = nullptr;
        kept.write = [logger](const QString& message, QtMsgType type, const QString& file, int line,
                              const QString& function) { return logger->writeLog(message, type, file, line, function); };
    }
}

} // namespace Zr
