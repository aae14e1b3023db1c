#include "zrqueuestore.h"

#include "zrcachefilename.h"
#include "zrcachefilewriter.h"
#include "zrcachelinereader.h"
#include "zrcacheremovaljournal.h"
#include "zrobject.h"

#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace Zr {

namespace {

constexpr qsizetype batchSize = 10;
// Records a queue keeps in one piece of memory: 2 MiB. The allocator sweeps
// its small free blocks whenever a piece of 64 KiB or more comes back, and
// then serves small blocks slower: few large pieces cost less than many
// small ones, also with the faults of a piece mapped afresh.
constexpr qsizetype keptChunk = (qsizetype(2) << 20) / qsizetype(sizeof(ZrMetaQueueItem));
const char* const cacheSuffix = "cache";
const char* const folderLockName = "zrqueue.lock";
// ZrMetaQueueItem::separator() as the bytes of a line.
constexpr char lineSeparator[] = "|ZrQ|";

// The queue's files are named within its folder's handle, never by path.
QString nameOf(const QString& path)
{
    return path.section(QLatin1Char('/'), -1);
}

// Why a queue takes nothing, with the system's reason, as one sentence.
QString refusalOf(const QString& refusal, const QString& reason)
{
    return QStringLiteral("%1: %2%3").arg(refusal, reason, reason.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral("."));
}

} // namespace

ZrQueueStore::ZrQueueStore(ZrQueueReports& reports, uint maxItemOnMemory, const QString& cacheDir,
                           ZrFolderLock* heldLock, const QSet<QString>& handedOut)
    : m_reports(reports)
    , m_maxItemOnMemory(maxItemOnMemory)
    , m_cacheDir(cacheDir.isEmpty() ? QStringLiteral("./") : cacheDir)
    , m_reader(std::make_unique<ZrCacheLineReader>(ZrMetaQueueItem::maxCacheLineBytes))
    , m_writer(std::make_unique<ZrCacheFileWriter>(m_folder))
    , m_ledger(std::make_unique<ZrCacheFileLedger>())
    , m_handedOut(handedOut)
{
    if (heldLock)
        m_folderLock = std::move(*heldLock);
    _openOrLetGo(heldLock);
}

ZrQueueStore::~ZrQueueStore()
{
    _close();
}

void ZrQueueStore::_setLastError(const QString& message, const char* file, int line, const char* function)
{
    m_reports.error(ZrError(message), file, line, function);
}

void ZrQueueStore::_writeLog(const QString& message, QtMsgType type, const char* file, int line,
                             const char* function)
{
    m_reports.log(message, type, file, line, function);
}

void ZrQueueStore::_open()
{
    m_stalled = false;
    m_stallReport = 0;
    _mapCacheDir();
    // A damaged file is set aside, so the files behind it still load. Items
    // a predecessor handed out stay handed out, even past the limit.
    const auto wantsMore = [this] { return !_isMemoryFull() || !m_handedOut.isEmpty(); };
    while (_hasCacheToRead() && wantsMore() && !m_stalled) {
        _readCache();
        while (!m_readBuffer.isEmpty() && wantsMore()) {
            m_memory.append(m_readBuffer.takeFirst());
            m_memory.last().taken = m_handedOut.remove(m_memory.last().uuid);
        }
    }
    // Stalled, the refills that follow load the rest.
    if (m_stalled)
        return;
    m_handedOut.clear();
    _readCache();
}

// What is left is written so that the next queue on the folder serves it in
// the order this one would have: the memory list, the cache files, then the
// write buffer. Only what is in no cache file is written; a file is
// rewritten when some of its records were removed, and left as it is
// otherwise.
void ZrQueueStore::_close()
{
    if (m_reader->isOpen() && ZrCacheFileLedger::needsRewrite(m_ledger->file(m_readerFile))) {
        // A file written again holds all of its records.
        const quint32 reading = m_readerFile;
        while (m_reader->isOpen()) {
            _readCache();
            m_memory.append(std::move(m_readBuffer));
            m_readBuffer.clear();
            if (m_stalled) {
                // Read only in part, it stays as it is: the journal names
                // its removed records, and damage waits for the next queue.
                ZrCacheFileLedger::File& file = m_ledger->file(reading);
                file.removed = 0;
                file.damaged = false;
                break;
            }
        }
    }
    // Its descriptor, and the one kept for the close, are those the writes
    // need when the process has no other free; its file keeps its place
    // among the parts.
    m_reader->close();
    m_reserve.reset();
    // The newest records: after the lines of the file still being written.
    _writeCache(true);
    if (m_writer->isOpen())
        m_cacheFiles.append(_closeWriter());
    // What this queue wrote is in its files, read or not.
    m_kept.clear();
    m_keptFiles.clear();
    m_keptWriting = 0;
    m_keptInLast = 0;
    _reportLost(m_writeBuffer.size());
    m_writeBuffer.clear();
    QList<Part> parts = _partsInOrder();
    m_readerFile = 0;
    _writeParts(parts);
    _reportUtcNames();
    _dropEmptiedFiles();
    _writeRemovals();
    m_journal.reset();
    m_memory.clear();
    m_readBuffer.clear();
    m_cacheFiles.clear();
    m_unseenRemovals.clear();
    m_ledger = std::make_unique<ZrCacheFileLedger>();
    m_folder.close();
}

