#include "zrfilestorageitem.h"

#include "zrarchivereaders.h"
#include "zrerror.h"
#include "zrextractionfolder.h"
#include "zrfilestorage.h"
#include "zrfilestorage_p.h"
#include "zrprocessend.h"
#include "zrloggedlocker.h"
#include "zrutils.h"
#include "zrzipentrybounds.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <new>

namespace Zr {

ZrFileStorageItem::ZrFileStorageItem(const QString& physicalFilePath,
                                     const QString& compressedFilePath, const QString& name,
                                     QObject* parent)
    : QObject(parent)
    , ZrObject(name)
    , m_physicalFilePath(physicalFilePath)
    , m_compressedFilePath(compressedFilePath)
{
}

ZrFileStorageItem::~ZrFileStorageItem()
{
    const ZrProcessEnd::Destruction destruction(this);
    freeContent();
    removeFile();
}

QByteArray ZrFileStorageItem::content()
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        _refuseAtTheEnd(QStringLiteral("Couldn't read file: '%1'!").arg(physicalFilePath()), ZR_SOURCE_POS);
        return QByteArray();
    }
    ZrError error;
    return _content(error);
}

// A copy that cannot be written gives no path: the path of a missing file
// would be read as an empty or a stale one.
const QString& ZrFileStorageItem::file()
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused()) {
        const QString shown = physicalFilePath();
        {
            ZrLoggedLocker locker(&m_locker);
            m_physicalFilePath.clear();
        }
        _setLastError(QStringLiteral("Error on extract file: '%1'! %2")
                          .arg(shown, ZrProcessEnd::refusal()),
                      ZR_SOURCE_POS);
        return m_physicalFilePath;
    }
    ZrLoggedLocker locker(&m_locker);
    if (!m_compressedFilePath.isEmpty()) {
        if (!_hasOwnCopy() && !_extract(false, true)) {
            _setLastError(tr("Error on extract file: '%1'! %2")
                              .arg(m_compressedFilePath, lastErrorStr()),
                          ZR_SOURCE_POS);
            m_physicalFilePath.clear();
        } else {
            m_physicalFilePath = _physicalPath();
        }
    }
    _countRead();
    return m_physicalFilePath;
}

// Refused, as the end releases everything.
void ZrFileStorageItem::freeContent()
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused())
        return;
    ZrLoggedLocker locker(&m_locker);
    if (!m_contentBuffer)
        return;
    _releaseContent();
    m_readCount = 0;
}

// Refused, as the end removes the folder.
void ZrFileStorageItem::removeFile()
{
    const ZrProcessEnd::Work work(this);
    if (work.isRefused())
        return;
    ZrLoggedLocker locker(&m_locker);
    ZrExtractionFolder* folder = m_storage ? m_storage->_madeExtractionFolder() : nullptr;
    if (!m_compressedFilePath.isEmpty() && m_wroteCopy && folder) {
        ZrError error;
        if (!folder->remove(ZrFileStorage::_copyName(m_compressedFilePath), error))
            _setLastError(error.message(), ZR_SOURCE_POS);
    }
    m_wroteCopy = false;
    m_readCount = 0;
}

bool ZrFileStorageItem::isCompressed() const
{
    return !m_compressedFilePath.isEmpty();
}

bool ZrFileStorageItem::isInMemory() const
{
    ZrLoggedLocker locker(&m_locker);
    return bool(m_contentBuffer);
}

bool ZrFileStorageItem::isUncompressed() const
{
    ZrLoggedLocker locker(&m_locker);
    return m_compressedFilePath.isEmpty() ? QFileInfo::exists(m_physicalFilePath) : _hasOwnCopy();
}

bool ZrFileStorageItem::readCount() const
{
    ZrLoggedLocker locker(&m_locker);
    return m_readCount != 0;
}

QDateTime ZrFileStorageItem::lastUsed() const
{
    ZrLoggedLocker locker(&m_locker);
    return m_lastUsed.toLocalTime();
}

int ZrFileStorageItem::size() const
{
    ZrLoggedLocker locker(&m_locker);
    return m_contentBuffer ? int(m_contentBuffer->size()) : 0;
}

QString ZrFileStorageItem::physicalFilePath() const
{
    ZrLoggedLocker locker(&m_locker);
    return _physicalPath();
}

void ZrFileStorageItem::_setStorage(ZrFileStorage* storage)
{
    ZrLoggedLocker locker(&m_locker);
    m_storage = storage;
}

