#include "zrtgadecoder.h"

#include <cstring>

namespace Zr {

namespace {

// Fills an image with stored pixels in file order, rows bottom-up unless top-down.
// Pixels keep their stored byte order; the caller swaps red and blue afterwards.
class RowFiller
{
public:
    RowFiller(QImage& image, int bytesPerPixel, bool topDown)
        : m_image(image), m_width(image.isNull() ? 0 : image.width()),
          m_height(image.isNull() ? 0 : image.height()), m_bytesPerPixel(bytesPerPixel),
          m_topDown(topDown)
    {
        _startRow();
    }

    bool full() const { return m_row >= m_height; }

    // Copies up to count pixels; what does not fit is dropped.
    void putPixels(const char* pixels, qint64 count)
    {
        while (count > 0 && !full()) {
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
        if (!full())
            m_line = m_image.scanLine(m_topDown ? m_row : m_height - 1 - m_row);
    }

    QImage& m_image;
    const int m_width;
    const int m_height;
    const int m_bytesPerPixel;
    const bool m_topDown;
    int m_row = 0;
    int m_x = 0;
    uchar* m_line = nullptr;
};

} // namespace

QString ZrTGADecoder::decode(QImage& image)
{
    if (!m_header.read(m_data))
        return QStringLiteral("Couldn't read TGA header!");

    ZrByteReader reader(m_data, ZrTGAHeader::size + m_header.IDLength);
    if (m_header.ColorMapType == 1) {
        const int entryBytes = m_header.bytesPerColorMapEntry();
        if (entryBytes == 0)
            return _withHeader(QStringLiteral("Invalid TGA header! Byte per Colormap Entry is 0."));
        if (!reader.skip(qint64(m_header.ColorMapSpec.length) * entryBytes))
            return _withHeader(QStringLiteral("Couldn't read TGA color map!"));
    } else if (m_header.ColorMapType != 0) {
        return QStringLiteral("Unsupported TGA color map type: %1! TGA header: %2")
            .arg(QString::number(m_header.ColorMapType), m_header.toString());
    }

    const char* rawPixels = nullptr;
    switch (m_header.ImageType) {
    case 0:
        return QString();
    case 2:
        rawPixels = reader.take(m_header.pixelDataSize());
        if (!rawPixels)
            return _withHeader(QStringLiteral("Couldn't read TGA pixel data!"));
        break;
    case 10: {
        const QString error = _checkRunLength(reader);
        if (!error.isEmpty())
            return _withHeader(error);
        break;
    }
    default:
        return QStringLiteral("Unsupported type: %1. TGA header: %2")
            .arg(QString::number(m_header.ImageType), m_header.toString());
    }

    QImage::Format format = QImage::Format_Invalid;
    if (m_header.imageSpec.pixelDepth == 24)
        format = QImage::Format_RGB888;
    else if (m_header.imageSpec.pixelDepth == 32)
        format = QImage::Format_RGBA8888;
    else
        return _withHeader(QStringLiteral("Unsupported TGA pixel depth!"));

    QImage result(m_header.imageSpec.width, m_header.imageSpec.height, format);
    if (result.isNull() && m_header.pixelDataSize() > 0)
        return _withHeader(QStringLiteral("Couldn't allocate TGA image!"));
    if (rawPixels)
        _readRaw(rawPixels, result);
    else
        _readRunLength(reader, result);
    // Stored pixels are blue, green, red (and alpha).
    result.rgbSwap();
    image = result;
    return QString();
}

// Walks the packets without storing pixels, so that a header asking for more than
// the data can give is refused before anything is allocated.
QString ZrTGADecoder::_checkRunLength(ZrByteReader reader) const
{
    const int bytesPerPixel = m_header.bytesPerPixel();
    const qint64 pixelDataSize = m_header.pixelDataSize();
    qint64 decoded = 0;
    do {
        quint8 packetHeader = 0;
        if (!reader.readU8(packetHeader))
            return QStringLiteral("Couldn't read TGA compress header!");
        if (packetHeader < 128) {
            const qint64 pixels = packetHeader + 1;
            if (!reader.skip(pixels * bytesPerPixel))
                return QStringLiteral("Couldn't read TGA raw data packets!");
            decoded += pixels * bytesPerPixel;
        } else {
            if (!reader.skip(bytesPerPixel))
                return QStringLiteral("Couldn't read TGA run-length encoded packets!");
            decoded += qint64(packetHeader - 127) * bytesPerPixel;
        }
    } while (decoded < pixelDataSize);
    return QString();
}

// Packets announcing more pixels than the image still holds are cut at its end.
void ZrTGADecoder::_readRunLength(ZrByteReader reader, QImage& image) const
{
    const int bytesPerPixel = m_header.bytesPerPixel();
    RowFiller filler(image, bytesPerPixel, m_header.imageSpec.description.direction == 1);
    quint8 packetHeader = 0;
    while (!filler.full() && reader.readU8(packetHeader)) {
        if (packetHeader < 128) {
            const int pixels = packetHeader + 1;
            filler.putPixels(reader.take(qint64(pixels) * bytesPerPixel), pixels);
        } else {
            filler.putRun(reader.take(bytesPerPixel), packetHeader - 127);
        }
    }
}

void ZrTGADecoder::_readRaw(const char* pixels, QImage& image) const
{
    RowFiller filler(image, m_header.bytesPerPixel(),
                     m_header.imageSpec.description.direction == 1);
    filler.putPixels(pixels, qint64(m_header.imageSpec.width) * m_header.imageSpec.height);
}

QString ZrTGADecoder::_withHeader(const QString& message) const
{
    return QStringLiteral("%1 TGA header: %2").arg(message, m_header.toString());
}

} // namespace Zr
