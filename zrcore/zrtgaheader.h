#ifndef ZRTGAHEADER_H
#define ZRTGAHEADER_H

#include "zrcore_global.h"

#include <QByteArray>
#include <QString>

namespace Zr {

// The 18-byte header at the start of a TGA file, multi-byte fields little-endian.
struct ZRCORE_EXPORT ZrTGAHeader
{
    static constexpr int size = 18;

    struct ColorMapSpecification
    {
        quint16 firstEntryIndex = 0;
        quint16 length = 0;
        quint8 entrySize = 0;
    };

    struct ImageDescription
    {
        quint8 attrib = 0;    // bits 0-3
        quint8 reserved = 0;  // bit 4
        quint8 direction = 0; // bit 5: the first stored row is the top row
        quint8 flags = 0;     // bits 6-7
    };

    struct ImageSpecification
    {
        quint16 xOrigin = 0;
        quint16 yOrigin = 0;
        quint16 width = 0;
        quint16 height = 0;
        quint8 pixelDepth = 0;
        ImageDescription description;
    };

    quint8 IDLength = 0;
    quint8 ColorMapType = 0;
    quint8 ImageType = 0;
    ColorMapSpecification ColorMapSpec;
    ImageSpecification imageSpec;

    // Fills the header from the first 18 bytes; false when there are fewer.
    bool read(const QByteArray& data);

    int bytesPerPixel() const { return (imageSpec.pixelDepth + 7) / 8; }
    int bytesPerColorMapEntry() const { return ColorMapSpec.entrySize / 8; }
    qint64 pixelDataSize() const
    {
        return qint64(imageSpec.width) * imageSpec.height * bytesPerPixel();
    }

    QString toString() const;
};

} // namespace Zr

#endif
