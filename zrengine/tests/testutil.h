#ifndef TESTUTIL_H
#define TESTUTIL_H

#include "zrloggeriface.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QString>

// Keeps every logged message with its level, for checks on what was logged.
class RecordingLogger : public ZrLoggerIface
{
public:
    struct Entry {
        QString message;
        QtMsgType type;
    };

    bool writeLog(const QString& message, QtMsgType type, const QString& file, int line,
                  const QString& function) override;
    bool writeLog(QtMsgType type, const QMessageLogContext& context,
                  const QString& message) override;

    QList<Entry> entries() const;

private:
    mutable QMutex m_lock;
    QList<Entry> m_entries;
};

// An ARGB32 frame filled with one colour.
QImage filledFrame(int width, int height, const QColor& color);

// Compares two images pixel by pixel as ARGB32; empty on equality, else the first difference.
QString imageDifference(const QImage& actual, const QImage& expected);

#endif
