#ifndef ZREXCEPTIONHANDLER_H
#define ZREXCEPTIONHANDLER_H

#include "zrminidumpwriter.h"
#include "zrthreadsuspender.h"

#include <QString>

#include <array>
#include <atomic>
#include <climits>
#include <vector>

#include <signal.h>

namespace Zr {

// The process-wide handler of fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT): writes "<folder>/<id>.dmp" with every thread of the process, up
// to the writer's bound, then asks the callback. True means handled: the process ends at once. False
// passes the signal on: its default action is restored and it is raised
// again. One dump is written at a time; the first crash wins and any later
// one waits for the process to end. Everything the handler needs is prepared
// here; one object at a time.
class ZrExceptionHandler
{
public:
    // Called after each dump attempt, also inside the signal handler: it
    // must be async-signal-safe. threadsLeftOut counts the threads that a
    // written dump does not hold.
    using MinidumpCallback = bool (*)(const char* dumpFolder, const char* minidumpId,
                                      bool succeeded, size_t threadsLeftOut);

    ZrExceptionHandler(const QString& dumpFolder, MinidumpCallback callback);
    ~ZrExceptionHandler();

    ZrExceptionHandler(const ZrExceptionHandler&) = delete;
    ZrExceptionHandler& operator=(const ZrExceptionHandler&) = delete;

    // A dump of the running process; it goes on. The callback's answer.
    bool writeMinidump();

private:
    enum class HelperResult { Written, Failed, NotStarted };

    static void _onSignal(int signo, siginfo_t* info, void* context);
    bool _handleSignal(const siginfo_t& info, const ucontext_t& context);
    bool _lock();
    void _unlock();
    bool _writeDump(const ZrThreadContext& context, const siginfo_t* info,
                    size_t& threadsLeftOut);
    HelperResult _writeFromHelper(int fd, const ZrThreadContext& context, const siginfo_t* info,
                                  size_t& threadsLeftOut);
    void _newId();

    static constexpr size_t IdSize = 36;
    static std::atomic<ZrExceptionHandler*> glb_current;

    MinidumpCallback m_callback;
    std::array<char, PATH_MAX> m_folder{};
    std::array<char, PATH_MAX> m_path{};
    std::array<char, IdSize + 1> m_id{};
    size_t m_idAt = 0;
    bool m_pathFits = false;
    ZrMinidumpWriter m_writer;
    ZrThreadSuspender m_threads;
    // The thread writing a dump, 0 when none is.
    std::atomic<pid_t> m_writingThread{0};
    std::vector<char> m_altStack;
    stack_t m_previousAltStack{};
    std::array<struct sigaction, 5> m_previousActions{};
};

} // namespace Zr

#endif
