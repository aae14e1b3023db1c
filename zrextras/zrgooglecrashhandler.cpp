#include "zrgooglecrashhandler.h"

#include "zrexceptionhandler.h"

#include <QDir>
#include <QFile>
#include <QtDebug>

#include <atomic>
#include <climits>
#include <memory>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace Zr {

namespace {

// One line built without allocating, for inside a signal handler; what does
// not fit is cut.
class CrashNoticeLine
{
public:
    CrashNoticeLine& operator<<(const char* text)
    {
        for (; *text && m_size < sizeof m_text; ++text)
            m_text[m_size++] = *text;
        return *this;
    }

    CrashNoticeLine& operator<<(size_t number)
    {
        char digits[24];
        size_t count = 0;
        do {
            digits[count++] = char('0' + number % 10);
            number /= 10;
        } while (number > 0);
        while (count > 0 && m_size < sizeof m_text)
            m_text[m_size++] = digits[--count];
        return *this;
    }

    // In one write, so that lines of other threads do not cut into it.
    void writeTo(int fd) const
    {
        [[maybe_unused]] const ssize_t written = ::write(fd, m_text, m_size);
    }

private:
    char m_text[PATH_MAX + 128];
    size_t m_size = 0;
};

} // namespace

class ZrGoogleCrashHandlerPrivate
{
public:
    // Runs inside the signal handler too: write(2) only, as Qt's output is
    // not safe there.
    static bool dumpCallback(const char* dumpFolder, const char* minidumpId, bool succeeded,
                             size_t threadsLeftOut)
    {
        CrashNoticeLine line;
        line << "BreakpadQt crash: ";
        if (!succeeded)
            line << "no minidump could be written in: '" << dumpFolder << "'!\n";
        else if (threadsLeftOut == 0)
            line << "minidump written: '" << dumpFolder << "/" << minidumpId << ".dmp'.\n";
        else
            line << "minidump written: '" << dumpFolder << "/" << minidumpId
                 << ".dmp'; threads left out: " << threadsLeftOut << "!\n";
        line.writeTo(STDERR_FILENO);
        return ZrGoogleCrashHandler::instance()->d->reportCrashesToSystem ? succeeded : true;
    }

    // Said at once rather than only when a crash finds no place for its dump.
    static void checkFolder(const QString& dumpPath)
    {
        if (!QDir().mkpath(dumpPath))
            qWarning("Google-Breakpad: couldn't create dump folder: '%s'!", qPrintable(dumpPath));
        else if (faccessat(AT_FDCWD, QFile::encodeName(dumpPath).constData(), W_OK | X_OK,
                           AT_EACCESS) != 0)
            qWarning("Google-Breakpad: dump folder: '%s' is not writable!", qPrintable(dumpPath));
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
    ZrGoogleCrashHandlerPrivate::checkFolder(dumpPath);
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
