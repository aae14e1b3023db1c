/*
 * Stores log lines in a list for tests to question later: both writeLog overloads end in the same
 * append, and the queries filter a copy taken by entries(). One mutex guards the list, so threads
 * may log while another asks.
 */
#include "recordinglogger.h"

#include <QMutexLocker>

bool RecordingLogger::writeLog(const QString& message, QtMsgType type, const QString& file,
                               int line, const QString& function)
{
    const QMutexLocker locker(&m_lock);
    m_entries.append({message, type, file, line, function});
    return true;
}

bool RecordingLogger::writeLog(QtMsgType type, const QMessageLogContext& context,
                               const QString& message)
{
    // A context without a file or function holds null pointers, which fromUtf8 turns into null
    // strings.
    return writeLog(message, type, QString::fromUtf8(context.file), context.line,
                    QString::fromUtf8(context.function));
}

QList<RecordingLogger::Entry> RecordingLogger::entries() const
{
    const QMutexLocker locker(&m_lock);
    return m_entries;
}

QStringList RecordingLogger::messages(QtMsgType type) const
{
    QStringList result;
    // Loops over a copy, so the lock is free again before the first comparison and lines logged
    // meanwhile are not seen.
    for (const Entry& entry : entries()) {
        if (entry.type == type)
            result.append(entry.message);
    }
    return result;
}

QStringList RecordingLogger::problems() const
{
    QStringList result;
    for (const Entry& entry : entries()) {
        if (entry.type == QtWarningMsg || entry.type == QtCriticalMsg || entry.type == QtFatalMsg)
            result.append(entry.message);
    }
    return result;
}

bool RecordingLogger::contains(const QString& message, QtMsgType type) const
{
    return messages(type).contains(message);
}

int RecordingLogger::count(const QString& message) const
{
    int result = 0;
    for (const Entry& entry : entries()) {
        if (entry.message == message)
            ++result;
    }
    return result;
}

void RecordingLogger::clear()
{
    const QMutexLocker locker(&m_lock);
    m_entries.clear();
}
