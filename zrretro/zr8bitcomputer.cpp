/*
 * Builds a computer from the lists of names in a configuration. Reading starts by deleting the
 * present parts, then makes the ROMs, the RAMs and the processors in that order and stops at the
 * first failure, which deletes whatever was made. The helpers hand their error text up to
 * readFromConfig(), which records it as the last error. Three maps own the parts, keyed by trimmed
 * name, and the accessors return copies of these maps.
 */
#include "zr8bitcomputer.h"

#include "zr8bitprocmos6510.h"
#include "zr8bitram.h"
#include "zrconfigiface.h"
#include "zrerror.h"

#include <new>

namespace Zr {

namespace {

// The interface offers no error text, so this casts across to ZrObject, the other base of the
// processor classes. A processor without that base yields an empty string.
QString lastErrorOf(Zr8BitProcessorIface* processor)
{
    const auto* object = dynamic_cast<const ZrObject*>(processor);
    return object ? object->lastErrorStr() : QString();
}

} // namespace

Zr8BitComputer::Zr8BitComputer(const QString& name, QObject* parent)
    : QObject(parent), ZrObject(name), m_computerName(tr("Not defined"))
{
}

Zr8BitComputer::~Zr8BitComputer()
{
    // The parts are created without a QObject parent, so nobody else would delete them.
    _releaseResources();
}

// The release comes before the check of the handler: a null config also costs the computer its
// earlier parts.
bool Zr8BitComputer::readFromConfig(const QString& section, ZrConfigIface* config)
{
    Q_UNUSED(section)
    _releaseResources();
    ZrError error;
    if (!config) {
        error = ZrError(QStringLiteral("Config handler must be defined!"));
    } else {
        // The name survives a later failure, since only the maps are emptied.
        m_computerName = config->getStrValue(QStringLiteral("Computer.Name"), tr("Not defined"));
        if (_readMemories(QStringLiteral("ROM"), m_roms, config, error)
            && _readMemories(QStringLiteral("RAM"), m_rams, config, error) && _readProcessors(config, error))
            return true;
    }
    // A processor that could not be made has recorded why itself.
    if (error.isError())
        _setLastError(error.message(), ZR_SOURCE_POS);
    // Leaves three empty maps instead of a half-built computer.
    _releaseResources();
    return false;
}

QString Zr8BitComputer::computerName() const
{
    return m_computerName;
}

// The pointers in the copy stay owned by the computer and dangle after the next readFromConfig().
QMap<QString, Zr8BitROM*> Zr8BitComputer::roms() const
{
    return m_roms;
}

QMap<QString, Zr8BitRAM*> Zr8BitComputer::rams() const
{
    return m_rams;
}

QMap<QString, Zr8BitProcessorIface*> Zr8BitComputer::processors() const
{
    return m_processors;
}

// ROMs may be left out; a computer needs at least one RAM.
template<typename Memory>
bool Zr8BitComputer::_readMemories(const QString& kind, QMap<QString, Memory*>& memories,
                                   ZrConfigIface* config, ZrError& error)
{
    // For kind "ROM" the key is "Computer.ROMs".
    const QList<QString> names =
        config->getStrListValue(QStringLiteral("Computer.%1s").arg(kind), QList<QString>());
    if (names.isEmpty() && kind == QLatin1String("RAM")) {
        error = ZrError(QStringLiteral("At least one RAM must be defined!"));
        return false;
    }
    for (const QString& entry : names) {
        const QString name = entry.trimmed();
        // Without nothrow a shortage would throw and never reach the check below.
        auto* memory = new (std::nothrow) Memory(QString(), nullptr);
        if (!memory) {
            error = ZrError(QStringLiteral("Couldn't allocate %1 instance for '%2'").arg(kind, name),
                            ZrError::Kind::Shortage);
            return false;
        }
        // At this point the new object is in no map, so it has to be deleted here; inserting it
        // would overwrite the pointer to the first one and leak that.
        if (memories.contains(name)) {
            delete memory;
            error = ZrError(QStringLiteral("%1: '%2' is already loaded!").arg(kind, name));
            return false;
        }
        // Inserting before reading gives the object an owner: if its configuration fails,
        // readFromConfig() still finds and deletes it.
        memories.insert(name, memory);
        // A ROM named "A" reads its settings from section "ROM_A".
        if (!memory->readFromConfig(kind + QLatin1Char('_') + name, config)) {
            error = ZrError(QStringLiteral("Error on load '%1_%2' parameters! %3")
                                    .arg(kind, name, memory->lastErrorStr()));
            return false;
        }
    }
    return true;
}

// False with no error where a processor could not be made: the computer's
// last error already says why.
bool Zr8BitComputer::_readProcessors(ZrConfigIface* config, ZrError& error)
{
    const QList<QString> names =
        config->getStrListValue(QStringLiteral("Computer.Processors"), QList<QString>());
    if (names.isEmpty()) {
        error = ZrError(QStringLiteral("At least one processor must be defined!"));
        return false;
    }
    for (const QString& entry : names) {
        const QString name = entry.trimmed();
        const QString type =
            config->getStrValue(QStringLiteral("PROC_%1.Type").arg(name), QString());
        // The type is needed before anything can be created, so it is checked first.
        if (type.isEmpty()) {
            error = ZrError(QStringLiteral("Processor: '%1' type is not defined!").arg(name));
            return false;
        }
        Zr8BitProcessorIface* processor = _createProcessor(type);
        if (!processor)
            return false;
        if (m_processors.contains(name)) {
            delete processor;
            error = ZrError(QStringLiteral("Processor: '%1' is already loaded!").arg(name));
            return false;
        }
        // As with the memories, the map takes ownership before the processor reads its settings.
        m_processors.insert(name, processor);
        if (!processor->readFromConfig(QStringLiteral("PROC_") + name, config)) {
            error = ZrError(QStringLiteral("Error on load 'PROC_%1' parameters! %2")
                                    .arg(name, lastErrorOf(processor)));
            return false;
        }
    }
    return true;
}

Zr8BitProcessorIface* Zr8BitComputer::_createProcessor(const QString& type)
{
    // Case does not matter: "mos6510" is accepted too. The message quotes the type as configured.
    if (type.toUpper() != QLatin1String("MOS6510")) {
        _setLastError(QStringLiteral("Unsupported processor type: '%1'!").arg(type),
                      ZR_SOURCE_POS);
        return nullptr;
    }
    auto* processor = new (std::nothrow) Zr8BitProcMOS6510(QString(), nullptr);
    if (!processor) {
        _setLastError(QStringLiteral("Couldn't allocate '%1' processor instance!").arg(type),
                      ZR_SOURCE_POS);
    }
    return processor;
}

// Processors go first because they may hold a pointer to one of the RAMs. Clearing each map after
// deletion keeps a later call from deleting the same pointers again.
void Zr8BitComputer::_releaseResources()
{
    qDeleteAll(m_processors);
    m_processors.clear();
    qDeleteAll(m_rams);
    m_rams.clear();
    qDeleteAll(m_roms);
    m_roms.clear();
}

} // namespace Zr
