#ifndef ZRVIDEOMEDIUM_H
#define ZRVIDEOMEDIUM_H

#include "zrengine_global.h"
#include "zrerror.h"
#include "zruniquefd.h"

#include <QIODevice>

namespace Zr {

// A sealed copy in memory of every byte of a video: what its decoders read,
// for as long as its source lives, at the cost of one descriptor.
class ZRENGINE_EXPORT ZrVideoMedium
{
public:
    // Replaces the copy; no error on success. Reads that end before the
    // size the device told fail it.
    ZrError copy(QIODevice& device);
    void clear();
    bool isEmpty() const;
    // No decoder can change it.
    int fd() const;

private:
    ZrError _write(QIODevice& device);
    // Past the file-size limit it fails, and raises no signal.
    ZrError _writeChunk(const char* bytes, qint64 size);

    ZrUniqueFd m_fd;
};

} // namespace Zr

#endif
