#include "zrqueue.h"

#include "zrcachelinereader.h"
#include "zrconfigiface.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTimeZone>

#include <algorithm>
#include <limits>
#include <new>

namespace Zr {

namespace {

constexpr qsizetype batchSize = 10;
constexpr uint undefinedLimit = 65535;
const char* const cacheSuffix = "cache";
const char* const dummyName = "ZrQueueDummy";

// Local time through one loaded zone: converting to Qt::LocalTime looks at
// the system's zone file again for every name.
QString cacheFileTime(quint64 time)
{
    static const QTimeZone local = QTimeZone::systemTimeZone();
    return QDateTime::fromMSecsSinceEpoch(qint64(time), local)
            .toString(QStringLiteral("yyyyMMddhhmmsszzz"));
}

} // namespace

ZrQueue::ZrQueue(const QString& name, uint maxItemOnMemory, QString cacheDir, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
    , m_maxItemOnMemory(maxItemOnMemory)
    , m_cacheDir(cacheDir.isEmpty() ? QStringLiteral("./") : cacheDir)
    , m_reader(std::make_unique<ZrCacheLineReader>(ZrMetaQueueItem::maxCacheLineBytes))
{
    _mapCacheDir();
    // A file that cannot be read is set aside, so the files behind it still load.
    while (_hasCacheToRead() && !_isMemoryFull()) {
        _readCache();
        while (!m_readBuffer.isEmpty() && !_isMemoryFull())
            m_memory.append(m_readBuffer.takeFirst());
    }
    _readCache();
}

ZrQueue::~ZrQueue()
{
    // The read buffer's file is gone already: its records follow the memory list.
    m_memory.append(std::move(m_readBuffer));
    m_readBuffer.clear();
    for (ZrMetaQueueItem& record : m_memory) {
        _writeCache(false);
        m_writeBuffer.append(std::move(record));
    }
    m_memory.clear();
    // The rest of a file read in part follows, in its order.
    while (m_reader->isOpen()) {
        _readCache();
        for (ZrMetaQueueItem& record : m_readBuffer) {
            _writeCache(false);
            m_writeBuffer.append(std::move(record));
        }
        m_readBuffer.clear();
    }
    _writeCache(true);
}

bool ZrQueue::enqueueItem(const ZrQueueItemIface* item, const QString& id, const QString& type)
{
    ZrMetaQueueItem record(item ? item->serialize() : QString(), id, type);
    // Every failure is recorded under the lock: producers run on many threads.
    QMutexLocker locker(&m_locker);
    if (record.data.isEmpty()) {
        _setLastError(QStringLiteral("Couldn't serialize item!"), ZR_SOURCE_POS);
        return false;
    }
    if (!ZrMetaQueueItem::fitsCacheLine(record.data) || !ZrMetaQueueItem::fitsCacheLine(id)
        || !ZrMetaQueueItem::fitsCacheLine(type)) {
        _setLastError(QStringLiteral("Couldn't enqueue item of type: '%1'! Its data, id or type "
                                     "holds a line break or the separator: '%2'.")
                              .arg(type, ZrMetaQueueItem::separator()),
                      ZR_SOURCE_POS);
        return false;
    }
    if (!_fitsCacheFile(record)) {
        _setLastError(QStringLiteral("Couldn't enqueue item of type: '%1'! Its cache file line "
                                     "would be longer than %2 bytes.")
                              .arg(type, QString::number(ZrMetaQueueItem::maxCacheLineBytes)),
                      ZR_SOURCE_POS);
        return false;
    }
    if (_isMemoryFull()) {
        m_writeBuffer.append(std::move(record));
        return _writeCache(false);
    }
    m_memory.append(std::move(record));
    return true;
}

QString ZrQueue::dequeueItem(QString& data, QString* id, QString* type, quint64* time)
{
    data.clear();
    if (id)
        id->clear();
    if (type)
        type->clear();
    if (time)
        *time = 0;

    const QMutexLocker locker(&m_locker);
    for (ZrMetaQueueItem& record : m_memory) {
        if (record.taken)
            continue;
        record.taken = true;
        data = record.data;
        if (id)
            *id = record.id;
        if (type)
            *type = record.type;
        if (time)
            *time = record.time;
        return record.uuid;
    }
    return QString();
}

bool ZrQueue::updateItem(const QString& uuid, const bool remove)
{
    const QMutexLocker locker(&m_locker);
    const auto it = std::find_if(m_memory.begin(), m_memory.end(),
                                 [&uuid](const ZrMetaQueueItem& record) { return record.uuid == uuid; });
    if (it == m_memory.end()) {
        _setLastError(QStringLiteral("Item id: '%1' is not found in queue!").arg(uuid),
                      ZR_SOURCE_POS);
        return false;
    }
    if (!remove) {
        it->taken = false;
        return true;
    }
    m_memory.erase(it);
    return _refillOne();
}

bool ZrQueue::_createCacheDir()
{
    if (m_cacheDir.isEmpty())
        return true;
    const QString path = QDir(m_cacheDir).absolutePath();
    if (QFileInfo(path).isDir() || QDir().mkpath(path))
        return true;
    _setLastError(QStringLiteral("Couldn't create cahce direcoty: '%1'!").arg(path), ZR_SOURCE_POS);
    return false;
}

bool ZrQueue::_mapCacheDir()
{
    if (!_createCacheDir())
        return false;
    const QFileInfoList entries =
            QDir(m_cacheDir).entryInfoList({QStringLiteral("*.%1").arg(QLatin1String(cacheSuffix))},
                                           QDir::Files, QDir::Name);
    m_cacheFiles.clear();
    // The listing keeps links to pipes and devices: opening a pipe blocks and a
    // device never ends, so only what leads to a regular file is read.
    for (const QFileInfo& entry : entries) {
        if (entry.isFile())
            m_cacheFiles.append(entry.absoluteFilePath());
    }
    return true;
}

// Reads the next records of the cache files into the read buffer: no more
// than the memory may hold, so a long file is read in parts. A damaged line
// is passed over and its file set aside once read.
bool ZrQueue::_readCache()
{
    if (!m_readBuffer.isEmpty())
        return true;
    if (!m_reader->isOpen()) {
        if (m_cacheFiles.isEmpty())
            return true;
        const QString path = m_cacheFiles.takeFirst();
        if (!m_reader->open(path)) {
            _setLastError(QStringLiteral("Couldn't open cache file: '%1'! %2")
                                  .arg(path, m_reader->errorString()),
                          ZR_SOURCE_POS);
            m_reader->close();
            _setAside(path);
            return false;
        }
        m_readerDamaged = false;
    }
    const qsizetype room = m_maxItemOnMemory != 0 ? qsizetype(m_maxItemOnMemory)
                                                  : std::numeric_limits<qsizetype>::max();
    const bool damagedBefore = m_readerDamaged;
    QByteArrayView bytes;
    while (m_readBuffer.size() < room) {
        switch (m_reader->next(bytes)) {
        case ZrCacheLineReader::Next::End:
            return _finishReading() && damagedBefore == m_readerDamaged;
        case ZrCacheLineReader::Next::Failed:
            if (!m_readerDamaged) {
                _setLastError(QStringLiteral("Couldn't read cache file: '%1'! %2")
                                      .arg(m_reader->fileName(), m_reader->errorString()),
                              ZR_SOURCE_POS);
            }
            m_readerDamaged = true;
            _finishReading();
            return false;
        case ZrCacheLineReader::Next::TooLong:
            _noteDamage(ZrMetaQueueItem::LineFault::TooLong);
            break;
        case ZrCacheLineReader::Next::Line: {
            if (bytes.endsWith('\r'))
                bytes.chop(1);
            ZrMetaQueueItem record;
            // Too short for the separators: no text is made of it.
            const qsizetype separators = 4 * ZrMetaQueueItem::separator().size();
            const auto fault = bytes.size() < separators
                    ? ZrMetaQueueItem::LineFault::FieldCount
                    : record.fromCacheLine(QString::fromUtf8(bytes));
            if (fault == ZrMetaQueueItem::LineFault::None)
                m_readBuffer.append(std::move(record));
            else
                _noteDamage(fault);
            break;
        }
        }
    }
    return damagedBefore == m_readerDamaged;
}

// The first damage of a file is reported; the rest of its lines are still read.
void ZrQueue::_noteDamage(ZrMetaQueueItem::LineFault fault)
{
    if (m_readerDamaged)
        return;
    m_readerDamaged = true;
    const QString path = m_reader->fileName();
    QString message;
    switch (fault) {
    case ZrMetaQueueItem::LineFault::None:
    case ZrMetaQueueItem::LineFault::FieldCount:
        message = QStringLiteral("Cache file: '%1' is corrupt! Separator: '%2' must be count 4.")
                          .arg(path, ZrMetaQueueItem::separator());
        break;
    case ZrMetaQueueItem::LineFault::NoUuid:
        message = QStringLiteral("Cache file: '%1' is corrupt! A record has no uuid.").arg(path);
        break;
    case ZrMetaQueueItem::LineFault::TimeNotNumber:
        message = QStringLiteral("Cache file: '%1' is corrupt! A record's time is not a number.")
                          .arg(path);
        break;
    case ZrMetaQueueItem::LineFault::TooLong:
        message = QStringLiteral("Cache file: '%1' is corrupt! A line is longer than %2 bytes.")
                          .arg(path, QString::number(ZrMetaQueueItem::maxCacheLineBytes));
        break;
    }
    _setLastError(message, ZR_SOURCE_POS);
}

// A file read to its end is deleted, a damaged one set aside with what it holds.
bool ZrQueue::_finishReading()
{
    const QString path = m_reader->fileName();
    m_reader->close();
    if (m_readerDamaged) {
        _setAside(path);
        return false;
    }
    QFile file(path);
    if (!file.remove()) {
        _setLastError(QStringLiteral("Couldn't delete cache file: '%1'! %2").arg(path, file.errorString()),
                      ZR_SOURCE_POS);
        return false;
    }
    return true;
}

bool ZrQueue::_writeCache(const bool force)
{
    if (m_writeBuffer.isEmpty() || (!force && m_writeBuffer.size() < batchSize))
        return true;
    if (!_createCacheDir())
        return false;

    QFile file;
    if (!_openNewCacheFile(file)) {
        _setLastError(QStringLiteral("Couldn't write cache data to file: '%1'! %2")
                              .arg(file.fileName(), file.errorString()),
                      ZR_SOURCE_POS);
        return false;
    }
    const QString path = file.fileName();
    QString text;
    for (const ZrMetaQueueItem& record : std::as_const(m_writeBuffer)) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        record.appendCacheLine(text);
    }
    const QByteArray bytes = text.toUtf8();
    // A short write would lose the records: keep them for a later try.
    if (file.write(bytes) != bytes.size()) {
        _setLastError(QStringLiteral("Couldn't write cache data to file: '%1'! %2")
                              .arg(path, file.errorString()),
                      ZR_SOURCE_POS);
        file.remove();
        return false;
    }
    file.close();
    m_writeBuffer.clear();
    m_cacheFiles.append(path);
    return true;
}

// A line longer than the reader takes could never be read back.
bool ZrQueue::_fitsCacheFile(const ZrMetaQueueItem& record)
{
    constexpr qsizetype fixedBytes = 38 + 20 + 4 * 5; // uuid, time and separators
    const qsizetype units = record.data.size() + record.id.size() + record.type.size();
    return 3 * units + fixedBytes <= ZrMetaQueueItem::maxCacheLineBytes
            || record.toCacheLine().toUtf8().size() <= ZrMetaQueueItem::maxCacheLineBytes;
}

bool ZrQueue::_isMemoryFull() const
{
    return m_maxItemOnMemory != 0 && quint64(m_memory.size()) >= m_maxItemOnMemory;
}

// After a removal: the next record in queue order takes the free place. Records
// still in the write buffer come last, and only once no cache file is left.
bool ZrQueue::_hasCacheToRead() const
{
    return m_reader->isOpen() || !m_cacheFiles.isEmpty();
}

bool ZrQueue::_refillOne()
{
    bool result = true;
    while (m_readBuffer.isEmpty() && _hasCacheToRead())
        result = _readCache() && result;
    if (!m_readBuffer.isEmpty())
        m_memory.append(m_readBuffer.takeFirst());
    else if (!m_writeBuffer.isEmpty())
        m_memory.append(m_writeBuffer.takeFirst());
    return result;
}

// The counter after the last one taken for the same stamps, or 0 for new
// stamps: later batches sort after earlier ones. Opening with NewOnly takes
// the name in the same step, so queues sharing the folder never overwrite
// each other's files.
bool ZrQueue::_openNewCacheFile(QFile& file)
{
    const quint64 first = m_writeBuffer.first().time;
    const quint64 last = m_writeBuffer.last().time;
    if (m_lastStem.isEmpty() || first != m_lastFirstTime || last != m_lastLastTime) {
        m_lastStem = QDir(m_cacheDir).absoluteFilePath(
                QStringLiteral("%1_%2_").arg(cacheFileTime(first), cacheFileTime(last)));
        m_lastFirstTime = first;
        m_lastLastTime = last;
        m_nextCounter = 0;
    }
    for (;; ++m_nextCounter) {
        file.setFileName(m_lastStem + QStringLiteral("%1.%2").arg(m_nextCounter, 3, 10, QLatin1Char('0'))
                                              .arg(QLatin1String(cacheSuffix)));
        // Unbuffered: the batch goes to the file in one write.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            ++m_nextCounter;
            return true;
        }
        if (!QFileInfo::exists(file.fileName()))
            return false;
    }
}

