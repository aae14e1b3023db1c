#ifndef ZRCONFIG_H
#define ZRCONFIG_H

#include "zrconfigiface.h"
#include "zrcore_global.h"

#include <QMutex>

#include <memory>

class QSettings;

namespace Zr {

// Read-only settings from one INI file. Every getter falls back to the
// default it is given; problems are reported through Qt's message functions.
class ZRCORE_EXPORT ZrConfig : public ZrConfigIface
{
public:
    ZrConfig();
    ~ZrConfig() override;

    ZrConfig(const ZrConfig&) = delete;
    ZrConfig& operator=(const ZrConfig&) = delete;

    static const QString className() { return QStringLiteral("ZrConfig"); }
    static ZrConfig* globalInstance();

    bool load(const QString& fileName);
    QString fileName();
    void sync();

    QVariant getValue(const QString& key, const QVariant& defValue) override;
    QString getStrValue(const QString& key, const QString& defValue) override;
    QList<QString> getStrListValue(const QString& key, const QList<QString>& defValue) override;
    bool getBoolValue(const QString& key, bool defValue) override;
    unsigned int getUIntValue(const QString& key, unsigned int defValue) override;
    int getIntValue(const QString& key, int defValue) override;
    quint64 getULongLongValue(const QString& key, quint64 defValue) override;
    qint64 getLongLongValue(const QString& key, qint64 defValue) override;
    QList<QVariant> getValueRange(const QString& key, bool& isRange, QMetaType::Type type,
                                  const QString& defValue) override;
    QString getFolder(const QString& key, const QString& defFolder) override;

private:
    bool _initialize(const QString& fileName);
    bool _uninitialize();
    void _removeLink();
    QVariant _getScalar(const QString& key, const QVariant& defValue);

    QMutex m_locker;
    bool m_loaded = false;
    std::unique_ptr<QSettings> m_settings;
    QString m_fileName;
    // The name the settings read the file through; empty when they use its own.
    QString m_linkName;

    static ZrConfig* glb_pInstance;
};

} // namespace Zr

#endif
