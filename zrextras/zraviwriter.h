#ifndef ZRAVIWRITER_H
#define ZRAVIWRITER_H

#include "zrextras_global.h"
#include "zrobject.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

struct gwavi_t;
struct gwavi_status;

namespace Zr {

// Writes a video in the AVI container from images, each encoded in memory in
// the image format the caller names and appended as one frame.
class ZREXTRAS_EXPORT ZrAviWriter : public QObject, public ZrObject
{
    Q_OBJECT

public:
    explicit ZrAviWriter(const QString& name = QString(), QObject* parent = nullptr);
    ~ZrAviWriter() override;

    static const QString className() { return QStringLiteral("ZrAviWriter"); }

    void setFilename(const QString& filename);
    QString filename() const;
    void setResolution(const QSize& resolution);
    QSize resolution() const;
    unsigned int width() const;
    unsigned int height() const;
    void setFps(const unsigned int& fps);
    unsigned int fps() const;
    QString codec() const;
    quint64 frameCount() const;
    bool isOpened() const;

    // File name, resolution, codec and fps are read here only.
    bool open();
    // The image is encoded at its own size; one that cannot be written in
    // the format gives an empty frame.
    bool addFrame(const QImage& image, const QString& format, const int& quality);
    bool close();

private:
    QString _closeAfterFailure();
    QString _failureText(int result, const gwavi_status& status) const;

    gwavi_t* m_handle = nullptr;
    QString m_filename;
    QSize m_resolution{640, 480};
    QString m_codec = QStringLiteral("MJPG");
    quint32 m_fps = 25;
    quint64 m_frameCount = 0;
};

} // namespace Zr

#endif
