/*
 * Turns TGA data held in memory into a QImage, for true-colour pixels stored raw (type 2) or
 * run-length encoded (type 10). decode() reads the header, steps over the ID field and any color
 * map, and makes sure the pixel data is all there before it allocates an image. RowFiller then
 * places the pixels row by row, fed directly for raw data or by a second readPackets() pass for
 * packets. The caller's image is assigned only at the very end, so a failure leaves it as it was.
 */
#include "zrtgadecoder.h"

#include "zrbytereader.h"

#include <QImageReader>

#include <cstring>

namespace Zr {

namespace {

// Fills an image with stored pixels in file order, rows bottom-up unless top-down.
// Pixels keep their stored byte order; the caller swaps red and blue afterwards.
class RowFiller
{
public:
    RowFiller(QImage& image, int bytesPerPixel, bool topDown)
        : m_image(image), m_width(image.width()), m_height(image.height()),
          m_bytesPerPixel(bytesPerPixel), m_topDown(topDown)
    {
        _startRow();
    }

    // A null image has height 0, so it is full from the start and m_line is never used.
    bool full() const { return m_row >= m_height; }

    // Copies up to count pixels; what does not fit is dropped.
    void putPixels(const char* pixels, qint64 count)
    {
        while (count > 0 && !full()) {
            // A copy stops at the row's end, since image rows may be padded and may run bottom-up.
            // With width 10 and m_x at 8, 5 pixels go as 2 here and 3 at the start of the next
            // row.
            const int n = int(qMin<qint64>(count, m_width - m_x));
            std::memcpy(m_line + qsizetype(m_x) * m_bytesPerPixel, pixels,
                        size_t(n) * size_t(m_bytesPerPixel));
            pixels += qsizetype(n) * m_bytesPerPixel;
            count -= n;
            _advance(n);
        }
    }

    // Repeats one pixel up to count times; what does not fit is dropped.
    void putRun(const char* pixel, qint64 count)
    {
        while (count > 0 && !full()) {
            // A run may cross rows too, so it is split in the same way as in putPixels().
            const int n = int(qMin<qint64>(count, m_width - m_x));
            uchar* target = m_line + qsizetype(m_x) * m_bytesPerPixel;
            for (int i = 0; i < n; ++i, target += m_bytesPerPixel)
                std::memcpy(target, pixel, size_t(m_bytesPerPixel));
            count -= n;
            _advance(n);
        }
    }

private:
    void _advance(int pixels)
    {
        m_x += pixels;
        if (m_x == m_width) {
            m_x = 0;
            ++m_row;
            _startRow();
        }
    }

    void _startRow()
    {
        // After the last row there is no line to fetch, and m_line keeps its old value, so writers
        // must test full() first. Bottom-up with height 3, the rows are filled in the order 2, 1,
        // 0.
        if (!full())
            m_line = m_image.scanLine(m_topDown ? m_row : m_height - 1 - m_row);
    }

