#ifndef ZR8BITCOMPUTER_H
#define ZR8BITCOMPUTER_H

#include "zr8bitprocbase.h"
#include "zrobject.h"
#include "zrretro_global.h"

#include <QMap>
#include <QObject>
#include <QString>

class ZrConfigIface;

namespace Zr {

class Zr8BitRAM;
class Zr8BitROM;
class ZrError;

// An 8-bit computer assembled from configuration: named ROMs, RAMs and
// processors, owned until the next configuration or destruction. It neither
// initialises nor runs its processors.
class ZRRETRO_EXPORT Zr8BitComputer : public QObject, public ZrObject
{
    Q_OBJECT

public:
    explicit Zr8BitComputer(const QString& name = QString(), QObject* parent = nullptr);
    ~Zr8BitComputer() override;

    Zr8BitComputer(const Zr8BitComputer&) = delete;
    Zr8BitComputer& operator=(const Zr8BitComputer&) = delete;

    static const QString className() { return QStringLiteral("Zr8BitComputer"); }

    // Throws away the parts of an earlier configuration first. The keys are
    // absolute, so the section is not used.
    bool readFromConfig(const QString& section, ZrConfigIface* config);

    QString computerName() const;
    QMap<QString, Zr8BitROM*> roms() const;
    QMap<QString, Zr8BitRAM*> rams() const;
    QMap<QString, Zr8BitProcessorIface*> processors() const;

private:
    template<typename Memory>
    bool _readMemories(const QString& kind, QMap<QString, Memory*>& memories, ZrConfigIface* config,
                       ZrError& error);
    bool _readProcessors(ZrConfigIface* config, ZrError& error);
    Zr8BitProcessorIface* _createProcessor(const QString& type);
    void _releaseResources();

    QString m_computerName;
    QMap<QString, Zr8BitProcessorIface*> m_processors;
    QMap<QString, Zr8BitRAM*> m_rams;
    QMap<QString, Zr8BitROM*> m_roms;
};

} // namespace Zr

#endif
