/*
 * Abstract lookup of settings by key, with the caller supplying the fallback on each call;
 * ZrConfig implements it over an INI file.
 */
#ifndef ZRCONFIGIFACE_H
#define ZRCONFIGIFACE_H

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

class ZrConfigIface
{
public:
    virtual ~ZrConfigIface() {}
    virtual QVariant getValue(const QString& key, const QVariant& defValue) = 0;
    virtual QString getStrValue(const QString& key, const QString& defValue) = 0;
    virtual QList<QString> getStrListValue(const QString& key, const QList<QString>& defValue) = 0;
    virtual bool getBoolValue(const QString& key, bool defValue) = 0;
    virtual unsigned int getUIntValue(const QString& key, unsigned int defValue) = 0;
    virtual int getIntValue(const QString& key, int defValue) = 0;
    virtual quint64 getULongLongValue(const QString& key, quint64 defValue) = 0;
    virtual qint64 getLongLongValue(const QString& key, qint64 defValue) = 0;
    /* isRange is an output: in ZrConfig "0 - 100" sets it and yields the two bounds, while "2, 3,
       4" leaves it false and yields three values. */
    virtual QList<QVariant> getValueRange(const QString& key, bool& isRange,
                                          QMetaType::Type type, const QString& defValue) = 0;
    virtual QString getFolder(const QString& key, const QString& defFolder) = 0;
};

#endif
