#ifndef ZRVIDEOMEDIUM_H
#define ZRVIDEOMEDIUM_H

#include "zrengine_global.h"

#include <QIODevice>
#include <QString>

namespace Zr {

// A sealed copy in memory of every byte of a video: what its decoders read,
// for as long as its source lives, at the cost of one descriptor.
class ZRENGINE_EXPORT ZrVideoMedium
{
public:
    ZrVideoMedium() = default;
    ~ZrVideoMedium();
    ZrVideoMedium(const ZrVideoMedium&) = delete;
    ZrVideoMedium& operator=(const ZrVideoMedium&) = delete;

    // Replaces the copy; an error text, empty on success. Reads that end
    // before the size the device told fail it.
    QString copy(QIODevice& device);
    void clear();
    bool isEmpty() const;
    // No decoder can change it.
    int fd() const;

private:
    QString _write(QIODevice& device);
    // Past the file-size limit it fails, and raises no signal.
    QString _writeChunk(const char* bytes, qint64 size);

    int m_fd = -1;
};

} // namespace Zr

#endif
