#ifndef ZRVOICE_H
#define ZRVOICE_H

#include "zrcore_global.h"

#include <QMetaType>

namespace Zr {

// One note of a melody: a sine tone. A volume of 0 is a pause.
struct ZRCORE_EXPORT ZrVoice
{
    double frequency = 0.0; // Hz
    double start = 0.0;     // seconds from the beginning of the piece
    double duration = 0.0;  // seconds
    int volume = 0;         // 0 to 127
};

} // namespace Zr

Q_DECLARE_METATYPE(Zr::ZrVoice)

#endif
