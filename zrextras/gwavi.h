#ifndef GWAVI_H
#define GWAVI_H

#include "zrextras_global.h"

#include <cstddef>

// A small AVI container writer with a C interface: one video stream whose
// frames are appended in order; closing writes the frame index and completes
// the headers. Files stay below 2 GiB, the limit of the 32-bit RIFF sizes that
// every reader accepts.
extern "C" {

struct gwavi_t;

enum gwavi_error {
    GWAVI_OK = 0,
    GWAVI_ERROR_ARGUMENT = 1,
    GWAVI_ERROR_TOO_LARGE = 2,
    GWAVI_ERROR_WRITE = 3
};

// Writes the opening headers to fd, an empty file open for writing that
// stays the caller's to close (or to throw away when the recording fails).
// Null when fd is negative, fps is 0, fourcc is not four bytes or the headers
// cannot be written. system_error, when not null, receives the errno of the
// write that failed, 0 when none did.
ZREXTRAS_EXPORT gwavi_t* gwavi_open_status(int fd, unsigned int width, unsigned int height,
                                           const char* fourcc, unsigned int fps,
                                           int* system_error);
ZREXTRAS_EXPORT gwavi_t* gwavi_open(int fd, unsigned int width, unsigned int height,
                                    const char* fourcc, unsigned int fps);

// Appends len bytes as the next video frame; a gwavi_error. A frame that
// would take the file, with its index, past 2 GiB is refused and not written.
// After a write that failed (a full disk) the file cannot be finished: every
// later frame and the close give GWAVI_ERROR_WRITE.
ZREXTRAS_EXPORT int gwavi_add_frame(gwavi_t* gwavi, const unsigned char* buffer, size_t len);

// Writes the index, completes the headers and frees the handle, also when
// writing fails; a gwavi_error. system_error, when not null, receives the errno
// of the first write that failed, 0 when none did.
ZREXTRAS_EXPORT int gwavi_close_status(gwavi_t* gwavi, int* system_error);
ZREXTRAS_EXPORT int gwavi_close(gwavi_t* gwavi);

// A short English text of a gwavi_error.
ZREXTRAS_EXPORT const char* gwavi_error_text(int error);
}

#endif
