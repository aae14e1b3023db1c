#include "zrisosamplecount.h"

#include <QtEndian>

namespace Zr {

namespace {

// Boxes that hold the sample tables, down to them.
const int isoMaxDepth = 8;

bool isIsoContainerBox(const QByteArray& type)
{
    return type == "moov" || type == "trak" || type == "mdia" || type == "minf"
        || type == "stbl" || type == "moof" || type == "traf";
}

} // namespace

qint64 ZrIsoSampleCount::declared(QIODevice& device)
{
    if (device.isSequential())
        return 0;
    const qint64 start = device.pos();
    const qint64 count = _inBoxes(device, 0, device.size(), 0);
    device.seek(start);
    return count;
}

qint64 ZrIsoSampleCount::_inBoxes(QIODevice& device, qint64 begin, qint64 end, int depth)
{
    qint64 count = 0;
    qint64 at = begin;
    while (at + 8 <= end && device.seek(at)) {
        const QByteArray header = device.read(16);
        if (header.size() < 8)
            break;
        qint64 size = qFromBigEndian<quint32>(header.constData());
        const QByteArray type = header.mid(4, 4);
        qint64 headerSize = 8;
        if (size == 1 && header.size() == 16) {
            size = qint64(qMin<quint64>(qFromBigEndian<quint64>(header.constData() + 8),
                                        quint64(end - at)));
            headerSize = 16;
        } else if (size == 0) {
            size = end - at;
        }
        if (size < headerSize)
            break;
        const qint64 boxEnd = qMin(at + size, end);
        if (isIsoContainerBox(type) && depth < isoMaxDepth)
            count += _inBoxes(device, at + headerSize, boxEnd, depth + 1);
        // After version and flags: stsz has the sample size first, stz2
        // three reserved bytes and the field size.
        else if (type == "stsz" || type == "stz2")
            count += _countField(device, at + headerSize + 8, boxEnd);
        else if (type == "trun")
            count += _countField(device, at + headerSize + 4, boxEnd);
        at = boxEnd;
    }
    return count;
}

qint64 ZrIsoSampleCount::_countField(QIODevice& device, qint64 at, qint64 boxEnd)
{
    // A box too short for the field ends before it: the bytes there are the next box's.
    if (at + 4 > boxEnd || !device.seek(at))
        return 0;
    const QByteArray field = device.read(4);
    return field.size() == 4 ? qint64(qFromBigEndian<quint32>(field.constData())) : 0;
}

} // namespace Zr
