/*
 * Speaks the kernel's FUSE protocol directly over /dev/fuse to serve a folder with one read-only
 * file. The constructor opens the descriptors, starts the server thread and then mounts; the
 * thread waits in _serve(), hands each request to _answer(), and that replies through _reply().
 * The destructor detaches the mount, wakes the thread through an eventfd and joins it before it
 * closes the descriptors they share.
 */
#include "slowfilemount.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Any number but FUSE_ROOT_ID, which is the folder's.
const quint64 fileNode = 2;
// Must match the name path() ends in, or lookups of that path fail with ENOENT.
const char fileName[] = "clip";
// Reads of up to this much go to the server whole.
const int mostRead = 1024 * 1024;
const int pageSize = 4096;

fuse_attr attributes(quint64 node, long long size)
{
    fuse_attr attr = {};
    attr.ino = node;
    attr.mode = node == FUSE_ROOT_ID ? (S_IFDIR | 0555) : (S_IFREG | 0444);
    attr.nlink = node == FUSE_ROOT_ID ? 2 : 1;
    attr.size = node == FUSE_ROOT_ID ? 0 : quint64(size);
    // Counted in units of 512 bytes, rounded up: 1000 bytes give (1000 + 511) / 512 = 2.
    attr.blocks = (attr.size + 511) / 512;
    attr.uid = getuid();
    attr.gid = getgid();
    attr.blksize = pageSize;
    return attr;
}

} // namespace

