#ifndef HELDLOGGER_H
#define HELDLOGGER_H

#include "zrloggeriface.h"

#include <QSemaphore>

#include <atomic>
#include <functional>

// What a HeldLogger's calls do, kept outside it: a call outlives a logger
// that is destroyed under it.
struct HeldCalls
{
    // Released as each call comes in.
    QSemaphore entered;
    // Each call waits for one release of it.
    QSemaphore gate;
    std::atomic<int> inCall{0};
};

// Holds every call until the gate lets it go, to show whether the logger
// can be destroyed while a thread still logs through it.
class HeldLogger : public ZrLoggerIface
{
public:
    explicit HeldLogger(HeldCalls& calls);

    bool writeLog(const QString& message, QtMsgType type, const QString& file, int line,
                  const QString& function) override;
    bool writeLog(QtMsgType type, const QMessageLogContext& context,
                  const QString& message) override;

private:
    HeldCalls& m_calls;
};

// Sets a HeldLogger with setLogger, has another thread log through it with
// log, and meanwhile replaces it from a third thread, which destroys it as
// soon as the replacement returns. The calls still in the logger as the
// replacement returned: 0 when it waited for them, -1 when nothing logged.
// A replacement that does not wait is given a moment to return under the
// held call; one that waits takes that moment.
int callsInReplacedLogger(const std::function<void(ZrLoggerIface*)>& setLogger,
                          const std::function<void()>& log);

// Sets, with setLogger, a logger that replaces itself with setLogger from
// inside its first call, and has another thread log twice with log: whether
// the replacement returned (within a minute), the first line went to the
// first logger and the second to its replacement. A replacement that never
// returns is left to hang.
bool replacedFromItsOwnCall(const std::function<void(ZrLoggerIface*)>& setLogger,
                            const std::function<void()>& log);

#endif
