#ifndef TESTUTIL_H
#define TESTUTIL_H

#include "recordinglogger.h"

#include <QColor>
#include <QImage>
#include <QString>

// An ARGB32 frame filled with one colour.
QImage filledFrame(int width, int height, const QColor& color);

// Compares two images pixel by pixel as ARGB32; empty on equality, else the first difference.
QString imageDifference(const QImage& actual, const QImage& expected);

#endif
