/*
 * An abstract log sink, called with the source position spelled out or in Qt's context.
 */
#ifndef ZRLOGGERIFACE_H
#define ZRLOGGERIFACE_H

#include <QString>
#include <QtGlobal>

class ZrLoggerIface
{
public:
    // Virtual, so that deleting through this interface runs the implementing class's destructor.
    virtual ~ZrLoggerIface() {}
    virtual bool writeLog(const QString& message, QtMsgType type, const QString& file,
                          int line, const QString& function) = 0;
    // The shape of a Qt message handler.
    virtual bool writeLog(QtMsgType type, const QMessageLogContext& context,
                          const QString& message) = 0;
};

#endif
