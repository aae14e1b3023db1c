/*
 * Turns the first bytes of TGA data into named fields and writes those fields out as one line of
 * text. Each field is read from its fixed offset, so the result depends neither on the machine's
 * byte order nor on struct padding. Values are stored as found, with no check that they make sense
 * together.
 */
#include "zrtgaheader.h"

#include <QtEndian>

namespace Zr {

bool ZrTGAHeader::read(const QByteArray& data)
{
    // The last byte read below is at offset 17, so this one check covers them all. Shorter data
    // leaves the fields as they were.
    if (data.size() < size)
        return false;
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    IDLength = bytes[0];
    ColorMapType = bytes[1];
    ImageType = bytes[2];
    ColorMapSpec.firstEntryIndex = qFromLittleEndian<quint16>(bytes + 3);
    ColorMapSpec.length = qFromLittleEndian<quint16>(bytes + 5);
    ColorMapSpec.entrySize = bytes[7];
    imageSpec.xOrigin = qFromLittleEndian<quint16>(bytes + 8);
    imageSpec.yOrigin = qFromLittleEndian<quint16>(bytes + 10);
    imageSpec.width = qFromLittleEndian<quint16>(bytes + 12);
    imageSpec.height = qFromLittleEndian<quint16>(bytes + 14);
    imageSpec.pixelDepth = bytes[16];
    // Four fields share this byte: 0x28 gives attrib 8, reserved 0, direction 1 and flags 0.
    const quint8 description = bytes[17];
    imageSpec.description.attrib = description & 0x0F;
    imageSpec.description.reserved = (description >> 4) & 0x01;
    imageSpec.description.direction = (description >> 5) & 0x01;
    imageSpec.description.flags = (description >> 6) & 0x03;
    return true;
}

QString ZrTGAHeader::toString() const
{
    const ImageDescription& d = imageSpec.description;
    // One arg() call fills all the places in a single pass.
    return QStringLiteral(
               "IDLength: %1; ColorMapType: %2; Image type: %3; "
               "ColorMapSepc.firstEntryIndex: %4; ColorMapSepc.length: %5; "
               "ColorMapSpec.entrySize: %6; imageSpec.xOrigin: %7; imageSpec.yOrigin: %8; "
               "imageSpec.width: %9; imageSpec.height: %10; imageSpec.pixelDepth: %11; "
               "imageSpec.description.attrib: %12; imageSpec.description.reserved: %13; "
               "imageSpec.description.direction: %14; imageSpec.description.flags: %15")
        .arg(QString::number(IDLength), QString::number(ColorMapType),
             QString::number(ImageType), QString::number(ColorMapSpec.firstEntryIndex),
             QString::number(ColorMapSpec.length), QString::number(ColorMapSpec.entrySize),
             QString::number(imageSpec.xOrigin), QString::number(imageSpec.yOrigin),
             QString::number(imageSpec.width), QString::number(imageSpec.height),
             QString::number(imageSpec.pixelDepth), QString::number(d.attrib),
             QString::number(d.reserved), QString::number(d.direction),
             QString::number(d.flags));
}

} // namespace Zr