// Renamed so that no queue takes it for a cache file again.
void ZrQueue::_setAside(const QString& path)
{
    QString target = path + QStringLiteral(".corrupt");
    for (int counter = 1; QFileInfo::exists(target); ++counter)
        target = QStringLiteral("%1.corrupt%2").arg(path, QString::number(counter));
    if (!QFile::rename(path, target)) {
        _writeLog(QStringLiteral("Couldn't set cache file: '%1' aside as: '%2'!").arg(path, target),
                  QtCriticalMsg, ZR_SOURCE_POS);
    }
}

ZrQueuePool* ZrQueuePool::glb_pInstance = nullptr;

ZrQueuePool::ZrQueuePool(const QString& name, QObject* parent)
    : QObject(parent)
    , ZrObject(name)
{
}

ZrQueuePool::~ZrQueuePool()
{
    removeAll();
}

ZrQueuePool* ZrQueuePool::globalInstance()
{
    if (!glb_pInstance) {
        glb_pInstance = new (std::nothrow) ZrQueuePool(QStringLiteral("ZrQueuePoolGlobal"));
        if (!glb_pInstance)
            qFatal("Couldn't allocate global queue pool instance!");
        // Destroying the pool makes its queues write their records.
        qAddPostRoutine(&ZrQueuePool::_destroyGlobalInstance);
    }
    return glb_pInstance;
}

