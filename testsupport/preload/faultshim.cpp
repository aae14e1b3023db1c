// Preloaded (LD_PRELOAD) into a test's child process, never linked into
// the project's programs. From the environment:
// - ZR_KILL_AT_STEP=n: the process kills itself before its n-th call that
//   names, renames or removes a file, or flushes one to disk: so a test can
//   kill it at each step of a sequence of such calls in turn.
// - ZR_FAIL_CACHE_READS=count:errno: the first count reads of files whose
//   names end in ".cache" fail with that error number.
// - ZR_FAIL_READS_PAST_HALF=text:errno: reads of files whose names hold the
//   text give the first half of the file, then fail with that error number,
//   as a file of a failing disk or network file system does; with 0 they
//   end there instead, as a file cut while it is read, whose size still
//   says the whole.
// - ZR_FAIL_WHILE=flag:text:errno:reads: while the file flag exists, calls
//   that write, make, rename or remove files whose paths hold the text fail
//   with that error number, and so do their reads when reads is 1: a file
//   system that fails for a while and then recovers.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<long> stepsLeft{-1};
std::atomic<long> readsToFail{-1};
int readError = 0;
char halfReadName[256];
int halfReadError = 0;
char failFlag[1024];
char failText[1024];
int failError = 0;
int failReads = 0;

__attribute__((constructor)) void readEnvironment()
{
    if (const char* step = std::getenv("ZR_KILL_AT_STEP"))
        stepsLeft = std::atol(step);
    if (const char* reads = std::getenv("ZR_FAIL_CACHE_READS")) {
        long count = 0;
        if (std::sscanf(reads, "%ld:%d", &count, &readError) == 2)
            readsToFail = count;
    }
    if (const char* reads = std::getenv("ZR_FAIL_READS_PAST_HALF")) {
        if (std::sscanf(reads, "%255[^:]:%d", halfReadName, &halfReadError) != 2)
            halfReadName[0] = '\0';
    }
    if (const char* failing = std::getenv("ZR_FAIL_WHILE")) {
        if (std::sscanf(failing, "%1023[^:]:%1023[^:]:%d:%d", failFlag, failText, &failError, &failReads) != 4)
            failFlag[0] = '\0';
    }
}

void step()
{
    if (stepsLeft.load() > 0 && --stepsLeft == 0)
        ::kill(::getpid(), SIGKILL);
}

// The name of the descriptor's file, empty when it has none.
bool fileName(int fd, char (&name)[4096])
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t size = ::readlink(link, name, sizeof name - 1);
    name[size < 0 ? 0 : size] = '\0';
    return size > 0;
}

// The path a name relative to a folder's descriptor stands for.
void pathAt(int folder, const char* name, char (&path)[4096])
{
    char folderName[4096];
    const bool relative = name[0] != '/' && folder != AT_FDCWD && fileName(folder, folderName);
    // A path too long for the room is cut: only a text in it is looked for.
    if (std::snprintf(path, sizeof path, "%s%s%s", relative ? folderName : "", relative ? "/" : "", name) < 0)
        path[0] = '\0';
}

// Whether a call on that path fails now, errno set.
bool failsNow(const char* path, bool reading)
{
    if (!failFlag[0] || (reading && !failReads) || !std::strstr(path, failText) || ::access(failFlag, F_OK) != 0)
        return false;
    errno = failError;
    return true;
}

bool failsOnFile(int fd, bool reading)
{
    char name[4096];
    return failFlag[0] && fileName(fd, name) && failsNow(name, reading);
}

bool failsAt(int folder, const char* name)
{
    if (!failFlag[0])
        return false;
    char path[4096];
    pathAt(folder, name, path);
    return failsNow(path, false);
}

bool failsRead(int fd)
{
    if (readsToFail.load() <= 0)
        return false;
    char name[4096];
    const size_t size = fileName(fd, name) ? std::strlen(name) : 0;
    if (size < 6 || std::memcmp(name + size - 6, ".cache", 6) != 0)
        return false;
    return readsToFail-- > 0;
}

// How many bytes of the size asked a read may give before half the file:
// -1 past it.
ssize_t readableBeforeHalf(int fd, size_t size)
{
    char name[4096];
    if (!halfReadName[0] || !fileName(fd, name) || !std::strstr(name, halfReadName))
        return ssize_t(size);
    struct stat info;
    const off_t offset = ::lseek(fd, 0, SEEK_CUR);
    if (offset < 0 || ::fstat(fd, &info) != 0)
        return ssize_t(size);
    const off_t half = info.st_size / 2;
    if (offset >= half)
        return -1;
    return ssize_t(std::min(off_t(size), half - offset));
}

