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

// What closing left on disk.
struct gwavi_status
{
    size_t frames;    // frames in the finished file
    int system_error; // errno of the first write that failed, 0 when none did
    int removed;      // 1 when the file could not be finished and was removed
};

// Creates or truncates the file and writes the opening headers. Null when
// fps is 0, fourcc is not four bytes or the file cannot be created; a
// regular file whose headers could not be written is removed.
ZREXTRAS_EXPORT gwavi_t* gwavi_open(const char* filename, unsigned int width,
                                    unsigned int height, const char* fourcc, unsigned int fps);

// Appends len bytes as the next video frame; a gwavi_error. A frame that
// would take the file, with its index, past 2 GiB is refused and not written.
// A frame whose write fails (a full disk) is cut off again, so the file
// still ends after the last whole frame.
ZREXTRAS_EXPORT int gwavi_add_frame(gwavi_t* gwavi, const unsigned char* buffer, size_t len);

// Writes the index, completes the headers, closes the file and frees the
// handle, also when one of these fails; a gwavi_error. When the index does not
// fit, the last frames are given up until it does; a regular file that cannot
// be finished even without frames is removed. status may be null.
ZREXTRAS_EXPORT int gwavi_close_status(gwavi_t* gwavi, gwavi_status* status);
ZREXTRAS_EXPORT int gwavi_close(gwavi_t* gwavi);

// A short English text of a gwavi_error.
ZREXTRAS_EXPORT const char* gwavi_error_text(int error);
}

#endif
