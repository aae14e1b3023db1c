#ifndef ZRFILESTORAGE_H
#define ZRFILESTORAGE_H

#include "zrextras_global.h"
#include "zrfilestorageitem.h"
#include "zrobject.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

#include <memory>

class QuaZip;

namespace Zr {

class ZrExtractionFolder;

// One store: its files keyed by normalised absolute paths under a virtual
// folder. A store over a zip archive owns the archive's open handle.
class ZREXTRAS_EXPORT ZrFileStorage : public QObject, public ZrObject
{
    Q_OBJECT

public:
    ZrFileStorage(const QString& virtualPath, const QString& compressedFile,
                  const QString& name = QString(), QObject* parent = nullptr);
    ~ZrFileStorage() override;

    static const QString className() { return QStringLiteral("ZrFileStorage"); }

    ZrFileStorageItem* addFile(const QString& virtualFilePath, const QString& physicalFilePath,
                               const QString& compressedFilePath);
    ZrFileStorageItem* addFile(const QString& virtualFilePath, const QString& physicalFilePath);

    int count() const;
    quint64 size() const;
    const QString& virtualPath() const;
    const QString& compressedFile() const;
    const QHash<QString, ZrFileStorageItem*>& files() const;

    // The key of a path: empty for a folder, otherwise the absolute path with
    // forward slashes and an upper-case drive letter.
    static QString normalizeFilePath(const QString& path);
    // The drive-letter and separator steps of the key, on an absolute path.
    static QString unifyDriveAndSeparators(const QString& absolutePath);

private:
    friend class ZrFileStorageItem;
    friend class ZrFileStorages;

    void _increaseSize(const int& size);
    void _decreaseSize(const int& size);
    QuaZip* _archive() const;
    void _setArchive(std::unique_ptr<QuaZip> archive);
    Qt::HANDLE _creatorThreadId() const;
    // The store's own folder its archive's entries are written to.
    ZrExtractionFolder* _extractionFolder() const;
    void _setExtractionFolder(std::unique_ptr<ZrExtractionFolder> folder);
    // Where an entry's copy goes: its cleaned name inside the store's
    // folder; empty while the store has none.
    QString _physicalPathOf(const QString& entryName) const;

    mutable QMutex m_locker;
    const QString m_virtualPath;
    QHash<QString, ZrFileStorageItem*> m_files;
    // Upper-cased key to stored key, for lookups that ignore case.
    QHash<QString, QString> m_upperCaseKeys;
    const QString m_compressedFile;
    std::unique_ptr<QuaZip> m_archive;
    std::unique_ptr<ZrExtractionFolder> m_extractionFolder;
    const Qt::HANDLE m_creatorThreadId;
    quint64 m_size = 0;
};

} // namespace Zr

#endif
