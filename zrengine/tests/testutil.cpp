/*
 * Makes single-colour frames and compares images for tests. The comparison gives its result as
 * text, so a test can assert that it is empty and print it when it is not.
 */
#include "testutil.h"

QImage filledFrame(int width, int height, const QColor& color)
{
    QImage frame(width, height, QImage::Format_ARGB32);
    frame.fill(color);
    return frame;
}

QString imageDifference(const QImage& actual, const QImage& expected)
{
    // The loops below take their bounds from the actual image alone, so unequal sizes must end
    // here.
    if (actual.size() != expected.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(QString::number(actual.width()), QString::number(actual.height()),
                 QString::number(expected.width()), QString::number(expected.height()));
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage e = expected.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != e.pixel(x, y))
                return QStringLiteral("pixel (%1, %2) is #%3, expected #%4")
                    .arg(QString::number(x), QString::number(y),
                         QString::number(a.pixel(x, y), 16), QString::number(e.pixel(x, y), 16));
        }
    }
    return QString();
}
