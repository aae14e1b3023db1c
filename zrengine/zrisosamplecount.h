#ifndef ZRISOSAMPLECOUNT_H
#define ZRISOSAMPLECOUNT_H

#include "zrengine_global.h"

#include <QIODevice>

namespace Zr {

// The number of samples that the boxes of an ISO base media file (MP4, MOV)
// declare: the sample tables of every track and the runs of every fragment.
// A demuxer spends memory on each of them before it reads any sample, so a
// few bytes of header can ask for gigabytes.
class ZRENGINE_EXPORT ZrIsoSampleCount
{
public:
    // 0 for bytes that hold no such box, and for a device that cannot seek;
    // the device's position is kept.
    static qint64 declared(QIODevice& device);

private:
    static qint64 _inBoxes(QIODevice& device, qint64 begin, qint64 end, int depth);
    static qint64 _countField(QIODevice& device, qint64 at, qint64 boxEnd);
};

} // namespace Zr

#endif
