#ifndef TESTUTIL_H
#define TESTUTIL_H

#include "zrloggeriface.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

// Records every message it is given, for checks on what an editor object
// logged. Set it as the logger of the objects under test.
class TestLogger : public ZrLoggerIface
{
public:
    struct Entry
    {
        QString message;
        QtMsgType type;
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
