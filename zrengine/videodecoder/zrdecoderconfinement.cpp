#include "zrdecoderconfinement.h"

#include "zrdecoderfileview.h"
#include "zruniquefd.h"
#include "zrvideodecoderprotocol.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace Zr {

namespace {

// The CPU time a decoder may use in all its steps together: far more than
// decoding the longest clip the budget admits takes, yet finite.
const rlim_t lifetimeCpuSeconds = 600;

// A system call's argument equal to a value (the second datum serves masked
// comparisons only).
scmp_arg_cmp argumentIs(unsigned int argument, scmp_datum_t value)
{
    return {argument, SCMP_CMP_EQ, value, 0};
}

bool setLimit(int resource, rlim_t soft, rlim_t hard)
{
    const rlimit limit{soft, hard};
    return setrlimit(resource, &limit) == 0;
}

rlim_t cpuSecondsUsed()
{
    rusage usage = {};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return RLIM_INFINITY;
    return rlim_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec);
}

// Set once, before the filter, which lets no limit be set again: the soft
// limit ends it with SIGXCPU, the hard one a second later with SIGKILL.
bool applyLimits(rlim_t memoryBytes)
{
    const rlim_t cpuLimit = cpuSecondsUsed() + lifetimeCpuSeconds;
    return setLimit(RLIMIT_AS, memoryBytes, memoryBytes) && setLimit(RLIMIT_FSIZE, 0, 0)
        && setLimit(RLIMIT_CORE, 0, 0)
        && setLimit(RLIMIT_NOFILE, VideoDecoderProtocol::maxOpenFiles,
                    VideoDecoderProtocol::maxOpenFiles)
        && setLimit(RLIMIT_NPROC, 0, 0) && setLimit(RLIMIT_CPU, cpuLimit, cpuLimit + 1);
}

// When memory runs out the kernel ends them before the application: the
// decoders inherit it from the server.
bool goFirstWhenMemoryRunsOut()
{
    const ZrUniqueFd adjustment(open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC));
    return adjustment.isValid() && write(adjustment.get(), "1000", 4) == 4;
}

// To the application's log, which reads the server's standard error.
void reportMissing(const char* what, const char* step)
{
    dprintf(STDERR_FILENO, "%s: %s: %s\n", what, step, std::strerror(errno));
}

// The server needs none, and its decoders inherit what it has: an
// application run as root would otherwise hand them root's. The bounding
// set can only be emptied with CAP_SETPCAP, which a user's process lacks
// and then needs no emptying: nothing in a decoder can exec.
bool dropCapabilities()
{
    for (int capability = 0; prctl(PR_CAPBSET_READ, capability, 0, 0, 0) >= 0; ++capability) {
        if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 && errno != EPERM)
            return false;
    }
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0)
        return false;
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    return syscall(SYS_capset, &header, none) == 0;
}

// What decoding its own descriptors takes, as seen under strace: reading
// and writing them, memory, time, waiting on the channel, reading its own
// usage, and ending itself.
const int allowedSyscalls[] = {
    SCMP_SYS(read),          SCMP_SYS(write),         SCMP_SYS(readv),
    SCMP_SYS(writev),        SCMP_SYS(pread64),       SCMP_SYS(lseek),
    SCMP_SYS(close),         SCMP_SYS(fstat),
    SCMP_SYS(mmap),          SCMP_SYS(munmap),        SCMP_SYS(mremap),
    SCMP_SYS(mprotect),      SCMP_SYS(brk),           SCMP_SYS(madvise),
    SCMP_SYS(futex),         SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres),
    SCMP_SYS(gettimeofday),  SCMP_SYS(nanosleep),     SCMP_SYS(clock_nanosleep),
    SCMP_SYS(sched_yield),   SCMP_SYS(sched_getaffinity), SCMP_SYS(getpid),
    SCMP_SYS(gettid),        SCMP_SYS(getrusage),     SCMP_SYS(getrlimit),
    SCMP_SYS(poll),          SCMP_SYS(ppoll),         SCMP_SYS(rt_sigaction),
    SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn), SCMP_SYS(sigaltstack),
    SCMP_SYS(restart_syscall), SCMP_SYS(getrandom),   SCMP_SYS(exit),
    SCMP_SYS(exit_group),
};