template<typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

int openAt(const char* symbol, int folder, const char* name, int flags, mode_t mode)
{
    if ((flags & (O_WRONLY | O_RDWR | O_CREAT | O_TMPFILE)) != 0 && failsAt(folder, name))
        return -1;
    return next<int (*)(int, const char*, int, ...)>(symbol)(folder, name, flags, mode);
}

} // namespace

extern "C" {

int link(const char* from, const char* to)
{
    step();
    if (failsAt(AT_FDCWD, from) || failsAt(AT_FDCWD, to))
        return -1;
    return next<int (*)(const char*, const char*)>("link")(from, to);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    step();
    if (failsAt(fromFolder, from) || failsAt(toFolder, to))
        return -1;
    return next<int (*)(int, const char*, int, const char*, int)>("linkat")(fromFolder, from, toFolder, to, flags);
}

int rename(const char* from, const char* to)
{
    step();
    if (failsAt(AT_FDCWD, from) || failsAt(AT_FDCWD, to))
        return -1;
    return next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    step();
    if (failsAt(fromFolder, from) || failsAt(toFolder, to))
        return -1;
    return next<int (*)(int, const char*, int, const char*)>("renameat")(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    step();
    if (failsAt(fromFolder, from) || failsAt(toFolder, to))
        return -1;
    return next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(fromFolder, from, toFolder,
                                                                                       to, flags);
}

int unlink(const char* name)
{
    step();
    if (failsAt(AT_FDCWD, name))
        return -1;
    return next<int (*)(const char*)>("unlink")(name);
}

int unlinkat(int folder, const char* name, int flags)
{
    step();
    if (failsAt(folder, name))
        return -1;
    return next<int (*)(int, const char*, int)>("unlinkat")(folder, name, flags);
}

int fsync(int fd)
{
    step();
    if (failsOnFile(fd, false))
        return -1;
    return next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd)
{
    step();
    if (failsOnFile(fd, false))
        return -1;
    return next<int (*)(int)>("fdatasync")(fd);
}

ssize_t read(int fd, void* buffer, size_t size)
{
    if (failsOnFile(fd, true))
        return -1;
    if (failsRead(fd)) {
        errno = readError;
        return -1;
    }
    const ssize_t readable = readableBeforeHalf(fd, size);
    if (readable < 0 && halfReadError == 0)
        return 0;
    if (readable < 0) {
        errno = halfReadError;
        return -1;
    }
    return next<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, size_t(readable));
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset)
{
    if (failsOnFile(fd, true))
        return -1;
    return next<ssize_t (*)(int, void*, size_t, off_t)>("pread")(fd, buffer, size, offset);
}

ssize_t pread64(int fd, void* buffer, size_t size, off_t offset)
{
    if (failsOnFile(fd, true))
        return -1;
    return next<ssize_t (*)(int, void*, size_t, off_t)>("pread64")(fd, buffer, size, offset);
}

ssize_t write(int fd, const void* buffer, size_t size)
{
    if (failsOnFile(fd, false))
        return -1;
    return next<ssize_t (*)(int, const void*, size_t)>("write")(fd, buffer, size);
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset)
{
    if (failsOnFile(fd, false))
        return -1;
    return next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, buffer, size, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off_t offset)
{
    if (failsOnFile(fd, false))
        return -1;
    return next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64")(fd, buffer, size, offset);
}

int ftruncate(int fd, off_t size)
{
    if (failsOnFile(fd, false))
        return -1;
    return next<int (*)(int, off_t)>("ftruncate")(fd, size);
}

int ftruncate64(int fd, off_t size)
{
    if (failsOnFile(fd, false))
        return -1;
    return next<int (*)(int, off_t)>("ftruncate64")(fd, size);
}

// Opening to write or make a file fails too; the mode is there only with O_CREAT.
#define ZR_INTERPOSE_OPENAT(symbol)                                                          \
    int symbol(int folder, const char* name, int flags, ...)                                 \
    {                                                                                        \
        va_list arguments;                                                                   \
        va_start(arguments, flags);                                                          \
        const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(arguments, int)) : 0; \
        va_end(arguments);                                                                   \
        return openAt(#symbol, folder, name, flags, mode);                                   \
    }

ZR_INTERPOSE_OPENAT(openat)
ZR_INTERPOSE_OPENAT(openat64)

} // extern "C"