// The item's errors are recorded under its lock, so the last one is this
// read's.
QByteArray ZrFileStorageItem::_content(ZrError& error)
{
    ZrLoggedLocker locker(&m_locker);
    const bool archived = !m_compressedFilePath.isEmpty();
    if (!m_contentBuffer && !(archived ? _extract(true, false) : _readPhysicalFile())) {
        if (archived)
            _setLastError(tr("Error on extract file: '%1'! %2")
                              .arg(m_compressedFilePath, lastErrorStr()),
                          ZR_SOURCE_POS);
        error = ZrError(lastErrorStr());
    }
    _countRead();
    return m_contentBuffer ? *m_contentBuffer : QByteArray();
}

// Runs under the item's lock, except while its archive is being added and the
// item is not yet visible to other threads.
bool ZrFileStorageItem::_extract(bool toMemory, bool toFile)
{
    if (!m_storage) {
        _setLastError(tr("Storage is not defined! (%1)").arg(m_physicalFilePath), ZR_SOURCE_POS);
        return false;
    }
    // Bytes already held are written as they are; they stay held afterwards.
    if (m_contentBuffer)
        return !toFile || _writeCopy(*m_contentBuffer);
    QByteArray bytes;
    return _readEntry(bytes) && _keep(bytes, toMemory, toFile);
}

bool ZrFileStorageItem::_extractCurrent(QuaZip& archive, bool toMemory, bool toFile)
{
    QByteArray bytes;
    return _readCurrentEntry(archive, bytes) && _keep(bytes, toMemory, toFile);
}

void ZrFileStorageItem::_countRead()
{
    ++m_readCount;
    // The local time is worked out when asked for: on every read it would
    // cost more than reading a small entry.
    m_lastUsed = QDateTime::currentDateTimeUtc();
}

bool ZrFileStorageItem::_readPhysicalFile()
{
    std::unique_ptr<QByteArray> bytes(new (std::nothrow) QByteArray);
    // The reason comes back here: the utilities' last error is every thread's.
    QString error;
    ZrError readError;
    if (!bytes)
        error = tr("Coulnd't allocate byte array instance for '%1'!").arg(m_physicalFilePath);
    else if (!ZrUtils::readFile(m_physicalFilePath, *bytes, readError))
        error = tr("Error on read file: '%1'! %2").arg(m_physicalFilePath, readError.message());
    if (!error.isEmpty()) {
        _setLastError(error, ZR_SOURCE_POS);
        return false;
    }
    m_contentBuffer = std::move(bytes);
    if (m_storage)
        m_storage->_increaseSize(int(m_contentBuffer->size()));
    return true;
}

void ZrFileStorageItem::_releaseContent()
{
    if (m_storage)
        m_storage->_decreaseSize(int(m_contentBuffer->size()));
    m_contentBuffer.reset();
}

// Bytes whose copy cannot be written stay held and counted.
bool ZrFileStorageItem::_keep(const QByteArray& bytes, bool toMemory, bool toFile)
{
    m_contentBuffer.reset(new (std::nothrow) QByteArray(bytes));
    if (!m_contentBuffer) {
        _setLastError(tr("Coulnd't allocate byte array instance for '%1'!").arg(_shownName()),
                      ZR_SOURCE_POS);
        return false;
    }
    m_storage->_increaseSize(int(m_contentBuffer->size()));
    if (toFile && !_writeCopy(*m_contentBuffer))
        return false;
    if (!toMemory)
        _releaseContent();
    return true;
}

// A handle no other thread uses meanwhile, and the entry's directory record
// reached at once: reading every entry costs one pass over the archive.
bool ZrFileStorageItem::_readEntry(QByteArray& bytes)
{
    ZrError error;
    const ZrArchiveReaders::Lease lease = m_storage->d->readers().borrow(error);
    if (!lease.archive()) {
        _setLastError(error.message(), ZR_SOURCE_POS);
        return false;
    }
    return _goToEntry(*lease.archive(), lease.readsListedArchive())
           && _readCurrentEntry(*lease.archive(), bytes);
}

// An archive changed on disk since it was listed is trusted only when the
// record at the position still names the entry; otherwise the entry is
// looked up by its name.
bool ZrFileStorageItem::_goToEntry(QuaZip& archive, bool listedArchive)
{
    const bool atPosition = m_position.num_of_file != unknownPosition
                            && unzGoToFilePos64(archive.getUnzFile(), &m_position) == UNZ_OK
                            && (listedArchive
                                || archive.getCurrentFileName() == m_compressedFilePath);
    if (!atPosition && !archive.setCurrentFile(m_compressedFilePath, QuaZip::csDefault)) {
        // Without an error of the reader's, the name was not found.
        const int error = archive.getZipError();
        const QString why = error == UNZ_OK
                                ? tr("The archive holds no entry of that name.")
                                : tr("Error code: %1").arg(error);
        _setLastError(tr("Couldn't set current file: '%1' in the archive! %2")
                          .arg(m_compressedFilePath, why),
                      ZR_SOURCE_POS);
        return false;
    }
    return true;
}

