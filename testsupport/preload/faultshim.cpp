// Preloaded (LD_PRELOAD) into a test's child process, never linked into
// the project's programs. From the environment:
// - ZR_KILL_AT_STEP=n: the process kills itself before its n-th call that
//   names, renames or removes a file, or flushes one to disk: so a test can
//   kill it at each step of a sequence of such calls in turn.
// - ZR_FAIL_CACHE_READS=count:errno: the first count reads of files whose
//   names end in ".cache" fail with that error number.

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<long> stepsLeft{-1};
std::atomic<long> readsToFail{-1};
int readError = 0;

__attribute__((constructor)) void readEnvironment()
{
    if (const char* step = std::getenv("ZR_KILL_AT_STEP"))
        stepsLeft = std::atol(step);
    if (const char* reads = std::getenv("ZR_FAIL_CACHE_READS")) {
        long count = 0;
        if (std::sscanf(reads, "%ld:%d", &count, &readError) == 2)
            readsToFail = count;
    }
}

void step()
{
    if (stepsLeft.load() > 0 && --stepsLeft == 0)
        ::kill(::getpid(), SIGKILL);
}

bool failsRead(int fd)
{
    if (readsToFail.load() <= 0)
        return false;
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t size = ::readlink(link, target, sizeof target - 1);
    if (size < 6 || std::memcmp(target + size - 6, ".cache", 6) != 0)
        return false;
    return readsToFail-- > 0;
}

template<typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int link(const char* from, const char* to)
{
    step();
    return next<int (*)(const char*, const char*)>("link")(from, to);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    step();
    return next<int (*)(int, const char*, int, const char*, int)>("linkat")(fromFolder, from, toFolder, to, flags);
}

int rename(const char* from, const char* to)
{
    step();
    return next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    step();
    return next<int (*)(int, const char*, int, const char*)>("renameat")(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    step();
    return next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(fromFolder, from, toFolder,
                                                                                       to, flags);
}

int unlink(const char* name)
{
    step();
    return next<int (*)(const char*)>("unlink")(name);
}

int unlinkat(int folder, const char* name, int flags)
{
    step();
    return next<int (*)(int, const char*, int)>("unlinkat")(folder, name, flags);
}

int fsync(int fd)
{
    step();
    return next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd)
{
    step();
    return next<int (*)(int)>("fdatasync")(fd);
}

ssize_t read(int fd, void* buffer, size_t size)
{
    if (failsRead(fd)) {
        errno = readError;
        return -1;
    }
    return next<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, size);
}

} // extern "C"
