#ifndef DIAGNOSTICS_H
#define DIAGNOSTICS_H

// Pragmas of a header of the next file's, between a.cpp's and its use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused"
#pragma GCC diagnostic pop

#endif
