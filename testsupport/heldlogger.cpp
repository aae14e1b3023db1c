/*
 * Tests what a logger setter does when the logger it replaces is in use. One check holds a call
 * inside the old logger through two semaphores and counts the calls still inside as the setter
 * returns; the other has the logger call the setter from within its own first call. Both log from
 * a separate thread, so that a blocked call does not block the check, and take the logger out
 * again when they finish normally.
 */
#include "heldlogger.h"

#include "recordinglogger.h"

#include <QDeadlineTimer>
#include <QThread>

#include <memory>
#include <thread>

HeldLogger::HeldLogger(HeldCalls& calls)
    : m_calls(calls)
{
}

// Touches nothing of the logger once held: it may be gone by then.
bool HeldLogger::writeLog(const QString&, QtMsgType, const QString&, int, const QString&)
{
    HeldCalls& calls = m_calls;
    // Counted before entered is released, so whoever acquires entered already finds this call in
    // inCall.
    ++calls.inCall;
    calls.entered.release();
    calls.gate.acquire();
    --calls.inCall;
    return true;
}

bool HeldLogger::writeLog(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    return writeLog(message, type, QString(), 0, QString());
}

namespace {

class SelfReplacingLogger : public ZrLoggerIface
{
public:
    SelfReplacingLogger(const std::function<void(ZrLoggerIface*)>& setLogger,
                        ZrLoggerIface* replacement)
        : m_setLogger(setLogger)
        , m_replacement(replacement)
    {
    }

    bool writeLog(const QString&, QtMsgType, const QString&, int, const QString&) override
    {
        // The count goes up before the setter runs, so a call that comes in meanwhile does not
        // replace the logger again.
        if (calls++ == 0)
            m_setLogger(m_replacement);
        return true;
    }
    bool writeLog(QtMsgType type, const QMessageLogContext&, const QString& message) override
    {
        return writeLog(message, type, QString(), 0, QString());
    }

    std::atomic<int> calls{0};

private:
    const std::function<void(ZrLoggerIface*)> m_setLogger;
    ZrLoggerIface* const m_replacement;
};

// The replacement is declared before first, which keeps its address, and so is also destroyed
// after it.
struct SelfReplacement
{
    SelfReplacement(const std::function<void(ZrLoggerIface*)>& setLogger)
        : first(setLogger, &replacement)
    {
    }

    RecordingLogger replacement;
    SelfReplacingLogger first;
    std::atomic<bool> logged{false};
};

} // namespace

bool replacedFromItsOwnCall(const std::function<void(ZrLoggerIface*)>& setLogger,
                            const std::function<void()>& log)
{
    // Shared with the logging thread, which a hung replacement keeps.
    auto state = std::make_shared<SelfReplacement>(setLogger);
    setLogger(&state->first);
    std::thread logging([state, log] {
        log();
        log();
        state->logged = true;
    });
    const QDeadlineTimer bound(60000);
    while (!state->logged.load() && !bound.hasExpired())
        QThread::msleep(1);
    if (!state->logged.load()) {
        // The hung thread owns a share of state, so both loggers outlive this return.
        logging.detach();
        return false;
    }
    logging.join();
    setLogger(nullptr);
    return state->first.calls.load() == 1 && state->replacement.entries().size() == 1;
}

int callsInReplacedLogger(const std::function<void(ZrLoggerIface*)>& setLogger,
                          const std::function<void()>& log)
{
    HeldCalls calls;
    auto held = std::make_unique<HeldLogger>(calls);
    RecordingLogger next;
    setLogger(held.get());
    std::thread logging(log);
    // The replacement starts only once a call is inside the held logger, or after a minute without
    // one.
    const bool entered = calls.entered.tryAcquire(1, 60000);
    // -1 means that the setter has not returned yet.
    std::atomic<int> inCallAtReturn{-1};
    std::thread replacing([&] {
        setLogger(&next);
        inCallAtReturn = calls.inCall.load();
        held.reset();
    });
    // A setter that does not wait returns within these 200 ms while the call is held, giving 1.
    // One that waits uses them up, returns only after the gate opens and the call leaves, and
    // gives 0.
    const QDeadlineTimer moment(200);
    while (inCallAtReturn.load() < 0 && !moment.hasExpired())
        QThread::msleep(1);
    // Must come before the joins, as the logging thread waits at the gate. One release lets one
    // call through.
    calls.gate.release();
    logging.join();
    replacing.join();
    setLogger(nullptr);
    return entered ? inCallAtReturn.load() : -1;
}