// Records in no file come in runs between the records of files: a record
// enters the memory list directly only when no file holds one before it.
QList<ZrQueueStore::Part> ZrQueueStore::_partsInOrder()
{
    QList<Part> parts;
    for (QList<ZrMetaQueueItem>* list : {&m_memory, &m_readBuffer}) {
        for (ZrMetaQueueItem& record : *list) {
            if (record.cacheFile != 0) {
                if (parts.isEmpty() || parts.last().cacheFile != record.cacheFile)
                    parts.append(Part{record.cacheFile, m_ledger->file(record.cacheFile).path, {}});
                continue;
            }
            if (parts.isEmpty() || parts.last().cacheFile != 0
                || parts.last().records.size() >= ZrCacheFileWriter::maxRecords) {
                parts.append(Part());
            }
            parts.last().records.append(std::move(record));
        }
    }
    if (m_readerFile != 0 && (parts.isEmpty() || parts.last().cacheFile != m_readerFile))
        parts.append(Part{m_readerFile, m_ledger->file(m_readerFile).path, {}});
    for (const QString& path : std::as_const(m_cacheFiles))
        parts.append(Part{0, path, {}});
    return parts;
}

// Files keep their numbers where the new files fit between them. Where they
// do not, that part and every one after it take numbers after every file's:
// written from the last, a kill leaves the files in order.
QList<quint64> ZrQueueStore::_sequencesOf(const QList<Part>& parts)
{
    const qsizetype count = parts.size();
    QList<quint64> sequences(count, ZrCacheFileName::noSequence);
    const auto sequenceOf = [&parts](qsizetype index) {
        return ZrCacheFileName::sequenceOf(nameOf(parts.at(index).path));
    };
    qsizetype renumberFrom = count;
    quint64 before = 0;
    for (qsizetype index = 0; index < count && renumberFrom == count;) {
        if (parts.at(index).records.isEmpty()) {
            before = sequenceOf(index);
            ++index;
            continue;
        }
        qsizetype end = index;
        while (end < count && !parts.at(end).records.isEmpty())
            ++end;
        const quint64 newFiles = quint64(end - index);
        if (end == count) {
            for (qsizetype part = index; part < end; ++part)
                sequences[part] = m_writer->takeSequence();
        } else if (const quint64 after = sequenceOf(end); after > before && after - before > newFiles) {
            for (qsizetype part = index; part < end; ++part) {
                const auto step = static_cast<unsigned __int128>(after - before) * quint64(part - index + 1) / (newFiles + 1);
                sequences[part] = before + quint64(step);
            }
        } else {
            renumberFrom = index;
        }
        index = end;
    }
    for (qsizetype part = renumberFrom; part < count; ++part)
        sequences[part] = m_writer->takeSequence();
    return sequences;
}

// From the last part to the first, so that what a kill leaves is in order.
void ZrQueueStore::_writeParts(QList<Part>& parts)
{
    const QList<quint64> sequences = _sequencesOf(parts);
    for (qsizetype index = parts.size() - 1; index >= 0; --index) {
        Part& part = parts[index];
        if (!part.records.isEmpty()) {
            if (!m_folder.isOpen()) {
                // A folder that could not be made at the start is named again.
                ZrError error;
                _createCacheDir(error);
                _reportLost(part.records.size());
            } else if (!m_writer->write(sequences.at(index), part.path, part.records)) {
                _setLastError(QStringLiteral("Couldn't write cache data to file: '%1'! %2")
                                      .arg(part.path, m_writer->error().message()),
                              ZR_SOURCE_POS);
                _reportLost(part.records.size());
            }
            continue;
        }
        if (part.cacheFile != 0 && ZrCacheFileLedger::needsRewrite(m_ledger->file(part.cacheFile)))
            part.path = _rewriteCacheFile(part.cacheFile);
        if (part.path.isEmpty() || sequences.at(index) == ZrCacheFileName::noSequence)
            continue;
        const QString before = part.path;
        if (!m_writer->renumber(part.path, sequences.at(index))) {
            _setLastError(QStringLiteral("Couldn't rename cache file: '%1'! %2").arg(before, m_writer->error().message()),
                          ZR_SOURCE_POS);
        }
    }
}

void ZrQueueStore::_reportLost(qsizetype count)
{
    if (count == 0)
        return;
    _setLastError(QStringLiteral("Couldn't write cache data to folder: '%1'! Items lost: %2.")
                          .arg(folderPath(), QString::number(count)),
                  ZR_SOURCE_POS);
}

// Said once in the store's life: the files' order does not depend on it.
void ZrQueueStore::_reportUtcNames()
{
    if (!m_writer->takeUtcNamed() || m_utcNamesReported)
        return;
    m_utcNamesReported = true;
    _writeLog(QStringLiteral("Cache files in folder: '%1' are named with UTC times: the local time zone could not "
                             "be loaded.")
                      .arg(folderPath()),
              QtWarningMsg, ZR_SOURCE_POS);
}

// Files whose records were all removed but that could not be deleted then.
void ZrQueueStore::_dropEmptiedFiles()
{
    for (const quint32 id : m_ledger->ids()) {
        const ZrCacheFileLedger::File& file = m_ledger->file(id);
        if (file.readToEnd && file.held == 0)
            _dropCacheFile(id);
    }
}

// The removals that files left on disk still hold. Where the journal cannot
// be written again, the keys it has not taken yet are appended to it; those
// that cannot be either come back in the next life, and the log says how many.
void ZrQueueStore::_writeRemovals()
{
    if (!m_journal || m_journal->rewrite(_liveRemovals()))
        return;
    const QString message = QStringLiteral("Couldn't write removed items to file: '%1'! %2")
                                    .arg(m_folder.filePath(ZrCacheRemovalJournal::fileName()), m_journal->error().message());
    qsizetype unwritten = 0;
    if (m_journal->flush(unwritten)) {
        _setLastError(message, ZR_SOURCE_POS);
        return;
    }
    _setLastError(message + QStringLiteral(" Removed items that come back: %1.").arg(QString::number(unwritten)),
                  ZR_SOURCE_POS);
}

