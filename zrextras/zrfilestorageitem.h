#ifndef ZRFILESTORAGEITEM_H
#define ZRFILESTORAGEITEM_H

#include "zrerror.h"
#include "zrextras_global.h"
#include "zrobject.h"

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>

#include <quazip/unzip.h>

#include <memory>

class QIODevice;
class QuaZip;

namespace Zr {

class ZrFileStorage;

// One file of a store: a file of a folder on disk, or an entry of a zip
// archive that is extracted into memory or onto disk when first needed.
class ZREXTRAS_EXPORT ZrFileStorageItem : public QObject, public ZrObject
{
    Q_OBJECT

public:
    ZrFileStorageItem(const QString& physicalFilePath, const QString& compressedFilePath,
                      const QString& name = QString(), QObject* parent = nullptr);
    ~ZrFileStorageItem() override;

    static const QString className() { return QStringLiteral("ZrFileStorageItem"); }

    // A shared copy: it stays valid whatever other threads release later.
    QByteArray content();
    const QString& file();
    void freeContent();
    void removeFile();

    bool isCompressed() const;
    bool isInMemory() const;
    bool isUncompressed() const;
    // Whether the item was read since its content was last released.
    bool readCount() const;
    QDateTime lastUsed() const;
    int size() const;
    QString physicalFilePath() const;

private:
    friend class ZrFileStorage;
    friend class ZrFileStorages;

    void _setStorage(ZrFileStorage* storage);
    // content(), with error set to why no bytes were had, if so.
    QByteArray _content(ZrError& error);
    bool _extract(bool toMemory, bool toFile);
    // The same for the archive's current entry, which must be this item's:
    // a walk over the archive extracts without looking names up.
    bool _extractCurrent(QuaZip& archive, bool toMemory, bool toFile);

    void _countRead();
    bool _readPhysicalFile();
    void _releaseContent();
    bool _keep(const QByteArray& bytes, bool toMemory, bool toFile);
    bool _readEntry(QByteArray& bytes);
    // Makes the item's entry the archive's current one: straight at its
    // directory record when the walk over the archive noted where it lies.
    bool _goToEntry(QuaZip& archive, bool listedArchive);
    bool _readCurrentEntry(QuaZip& archive, QByteArray& bytes);
    // Bytes read, -1 on a read error, allocationFailed when memory ran out.
    qint64 _readUpTo(QIODevice& file, qsizetype declared, QByteArray& bytes);
    static constexpr qint64 allocationFailed = -2;
    bool _writeCopy(const QByteArray& bytes);
    bool _hasOwnCopy() const;
    // An archive item's copy lies in its store's folder, named after it.
    QString _physicalPath() const;
    // What messages call the item: its copy, or its entry while it has none.
    QString _shownName() const;

    // Taken before the store's lock (see ZrFileStorage::m_locker).
    mutable QMutex m_locker;
    ZrFileStorage* m_storage = nullptr;
    // A folder item's file; an archive item's copy once file() named it.
    QString m_physicalFilePath;
    const QString m_compressedFilePath;
    static constexpr ZPOS64_T unknownPosition = ~ZPOS64_T(0);
    unz64_file_pos m_position{0, unknownPosition};
    std::unique_ptr<QByteArray> m_contentBuffer;
    int m_readCount = 0;
    QDateTime m_lastUsed;
    // Only a copy this item wrote itself is ever served or deleted.
    bool m_wroteCopy = false;
};

} // namespace Zr

#endif
