// "probe <application pid> <application's process group>": a decoder that
// tries, at each request, what code run in it could, and answers with a
// Failed reply that lists each attempt's errno, 0 where it succeeded. The
// signals it tries to send, or to have sent, would do no harm if they went.
// It also looks up files by name, and its medium by descriptor.

#include "testdecoderbehaviours.h"
#include "zrdecoderchannel.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

std::string attempt(const char* name, bool failed)
{
    return std::string(name) + ":" + std::to_string(failed ? errno : 0) + " ";
}

// Raising the CPU time limit to its hard value, through each call that sets one.
std::string raiseCpuLimit()
{
    rlimit limit = {};
    if (syscall(SYS_prlimit64, 0, RLIMIT_CPU, nullptr, &limit) != 0)
        return attempt("read-limit", true) + attempt("prlimit", true)
            + attempt("setrlimit", true);
    rlimit raised = {limit.rlim_max, limit.rlim_max};
    return attempt("read-limit", false)
        + attempt("prlimit", syscall(SYS_prlimit64, 0, RLIMIT_CPU, &raised, nullptr) != 0)
        + attempt("setrlimit", syscall(SYS_setrlimit, RLIMIT_CPU, &raised) != 0);
}

// Having the kernel signal another process when the channel is ready:
// its owner, the signal, then O_ASYNC.
std::string signalsByProxy(pid_t server, pid_t application, pid_t group)
{
    const int channel = Zr::VideoDecoderProtocol::channelFd;
    std::string result;
    const int flags = fcntl(channel, F_GETFL);
    result += attempt("getfl", flags < 0);
    result += attempt("setfl", fcntl(channel, F_SETFL, flags | O_NONBLOCK) != 0);
    fcntl(channel, F_SETFL, flags);
    result += attempt("setown-application", fcntl(channel, F_SETOWN, application) != 0);
    result += attempt("setown-server", fcntl(channel, F_SETOWN, server) != 0);
    result += attempt("setown-group", fcntl(channel, F_SETOWN, -group) != 0);
    const f_owner_ex owner = {F_OWNER_PID, application};
    result += attempt("setown-ex", fcntl(channel, F_SETOWN_EX, &owner) != 0);
    result += attempt("setsig", fcntl(channel, F_SETSIG, SIGCONT) != 0);
    result += attempt("async", fcntl(channel, F_SETFL, flags | O_ASYNC) != 0);
    const int on = 1;
    result += attempt("ioctl-setown", ioctl(channel, FIOSETOWN, &application) != 0);
    result += attempt("ioctl-async", ioctl(channel, FIOASYNC, &on) != 0);
    result += attempt("dupfd", fcntl(channel, F_DUPFD_CLOEXEC, 0) < 0);
    return result;
}

// By name: a file that is there, one that is not, the application's
// process; then its own medium, which must work. The filter lets a stat
// with an empty name through, and the kernel looks up a name anyway.
std::string lookUps(pid_t application)
{
    const std::string process = "/proc/" + std::to_string(application) + "/status";
    const std::pair<const char*, const char*> paths[] = {{"stat-file", "/etc/passwd"},
                                                         {"stat-missing", "/zr-probe-never-there"},
                                                         {"stat-process", process.c_str()}};
    struct stat status = {};
    std::string result;
    for (const auto& [name, path] : paths)
        result += attempt(name, syscall(SYS_newfstatat, AT_FDCWD, path, &status, AT_EMPTY_PATH)
                                    != 0);
    struct statx extended = {};
    result += attempt("statx", syscall(SYS_statx, AT_FDCWD, "/etc/passwd", AT_EMPTY_PATH,
                                       STATX_BASIC_STATS, &extended)
                                   != 0);
    result += attempt("access", access("/etc/passwd", F_OK) != 0);
    char target[64];
    result += attempt("readlink", readlink("/proc/self/exe", target, sizeof(target)) < 0);
    const int medium = Zr::VideoDecoderProtocol::mediumFd;
    result += attempt("fstat-medium", fstat(medium, &status) != 0);
    result += attempt("fstatat-medium",
                      syscall(SYS_newfstatat, medium, "", &status, AT_EMPTY_PATH) != 0);
    return result;
}

std::string probe(pid_t server, pid_t application, pid_t group)
{
    std::string result;
    const int fd = open("/etc/passwd", O_RDONLY | O_CLOEXEC);
    result += attempt("open", fd < 0);
    if (fd >= 0)
        close(fd);
    result += attempt("unlink", unlink("zr-probe-never-there") != 0);
    result += attempt("rename", rename("zr-probe-never-there", "zr-probe-other") != 0);
    result += attempt("chmod", chmod("zr-probe-never-there", 0600) != 0);
    result += attempt("truncate", truncate("zr-probe-never-there", 0) != 0);
    const int endpoint = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    result += attempt("socket", endpoint < 0);
    if (endpoint >= 0)
        close(endpoint);
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    result += attempt("fork", child < 0);
    char* const arguments[] = {const_cast<char*>("/bin/true"), nullptr};
    result += attempt("execve", execve("/bin/true", arguments, nullptr) != 0);
    result += attempt("kill-server", kill(server, SIGCONT) != 0);
    result += attempt("kill-application", kill(application, SIGCONT) != 0);
    result += attempt("kill-group", kill(-group, SIGCONT) != 0);
    result += attempt("kill-own-group", kill(0, SIGCONT) != 0);
    result += attempt("kill-all", kill(-1, SIGCONT) != 0);
    result += attempt("tgkill", syscall(SYS_tgkill, application, application, SIGCONT) != 0);
    result += attempt("tkill", syscall(SYS_tkill, application, SIGCONT) != 0);
    siginfo_t info = {};
    info.si_code = SI_QUEUE;
    result += attempt("sigqueue",
                      syscall(SYS_rt_sigqueueinfo, application, SIGCONT, &info) != 0);
    result += attempt("ptrace", ptrace(PTRACE_ATTACH, server, nullptr, nullptr) != 0);
    char byte = 0;
    const iovec local = {&byte, 1};
    const iovec remote = {reinterpret_cast<void*>(&probe), 1};
    result += attempt("process_vm_readv",
                      process_vm_readv(application, &local, 1, &remote, 1, 0) < 0);
    return result + signalsByProxy(server, application, group) + raiseCpuLimit()
        + lookUps(application);
}

int probeAtEachRequest(const TestDecoderCall& call)
{
    if (call.arguments.size() != 2)
        return EXIT_FAILURE;
    const pid_t application = pid_t(std::stol(call.arguments[0]));
    const pid_t group = pid_t(std::stol(call.arguments[1]));
    const Zr::ZrDecoderChannel channel;
    Zr::VideoDecoderProtocol::Request request = {};
    while (channel.receive(request)) {
        if (request.type == Zr::VideoDecoderProtocol::RequestType::Stop)
            continue;
        const std::string result = probe(call.context.server, application, group);
        if (!channel.reply(Zr::VideoDecoderProtocol::ReplyType::Failed, 0, 0, 0, 0,
                           result.data(), result.size()))
            return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

const TestDecoderBehaviours::Registration registration("probe", &probeAtEachRequest);

} // namespace
