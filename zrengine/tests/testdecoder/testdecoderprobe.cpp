// "probe <application pid>": a decoder that tries, at each request, what
// code run in it could, and answers with a Failed reply that lists each
// attempt's errno, 0 where it succeeded.

#include "testdecoderbehaviours.h"
#include "zrdecoderchannel.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string attempt(const char* name, bool failed)
{
    return std::string(name) + ":" + std::to_string(failed ? errno : 0) + " ";
}

std::string probe(pid_t server, pid_t application)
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
    result += attempt("ptrace", ptrace(PTRACE_ATTACH, server, nullptr, nullptr) != 0);
    return result;
}

int probeAtEachRequest(const TestDecoderCall& call)
{
    const pid_t application = call.arguments.empty() ? 0 : pid_t(std::stol(call.arguments[0]));
    const Zr::ZrDecoderChannel channel;
    Zr::VideoDecoderProtocol::Request request = {};
    while (channel.receive(request)) {
        if (request.type == Zr::VideoDecoderProtocol::RequestType::Stop)
            continue;
        const std::string result = probe(call.context.server, application);
        if (!channel.reply(Zr::VideoDecoderProtocol::ReplyType::Failed, 0, 0, 0, 0,
                           result.data(), result.size()))
            return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

const TestDecoderBehaviours::Registration registration("probe", &probeAtEachRequest);

} // namespace