bool ZrQueueStore::holdsFolder(const QString& folder) const
{
    const std::optional<ZrCacheFolder::Id> held = m_folder.id();
    return m_folderLock.isLocked() && held && held == ZrCacheFolder::idOf(folder);
}

QString ZrQueueStore::folderPath() const
{
    return QDir(m_cacheDir).absolutePath();
}

QSet<QString> ZrQueueStore::handedOutKeys() const
{
    QSet<QString> keys;
    for (const ZrMetaQueueItem& record : m_memory) {
        if (record.taken)
            keys.insert(record.uuid);
    }
    return keys;
}

ZrFolderLock* ZrQueueStore::closeForHandOver()
{
    _close();
    return &m_folderLock;
}

void ZrQueueStore::reopen()
{
    _openOrLetGo(nullptr);
}

// A store that cannot keep the folder lets another queue take it; one that
// was handed the lock gives it back, so that its predecessor keeps it.
void ZrQueueStore::_openOrLetGo(ZrFolderLock* handedBy)
{
    _open();
    if (m_refusal.isEmpty())
        return;
    if (handedBy)
        *handedBy = std::move(m_folderLock);
    else
        m_folderLock.release();
}

// Records that wait outside memory are older than any enqueued now: while
// there are any, a new record goes behind them.
bool ZrQueueStore::enqueueItem(ZrMetaQueueItem&& record)
{
    // Served from memory or from a file, the record is the same.
    switch (record.takeCacheLineForm()) {
    case ZrMetaQueueItem::LineRefusal::None:
        break;
    case ZrMetaQueueItem::LineRefusal::BreakOrSeparator:
        _setLastError(QStringLiteral("Couldn't enqueue item of type: '%1'! Its data, id or type "
                                     "holds a line break or the separator: '%2'.")
                              .arg(record.type, ZrMetaQueueItem::separator()),
                      ZR_SOURCE_POS);
        return false;
    case ZrMetaQueueItem::LineRefusal::SeparatorAfterField:
        _setLastError(QStringLiteral("Couldn't enqueue item of type: '%1'! Its id or type ends in what "
                                     "the separator after it makes a separator: '%2'.")
                              .arg(record.type, ZrMetaQueueItem::separator()),
                      ZR_SOURCE_POS);
        return false;
    }
    if (!_fitsCacheFile(record)) {
        _setLastError(QStringLiteral("Couldn't enqueue item of type: '%1'! Its cache file line "
                                     "would be longer than %2 bytes.")
                              .arg(record.type, QString::number(ZrMetaQueueItem::maxCacheLineBytes)),
                      ZR_SOURCE_POS);
        return false;
    }
    if (_isMemoryFull() || _waitsOutsideMemory()) {
        m_writeBuffer.append(std::move(record));
        return _writeCache(false);
    }
    record.makeUuidText();
    m_memory.append(std::move(record));
    return true;
}

QString ZrQueueStore::dequeueItem(QString& data, QString* id, QString* type, quint64* time)
{
    // The records a shortage kept out are tried for again.
    if (m_stalled)
        _refill();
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
        _takeBack(m_allHandedOutReport);
        return record.uuid;
    }
    // Not empty but stalled, or every record in memory handed out while
    // more wait outside it: the last error says why nothing is served.
    if (m_stalled) {
        if (!m_reports.stands(m_stallReport))
            m_stallReport = m_reports.error(m_stall, ZR_SOURCE_POS);
    } else if (_isMemoryFull() && _waitsOutsideMemory() && !m_reports.stands(m_allHandedOutReport)) {
        const ZrError allHandedOut(QStringLiteral("Couldn't hand out an item! The %1 items the queue may hold in "
                                                  "memory are all handed out; the items waiting beyond them come in "
                                                  "as these are updated.")
                                           .arg(QString::number(m_maxItemOnMemory)),
                                   ZrError::Kind::Shortage);
        m_allHandedOutReport = m_reports.error(allHandedOut, ZR_SOURCE_POS);
    }
    return QString();
}

ZrError ZrQueueStore::notFound(const QString& uuid)
{
    return ZrError(QStringLiteral("Item id: '%1' is not found in queue!").arg(uuid));
}

bool ZrQueueStore::updateItem(const QString& uuid, const bool remove)
{
    const auto it = std::find_if(m_memory.begin(), m_memory.end(),
                                 [&uuid](const ZrMetaQueueItem& record) { return record.uuid == uuid; });
    if (it == m_memory.end()) {
        m_reports.error(notFound(uuid), ZR_SOURCE_POS);
        return false;
    }
    if (!remove) {
        it->taken = false;
        return true;
    }
    // A cache file goes with the last record it held; while it stays, the
    // journal keeps the record from coming back after a kill. A removal the
    // journal cannot take is not made.
    const quint32 cacheFile = it->cacheFile;
    if (cacheFile != 0 && !(m_ledger->isLastRecord(cacheFile) && _dropCacheFile(cacheFile))) {
        if (!_journalRemoval(it->uuid, cacheFile))
            return false;
        m_ledger->removeRecord(cacheFile);
        m_ledger->file(cacheFile).removedKeys.append(it->uuid);
    }
    m_memory.erase(it);
    // The removal is made: what the refill meets it reports itself.
    _refill();
    return true;
}

