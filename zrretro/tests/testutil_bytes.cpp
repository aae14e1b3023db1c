/*
 * Builds the array in list order, keeping each number's low eight bits.
 */
#include "testutil_bytes.h"

QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (const int value : values)
        bytes.append(static_cast<char>(value));
    return bytes;
}
