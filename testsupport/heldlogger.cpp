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

int callsInReplacedLogger(const std::function<void(ZrLoggerIface*)>& setLogger,
                          const std::function<void()>& log)
{
    HeldCalls calls;
    auto held = std::make_unique<HeldLogger>(calls);
    RecordingLogger next;
    setLogger(held.get());
    std::thread logging(log);
    const bool entered = calls.entered.tryAcquire(1, 60000);
    std::atomic<int> inCallAtReturn{-1};
    std::thread replacing([&] {
        setLogger(&next);
        inCallAtReturn = calls.inCall.load();
        held.reset();
    });
    const QDeadlineTimer moment(200);
    while (inCallAtReturn.load() < 0 && !moment.hasExpired())
        QThread::msleep(1);
    calls.gate.release();
    logging.join();
    replacing.join();
    setLogger(nullptr);
    return entered ? inCallAtReturn.load() : -1;
}
