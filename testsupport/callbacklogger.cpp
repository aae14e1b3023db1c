/*
 * Both overloads end in the five-argument one, which asks the callback and appends its answer.
 */
#include "callbacklogger.h"

#include <utility>

CallbackLogger::CallbackLogger(std::function<QByteArray()> ask)
    : m_ask(std::move(ask))
{
}

bool CallbackLogger::writeLog(const QString&, QtMsgType, const QString&, int, const QString&)
{
    // A line logged by m_ask() comes back here; without this check it would ask again and recurse.
    if (m_asking)
        return true;
    m_asking = true;
    answers += m_ask();
    m_asking = false;
    return true;
}

bool CallbackLogger::writeLog(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    return writeLog(message, type, QString(), 0, QString());
}
