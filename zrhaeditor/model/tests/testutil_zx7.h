#ifndef TESTUTIL_ZX7_H
#define TESTUTIL_ZX7_H

#include <QByteArray>

// A decoder of the ZX7 stream format written from the format description
// alone, so the tests check the compressor against an independent reader.
// Returns false for a stream that ends early or points before the output.
bool zx7Decode(const QByteArray& packed, QByteArray& unpacked);

#endif
