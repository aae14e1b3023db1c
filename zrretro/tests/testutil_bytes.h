#ifndef TESTUTIL_BYTES_H
#define TESTUTIL_BYTES_H

#include <QByteArray>

#include <initializer_list>

// Bytes written out as numbers, as the TVC byte tables list them.
QByteArray bytesOf(std::initializer_list<int> values);

#endif
