#ifndef ZRGOOGLECRASHHANDLER_H
#define ZRGOOGLECRASHHANDLER_H

#include "zrextras_global.h"

#include <QString>

namespace Zr {

class ZrGoogleCrashHandlerPrivate;

// The process-wide crash handler: once given a dump folder, a crash writes a
// minidump there; a minidump of the running process is written on request.
class ZREXTRAS_EXPORT ZrGoogleCrashHandler
{
public:
    static ZrGoogleCrashHandler* instance();

    // Only the first call counts; a later folder is ignored. A missing
    // folder is created; one that cannot be created or written is warned
    // about at once.
    void init(const QString& dumpPath);
    // When set, a crash whose dump was not written goes on to the system's
    // own handling; otherwise every crash ends the process at once.
    void setReportCrashesToSystem(bool report);
    bool writeMinidump();

    ZrGoogleCrashHandler& operator=(const ZrGoogleCrashHandler& other);

private:
    ZrGoogleCrashHandler();
    ~ZrGoogleCrashHandler();
    ZrGoogleCrashHandler(const ZrGoogleCrashHandler&) = delete;

    friend class ZrGoogleCrashHandlerPrivate;
    ZrGoogleCrashHandlerPrivate* d;
};

} // namespace Zr

#endif
