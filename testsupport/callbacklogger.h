#ifndef CALLBACKLOGGER_H
#define CALLBACKLOGGER_H

#include "zrloggeriface.h"

#include <QByteArray>

#include <functional>

// Asks the object under test something for each line it is given, as a view
// that shows the object beside its log does, and keeps the answers. What the
// asking itself logs is not asked about again.
class CallbackLogger : public ZrLoggerIface
{
public:
    explicit CallbackLogger(std::function<QByteArray()> ask);

    bool writeLog(const QString& message, QtMsgType type, const QString& file, int line,
                  const QString& function) override;
    bool writeLog(QtMsgType type, const QMessageLogContext& context,
                  const QString& message) override;

    QByteArray answers;

private:
    std::function<QByteArray()> m_ask;
    bool m_asking = false;
};

#endif