bool ZrQueueStore::_createCacheDir(ZrError& error)
{
    if (m_cacheDir.isEmpty())
        return true;
    const QString path = ZrCacheFolder::absolutePath(m_cacheDir);
    if (ZrCacheFolder::makePath(path, error))
        return true;
    _setLastError(QStringLiteral("Couldn't create cahce direcoty: '%1'! %2").arg(path, error.message()), ZR_SOURCE_POS);
    return false;
}

// A queue that cannot hold and list its folder, or keep a descriptor for
// its close, takes nothing: what it took would be lost at exit, or written
// where its files are not known. The refusal names the system's reason.
bool ZrQueueStore::_mapCacheDir()
{
    m_cacheFiles.clear();
    ZrError error;
    if (!_createCacheDir(error)) {
        m_refusal = refusalOf(QStringLiteral("Cache folder: '%1' could not be made").arg(ZrCacheFolder::absolutePath(m_cacheDir)),
                              error.message());
        return false;
    }
    if (m_folder.open(m_cacheDir))
        m_reserve = m_folder.duplicate();
    if (!m_reserve.isValid()) {
        _setLastError(QStringLiteral("Couldn't open cache folder: '%1'! %2").arg(m_folder.path(), m_folder.error().message()),
                      ZR_SOURCE_POS);
        m_refusal = refusalOf(QStringLiteral("Cache folder: '%1' could not be opened").arg(m_folder.path()),
                              m_folder.error().message());
        m_folder.close();
        return false;
    }
    if (!_lockCacheDir()) {
        m_reserve.reset();
        m_folder.close();
        return false;
    }
    QStringList names;
    if (!m_folder.names(names)) {
        _setLastError(QStringLiteral("Couldn't list cache folder: '%1'! %2").arg(m_folder.path(), m_folder.error().message()),
                      ZR_SOURCE_POS);
        return _giveUpFolder(refusalOf(QStringLiteral("Cache folder: '%1' could not be listed").arg(m_folder.path()),
                                       m_folder.error().message()));
    }
    _removeLeftovers(names);
    _listCacheFiles(names);
    return _loadRemovals();
}

bool ZrQueueStore::_giveUpFolder(const QString& refusal)
{
    m_refusal = refusal;
    m_cacheFiles.clear();
    m_earlierFilesLeft = 0;
    m_reserve.reset();
    m_folder.close();
    return false;
}

// The journal's keys are those of records in cache files: in a folder
// without any, it holds none that matter, and goes.
bool ZrQueueStore::_loadRemovals()
{
    m_journal = std::make_unique<ZrCacheRemovalJournal>(m_folder);
    const QString journal = m_folder.filePath(ZrCacheRemovalJournal::fileName());
    if (m_cacheFiles.isEmpty()) {
        if (!m_journal->rewrite({})) {
            _writeLog(QStringLiteral("Couldn't write removed items to file: '%1'! %2").arg(journal, m_journal->error().message()),
                      QtWarningMsg, ZR_SOURCE_POS);
        }
        return true;
    }
    bool stale = false;
    if (m_journal->load(m_unseenRemovals, stale)) {
        // Written again without what no file holds, so that it never holds
        // more than the files do, however many lives the queue has.
        if ((_dropRemovalsOfNoFile() || stale) && !m_journal->rewrite(_liveRemovals())) {
            _writeLog(QStringLiteral("Couldn't write removed items to file: '%1'! %2").arg(journal, m_journal->error().message()),
                      QtWarningMsg, ZR_SOURCE_POS);
        }
        return true;
    }
    _setLastError(QStringLiteral("Couldn't read removed items of file: '%1'! %2").arg(journal, m_journal->error().message()),
                  ZR_SOURCE_POS);
    // Without its removals the files would serve removed records again;
    // an entry that is no file holds none.
    if (!m_journal->error().isStall())
        return true;
    const QString error = m_journal->error().message();
    m_journal.reset();
    return _giveUpFolder(refusalOf(QStringLiteral("Removed items of file: '%1' could not be read").arg(journal), error));
}

// Keys of files gone, or written again with another first record since,
// name no record any more. A file that cannot be read now may hold any key.
bool ZrQueueStore::_dropRemovalsOfNoFile()
{
    const auto tagged = std::find_if(m_unseenRemovals.cbegin(), m_unseenRemovals.cend(),
                                     [](const QString& file) { return !file.isEmpty(); });
    if (tagged == m_unseenRemovals.cend())
        return false;
    QSet<QString> tags;
    QByteArray head;
    for (const QString& path : std::as_const(m_cacheFiles)) {
        const ZrUniqueFd fd = m_folder.openFile(nameOf(path), O_RDONLY);
        if (!fd.isValid() && m_folder.error().isStall())
            return false;
        if (!fd.isValid())
            continue;
        head.resize(ZrCacheRemovalJournal::tagBytes);
        ssize_t read = -1;
        do {
            read = ::pread(fd.get(), head.data(), size_t(head.size()), 0);
        } while (read < 0 && errno == EINTR);
        if (read < 0)
            return false;
        head.resize(qsizetype(read));
        tags.insert(ZrCacheRemovalJournal::tagOf(head));
    }
    return m_unseenRemovals.removeIf([&tags](QHash<QString, QString>::iterator key) {
        return !key.value().isEmpty() && !tags.contains(key.value());
    }) > 0;
}

