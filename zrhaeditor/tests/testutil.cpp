/*
 * Keeps log messages in memory so that tests can ask afterwards what was logged. Both writeLog
 * overloads end in one append under m_lock, and entries() copies the list under the same lock. The
 * queries work on such a copy, so they hold no lock while they filter or count, and a message
 * logged meanwhile is not in their result.
 */
#include "testutil.h"

#include <QMutexLocker>

bool TestLogger::writeLog(const QString& message, QtMsgType type, const QString& file, int line,
                          const QString& function)
{
    Q_UNUSED(file)
    Q_UNUSED(line)
    Q_UNUSED(function)
    const QMutexLocker locker(&m_lock);
    m_entries.append({ message, type });
    return true;
}

bool TestLogger::writeLog(QtMsgType type, const QMessageLogContext& context,
                          const QString& message)
{
    // A QMessageLogContext without source information has null file and function pointers, which
    // fromUtf8 turns into null strings.
    return writeLog(message, type, QString::fromUtf8(context.file), context.line,
                    QString::fromUtf8(context.function));
}

QList<TestLogger::Entry> TestLogger::entries() const
{
    const QMutexLocker locker(&m_lock);
    return m_entries;
}

QStringList TestLogger::messages(QtMsgType type) const
{
    QStringList result;
    for (const Entry& entry : entries()) {
        if (entry.type == type)
            result.append(entry.message);
    }
    return result;
}

QStringList TestLogger::problems() const
{
    QStringList result;
    for (const Entry& entry : entries()) {
        if (entry.type == QtWarningMsg || entry.type == QtCriticalMsg || entry.type == QtFatalMsg)
            result.append(entry.message);
    }
    return result;
}

bool TestLogger::contains(const QString& message, QtMsgType type) const
{
    return messages(type).contains(message);
}

int TestLogger::count(const QString& message) const
{
    int result = 0;
    // Compares the whole text and ignores the type, so the same message logged once as a warning
    // and once as critical counts 2.
    for (const Entry& entry : entries()) {
        if (entry.message == message)
            ++result;
    }
    return result;
}

void TestLogger::clear()
{
    const QMutexLocker locker(&m_lock);
    m_entries.clear();
}
