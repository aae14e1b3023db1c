/*
 * Writes video frames to an AVI file in one forward pass, followed by a few patches. Opening puts
 * down 224 header bytes with provisional sizes and counts, each frame is appended as a chunk and
 * noted in an index kept in memory, and closing appends that index and then fills in the headers.
 * The handle carries the state between the calls: the end position, the index, the largest frame
 * and a failure flag that stops later writes. Closing frees the handle, so it comes last and once.
 */
#include "gwavi.h"

#include <QtEndian>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <sys/uio.h>
#include <unistd.h>

namespace {

// Byte positions in the opening headers, which have a fixed size.
constexpr off_t RiffSizeAt = 4;
// These positions must agree with the layout openingHeaders() writes: the main header's body
// begins at 32 and its frame count lies 16 bytes in, at 48.
constexpr off_t TotalFramesAt = 48;
constexpr off_t MainBufferSizeAt = 60;
constexpr off_t StreamLengthAt = 140;
constexpr off_t StreamBufferSizeAt = 144;
constexpr off_t MoviSizeAt = 216;
// Index offsets count from here, not from the start of the file.
constexpr quint64 MoviFourccAt = 220;
constexpr size_t HeadersSize = 224;

constexpr quint32 HasIndexFlag = 0x10;
constexpr quint32 KeyFrameFlag = 0x10;
constexpr quint64 ChunkHeaderSize = 8;
constexpr quint64 IndexEntrySize = 16;
constexpr quint64 MaxFileSize = quint64(1) << 31;

void putFourcc(uchar* at, const char* fourcc)
{
    std::memcpy(at, fourcc, 4);
}

void putU16(uchar* at, quint16 value)
{
    qToLittleEndian(value, at);
}

void putU32(uchar* at, quint32 value)
{
    qToLittleEndian(value, at);
}

} // namespace

struct gwavi_t
{
    // The offset leads to the frame's chunk header; the size leaves out the pad byte.
    struct IndexEntry
    {
        quint32 offset;
        quint32 size;
    };

    // Borrowed: freeing the handle leaves it open.
    int fd = -1;
    // Size of the file without its index; it moves on only after a frame is wholly written.
    quint64 end = HeadersSize;
    quint32 largestFrame = 0;
    std::vector<IndexEntry> index;
    // After a failed write the file cannot be finished.
    bool failed = false;
    int systemError = 0;

    // Keeps the first error, so that a later failure cannot hide the cause.
    void fail(int error)
    {
        failed = true;
        if (systemError == 0)
            systemError = error;
    }

    // One system call for a frame's header, bytes and pad.
    bool write(std::initializer_list<iovec> parts)
    {
        std::array<iovec, 3> left{};
        Q_ASSERT(parts.size() <= left.size());
        size_t count = 0;
        for (const iovec& part : parts) {
            // An empty part, such as the pad of an even frame, is dropped: the loop below moves on
            // only by using up bytes.
            if (part.iov_len > 0)
                left[count++] = part;
        }
        iovec* next = left.data();
        while (!failed && count > 0) {
            const ssize_t written = ::writev(fd, next, int(count));
            if (written < 0 && errno == EINTR)
                continue;
            // A result of 0 with bytes still left could repeat forever, so it counts as an I/O
            // error.
            if (written <= 0)
                fail(written < 0 ? errno : EIO);
            // A short write is carried on where it stopped: if 10 bytes of an 8-byte header and a
            // 5-byte frame got out, the header is dropped and the frame goes on from its third
            // byte.
            for (size_t done = failed ? 0 : size_t(written); done > 0 && count > 0;) {
                const size_t part = qMin(done, next->iov_len);
                next->iov_base = static_cast<char*>(next->iov_base) + part;
                next->iov_len -= part;
                done -= part;
                if (next->iov_len == 0) {
                    ++next;
                    --count;
                }
            }
        }
        return !failed;
    }

    bool write(const void* bytes, size_t size)
    {
        return write({{const_cast<void*>(bytes), size}});
    }