bool ZrFileStorageItem::_readCurrentEntry(QuaZip& archive, QByteArray& bytes)
{
    // The archive may have changed on disk since it was added.
    unz_file_info64 info;
    const int infoError = unzGetCurrentFileInfo64(archive.getUnzFile(), &info, nullptr, 0,
                                                  nullptr, 0, nullptr, 0);
    if (infoError != UNZ_OK) {
        _setLastError(tr("Couldn't read archive file: '%1'! Error code: %2")
                          .arg(_shownName(), QString::number(infoError)),
                      ZR_SOURCE_POS);
        return false;
    }
    if (info.uncompressed_size > quint64(ZrZipEntryBounds::maxEntrySize)) {
        _setLastError(ZrZipEntryBounds::entryTooBig(m_compressedFilePath, info.uncompressed_size),
                      ZR_SOURCE_POS);
        return false;
    }
    std::unique_ptr<QuaZipFile> file(new (std::nothrow) QuaZipFile(&archive));
    if (!file) {
        _setLastError(tr("Couldn't allocate zip file instance for '%1'!").arg(_shownName()),
                      ZR_SOURCE_POS);
        return false;
    }
    if (!file->open(QIODevice::ReadOnly)) {
        _setLastError(tr("Couldn't open archive file: '%1'! Error code: %2")
                          .arg(_shownName(), QString::number(file->getZipError())),
                      ZR_SOURCE_POS);
        return false;
    }
    const qsizetype declared = qsizetype(info.uncompressed_size);
    const qint64 read = _readUpTo(*file, declared, bytes);
    int error = file->getZipError();
    file->close();
    // Closing checks the CRC, but only of an entry read to its declared end.
    if (error == UNZ_OK)
        error = file->getZipError();
    if (error != UNZ_OK || read < 0) {
        if (read == allocationFailed)
            return false;
        bytes.clear();
        _setLastError(tr("Couldn't read archive file: '%1'! Error code: %2")
                          .arg(_shownName(), QString::number(error)),
                      ZR_SOURCE_POS);
        return false;
    }
    if (read != declared) {
        _setLastError(tr("Archive entry: '%1' ends after %2 of its %3 bytes!")
                          .arg(m_compressedFilePath, QString::number(read),
                               QString::number(declared)),
                      ZR_SOURCE_POS);
        bytes.clear();
        return false;
    }
    return true;
}

// The buffer grows with the bytes that really come, doubling, so that a small
// entry declaring a big size costs no more than it holds.
qint64 ZrFileStorageItem::_readUpTo(QIODevice& file, qsizetype declared, QByteArray& bytes)
{
    constexpr qsizetype firstChunk = 64 * 1024;
    qsizetype got = 0;
    try {
        while (got < declared) {
            const qsizetype chunk = qMin(declared - got, qMax(got, firstChunk));
            bytes.resize(got + chunk);
            const qint64 read = file.read(bytes.data() + got, chunk);
            if (read < 0)
                return read;
            got += qsizetype(read);
            if (read < chunk)
                break;
        }
        bytes.resize(got);
    } catch (const std::bad_alloc&) {
        bytes = QByteArray();
        _setLastError(tr("Coulnd't allocate byte array instance for '%1'!").arg(_shownName()),
                      ZR_SOURCE_POS);
        return allocationFailed;
    }
    return got;
}

bool ZrFileStorageItem::_writeCopy(const QByteArray& bytes)
{
    ZrError error;
    ZrExtractionFolder* folder = m_storage->_extractionFolder(error);
    if (!folder) {
        _setLastError(tr("The store has no folder to write: '%1' to! %2")
                          .arg(m_compressedFilePath, error.message()),
                      ZR_SOURCE_POS);
        return false;
    }
    if (!folder->write(ZrFileStorage::_copyName(m_compressedFilePath), bytes, error)) {
        _setLastError(error.message(), ZR_SOURCE_POS);
        return false;
    }
    m_wroteCopy = true;
    return true;
}

// A copy deleted by someone else since is written again. It is looked for
// through the store's folder handles, as it was written.
bool ZrFileStorageItem::_hasOwnCopy() const
{
    const ZrExtractionFolder* folder = m_storage ? m_storage->_madeExtractionFolder() : nullptr;
    return m_wroteCopy && folder && folder->holds(ZrFileStorage::_copyName(m_compressedFilePath));
}

QString ZrFileStorageItem::_shownName() const
{
    const QString path = _physicalPath();
    return path.isEmpty() ? m_compressedFilePath : path;
}

QString ZrFileStorageItem::_physicalPath() const
{
    if (!m_physicalFilePath.isEmpty() || m_compressedFilePath.isEmpty() || !m_storage)
        return m_physicalFilePath;
    return m_storage->_physicalPathOf(m_compressedFilePath);
}

} // namespace Zr