// Service order is the names' order; a link is never followed, and an
// entry that is no regular file is never opened.
void ZrQueueStore::_listCacheFiles(const QStringList& names)
{
    const QString suffix = QLatin1Char('.') + QLatin1String(cacheSuffix);
    QList<std::pair<ZrCacheFileName::Order, QString>> files;
    for (const QString& name : names) {
        if (!name.endsWith(suffix))
            continue;
        switch (m_folder.kindOf(name)) {
        case ZrCacheFolder::Kind::File:
            files.append({ZrCacheFileName::orderOf(name), name});
            m_writer->continueAfter(ZrCacheFileName::sequenceOf(name));
            break;
        case ZrCacheFolder::Kind::Link:
            _writeLog(QStringLiteral("Cache file: '%1' is a link! It is not read.").arg(m_folder.filePath(name)),
                      QtWarningMsg, ZR_SOURCE_POS);
            break;
        case ZrCacheFolder::Kind::Other:
            _writeLog(QStringLiteral("Cache file: '%1' is not a regular file! It is not read.").arg(m_folder.filePath(name)),
                      QtWarningMsg, ZR_SOURCE_POS);
            break;
        case ZrCacheFolder::Kind::Missing:
            break;
        }
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& file : std::as_const(files))
        m_cacheFiles.append(m_folder.filePath(file.second));
    m_earlierFilesLeft = m_cacheFiles.size();
}

// Held for as long as the queue lives; a queue that cannot hold its folder
// takes nothing rather than share it.
bool ZrQueueStore::_lockCacheDir()
{
    if (m_folderLock.isLocked())
        return true;
    const QString folder = m_folder.path();
    const QString name = QLatin1String(folderLockName);
    switch (m_folderLock.lock(m_folder.handle(), name, m_folder.filePath(name))) {
    case ZrFolderLock::Result::Locked:
        m_refusal.clear();
        return true;
    case ZrFolderLock::Result::Held:
        if (!m_folderLock.otherUser().isEmpty()) {
            m_refusal = QStringLiteral("Cache folder: '%1' is held by user %2.").arg(folder, m_folderLock.otherUser());
            _setLastError(QStringLiteral("Couldn't lock cache folder: '%1'! User %2 holds it, in process %3.")
                                  .arg(folder, m_folderLock.otherUser(), QString::number(m_folderLock.holder())),
                          ZR_SOURCE_POS);
            return false;
        }
        m_refusal = QStringLiteral("Cache folder: '%1' is held by another queue.").arg(folder);
        _setLastError(QStringLiteral("Couldn't lock cache folder: '%1'! Another queue holds it, in "
                                     "process %2.")
                              .arg(folder, QString::number(m_folderLock.holder())),
                      ZR_SOURCE_POS);
        return false;
    case ZrFolderLock::Result::Failed:
        break;
    }
    m_refusal = refusalOf(QStringLiteral("Cache folder: '%1' could not be locked").arg(folder), m_folderLock.error().message());
    _setLastError(QStringLiteral("Couldn't lock cache folder: '%1'! %2").arg(folder, m_folderLock.error().message()),
                  ZR_SOURCE_POS);
    return false;
}

namespace {

bool isQueueFileName(const QString& name)
{
    return ZrCacheFileName::isQueueName(name) || name == ZrCacheRemovalJournal::fileName();
}

} // namespace

// The new files of rewrites that a killed process left: only those of the
// queue's own names, and never through a link.
void ZrQueueStore::_removeLeftovers(const QStringList& names)
{
    for (const QString& name : names) {
        const ZrCacheFolder::Kind kind = m_folder.kindOf(name);
        if ((kind != ZrCacheFolder::Kind::File && kind != ZrCacheFolder::Kind::Link)
            || !ZrCacheFileName::isLeftoverOf(name, &isQueueFileName)) {
            continue;
        }
        if (!m_folder.remove(name)) {
            _writeLog(QStringLiteral("Couldn't remove file: '%1' a rewrite left!").arg(m_folder.filePath(name)),
                      QtWarningMsg, ZR_SOURCE_POS);
        }
    }
}

// False when the journal could not take the key: the removal is not made.
// A batch that could not be written only waits for the next write.
bool ZrQueueStore::_journalRemoval(const QString& key, quint32 cacheFile)
{
    if (!m_journal)
        return true;
    switch (m_journal->add({m_ledger->file(cacheFile).tag, key}, cacheFile)) {
    case ZrCacheRemovalJournal::Added::Taken:
        return true;
    case ZrCacheRemovalJournal::Added::WriteFailed:
        _writeLog(QStringLiteral("Couldn't write removed items to file: '%1'! %2")
                          .arg(m_folder.filePath(ZrCacheRemovalJournal::fileName()), m_journal->error().message()),
                  QtWarningMsg, ZR_SOURCE_POS);
        return true;
    case ZrCacheRemovalJournal::Added::Refused:
        break;
    }
    _setLastError(QStringLiteral("Couldn't remove item id: '%1'! No thread could start to write its removal: %2.")
                          .arg(key, m_journal->error().message()),
                  ZR_SOURCE_POS);
    return false;
}

// The journal's keys that still matter: those of files still on disk, and
// those not met yet.
QList<ZrCacheRemovalJournal::Removal> ZrQueueStore::_liveRemovals() const
{
    QList<ZrCacheRemovalJournal::Removal> removals;
    removals.reserve(m_unseenRemovals.size());
    for (auto key = m_unseenRemovals.cbegin(); key != m_unseenRemovals.cend(); ++key)
        removals.append({key.value(), key.key()});
    for (const quint32 id : m_ledger->ids()) {
        const ZrCacheFileLedger::File& file = m_ledger->file(id);
        for (const QString& key : file.removedKeys)
            removals.append({file.tag, key});
    }
    return removals;
}

