#ifndef ZRQIMAGECAPTUREVIDEOSURFACE_H
#define ZRQIMAGECAPTUREVIDEOSURFACE_H

#include "zrengine_global.h"
#include "zrobject.h"

#include <QImage>
#include <QMutex>
#include <QSize>
#include <QString>
#include <QVideoFrame>
#include <QVideoSink>

namespace Zr {

// A video sink that turns every frame it receives into a QImage, scaled when a
// scale is set, and hands it to its listeners.
class ZRENGINE_EXPORT ZrQImageCaptureVideoSurface : public QVideoSink, public ZrObject
{
    Q_OBJECT

public:
    explicit ZrQImageCaptureVideoSurface(const QString& name = QString(),
                                         QObject* parent = nullptr);

    static const QString className() { return QStringLiteral("ZrQImageCaptureVideoSurface"); }

    QSize scale() const;
    // A dimension of 0 or below keeps the frame's own.
    void setScale(const QSize& size);

    // An error text, empty on success; a frame that cannot be read gives a null image.
    static QString imageFromQVideoFrame(const QVideoFrame& frame, QImage& image);

signals:
    // deltaTime is the frame's start time in microseconds (-1 when unknown). The
    // image stays the surface's and lives only during the emission.
    void frameCaptured(qint64 deltaTime, QImage* pImg);

protected slots:
    void onVideoFrameChanged(const QVideoFrame& frame) const;

private:
    QImage _scaled(const QImage& image) const;

    mutable QMutex m_locker;
    QSize m_scale;
};

} // namespace Zr

#endif
