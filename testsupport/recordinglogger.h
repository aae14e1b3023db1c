#ifndef RECORDINGLOGGER_H
#define RECORDINGLOGGER_H

#include "zrloggeriface.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

// Keeps every line it is given, with its level and source, for checks on
// what the objects under test logged. Set it as their logger.
class RecordingLogger : public ZrLoggerIface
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
    // Messages of one level, in logging order.
    QStringList messages(QtMsgType type) const;
    // Messages at warning level or above (warning, critical, fatal).
    QStringList problems() const;
    bool contains(const QString& message, QtMsgType type) const;
    int count(const QString& message) const;
    void clear();

private:
    mutable QMutex m_lock;
    QList<Entry> m_entries;
};

#endif