// The journal grows by a line a removal: it is written again once most of
// its lines name records no file holds any more.
void ZrQueueStore::_compactRemovals()
{
    constexpr qsizetype minLines = 10000;
    if (!m_journal || m_journal->lines() < minLines)
        return;
    const QList<ZrCacheRemovalJournal::Removal> removals = _liveRemovals();
    if (removals.size() * 2 < m_journal->lines() && !m_journal->rewrite(removals)) {
        _writeLog(QStringLiteral("Couldn't write removed items to file: '%1'! %2")
                          .arg(m_folder.filePath(ZrCacheRemovalJournal::fileName()), m_journal->error().message()),
                  QtWarningMsg, ZR_SOURCE_POS);
    }
}

// Reads the next records of the cache files into the read buffer: no more
// than the memory may hold, so a long file is read in parts. A damaged line
// is passed over and its file set aside once read. A file that cannot be
// opened or read for want of a resource stays where it is, first in line:
// the queue stalls on it and tries again on its next use.
bool ZrQueueStore::_readCache()
{
    if (!m_readBuffer.isEmpty())
        return true;
    m_stalled = false;
    if (!m_reader->isOpen()) {
        // The file still being written comes next, once the others are read.
        if (m_cacheFiles.isEmpty() && m_writer->isOpen())
            m_cacheFiles.append(_closeWriter());
        if (m_cacheFiles.isEmpty())
            return true;
        const QString path = m_cacheFiles.first();
        // This queue's own files are served in the order it wrote them.
        if (!m_keptFiles.isEmpty() && m_keptFiles.first().path == path) {
            _takeNextFile();
            const qsizetype count = m_keptFiles.takeFirst().records;
            m_readerFile = m_ledger->add(path);
            ZrCacheFileLedger::File& file = m_ledger->file(m_readerFile);
            file.readToEnd = true;
            file.held = count;
            _takeKept(count);
            file.tag = m_readBuffer.first().uuid;
            m_readerFile = 0;
            return true;
        }
        if (!m_reader->open(m_folder, nameOf(path))) {
            m_reader->close();
            if (!m_reader->error().isStall()) {
                // Replaced or taken away since it was listed: not the queue's to touch.
                _takeNextFile();
                _setLastError(QStringLiteral("Cache file: '%1' is gone or no longer a regular file! It is not read.")
                                      .arg(path),
                              ZR_SOURCE_POS);
                return false;
            }
            _stall(ZrError(QStringLiteral("Couldn't open cache file: '%1'! %2. It stays for a later try.")
                                   .arg(path, m_reader->error().message()),
                           ZrError::Kind::Stall));
            return false;
        }
        _takeNextFile();
        m_readerFile = m_ledger->add(path);
        m_ledger->file(m_readerFile).tag = ZrCacheRemovalJournal::tagOf(m_reader->head(ZrCacheRemovalJournal::tagBytes));
    }
    const qsizetype room = m_maxItemOnMemory != 0 ? qsizetype(m_maxItemOnMemory)
                                                  : std::numeric_limits<qsizetype>::max();
    QByteArrayView bytes;
    while (m_readBuffer.size() < room) {
        switch (m_reader->next(bytes)) {
        case ZrCacheLineReader::Next::End:
            return _finishReading();
        case ZrCacheLineReader::Next::Failed:
            // The reader stays where it was: the next try reads on from there.
            _stall(ZrError(QStringLiteral("Couldn't read cache file: '%1'! %2. It stays for a later try.")
                                   .arg(m_reader->fileName(), m_reader->error().message()),
                           ZrError::Kind::Stall));
            return false;
        case ZrCacheLineReader::Next::TooLong:
            _noteDamage(ZrMetaQueueItem::LineFault::TooLong);
            break;
        case ZrCacheLineReader::Next::Cut:
            _passOverCutLine();
            break;
        case ZrCacheLineReader::Next::Line:
            _readLine(bytes);
            break;
        }
    }
    _endStall();
    return true;
}

void ZrQueueStore::_takeNextFile()
{
    m_cacheFiles.removeFirst();
    if (m_earlierFilesLeft > 0)
        --m_earlierFilesLeft;
}

// Reported once for as long as it lasts, however often it is tried again:
// again only when it is said in other words.
void ZrQueueStore::_stall(const ZrError& error)
{
    m_stalled = true;
    if (m_stallReport != 0 && error.message() == m_stall.message())
        return;
    m_stall = error;
    m_stallReport = m_reports.error(error, ZR_SOURCE_POS);
}

void ZrQueueStore::_endStall()
{
    _takeBack(m_stallReport);
}

// What was said of a passing state is withdrawn with it, unless something
// was said since.
void ZrQueueStore::_takeBack(quint64& report)
{
    if (report != 0)
        m_reports.takeBack(report);
    report = 0;
}

void ZrQueueStore::_readLine(QByteArrayView bytes)
{
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    // A blank line holds no record and harms none.
    if (bytes.trimmed().isEmpty())
        return;
    ZrMetaQueueItem record;
    const QByteArrayView separator(lineSeparator);
    // Too short for the separators: no text is made of it.
    const auto fault = bytes.size() < 4 * separator.size() ? ZrMetaQueueItem::LineFault::FieldCount
                                                           : record.fromCacheLine(QString::fromUtf8(bytes));
    if (fault == ZrMetaQueueItem::LineFault::None && m_unseenRemovals.remove(record.uuid)) {
        // Removed before a kill: the file is written again without it.
        ZrCacheFileLedger::File& file = m_ledger->file(m_readerFile);
        ++file.removed;
        file.removedKeys.append(record.uuid);
    } else if (fault == ZrMetaQueueItem::LineFault::None) {
        record.cacheFile = m_readerFile;
        m_ledger->countRecord(m_readerFile);
        m_readBuffer.append(std::move(record));
    } else if (m_reader->atEnd() && bytes.count(separator) < 4) {
        // In a file of an earlier version, whose last line has no line feed,
        // a cut line is known only by the fields it lacks.
        _passOverCutLine();
    } else {
        _noteDamage(fault);
    }
}

