/*
 * Plays a video held in memory through QMediaPlayer and passes each captured frame to a callback,
 * turning the player's signals into blocking calls. open() has to succeed before playToEnd(),
 * since it creates the player, ties it to the surface and the buffer and waits for the media. Both
 * waits go through _waitFor(), which also gives up on a player error.
 */
#include "zrmediaplayerframesource.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <new>

namespace Zr {

ZrMediaPlayerFrameSource::ZrMediaPlayerFrameSource(int timeout) : m_timeout(timeout) {}

ZrMediaPlayerFrameSource::~ZrMediaPlayerFrameSource() = default;

QString ZrMediaPlayerFrameSource::open(const QByteArray& bytes)
{
    m_player.reset(new (std::nothrow) QMediaPlayer);
    if (!m_player)
        return QStringLiteral("Couldn't allocate QMediaPlayer instance!");
    m_buffer.setData(bytes);
    if (!m_buffer.open(QIODevice::ReadOnly))
        return QStringLiteral("Couldn't open buffer! %1").arg(m_buffer.errorString());
    m_player->setVideoOutput(&m_surface);
    m_player->setSourceDevice(&m_buffer, QUrl());
    // Seekability is known only once the media has loaded.
    _waitFor([this] { return m_player->mediaStatus() == QMediaPlayer::LoadedMedia; },
             m_timeout);
    if (m_player->mediaStatus() != QMediaPlayer::LoadedMedia || !m_player->isAvailable()
        || !m_player->isSeekable() || !m_player->hasVideo())
        return notAVideoError();
    return QString();
}

QString ZrMediaPlayerFrameSource::playToEnd(const FrameHandler& onFrame)
{
    if (!m_player || m_player->mediaStatus() != QMediaPlayer::LoadedMedia)
        return notAVideoError();
    const QMetaObject::Connection connection =
        QObject::connect(&m_surface, &ZrQImageCaptureVideoSurface::frameCaptured,
                         [&onFrame](qint64, QImage* image) { onFrame(*image); });
    m_player->play();
    // The limit grows with the media: a clip of 10000 ms with the default timeout of 5000 may take
    // 15000 ms.
    const bool ended =
        _waitFor([this] { return m_player->mediaStatus() == QMediaPlayer::EndOfMedia; },
                 m_player->duration() + m_timeout);
    // Frames reported before the end may still wait in this thread's queue.
    QCoreApplication::sendPostedEvents(&m_surface, QEvent::MetaCall);
    // The lambda refers to the caller's onFrame, while the surface outlives this call, so the
    // connection must not stay.
    QObject::disconnect(connection);
    m_player->stop();
    // Asked before the timeout, because a player error also leaves ended false and would be
    // reported as a slow playback.
    if (m_player->error() != QMediaPlayer::NoError)
        return QStringLiteral("Error on playing media! Err: %1 - '%2'")
            .arg(QString::number(m_player->error()), m_player->errorString());
    if (!ended)
        return QStringLiteral("Video playback did not end in time!");
    return QString();
}

bool ZrMediaPlayerFrameSource::_waitFor(const std::function<bool()>& done, qint64 timeout)
{
    // Tested once before the loop starts: if the state is already reached, no further signal may
    // come and the loop would sit until the timeout.
    const auto finished = [&] { return done() || m_player->error() != QMediaPlayer::NoError; };
    if (!finished()) {
        QEventLoop loop;
        const auto check = [&] {
            if (finished())
                loop.quit();
        };
        // With the loop as context, these connections end with it, so check never runs after its
        // locals are gone.
        QObject::connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, &loop, check);
        QObject::connect(m_player.get(), &QMediaPlayer::errorOccurred, &loop, check);
        QTimer::singleShot(std::chrono::milliseconds(timeout), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

} // namespace Zr
