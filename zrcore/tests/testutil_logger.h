#ifndef TESTUTIL_LOGGER_H
#define TESTUTIL_LOGGER_H

#include "zrloggeriface.h"

#include <QList>
#include <QMutex>
#include <QString>

// A logger that keeps every line it is given, for checking what reached it.
class CaptureLogger : public ZrLoggerIface
{
public:
    struct Entry
    {
        QString message;
        QtMsgType type;
        QString file;
        int line;
        QString function;
    };

    bool writeLog(const QString& message, QtMsgType type, const QString& file, int line,
                  const QString& function) override;
    bool writeLog(QtMsgType type, const QMessageLogContext& context,
                  const QString& message) override;

    QList<Entry> entries() const;

private:
    mutable QMutex m_mutex;
    QList<Entry> m_entries;
};

#endif
