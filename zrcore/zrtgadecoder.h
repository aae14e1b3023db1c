#ifndef ZRTGADECODER_H
#define ZRTGADECODER_H

#include "zrtgaheader.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace Zr {

// Decodes uncompressed and run-length encoded true-colour TGA data. Nothing is
// allocated for the pixels until the data is known to hold all of them, and
// packets never write past the image.
class ZrTGADecoder
{
public:
    explicit ZrTGADecoder(const QByteArray& data) : m_data(data) {}

    // The failure text, empty on success; the image is replaced only on success.
    QString decode(QImage& image);

private:
    QString _withHeader(const QString& message) const;

    const QByteArray& m_data;
    ZrTGAHeader m_header;
};

} // namespace Zr

#endif