// A write cut short by a kill ends so: the record of a batch that was never
// finished, not damage of the lines before it.
void ZrQueueStore::_passOverCutLine()
{
    _writeLog(QStringLiteral("Cache file: '%1' ends in a cut line, as a killed write leaves it! The line is passed over.")
                      .arg(m_reader->fileName()),
              QtWarningMsg, ZR_SOURCE_POS);
}

// The first damage of a file is kept for the message that sets it aside;
// the rest of its lines are still read.
void ZrQueueStore::_noteDamage(ZrMetaQueueItem::LineFault fault)
{
    ZrCacheFileLedger::File& file = m_ledger->file(m_readerFile);
    if (file.damaged)
        return;
    file.damaged = true;
    switch (fault) {
    case ZrMetaQueueItem::LineFault::None:
    case ZrMetaQueueItem::LineFault::FieldCount:
        file.damage = QStringLiteral("Separator: '%1' must be count 4.").arg(ZrMetaQueueItem::separator());
        break;
    case ZrMetaQueueItem::LineFault::NoUuid:
        file.damage = QStringLiteral("A record has no uuid.");
        break;
    case ZrMetaQueueItem::LineFault::TimeNotNumber:
        file.damage = QStringLiteral("A record's time is not a number.");
        break;
    case ZrMetaQueueItem::LineFault::TooLong:
        file.damage = QStringLiteral("A line is longer than %1 bytes.")
                              .arg(QString::number(ZrMetaQueueItem::maxCacheLineBytes));
        break;
    }
}

// What became of a damaged file: aside is its new name, empty when it
// could not be set aside (error says why).
void ZrQueueStore::_reportDamage(const ZrCacheFileLedger::File& file, const QString& aside, const ZrError& error)
{
    const QString damage = QStringLiteral("Cache file: '%1' is corrupt! %2").arg(file.path, file.damage);
    if (aside.isEmpty()) {
        _setLastError(damage + QStringLiteral(" It could not be set aside, and stays as it was: %1").arg(error.message()),
                      ZR_SOURCE_POS);
    } else {
        _setLastError(damage + QStringLiteral(" It is set aside as: '%1'.").arg(m_folder.filePath(aside)),
                      ZR_SOURCE_POS);
    }
}

// A file read to its end goes once none of its records is left; a damaged
// one is set aside and its good records written again in its place.
bool ZrQueueStore::_finishReading()
{
    const quint32 cacheFile = m_readerFile;
    m_reader->close();
    m_readerFile = 0;
    _endStall();
    ZrCacheFileLedger::File& file = m_ledger->file(cacheFile);
    file.readToEnd = true;
    // Every file there was at the start is read: no other file holds a key
    // left. Keys of this file not met are in no file either.
    if (m_earlierFilesLeft == 0) {
        m_unseenRemovals.clear();
    } else if (!file.tag.isEmpty()) {
        m_unseenRemovals.removeIf(
                [&file](QHash<QString, QString>::iterator key) { return key.value() == file.tag; });
    }
    if (file.damaged) {
        _rewriteCacheFile(cacheFile);
        return false;
    }
    // One that cannot be deleted now is deleted later.
    if (file.held == 0)
        _dropCacheFile(cacheFile);
    return true;
}

// In file order: the memory list before the read buffer.
QList<ZrMetaQueueItem> ZrQueueStore::_recordsOf(quint32 cacheFile) const
{
    QList<ZrMetaQueueItem> records;
    for (const QList<ZrMetaQueueItem>* list : {&m_memory, &m_readBuffer}) {
        for (const ZrMetaQueueItem& record : *list) {
            if (record.cacheFile == cacheFile)
                records.append(record);
        }
    }
    return records;
}

// On failure the file stays as it was: removed records may come back, none
// is lost. The path its records are in afterwards; empty when none is left.
QString ZrQueueStore::_rewriteCacheFile(quint32 cacheFile)
{
    ZrCacheFileLedger::File& file = m_ledger->file(cacheFile);
    const QList<ZrMetaQueueItem> records = _recordsOf(cacheFile);
    if (records.isEmpty()) {
        _dropCacheFile(cacheFile);
        return QString();
    }
    // A damaged file keeps its name until its good records have it.
    QString aside;
    if (!m_writer->rewrite(file.path, records, file.damaged ? &aside : nullptr)) {
        if (file.damaged) {
            _reportDamage(file, QString(), m_writer->error());
        } else {
            _setLastError(QStringLiteral("Couldn't rewrite cache file: '%1'! %2 It is kept as it was.")
                                  .arg(file.path, m_writer->error().message()),
                          ZR_SOURCE_POS);
        }
        return file.path;
    }
    if (file.damaged)
        _reportDamage(file, aside, ZrError());
    file.damaged = false;
    file.removed = 0;
    // It holds none of its removed records any more.
    file.removedKeys.clear();
    file.tag = records.first().uuid;
    if (m_journal)
        m_journal->forget(cacheFile);
    return file.path;
}