    QImage& m_image;
    const int m_width;
    const int m_height;
    // Must match the pixel size of the image's format, or the offsets into a row would be wrong.
    const int m_bytesPerPixel;
    const bool m_topDown;
    int m_row = 0;
    int m_x = 0;
    uchar* m_line = nullptr;
};

// Walks the run-length packets until they announce the whole pixel data. Without a
// filler it only checks that the data holds them; with one it also stores the pixels.
bool readPackets(ZrByteReader reader, const ZrTGAHeader& header, RowFiller* filler, ZrError& error)
{
    // The reader is a copy, so the caller's position does not move and a second pass starts at the
    // same first packet.
    const int bytesPerPixel = header.bytesPerPixel();
    const qint64 pixelDataSize = header.pixelDataSize();
    qint64 decoded = 0;
    do {
        quint8 packetHeader = 0;
        if (!reader.readU8(packetHeader)) {
            error = ZrError(QStringLiteral("Couldn't read TGA compress header!"));
            return false;
        }
        const bool isRun = packetHeader >= 128;
        // The low seven bits hold the count less one: 2 announces 3 raw pixels, while 130
        // announces one stored pixel repeated 3 times. Either kind covers 1 to 128 pixels.
        const qint64 pixels = isRun ? packetHeader - 127 : packetHeader + 1;
        const char* bytes = reader.take(isRun ? bytesPerPixel : pixels * bytesPerPixel);
        if (!bytes) {
            error = ZrError(isRun ? QStringLiteral("Couldn't read TGA run-length encoded packets!")
                                  : QStringLiteral("Couldn't read TGA raw data packets!"));
            return false;
        }
        if (filler) {
            if (isRun)
                filler->putRun(bytes, pixels);
            else
                filler->putPixels(bytes, pixels);
        }
        // Counts unpacked bytes, not those read. The last packet may go past the image's end; the
        // filler drops the surplus.
        decoded += pixels * bytesPerPixel;
    } while (decoded < pixelDataSize);
    return true;
}

} // namespace

bool ZrTGADecoder::decode(QImage& image)
{
    m_error = ZrError();
    if (!m_header.read(m_data))
        return _fail(QStringLiteral("Couldn't read TGA header!"));

    ZrByteReader reader(m_data, ZrTGAHeader::size + m_header.IDLength);
    if (m_header.ColorMapType == 1) {
        // A size of 0 would make the skip below move nothing, and the map would be read as pixels.
        const int entryBytes = m_header.bytesPerColorMapEntry();
        if (entryBytes == 0)
            return _fail(_withHeader(QStringLiteral("Invalid TGA header! Byte per Colormap Entry is 0.")));
        if (!reader.skip(qint64(m_header.ColorMapSpec.length) * entryBytes))
            return _fail(_withHeader(QStringLiteral("Couldn't read TGA color map!")));
    } else if (m_header.ColorMapType != 0) {
        return _fail(QStringLiteral("Unsupported TGA color map type: %1! TGA header: %2")
                             .arg(QString::number(m_header.ColorMapType), m_header.toString()));
    }

    const char* rawPixels = nullptr;
    switch (m_header.ImageType) {
    case 0:
        // Type 0 holds no picture: this succeeds without touching image.
        return true;
    case 2:
        rawPixels = reader.take(m_header.pixelDataSize());
        if (!rawPixels)
            return _fail(_withHeader(QStringLiteral("Couldn't read TGA pixel data!")));
        break;
    case 10: {
        ZrError error;
        // This pass stores nothing, so truncated packets are found before memory is taken for the
        // size the header claims.
        if (!readPackets(reader, m_header, nullptr, error))
            return _fail(_withHeader(error.message()));
        break;
    }
    default:
        return _fail(QStringLiteral("Unsupported type: %1. TGA header: %2")
                             .arg(QString::number(m_header.ImageType), m_header.toString()));
    }

    QImage::Format format = QImage::Format_Invalid;
    if (m_header.imageSpec.pixelDepth == 24)
        format = QImage::Format_RGB888;
    else if (m_header.imageSpec.pixelDepth == 32)
        format = QImage::Format_RGBA8888;
    else
        return _fail(_withHeader(QStringLiteral("Unsupported TGA pixel depth!")));

    // The limit Qt's own image readers keep to, in MiB; 0 means none.
    const qint64 limit = QImageReader::allocationLimit();
    // Rows are rounded up to whole 32-bit words, as QImage lays them out: 5 pixels of 24 bits are
    // 120 bits, which gives 16 bytes. The 64-bit cast keeps the product from overflowing.
    const qint64 bytesPerLine = (qint64(m_header.imageSpec.width) * m_header.imageSpec.pixelDepth
                                 + 31) / 32 * 4;
    // Constructing a QImage directly does not apply the reader's limit, so it is tested here.
    if (limit > 0 && bytesPerLine * m_header.imageSpec.height > limit * 1024 * 1024)
        return _fail(_withHeader(QStringLiteral("TGA image exceeds the allocation limit of %1 MiB!")
                                         .arg(QString::number(limit))));

    QImage result(m_header.imageSpec.width, m_header.imageSpec.height, format);
    // An image without pixels is null as well, which is no error; only a null image that should
    // hold data means the allocation failed.
    if (result.isNull() && m_header.pixelDataSize() > 0)
        return _fail(_withHeader(QStringLiteral("Couldn't allocate TGA image!")), ZrError::Kind::Shortage);
    RowFiller filler(result, m_header.bytesPerPixel(),
                     m_header.imageSpec.description.direction == 1);
    // The first pass found every packet whole.
    ZrError packetsChecked;
    // rawPixels is set only for type 2, so null here means packets.
    if (rawPixels)
        filler.putPixels(rawPixels, qint64(m_header.imageSpec.width) * m_header.imageSpec.height);
    else
        readPackets(reader, m_header, &filler, packetsChecked);
    // Stored pixels are blue, green, red (and alpha).
    result.rgbSwap();
    image = result;
    return true;
}

bool ZrTGADecoder::_fail(const QString& message, ZrError::Kind kind)
{
    m_error = ZrError(message, kind);
    return false;
}

QString ZrTGADecoder::_withHeader(const QString& message) const
{
    // Both arguments go in at once, so a percent sign within message is not taken for a
    // placeholder.
    return QStringLiteral("%1 TGA header: %2").arg(message, m_header.toString());
}

} // namespace Zr
