/*
 * Appends each log line to a list under a mutex and hands out copies of it, so a test can look
 * while other threads log.
 */
#include "testutil_logger.h"

#include <QMutexLocker>

bool CaptureLogger::writeLog(const QString& message, QtMsgType type, const QString& file,
                             int line, const QString& function)
{
    QMutexLocker locker(&m_mutex);
    m_entries.append({message, type, file, line, function});
    return true;
}

bool CaptureLogger::writeLog(QtMsgType type, const QMessageLogContext& context,
                             const QString& message)
{
    Q_UNUSED(context)
    return writeLog(message, type, QString(), 0, QString());
}

QList<CaptureLogger::Entry> CaptureLogger::entries() const
{
    QMutexLocker locker(&m_mutex);
    return m_entries;
}