// A file none of whose records is left goes. One that cannot go now stays
// in the ledger, its removals in the journal, and is tried again at the close.
bool ZrQueueStore::_dropCacheFile(quint32 cacheFile)
{
    const ZrCacheFileLedger::File& file = m_ledger->file(cacheFile);
    if (file.damaged) {
        // Nothing of it is served any more: it only leaves its name.
        const QString aside = m_folder.setAside(nameOf(file.path));
        _reportDamage(file, aside, m_folder.error());
        if (aside.isEmpty())
            return false;
    } else if (!m_folder.remove(nameOf(file.path))) {
        _writeLog(QStringLiteral("Couldn't delete cache file: '%1'! %2 Its removed items stay in the removal journal "
                                 "until it can be.")
                          .arg(file.path, m_folder.error().message()),
                  QtWarningMsg, ZR_SOURCE_POS);
        return false;
    }
    m_ledger->forget(cacheFile);
    // Its removals not written yet can no longer come back.
    if (m_journal)
        m_journal->forget(cacheFile);
    _compactRemovals();
    return true;
}

bool ZrQueueStore::_writeCache(const bool force)
{
    if (m_writeBuffer.isEmpty() || (!force && m_writeBuffer.size() < batchSize))
        return true;
    if (ZrError error; !m_folder.isOpen() && !_createCacheDir(error))
        return false;
    const bool written = m_writer->append(m_writeBuffer);
    if (written) {
        _reportUtcNames();
        // One by one: appending a whole list makes room for no more than it.
        for (ZrMetaQueueItem& record : m_writeBuffer)
            _keep(std::move(record));
        m_keptWriting += m_writeBuffer.size();
        m_writeBuffer.clear();
    } else {
        _setLastError(QStringLiteral("Couldn't write cache data to file: '%1'! %2")
                              .arg(m_writer->fileName(), m_writer->error().message()),
                      ZR_SOURCE_POS);
    }
    if (m_writer->isFull())
        m_cacheFiles.append(_closeWriter());
    return written;
}

// The records of the file stay in memory until they are served: they are
// never read back and parsed.
QString ZrQueueStore::_closeWriter()
{
    QString path = m_writer->close();
    const qsizetype records = std::exchange(m_keptWriting, 0);
    if (!path.isEmpty())
        m_keptFiles.append(KeptFile{path, records});
    return path;
}

// Into chunks of a fixed room each, made once: a list that grows copies
// what it holds, and fresh memory costs a fault every 4 KiB.
void ZrQueueStore::_keep(ZrMetaQueueItem&& record)
{
    if (m_kept.isEmpty() || m_keptInLast == keptChunk) {
        m_kept.append(QList<ZrMetaQueueItem>());
        m_kept.last().reserve(keptChunk);
        m_keptInLast = 0;
    }
    m_kept.last().append(std::move(record));
    ++m_keptInLast;
}

// The oldest kept records, into the read buffer as records of the file
// being read.
void ZrQueueStore::_takeKept(qsizetype count)
{
    while (count > 0) {
        QList<ZrMetaQueueItem>& chunk = m_kept.first();
        const qsizetype taken = qMin(count, chunk.size());
        for (auto record = chunk.begin(); record != chunk.begin() + taken; ++record) {
            record->cacheFile = m_readerFile;
            record->makeUuidText();
            m_readBuffer.append(std::move(*record));
        }
        chunk.erase(chunk.begin(), chunk.begin() + taken);
        count -= taken;
        if (chunk.isEmpty())
            m_kept.removeFirst();
    }
}

// A line longer than the reader takes could never be read back.
bool ZrQueueStore::_fitsCacheFile(const ZrMetaQueueItem& record)
{
    constexpr qsizetype fixedBytes = 38 + 20 + 4 * 5; // uuid, time and separators
    const qsizetype units = record.data.size() + record.id.size() + record.type.size();
    return 3 * units + fixedBytes <= ZrMetaQueueItem::maxCacheLineBytes
            || ZrCacheFileWriter::lineBytes(record) <= ZrMetaQueueItem::maxCacheLineBytes;
}

bool ZrQueueStore::_isMemoryFull() const
{
    return m_maxItemOnMemory != 0 && quint64(m_memory.size()) >= m_maxItemOnMemory;
}

bool ZrQueueStore::_hasCacheToRead() const
{
    return m_reader->isOpen() || !m_cacheFiles.isEmpty() || m_writer->isOpen();
}

// Only while a stalled file keeps them out can older records wait outside
// memory with room in it.
bool ZrQueueStore::_waitsOutsideMemory() const
{
    return _hasCacheToRead() || !m_readBuffer.isEmpty() || !m_writeBuffer.isEmpty();
}

// The next records in queue order take the free places: after a removal
// one, after a stall as many as are free. Records still in the write
// buffer come last, and only once no cache file is left.
void ZrQueueStore::_refill()
{
    m_stalled = false;
    // Over the limit only with the items a predecessor handed out.
    while (!_isMemoryFull()) {
        while (m_readBuffer.isEmpty() && _hasCacheToRead() && !m_stalled)
            _readCache();
        if (!m_readBuffer.isEmpty()) {
            m_memory.append(m_readBuffer.takeFirst());
            if (!m_handedOut.isEmpty())
                m_memory.last().taken = m_handedOut.remove(m_memory.last().uuid);
        } else if (!m_writeBuffer.isEmpty() && !_hasCacheToRead()) {
            m_memory.append(m_writeBuffer.takeFirst());
            m_memory.last().makeUuidText();
        } else {
            break;
        }
    }
}

} // namespace Zr
