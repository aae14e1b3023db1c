// "foreign-kill <native|i386|x32> <pid>": a decoder that, at its first
// request, sends SIGKILL to the process with the kill system call of that
// architecture, and answers with a Failed reply of the errno it got if it
// lives on.

#include "testdecoderbehaviours.h"
#include "zrdecoderchannel.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

long foreignKill(const std::string& architecture, pid_t pid)
{
    if (architecture == "native")
        return syscall(SYS_kill, pid, SIGKILL) == 0 ? 0 : -errno;
#ifdef __x86_64__
    long result = -ENOSYS;
    if (architecture == "i386") {
        // kill is 37 there.
        asm volatile("int $0x80"
                     : "=a"(result)
                     : "a"(37L), "b"(long(pid)), "c"(long(SIGKILL))
                     : "r8", "r9", "r10", "r11", "memory");
    } else if (architecture == "x32") {
        asm volatile("syscall"
                     : "=a"(result)
                     : "a"(0x40000000L | SYS_kill), "D"(long(pid)), "S"(long(SIGKILL))
                     : "rcx", "r11", "memory");
    }
    return result;
#else
    return -ENOSYS;
#endif
}

int killAtFirstRequest(const TestDecoderCall& call)
{
    if (call.arguments.size() != 2)
        return EXIT_FAILURE;
    const Zr::ZrDecoderChannel channel;
    Zr::VideoDecoderProtocol::Request request = {};
    if (!channel.receive(request))
        return EXIT_FAILURE;
    const long result = foreignKill(call.arguments[0], pid_t(std::stol(call.arguments[1])));
    const std::string text = std::to_string(-result);
    return channel.reply(Zr::VideoDecoderProtocol::ReplyType::Failed, 0, 0, 0, 0, text.data(),
                         text.size())
        ? EXIT_SUCCESS
        : EXIT_FAILURE;
}

const TestDecoderBehaviours::Registration registration("foreign-kill", &killAtFirstRequest);

} // namespace