SlowFileMount::SlowFileMount(const QString& folder, const QString& source, int readDelayMs)
    : m_readDelayMs(readDelayMs), m_mountPoint(folder + QStringLiteral("/slow"))
{
    struct stat status = {};
    m_source = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    m_device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    m_stop = eventfd(0, EFD_CLOEXEC);
    if (m_source < 0 || fstat(m_source, &status) != 0 || m_device < 0 || m_stop < 0
        || !QDir().mkpath(m_mountPoint)) {
        // Returns before the thread starts and before m_mounted is set; the destructor then only
        // has to close what was opened.
        m_error = QStringLiteral("no source, FUSE device or mount point: %1")
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // Taken once: the served file keeps this size even if the source grows later.
    m_size = status.st_size;
    // The fd ties the mount to the device this object reads; rootmode is octal, 40000 being the
    // bits of a directory.
    const QByteArray options = QStringLiteral("fd=%1,rootmode=40000,user_id=%2,group_id=%3")
                                   .arg(m_device)
                                   .arg(getuid())
                                   .arg(getgid())
                                   .toLatin1();
    // The kernel asks the server first: it must run before the mount returns.
    m_server = std::thread([this] { _serve(); });
    m_mounted = ::mount("slowfile", QFile::encodeName(m_mountPoint).constData(), "fuse",
                        MS_NOSUID | MS_NODEV, options.constData())
        == 0;
    if (!m_mounted)
        m_error = QStringLiteral("mount: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
}

SlowFileMount::~SlowFileMount()
{
    // Detaching works even while the file is still open somewhere, where a plain unmount would
    // fail as busy.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
    const quint64 one = 1;
    if (m_stop >= 0 && ::write(m_stop, &one, sizeof one) != sizeof one)
        m_error = QStringLiteral("stop");
    // Not joinable when the constructor gave up early. The join comes before the closing because
    // the thread still uses all three descriptors.
    if (m_server.joinable())
        m_server.join();
    // Its last descriptor closed, the connection ends: reads still waiting fail.
    for (int fd : {m_device, m_stop, m_source})
        if (fd >= 0)
            ::close(fd);
}

void SlowFileMount::_serve()
{
    // Larger than max_write plus the headers, since the kernel refuses a read into a buffer that
    // could not hold the largest request.
    std::vector<char> buffer(mostRead + 64 * 1024);
    for (;;) {
        pollfd watched[2] = {{m_device, POLLIN, 0}, {m_stop, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0 && errno != EINTR)
            return;
        // The stop event is checked first, so a stop wins over requests still waiting. An error on
        // the device means the connection is gone.
        if (watched[1].revents || (watched[0].revents & (POLLERR | POLLHUP | POLLNVAL)))
            return;
        // Nothing is set after a signal interrupted poll(), so it waits again.
        if (!watched[0].revents)
            continue;
        const ssize_t read = ::read(m_device, buffer.data(), buffer.size());
        // ENOENT means the request was interrupted before it could be fetched; the next one may be
        // fine.
        if (read < 0 && (errno == EINTR || errno == ENOENT || errno == EAGAIN))
            continue;
        if (read < ssize_t(sizeof(fuse_in_header)) || !_answer(buffer.data()))
            return;
    }
}

bool SlowFileMount::_answer(const char* request)
{
    fuse_in_header header;
    std::memcpy(&header, request, sizeof header);
    const char* const body = request + sizeof header;
    switch (header.opcode) {
    case FUSE_INIT: {
        fuse_init_in in;
        std::memcpy(&in, body, sizeof in);
        fuse_init_out out = {};
        out.major = FUSE_KERNEL_VERSION;
        // Both sides then speak the older of the two minor versions.
        out.minor = qMin<quint32>(in.minor, FUSE_KERNEL_MINOR_VERSION);
        out.max_readahead = in.max_readahead;
        // Without this flag the kernel ignores max_pages below and splits reads into smaller ones.
        // 1 MiB in pages of 4096 bytes makes 256.
        out.flags = FUSE_MAX_PAGES;
        out.max_background = 1;
        out.congestion_threshold = 1;
        out.max_write = mostRead;
        out.time_gran = 1;
        out.max_pages = mostRead / pageSize;
        return _reply(header.unique, 0, &out, sizeof out);
    }
    case FUSE_LOOKUP: {
        if (header.nodeid != FUSE_ROOT_ID || std::strcmp(body, fileName) != 0)
            return _reply(header.unique, -ENOENT);
        // The validity times stay zero, so the kernel does not cache the name or attributes and
        // asks again.
        fuse_entry_out out = {};
        out.nodeid = fileNode;
        out.generation = 1;
        out.attr = attributes(fileNode, m_size);
        return _reply(header.unique, 0, &out, sizeof out);
    }
    case FUSE_GETATTR: {
        fuse_attr_out out = {};
        out.attr = attributes(header.nodeid, m_size);
        return _reply(header.unique, 0, &out, sizeof out);
    }
    case FUSE_OPEN: {
        // Every read comes here, none from a cache.
        fuse_open_out out = {};
        out.open_flags = FOPEN_DIRECT_IO;
        return _reply(header.unique, 0, &out, sizeof out);
    }
    case FUSE_READ: {
        fuse_read_in in;
        std::memcpy(&in, body, sizeof in);
        // Counted before the delay, so a test can see a read that is still waiting or never gets
        // its answer.
        ++m_readsAsked;
        // No reply is sent, yet the server goes on: the reader stays blocked until the connection
        // ends.
        if (m_readDelayMs < 0)
            return true;
        // Split into seconds and nanoseconds: 1500 ms become 1 s and 500000000 ns.
        const timespec delay = {m_readDelayMs / 1000, long(m_readDelayMs % 1000) * 1000000};
        nanosleep(&delay, nullptr);
        std::vector<char> bytes(in.size);
        // Near the end of the source this reads fewer bytes than asked, and none past it; the
        // shorter reply tells the reader where the file ends.
        const ssize_t read = pread(m_source, bytes.data(), in.size, off_t(in.offset));
        return read < 0 ? _reply(header.unique, -EIO)
                        : _reply(header.unique, 0, bytes.data(), size_t(read));
    }
    case FUSE_RELEASE:
    case FUSE_FLUSH:
        return _reply(header.unique, 0);
    // The kernel expects no reply to these.
    case FUSE_FORGET:
    case FUSE_BATCH_FORGET:
    case FUSE_INTERRUPT:
        return true;
    default:
        return _reply(header.unique, -ENOSYS);
    }
}

bool SlowFileMount::_reply(quint64 unique, int error, const void* payload, size_t size)
{
    // The length covers header and payload, and the error is 0 or a negative errno value. Both
    // parts go out in one writev() because the device takes a reply only as a whole.
    fuse_out_header header = {};
    header.len = quint32(sizeof header + size);
    header.error = error;
    header.unique = unique;
    iovec parts[2] = {{&header, sizeof header}, {const_cast<void*>(payload), size}};
    const ssize_t written = writev(m_device, parts, payload ? 2 : 1);
    // A request that was interrupted meanwhile is no longer there.
    return written == ssize_t(header.len) || (written < 0 && errno == ENOENT);
}