void ZrQueuePool::_destroyGlobalInstance()
{
    delete glb_pInstance;
    glb_pInstance = nullptr;
}

void ZrQueuePool::add(const QString& name, const uint maxItemOnMemory, const QString& cacheDir)
{
    auto* queue = new (std::nothrow)
            ZrQueue(ZrQueue::className() + name, maxItemOnMemory, cacheDir, this);
    if (!queue) {
        _setLastError(QStringLiteral("Couldn't allocate queue: 'ZrQueue%1' instance!").arg(name),
                      ZR_SOURCE_POS);
        return;
    }
    const QMutexLocker locker(&m_locker);
    m_queues.insert(name, queue);
}

void ZrQueuePool::addFromConfig(const QString& prefix, ZrConfigIface* config)
{
    uint limit = config->getUIntValue(QStringLiteral("%1.QueueMaxItemOnMemory").arg(prefix),
                                      undefinedLimit);
    if (limit == undefinedLimit) {
        _writeLog(QStringLiteral("%1.QueueMaxItemOnMemory not defined in config! "
                                 "Value: 0 (endless) will be used.")
                          .arg(prefix),
                  QtWarningMsg, ZR_SOURCE_POS);
        limit = 0;
    }
    QString folder = config->getStrValue(QStringLiteral("%1.QueueCacheDir").arg(prefix), QString());
    if (folder.isEmpty()) {
        _writeLog(QStringLiteral("%1.QueueCacheDir not defined in config! Value: './' will be used.")
                          .arg(prefix),
                  QtWarningMsg, ZR_SOURCE_POS);
        folder = QStringLiteral("./");
    }
    add(prefix, limit, folder);
}

