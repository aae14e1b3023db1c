#include "zrgooglecrashhandler.h"

#include "zrexceptionhandler.h"

#include <QtDebug>

#include <atomic>
#include <memory>
#include <new>

#include <unistd.h>

namespace Zr {

class ZrGoogleCrashHandlerPrivate
{
public:
    // Runs inside the signal handler too: write(2) only, as Qt's output is
    // not safe there.
    static bool dumpCallback(const char*, const char*, bool succeeded)
    {
        static constexpr char Message[] = "BreakpadQt crash\n";
        [[maybe_unused]] const ssize_t written =
            ::write(STDERR_FILENO, Message, sizeof Message - 1);
        return ZrGoogleCrashHandler::instance()->d->reportCrashesToSystem ? succeeded : true;
    }

    std::unique_ptr<ZrExceptionHandler> handler;
    std::atomic<bool> reportCrashesToSystem{false};
};

ZrGoogleCrashHandler::ZrGoogleCrashHandler() : d(new ZrGoogleCrashHandlerPrivate) {}

ZrGoogleCrashHandler::~ZrGoogleCrashHandler()
{
    delete d;
}

ZrGoogleCrashHandler* ZrGoogleCrashHandler::instance()
{
    static ZrGoogleCrashHandler handler;
    return &handler;
}

void ZrGoogleCrashHandler::init(const QString& dumpPath)
{
    if (d->handler)
        return;
    try {
        d->handler = std::make_unique<ZrExceptionHandler>(dumpPath,
                                                          &ZrGoogleCrashHandlerPrivate::dumpCallback);
    } catch (const std::bad_alloc&) {
        // Stays not installed; a later init may try again.
    }
}

void ZrGoogleCrashHandler::setReportCrashesToSystem(bool report)
{
    d->reportCrashesToSystem = report;
}

bool ZrGoogleCrashHandler::writeMinidump()
{
    const bool written = d->handler && d->handler->writeMinidump();
    if (written)
        qDebug("Google-Breakpad: writeMinidump() success.");
    else
        qWarning("Google-Breakpad: writeMinidump() failed.");
    return written;
}

ZrGoogleCrashHandler& ZrGoogleCrashHandler::operator=(const ZrGoogleCrashHandler& other)
{
    // Only one object exists, so this copies the pointer onto itself.
    d = other.d;
    return *this;
}

} // namespace Zr