// Ahead of the rules, which the server builds once for all decoders: a
// call in another architecture's numbers, x32's among them, which those
// rules would not match, ends the decoder, and signals go to itself only
// (abort). Its own number takes the place of the last comparison's as it
// applies the filter: one filter, compiled once for each decoder.
std::vector<sock_filter> selfSignalPrelude()
{
    // The pid_t is the low half of the argument.
    const __u32 pidOffset = offsetof(seccomp_data, args[0])
        + (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? sizeof(__u32) : 0);
    return {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, seccomp_arch_native(), 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#ifdef __x86_64__
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, __X32_SYSCALL_BIT, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
#endif
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_kill, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_tgkill, 1, 0),
        // Any other call: on to the rules.
        BPF_STMT(BPF_JMP | BPF_JA, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, pidOffset),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
    };
}

std::vector<sock_filter> exportedFilter(scmp_filter_ctx filter)
{
    const ZrUniqueFd memory(memfd_create("zrvideo-filter", MFD_CLOEXEC));
    std::vector<sock_filter> program;
    if (!memory.isValid())
        return program;
    const off_t size =
        seccomp_export_bpf(filter, memory.get()) == 0 ? lseek(memory.get(), 0, SEEK_END) : -1;
    if (size > 0 && size % off_t(sizeof(sock_filter)) == 0) {
        program.resize(std::size_t(size) / sizeof(sock_filter));
        if (pread(memory.get(), program.data(), std::size_t(size), 0) != size)
            program.clear();
    }
    return program;
}

} // namespace

ZrDecoderConfinement ZrDecoderConfinement::prepare()
{
    ZrDecoderConfinement confinement;
    // Both before the capabilities go, which the file view needs in its
    // own namespace. Where the system allows neither, decoders still run
    // within the other walls, and the log says which is missing.
    if (!goFirstWhenMemoryRunsOut())
        reportMissing("Video decoders are not the first to go when memory runs out",
                      "oom_score_adj");
    if (const char* step = ZrDecoderFileView::empty())
        reportMissing("Video decoders can look up files by name", step);
    if (!dropCapabilities())
        return confinement;
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter)
        return confinement;
    bool added = seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) == 0;
    for (const int syscall : allowedSyscalls)
        added = added && seccomp_rule_add(filter, SCMP_ACT_ALLOW, syscall, 0) == 0;
    // fstat is fstatat on the descriptor with an empty name. Its own limits
    // may be read, not set. Of fcntl, the descriptor flags and the file
    // status flags but O_ASYNC: an owner, a signal or O_ASYNC would have
    // the kernel signal any process for it. Which signals it may send
    // itself, its own filter says.
    for (const int command : {F_GETFD, F_SETFD, F_GETFL})
        added = added
            && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 1,
                                argumentIs(1, unsigned(command)))
                == 0;
    added = added
        && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 2,
                            argumentIs(1, unsigned(F_SETFL)),
                            SCMP_A2(SCMP_CMP_MASKED_EQ, unsigned(O_ASYNC), 0))
            == 0
        && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(newfstatat), 1,
                            SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH))
            == 0
        && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 2,
                            argumentIs(0, 0), argumentIs(2, 0))
            == 0
        && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 0) == 0
        && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(kill), 0) == 0;
    const std::vector<sock_filter> rules = added ? exportedFilter(filter)
                                                 : std::vector<sock_filter>();
    if (!rules.empty()) {
        confinement.m_filter = selfSignalPrelude();
        confinement.m_selfPidAt = confinement.m_filter.size() - 2;
        confinement.m_filter.insert(confinement.m_filter.end(), rules.begin(), rules.end());
    }
    seccomp_release(filter);
    return confinement;
}

bool ZrDecoderConfinement::apply(rlim_t memoryBytes) const
{
    if (m_filter.empty() || !applyLimits(memoryBytes)
        || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    std::vector<sock_filter> program = m_filter;
    program[m_selfPidAt].k = __u32(getpid());
    const sock_fprog filter = {static_cast<unsigned short>(program.size()), program.data()};
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

} // namespace Zr