ZrQueue* ZrQueuePool::queue(const QString& name)
{
    const QMutexLocker locker(&m_locker);
    if (ZrQueue* found = m_queues.value(name, nullptr))
        return found;
    const QString dummy = QLatin1String(dummyName);
    ZrQueue* result = m_queues.value(dummy, nullptr);
    if (!result) {
        // A folder of its own: on "./" it would swallow the files of every other queue there.
        result = new (std::nothrow) ZrQueue(dummy, 0, QStringLiteral("./%1").arg(dummy), this);
        if (!result) {
            _setLastError(QStringLiteral("Couldn't allocate dummy queue instance!"), ZR_SOURCE_POS);
            return nullptr;
        }
        m_queues.insert(dummy, result);
    }
    _writeLog(QStringLiteral("%1 queue is not in the queue pool! DummyQueue will be used.").arg(name),
              QtWarningMsg, ZR_SOURCE_POS);
    return result;
}

QMap<QString, ZrQueue*> ZrQueuePool::queues()
{
    const QMutexLocker locker(&m_locker);
    return m_queues;
}

bool ZrQueuePool::contains(const QString& name)
{
    const QMutexLocker locker(&m_locker);
    return m_queues.contains(name);
}

void ZrQueuePool::remove(const QString& name)
{
    const QMutexLocker locker(&m_locker);
    const auto it = m_queues.find(name);
    if (it == m_queues.end()) {
        _writeLog(QStringLiteral("Couldn't remove queue: '%1'! It is not in the queue pool.").arg(name),
                  QtWarningMsg, ZR_SOURCE_POS);
        return;
    }
    delete it.value();
    m_queues.erase(it);
}

void ZrQueuePool::removeAll()
{
    const QMutexLocker locker(&m_locker);
    qDeleteAll(m_queues);
    m_queues.clear();
}

} // namespace Zr
