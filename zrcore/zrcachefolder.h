#ifndef ZRCACHEFOLDER_H
#define ZRCACHEFOLDER_H

#include "zrcore_global.h"
#include "zrerror.h"
#include "zruniquefd.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

namespace Zr {

// A queue's cache folder, held open: its files are opened, listed and
// removed through the folder's handle, never through a link. Its way of
// making a folder serves the zip stores' extraction folder too.
class ZRCORE_EXPORT ZrCacheFolder
{
public:
    enum class Kind { Missing, File, Link, Other };

    // Which folder a path names: one answer wherever folders are compared.
    struct Id
    {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const Id& other) const { return device == other.device && inode == other.inode; }
    };

    ZrCacheFolder() = default;
    ZrCacheFolder(const ZrCacheFolder&) = delete;
    ZrCacheFolder& operator=(const ZrCacheFolder&) = delete;

    // The absolute path with "." and ".." taken away as text, before any
    // link in it is followed: the folder a queue uses for that path.
    static QString absolutePath(const QString& folder);
    // Folders are reached, made and opened following a link only where
    // ZrGuardedPath does: never another user's planted in a folder of ours.
    static std::optional<Id> idOf(const QString& folder);
    // Makes the folder and the folders above it that are missing.
    static bool makePath(const QString& folder, ZrError& error);

    bool open(const QString& folder);
    void close() { m_fd.reset(); }
    bool isOpen() const { return m_fd.isValid(); }
    int handle() const { return m_fd.get(); }
    // A second descriptor of the folder; none on failure.
    ZrUniqueFd duplicate();
    std::optional<Id> id() const;
    QString path() const { return m_path; }
    QString filePath(const QString& name) const { return m_path + QLatin1Char('/') + name; }
    // Why the last call that failed did.
    const ZrError& error() const { return m_error; }

    // Names of the folder's entries, hidden ones too, sorted; false when
    // the folder cannot be read whole.
    bool names(QStringList& result);
    // The same for any folder held open, unsorted and undecoded; its
    // handle's position is left as it was.
    static bool namesIn(int folderFd, QList<QByteArray>& result, ZrError& error);
    Kind kindOf(const QString& name) const;
    // A descriptor of the file, opened without following a link; none on
    // failure. A file there that cannot be opened now, for want of a
    // resource or a permission, is a stall: a later try may open it. Where
    // no regular file stands (it is gone, a link or something else), it is
    // a failure.
    ZrUniqueFd openFile(const QString& name, int flags);
    bool remove(const QString& name);
    // Never over anything at all at the new name, a link included.
    bool renameNoReplace(const QString& from, const QString& to);
    // Renames the file to the first free "<name>.corrupt", "<name>.corrupt1",
    // ... so that no queue takes it for its own again: the new name, empty
    // on failure.
    QString setAside(const QString& name);
    // Gives the file a second name beside it as setAside() would, and
    // leaves it at its own: a hard link, or a copy flushed to disk where the
    // file system has no hard links. A name left by an earlier try on the
    // same file is taken again.
    QString linkAside(const QString& name);

private:
    bool _fail();
    QString _asideName(const QString& name, int counter) const;
    bool _copy(const QString& from, const QString& to);

    ZrUniqueFd m_fd;
    QString m_path;
    ZrError m_error;
};

} // namespace Zr

#endif
