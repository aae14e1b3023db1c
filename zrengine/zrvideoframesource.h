#ifndef ZRVIDEOFRAMESOURCE_H
#define ZRVIDEOFRAMESOURCE_H

#include "zrengine_global.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

namespace Zr {

// The decoded frames of one video, for callers without an event loop of their
// own (the file loader's pool threads). Every wait inside ends at a time-out.
class ZRENGINE_EXPORT ZrVideoFrameSource
{
public:
    using FrameHandler = std::function<void(const QImage&)>;

    virtual ~ZrVideoFrameSource();

    // The failure of media that is no seekable video.
    static QString notAVideoError();
    // The failure of a video that gave no frame.
    static QString noFrameError();

    // Loads the media; an error text, empty when it is a seekable video.
    virtual QString open(const QByteArray& bytes) = 0;
    // Plays the opened media once to its end, handing over each frame in order.
    virtual QString playToEnd(const FrameHandler& onFrame) = 0;
};

} // namespace Zr

#endif
