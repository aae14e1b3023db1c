/*
 * Abstract access to an object's logger, last error and name, which ZrObject implements.
 */
#ifndef ZROBJECTIFACE_H
#define ZROBJECTIFACE_H

#include <QString>

class ZrLoggerIface;

class ZrObjectIface
{
public:
    virtual ~ZrObjectIface() {}
    virtual void setLogger(ZrLoggerIface* logger) = 0;
    virtual ZrLoggerIface* logger() const = 0;
    virtual bool isThereError() const = 0;
    virtual QString lastErrorStr() const = 0;
    /* ZrObject adds a counter to a taken name, so callers rely on the returned one. */
    virtual const QString& setName(const QString& name) = 0;
    virtual const QString& name() const = 0;
};

#endif