    // pwrite() leaves the file position alone and counts from the start of the file. A short write
    // is a failure here, not continued.
    bool patchU32(off_t at, quint32 value)
    {
        uchar bytes[4];
        putU32(bytes, value);
        if (!failed && ::pwrite(fd, bytes, sizeof bytes, at) != ssize_t(sizeof bytes))
            fail(errno != 0 ? errno : EIO);
        return !failed;
    }
};

namespace {

// The RIFF form, the header list with the main header and one stream list
// (stream header and bitmap header), and the opening of the frame list. The
// sizes and counts that depend on the frames are completed on close.
std::array<uchar, HeadersSize> openingHeaders(unsigned int width, unsigned int height,
                                              const char* fourcc, unsigned int fps)
{
    std::array<uchar, HeadersSize> h{};
    uchar* p = h.data();
    putFourcc(p + 0, "RIFF");
    putFourcc(p + 8, "AVI ");
    putFourcc(p + 12, "LIST");
    // A list's size counts from its type fourcc: 20 + 192 gives 212, where the frame list starts,
    // and 96 + 116 for the stream list ends there too.
    putU32(p + 16, 192);
    putFourcc(p + 20, "hdrl");

    putFourcc(p + 24, "avih");
    putU32(p + 28, 56);
    // Rounded to whole microseconds: 24 fps gives 41667. The scale of 1 and rate of fps in the
    // stream header keep the exact rate.
    putU32(p + 32, quint32(std::lround(1000000.0 / fps)));
    putU32(p + 44, HasIndexFlag);
    putU32(p + 56, 1);
    putU32(p + 64, width);
    putU32(p + 68, height);

    putFourcc(p + 88, "LIST");
    putU32(p + 92, 116);
    putFourcc(p + 96, "strl");

    putFourcc(p + 100, "strh");
    putU32(p + 104, 56);
    putFourcc(p + 108, "vids");
    putFourcc(p + 112, fourcc);
    putU32(p + 128, 1);
    putU32(p + 132, fps);
    putU32(p + 148, 0xFFFFFFFF); // default quality
    putU16(p + 160, quint16(width));
    putU16(p + 162, quint16(height));

    putFourcc(p + 164, "strf");
    putU32(p + 168, 40);
    putU32(p + 172, 40);
    putU32(p + 176, width);
    putU32(p + 180, height);
    putU16(p + 184, 1);  // planes
    putU16(p + 186, 24); // bits per pixel once decoded
    putFourcc(p + 188, fourcc);
    putU32(p + 192, quint32(quint64(width) * height * 3));

    putFourcc(p + 212, "LIST");
    putU32(p + 216, 4);
    putFourcc(p + 220, "movi");
    return h;
}

// The index is not added to avi.end, which completeHeaders() relies on. Two frames give 40 bytes:
// a chunk header whose size field says 32, and two entries of 16.
bool writeIndex(gwavi_t& avi)
{
    std::vector<uchar> bytes(ChunkHeaderSize + IndexEntrySize * avi.index.size());
    putFourcc(bytes.data(), "idx1");
    putU32(bytes.data() + 4, quint32(IndexEntrySize * avi.index.size()));
    uchar* entry = bytes.data() + ChunkHeaderSize;
    for (const gwavi_t::IndexEntry& e : avi.index) {
        putFourcc(entry, "00dc");
        putU32(entry + 4, KeyFrameFlag);
        putU32(entry + 8, e.offset);
        putU32(entry + 12, e.size);
        entry += IndexEntrySize;
    }
    return avi.write(bytes.data(), bytes.size());
}

// With a single 5-byte frame, end is 224 + 8 + 6 = 238 and the index takes 24 bytes, 262 in all:
// the RIFF size becomes 254, without its own 8-byte header, and the movi size 18.
bool completeHeaders(gwavi_t& avi)
{
    const quint64 fileSize = avi.end + ChunkHeaderSize + IndexEntrySize * avi.index.size();
    const auto frames = quint32(avi.index.size());
    return avi.patchU32(RiffSizeAt, quint32(fileSize - ChunkHeaderSize))
        && avi.patchU32(TotalFramesAt, frames)
        && avi.patchU32(MainBufferSizeAt, avi.largestFrame)
        && avi.patchU32(StreamLengthAt, frames)
        && avi.patchU32(StreamBufferSizeAt, avi.largestFrame)
        && avi.patchU32(MoviSizeAt, quint32(avi.end - MoviFourccAt));
}

} // namespace

