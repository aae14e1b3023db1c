#ifndef ZRAVIWRITER_H
#define ZRAVIWRITER_H

#include "zrerror.h"
#include "zrextras_global.h"
#include "zrobject.h"

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QString>

#include <memory>

struct gwavi_t;

namespace Zr {

class ZrSaveFile;

// Writes a video in the AVI container from images, each encoded in memory in
// the image format the caller names and appended as one frame. The video is
// written beside the file and takes its name on close(); a recording that
// fails leaves the file as it was. A recording still open as the process
// ends is closed by the end, whoever owns the writer and whatever thread
// records: the file holds the frames it took, and a close afterwards says
// how that went.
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
    // Under the lock: closes the file, and why that failed.
    ZrError _closeFile();
    void _closeAtTheEnd();
    void _setCloseFailure(const ZrError& failure);
    // Throws the recording away after a failed write: why it was dropped.
    ZrError _dropRecording();
    // The kit's failure: the system's error behind it, when it names one.
    static ZrError _kitFailure(int result, int systemError);

    // Held by each call that works with the file: the end may close it from
    // another thread.
    mutable QMutex m_locker;
    gwavi_t* m_handle = nullptr;
    std::unique_ptr<ZrSaveFile> m_file;
    QString m_filename;
    QSize m_resolution{640, 480};
    QString m_codec = QStringLiteral("MJPG");
    quint32 m_fps = 25;
    quint64 m_frameCount = 0;
    // Why the end's close failed, until the owner's close says it.
    ZrError m_failedAtTheEnd;
};

} // namespace Zr

#endif
