#ifndef ZRMEDIAPLAYERFRAMESOURCE_H
#define ZRMEDIAPLAYERFRAMESOURCE_H

#include "zrengine_global.h"
#include "zrqimagecapturevideosurface.h"
#include "zrvideoframesource.h"

#include <QBuffer>
#include <QMediaPlayer>

#include <functional>
#include <memory>

namespace Zr {

// Frames of a video played by Qt's media player. The player's signals arrive
// through a local event loop on the calling thread.
class ZRENGINE_EXPORT ZrMediaPlayerFrameSource : public ZrVideoFrameSource
{
public:
    // timeout: milliseconds to wait for the media to load, and for playback
    // beyond the media's duration.
    explicit ZrMediaPlayerFrameSource(int timeout = 5000);
    ~ZrMediaPlayerFrameSource() override;

    QString open(const QByteArray& bytes) override;
    QString playToEnd(const FrameHandler& onFrame) override;

private:
    bool _waitFor(const std::function<bool()>& done, qint64 timeout);

    const int m_timeout;
    // Declared before the player, which uses both until it is destroyed.
    ZrQImageCaptureVideoSurface m_surface;
    QBuffer m_buffer;
    std::unique_ptr<QMediaPlayer> m_player;
};

} // namespace Zr

#endif
