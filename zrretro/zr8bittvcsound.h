#ifndef ZR8BITTVCSOUND_H
#define ZR8BITTVCSOUND_H

#include "zrretro_global.h"

#include <QByteArray>
#include <QString>

namespace Zr {

// Sound byte streams of the TVC's sound routine and their text form. The
// format names each value in turn: "v" volume, "p" pitch, "d" duration.
class ZRRETRO_EXPORT Zr8BitTVCSound
{
public:
    static bool soundToBin(const QString& text, QByteArray& out, QString format,
                           const QString& separator);
    static bool binToSound(const QByteArray& bytes, QString& out, QString format,
                           const QString& separator);
};

} // namespace Zr

#endif
