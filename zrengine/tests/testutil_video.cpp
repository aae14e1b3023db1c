#include "testutil_video.h"

#include <QDir>
#include <QMediaFormat>
#include <QProcess>
#include <QStringList>

#include <cstdlib>

namespace {

bool runFfmpeg(const QStringList& arguments)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")}
                     + arguments);
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit
        && ffmpeg.exitCode() == 0;
}

} // namespace

TestClip makeTestClip()
{
    TestClip clip;
    clip.path = QDir::current().absoluteFilePath(QStringLiteral("clip.avi"));
    clip.firstFramePath = QDir::current().absoluteFilePath(QStringLiteral("clip_frame0.png"));
    if (!QMediaFormat().supportedFileFormats(QMediaFormat::Decode).contains(QMediaFormat::AVI)) {
        clip.unavailable = QStringLiteral("the media back end plays no AVI here");
        return clip;
    }
    // 4:2:0: Qt 6.4's frame conversion reads full-chroma MJPEG as 4:2:0 and
    // gives wrong colours, which is what ffmpeg would choose by itself.
    if (!runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc=duration=1:size=64x48:rate=10"),
                    QStringLiteral("-c:v"), QStringLiteral("mjpeg"), QStringLiteral("-pix_fmt"),
                    QStringLiteral("yuvj420p"), QStringLiteral("-q:v"), QStringLiteral("2"),
                    clip.path})
        || !runFfmpeg({QStringLiteral("-i"), clip.path, QStringLiteral("-vframes"),
                       QStringLiteral("1"), clip.firstFramePath})) {
        clip.unavailable = QStringLiteral("ffmpeg could not make the test clip");
    }
    return clip;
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
