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
    // While written: the line written now, and the lines written around
    // this, whose logger kept these.
    qsizetype writing = 0;
    KeptLines* outer = nullptr;
};

// Trivially destructible, so that it is reached without the guard of a
// thread-local object's first use.
ZrLoggedLocker::HeldLocks* ZrLoggedLocker::_heldLocks()
{
    static thread_local HeldLocks held{0, nullptr, nullptr};
    return &held;
}

// A logger may destroy an object whose line waits further on: the lines
// written stay where ownerGone() finds them.
void ZrLoggedLocker::_writeKeptLines(HeldLocks* held)
{
    const std::unique_ptr<KeptLines> lines(std::exchange(held->lines, nullptr));
    lines->outer = std::exchange(held->written, lines.get());
    for (; lines->writing < lines->lines.size(); ++lines->writing) {
        const KeptLine& kept = lines->lines.at(lines->writing);
        kept.write(kept.message, kept.type, kept.file, kept.line, kept.function);
    }
    held->written = lines->outer;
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

// The line written now is left alone: it runs, and its own owner's end is
// stopped as its logger returns.
void ZrLoggedLocker::ownerGone(const void* owner, ZrLoggerIface* logger)
{
    const auto redirect = [owner, logger](KeptLines* kept, qsizetype from) {
        for (qsizetype at = from; at < kept->lines.size(); ++at) {
            KeptLine& entry = kept->lines[at];
            if (entry.owner != owner)
                continue;
            entry.owner = nullptr;
            entry.write = [logger](const QString& message, QtMsgType type, const QString& file, int line,
                                  const QString& function) { return logger->writeLog(message, type, file, line, function); };
        }
    };
    HeldLocks* const held = _heldLocks();
    if (held->lines)
        redirect(held->lines, 0);
    for (KeptLines* written = held->written; written; written = written->outer)
        redirect(written, written->writing + 1);
}

} // namespace Zr
