#include "zrconfig.h"

#include "zrmadeonce.h"

#include <QAtomicInteger>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>
#include <QTemporaryDir>

#include <limits>
#include <new>

#include <unistd.h>

namespace Zr {

namespace {

bool isSupportedRangeType(QMetaType::Type type)
{
    switch (type) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::QString:
        return true;
    default:
        return false;
    }
}

// Booleans are read as numbers here, so a range item is 0 or 1, never "true".
QVariant convertRangeItem(const QString& item, QMetaType::Type type, bool* ok)
{
    switch (type) {
    case QMetaType::Bool:
    case QMetaType::Int:
        return item.toInt(ok, 10);
    case QMetaType::UInt:
        return item.toUInt(ok, 10);
    case QMetaType::LongLong:
        return item.toLongLong(ok, 10);
    case QMetaType::ULongLong:
        return item.toULongLong(ok, 10);
    default:
        *ok = true;
        return item;
    }
}

qlonglong toSigned(const QVariant& value, bool* ok)
{
    return value.toLongLong(ok);
}

qulonglong toUnsigned(const QVariant& value, bool* ok)
{
    return value.toULongLong(ok);
}

// The numeric getters: the converted value, or a warning and the default.
// Texts are converted at 64 bits and then checked against the type asked
// for, so that a number too big for it is refused instead of wrapped round.
// The conversion is a named function, not a lambda: a lambda's type names its
// source file, and Clang writes that path into this function's name.
template<typename T, typename Wide>
T convertedOr(const QString& key, const QVariant& value, T defValue,
              Wide (*convert)(const QVariant&, bool*), const char* complaint,
              const char* typeName)
{
    bool ok = false;
    const auto wide = convert(value, &ok);
    if (!ok) {
        qWarning() << value.toString() << complaint << defValue;
        return defValue;
    }
    if constexpr (sizeof(T) < sizeof(wide)) {
        if (wide < decltype(wide)(std::numeric_limits<T>::min())
            || wide > decltype(wide)(std::numeric_limits<T>::max())) {
            qWarning().noquote() << QStringLiteral("Value: '%1' of key: '%2' does not fit in %3, "
                                                   "used %4 instead!")
                                        .arg(value.toString(), key, QLatin1String(typeName),
                                             QString::number(defValue));
            return defValue;
        }
    }
    return T(wide);
}

// QSettings keeps what it parsed of each file for the rest of the process,
// keyed by path, and parses the file again only when its size or time stamp
// changed, so a rewrite within one tick of the file system's clock goes
// unseen. Through a link of a name never used before it reads the file as it
// is now. Empty when no link can be made.
QString freshLinkTo(const QString& path)
{
    // A forked child shares the folder and the count with its parent: its
    // links carry its own process id, and its end leaves the folder be.
    struct LinkFolder
    {
        QTemporaryDir folder;
        const pid_t maker = ::getpid();
        ~LinkFolder()
        {
            if (::getpid() != maker)
                folder.setAutoRemove(false);
        }
    };
    static LinkFolder links;
    static QAtomicInteger<quint64> counter;
    if (!links.folder.isValid())
        return QString();
    const QString linkName = links.folder.filePath(
        QStringLiteral("%1-%2.ini").arg(::getpid()).arg(counter.fetchAndAddRelaxed(1)));
    return QFile::link(path, linkName) ? linkName : QString();
}

} // namespace

ZrConfig* ZrConfig::glb_pInstance = nullptr;

ZrConfig::ZrConfig() = default;

ZrConfig::~ZrConfig()
{
    _uninitialize();
}

// Made exactly once, whatever threads ask first; never destroyed.
ZrConfig* ZrConfig::globalInstance()
{
    static ZrMadeOnce<ZrConfig> made;
    return &made.get([] {
        glb_pInstance = new (std::nothrow) ZrConfig();
        if (!glb_pInstance)
            qFatal("Couldn't allocate global config instance!");
        return glb_pInstance;
    });
}

bool ZrConfig::load(const QString& fileName)
{
    return _initialize(fileName);
}

QString ZrConfig::fileName()
{
    QMutexLocker locker(&m_locker);
    return m_loaded ? m_fileName : QString();
}

void ZrConfig::sync()
{
    QMutexLocker locker(&m_locker);
    if (m_loaded)
        m_settings->sync();
}

// Warns with the lock free: a message handler may read the configuration.
// No key of a file is empty, and the settings would warn of one under the
// lock: such a key gets its default, as any key not there.
QVariant ZrConfig::getValue(const QString& key, const QVariant& defValue)
{
    {
        QMutexLocker locker(&m_locker);
        if (m_loaded) {
            const QVariant value = key.isEmpty() ? QVariant() : m_settings->value(key, defValue);
            return value.isValid() ? value : defValue;
        }
    }
    qWarning() << "Config handler is not initialized! Key:" << key << "Used value:" << defValue;
    return defValue;
}

QString ZrConfig::getStrValue(const QString& key, const QString& defValue)
{
    return _getScalar(key, QVariant(defValue)).toString();
}

