#include "testutil_video.h"

#include "filebytes.h"

#include <QDir>
#include <QProcess>
#include <QtEndian>

#include <cstdlib>

bool runFfmpeg(const QStringList& arguments)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")}
                     + arguments);
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit
        && ffmpeg.exitCode() == 0;
}

bool makeClip(const QString& path, const QString& source, const QStringList& options)
{
    return runFfmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"),
                                 QStringLiteral("-i"), source}
                     + options + QStringList{path});
}

TestClip makeTestClip()
{
    TestClip clip;
    clip.path = QDir::current().absoluteFilePath(QStringLiteral("clip.avi"));
    clip.firstFramePath = QDir::current().absoluteFilePath(QStringLiteral("clip_frame0.png"));
    if (!makeClip(clip.path, QStringLiteral("testsrc=duration=1:size=64x48:rate=10"),
                  {QStringLiteral("-c:v"), QStringLiteral("mjpeg"), QStringLiteral("-pix_fmt"),
                   QStringLiteral("yuvj420p"), QStringLiteral("-q:v"), QStringLiteral("2")})
        || !runFfmpeg({QStringLiteral("-i"), clip.path, QStringLiteral("-vframes"),
                       QStringLiteral("1"), clip.firstFramePath})) {
        clip.unavailable = QStringLiteral("ffmpeg could not make the test clip");
    }
    return clip;
}

QList<QImage> ffmpegFrames(const QString& path, const QSize& size)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                  QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("rgb24"), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return {};
    const QByteArray raw = ffmpeg.readAllStandardOutput();
    const qsizetype frameBytes = qsizetype(size.width()) * size.height() * 3;
    QList<QImage> frames;
    for (qsizetype offset = 0; offset + frameBytes <= raw.size(); offset += frameBytes) {
        frames.append(QImage(reinterpret_cast<const uchar*>(raw.constData() + offset),
                             size.width(), size.height(), size.width() * 3,
                             QImage::Format_RGB888)
                          .copy());
    }
    return frames;
}

QString codecClipSource()
{
    return QStringLiteral("testsrc2=size=64x48:rate=10:duration=1.2");
}

QSize codecClipSize()
{
    return QSize(64, 48);
}

int codecClipFrames()
{
    return 12;
}

QList<CodecClip> codecClips()
{
    const auto codec = [](const char* name, const char* pixelFormat) {
        return QStringList{QStringLiteral("-c:v"), QString::fromLatin1(name),
                           QStringLiteral("-pix_fmt"), QString::fromLatin1(pixelFormat)};
    };
    return {
        {QStringLiteral("MJPEG in AVI"), QStringLiteral("mjpeg.avi"),
         codec("mjpeg", "yuvj422p") + QStringList{QStringLiteral("-q:v"), QStringLiteral("2")}},
        {QStringLiteral("MPEG-4 in AVI"), QStringLiteral("mpeg4.avi"),
         codec("mpeg4", "yuv420p") + QStringList{QStringLiteral("-q:v"), QStringLiteral("2")}},
        {QStringLiteral("H.264 BT.709 in MP4"), QStringLiteral("h264.mp4"),
         codec("libx264", "yuv420p")
             + QStringList{QStringLiteral("-crf"), QStringLiteral("10"),
                           QStringLiteral("-colorspace"), QStringLiteral("bt709"),
                           QStringLiteral("-color_range"), QStringLiteral("tv")}},
        {QStringLiteral("H.264 full range in MKV"), QStringLiteral("h264full.mkv"),
         codec("libx264", "yuvj444p") + QStringList{QStringLiteral("-crf"), QStringLiteral("10")}},
        {QStringLiteral("Theora in Ogg"), QStringLiteral("theora.ogv"),
         codec("libtheora", "yuv420p") + QStringList{QStringLiteral("-q:v"), QStringLiteral("9")}},
        {QStringLiteral("VP8 in WebM"), QStringLiteral("vp8.webm"),
         codec("libvpx", "yuv420p") + QStringList{QStringLiteral("-b:v"), QStringLiteral("2M")}},
        {QStringLiteral("WMV 8 in ASF"), QStringLiteral("wmv2.wmv"),
         codec("wmv2", "yuv420p") + QStringList{QStringLiteral("-q:v"), QStringLiteral("2")}}};
}

double meanColorDifference(const QImage& actual, const QImage& expected)
{
    if (actual.size() != expected.size() || actual.isNull())
        return 255.0;
    const QImage a = actual.convertToFormat(QImage::Format_RGB32);
    const QImage e = expected.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = e.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q))
                + std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * a.width() * a.height());
}

bool zeroMovieTimescale(const QString& path)
{
    QByteArray bytes = fileBytes(path);
    // "mvhd", then version (1 byte), flags (3), creation and modification
    // times (4 each in version 0, 8 in version 1), then the timescale (4).
    const qsizetype box = bytes.indexOf("mvhd");
    if (box < 0)
        return false;
    const qsizetype timescale = box + 4 + 4 + (bytes.at(box + 4) == 1 ? 16 : 8);
    if (timescale + 4 > bytes.size())
        return false;
    qToBigEndian<quint32>(0, bytes.data() + timescale);
    return writeFileBytes(path, bytes);
}
