#ifndef ZRTGADECODER_H
#define ZRTGADECODER_H

#include "zrerror.h"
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

    // The image is replaced only on success.
    bool decode(QImage& image);
    const ZrError& error() const { return m_error; }

private:
    QString _withHeader(const QString& message) const;
    bool _fail(const QString& message, ZrError::Kind kind = ZrError::Kind::Failure);

    const QByteArray& m_data;
    ZrTGAHeader m_header;
    ZrError m_error;
};

} // namespace Zr

#endif