QList<QString> ZrConfig::getStrListValue(const QString& key, const QList<QString>& defValue)
{
    return getValue(key, QVariant(defValue)).toStringList();
}

bool ZrConfig::getBoolValue(const QString& key, bool defValue)
{
    return _getScalar(key, QVariant(defValue)).toBool();
}

unsigned int ZrConfig::getUIntValue(const QString& key, unsigned int defValue)
{
    return convertedOr(key, _getScalar(key, QVariant(defValue)), defValue, toUnsigned,
                       "is not a valid unsigned integer value! Used value:", "unsigned int");
}

int ZrConfig::getIntValue(const QString& key, int defValue)
{
    return convertedOr(key, _getScalar(key, QVariant(defValue)), defValue, toSigned,
                       "is not a valid integer value! Used value:", "int");
}

quint64 ZrConfig::getULongLongValue(const QString& key, quint64 defValue)
{
    return convertedOr(key, _getScalar(key, QVariant(qulonglong(defValue))), defValue,
                       toUnsigned, "is not a valid unsigned long long value! Used value:",
                       "unsigned long long");
}

qint64 ZrConfig::getLongLongValue(const QString& key, qint64 defValue)
{
    return convertedOr(key, _getScalar(key, QVariant(qlonglong(defValue))), defValue,
                       toSigned, "is not a valid long long value! Used value:", "long long");
}

QList<QVariant> ZrConfig::getValueRange(const QString& key, bool& isRange, QMetaType::Type type,
                                        const QString& defValue)
{
    isRange = false;
    if (!isSupportedRangeType(type)) {
        qCritical() << "Unsupported value range type:" << int(type)
                    << "Supported types: bool, string, int, uint, longlong, ulonglong. Key:" << key;
        return {};
    }

    const QVariant value = getValue(key, QVariant(defValue));
    QStringList items;
    if (value.typeId() == QMetaType::QStringList) {
        items = value.toStringList();
    } else {
        const QString text = value.toString();
        const bool hasDash = text.contains(QLatin1Char('-'));
        const bool hasComma = text.contains(QLatin1Char(','));
        if (hasDash && hasComma) {
            qCritical() << "Unsupported value range format:" << text
                        << "Supported formats ex: 13 or 0 - 100 or 2, 3, 4, 5 etc. Key:" << key;
            return {};
        }
        if (hasComma) {
            items = text.split(QLatin1Char(','));
        } else if (hasDash) {
            items = text.split(QLatin1Char('-'));
            if (items.size() != 2) {
                qCritical() << "Wrong range format:" << text
                            << "Supported range format ex: 0 - 100. Must be min and max value. Key:"
                            << key;
                return {};
            }
            isRange = true;
        } else {
            items.append(text);
        }
    }

    QList<QVariant> result;
    for (const QString& rawItem : std::as_const(items)) {
        const QString item = rawItem.trimmed();
        if (item.isEmpty())
            continue;
        bool ok = false;
        const QVariant converted = convertRangeItem(item, type, &ok);
        if (!ok) {
            qCritical() << "Value =" << item << "is not matched with type =" << int(type)
                        << "Key:" << key;
            return {};
        }
        result.append(converted);
    }
    return result;
}

QString ZrConfig::getFolder(const QString& key, const QString& defFolder)
{
    const QString folder = _getScalar(key, QVariant(defFolder)).toString();
    return QFileInfo(folder).absoluteFilePath() + QLatin1Char('/');
}

bool ZrConfig::_initialize(const QString& fileName)
{
    _uninitialize();
    const QFileInfo info(fileName);
    const QString path = info.absoluteFilePath();
    if (!info.exists()) {
        qCritical() << "Config file not found!" << path;
        return false;
    }
    // A pipe would block the open below.
    if (!info.isFile()) {
        qCritical() << "Couldn't open config file for read!" << path
                    << QStringLiteral("It is not a regular file.");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical() << "Couldn't open config file for read!" << path << file.errorString();
        return false;
    }
    file.close();

    QMutexLocker locker(&m_locker);
    m_linkName = freshLinkTo(path);
    m_settings.reset(new (std::nothrow)
                         QSettings(m_linkName.isEmpty() ? path : m_linkName, QSettings::IniFormat));
    if (!m_settings) {
        _removeLink();
        locker.unlock();
        qCritical() << "Couldn't load config file!" << path;
        return false;
    }
    m_settings->sync();
    m_fileName = path;
    m_loaded = true;
    return true;
}

bool ZrConfig::_uninitialize()
{
    QMutexLocker locker(&m_locker);
    m_settings.reset();
    _removeLink();
    m_fileName.clear();
    m_loaded = false;
    return true;
}

void ZrConfig::_removeLink()
{
    if (!m_linkName.isEmpty())
        QFile::remove(m_linkName);
    m_linkName.clear();
}

// QSettings hands back a value holding unquoted commas as a list; a caller
// asking for one value gets the text as it stands in the file.
QVariant ZrConfig::_getScalar(const QString& key, const QVariant& defValue)
{
    QVariant value = getValue(key, defValue);
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value;
}

} // namespace Zr