extern "C" {

// Null with a system_error of 0 means that an argument was refused before anything was written.
gwavi_t* gwavi_open_status(int fd, unsigned int width, unsigned int height, const char* fourcc,
                           unsigned int fps, int* system_error)
{
    if (system_error)
        *system_error = 0;
    if (fd < 0 || !fourcc || std::strlen(fourcc) != 4 || fps == 0)
        return nullptr;
    auto* avi = new gwavi_t;
    avi->fd = fd;
    const auto headers = openingHeaders(width, height, fourcc, fps);
    if (!avi->write(headers.data(), headers.size())) {
        if (system_error)
            *system_error = avi->systemError;
        delete avi;
        return nullptr;
    }
    return avi;
}

gwavi_t* gwavi_open(int fd, unsigned int width, unsigned int height, const char* fourcc,
                    unsigned int fps)
{
    return gwavi_open_status(fd, width, height, fourcc, fps, nullptr);
}

int gwavi_add_frame(gwavi_t* gwavi, const unsigned char* buffer, size_t len)
{
    if (!gwavi || (!buffer && len > 0))
        return GWAVI_ERROR_ARGUMENT;
    if (gwavi->failed)
        return GWAVI_ERROR_WRITE;
    // Chunks start at even positions: 5 bytes take up 6, while the chunk header and the index
    // still say 5.
    const quint64 padded = quint64(len) + (len & 1);
    const quint64 indexSize = ChunkHeaderSize + IndexEntrySize * (gwavi->index.size() + 1);
    // Testing len first keeps the sum from wrapping. Room for the index, this frame's entry
    // included, is set aside now, so that closing stays within the limit. A refusal leaves the
    // handle usable: a smaller frame may still fit.
    if (len >= MaxFileSize || gwavi->end + ChunkHeaderSize + padded + indexSize > MaxFileSize)
        return GWAVI_ERROR_TOO_LARGE;

    uchar header[ChunkHeaderSize];
    putFourcc(header, "00dc");
    putU32(header + 4, quint32(len));
    uchar pad = 0;
    if (!gwavi->write({{header, sizeof header},
                       {const_cast<unsigned char*>(buffer), len},
                       {&pad, len & 1}}))
        return GWAVI_ERROR_WRITE;

    // Only a frame that was wholly written gets an entry. The first one's offset is 224 - 220 = 4.
    gwavi->index.push_back({quint32(gwavi->end - MoviFourccAt), quint32(len)});
    gwavi->end += ChunkHeaderSize + padded;
    gwavi->largestFrame = qMax(gwavi->largestFrame, quint32(len));
    return GWAVI_OK;
}

int gwavi_close_status(gwavi_t* gwavi, int* system_error)
{
    if (!gwavi)
        return GWAVI_ERROR_ARGUMENT;
    // The index goes first, at the file position the last frame left; if it fails, the headers
    // keep their provisional values.
    const bool finished =
        !gwavi->failed && writeIndex(*gwavi) && completeHeaders(*gwavi);
    if (system_error)
        *system_error = gwavi->systemError;
    delete gwavi;
    return finished ? GWAVI_OK : GWAVI_ERROR_WRITE;
}

int gwavi_close(gwavi_t* gwavi)
{
    return gwavi_close_status(gwavi, nullptr);
}

const char* gwavi_error_text(int error)
{
    switch (error) {
    case GWAVI_OK:
        return "no error";
    case GWAVI_ERROR_ARGUMENT:
        return "invalid argument";
    case GWAVI_ERROR_TOO_LARGE:
        return "the file would exceed 2 GiB";
    case GWAVI_ERROR_WRITE:
        return "the file could not be written";
    default:
        return "unknown error";
    }
}
}
