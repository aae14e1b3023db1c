#ifndef ZRAUDIOOUTPUT_H
#define ZRAUDIOOUTPUT_H

#include "zrextras_global.h"

#include <QAudio>
#include <QAudioFormat>

class QIODevice;

namespace Zr {

// The audio output a sample is played on: the system's default output in use,
// a stand-in in tests.
class ZREXTRAS_EXPORT ZrAudioOutput
{
public:
    virtual ~ZrAudioOutput() = default;

    virtual bool isFormatSupported(const QAudioFormat& format) const = 0;
    // Plays the source in the format until stop() is called.
    virtual void start(QIODevice* source, const QAudioFormat& format) = 0;
    virtual QAudio::State state() const = 0;
    // Microseconds of sound played since start(); an output may go idle while
    // it still holds sound it has not played.
    virtual qint64 processedUSecs() const = 0;
    virtual QAudio::Error error() const = 0;
    virtual void stop() = 0;
};

} // namespace Zr

#endif
