#ifndef ZROBJECT_H
#define ZROBJECT_H

#include "zrcore_global.h"
#include "zrloggerslot.h"
#include "zrobjectiface.h"

#include <QMap>
#include <QMutex>
#include <QString>

// Convenience for the source position that every log line carries.
#define ZR_SOURCE_POS __FILE__, __LINE__, Q_FUNC_INFO

namespace Zr {

class ZRCORE_EXPORT ZrObject : public ZrObjectIface
{
public:
    explicit ZrObject(const QString& name = QString());
    ~ZrObject() override;

    ZrObject(const ZrObject&) = delete;
    ZrObject& operator=(const ZrObject&) = delete;

    static const QString className() { return QStringLiteral("ZrObject"); }

    void setLogger(ZrLoggerIface* logger) override;
    ZrLoggerIface* logger() const override;
    bool isThereError() const override;
    // A copy: another thread may record an error at any time.
    QString lastErrorStr() const override;
    const QString& setName(const QString& name) override;
    const QString& name() const override;

    virtual const QString& descHint() const;
    virtual void setDescHint(const QString& descHint);
    virtual const QString& desc() const;
    virtual void setDesc(const QString& descHint, const QString& desc);
    virtual void setDesc(const QString& desc);

protected:
    virtual void _resetLastError();
    virtual void _setLastError(const QString& message, const QString& sourceFile, int line,
                               const QString& function);
    // The last error without its log line: for a caller under a lock of its
    // own, which logs the line once it has let the lock go.
    void _keepLastError(const QString& message);
    // For work the process end refused: the failure, with the end's reason
    // after it, is the last error.
    void _refuseAtTheEnd(const QString& failure, const QString& sourceFile, int line, const QString& function);
    virtual bool _writeLog(const QString& message, QtMsgType type, const QString& sourceFile,
                           int line, const QString& function);

    // Never destroyed: threads that still run when main returns make and
    // destroy objects until the process ends.
    static QMap<QString, ZrObject*>& glb_instances;
    static QMutex& glb_locker;

private:
    // setLogger returns once no thread logs through the logger it replaced,
    // which its owner may then destroy; from inside a call through that
    // logger, at once (the call still runs).
    ZrLoggerSlot m_logger;
    // Any thread may record or read the last error of a shared object.
    mutable QMutex m_lastErrorLocker;
    QString m_lastError;
    QString m_name;
    QString m_descHint;
    QString m_desc;
};

} // namespace Zr

#endif
