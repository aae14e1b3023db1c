#ifndef TESTUTIL_VIDEO_H
#define TESTUTIL_VIDEO_H

#include <QImage>
#include <QString>

// The test clip, made with Debian's ffmpeg in the current folder: testsrc,
// 1 s at 10 frames a second, 64 by 48, MJPEG in AVI, with ffmpeg's own PNG
// of frame 0.
struct TestClip
{
    QString path;
    QString firstFramePath;
    // Why the clip cannot be used here (no ffmpeg, no media back end for AVI);
    // empty when it can.
    QString unavailable;
};

TestClip makeTestClip();

// Mean absolute difference of the colour channels, 255 when the sizes differ.
double meanColorDifference(const QImage& actual, const QImage& expected);

#endif
