#ifndef ZRSAVEFILE_H
#define ZRSAVEFILE_H

#include "zrcore_global.h"
#include "zrerror.h"
#include "zruniquefd.h"

#include <QByteArray>
#include <QString>

namespace Zr {

// Replaces a file whole or not at all: the bytes go to a new file without a
// name (O_TMPFILE) in the file's folder, which takes the file's name only on
// commit(), once it is on disk: linked there when the name is free, else
// linked as ".<name>.XXXXXX" beside it (the name cut short when that would
// pass 255 bytes) and renamed over it. Where a file system makes no file
// without a name, the new file has that name from the start. Until commit,
// and after a failure, the old file stays as it was; a new file not
// committed is removed with this object. ZrSaveFileSet replaces several
// files with them, all or none.
//
// Every step works inside the file's folder held open: made with openat,
// linked with linkat, renamed with renameat and removed with unlinkat on
// that handle, so a folder swapped for a link after it was opened moves
// nothing elsewhere.
class ZRCORE_EXPORT ZrSaveFile
{
public:
    // What may stand at the name. RegularFileOnly refuses a folder, a pipe,
    // a device or a link to one, keeps the old file's permissions where the
    // file system has them and, by path only, follows a link to a file so the
    // link stays; at a folder handle it refuses any link. By path, a link
    // anywhere is followed only as ZrGuardedPath allows. AnyEntry renames over whatever is there, a
    // link included, without looking at it: the new file has the default
    // permissions.
    enum class Existing { RegularFileOnly, AnyEntry };
    // Whether commit() waits for the bytes to reach the disk. Skip is for a
    // file that a crash may lose, as in a cache its owner clears on the next
    // start: one flush a file makes thousands of small files take minutes.
    enum class Sync { ToDisk, Skip };

    // The file at a path; open() opens the folder the path names.
    explicit ZrSaveFile(const QString& fileName, Existing existing = Existing::RegularFileOnly,
                        Sync sync = Sync::ToDisk);
    // The entry name (no '/') of the folder open at folderFd, which may be an
    // O_PATH handle. Nothing is looked up by path. The handle is the
    // caller's: it must stay open as long as this object lives.
    ZrSaveFile(int folderFd, const QString& name, Existing existing = Existing::RegularFileOnly,
               Sync sync = Sync::ToDisk);
    ~ZrSaveFile();
    ZrSaveFile(const ZrSaveFile&) = delete;
    ZrSaveFile& operator=(const ZrSaveFile&) = delete;

    // The path or the entry name as given.
    QString fileName() const { return m_target; }
    // Why the last step failed, with the system's reason and code where it
    // gave one.
    const ZrError& error() const { return m_error; }
    QString errorString() const { return m_error.message(); }
    // After a failed open(): true when it was the policy that refused what
    // stands at the name, not a failure to make the new file.
    bool refusedExisting() const { return m_refused; }

    // Makes the new file; false when the policy refuses the name or no file
    // can be made beside it.
    bool open();
    // All of the bytes after those written before, or false.
    bool write(const QByteArray& bytes);
    // Flushes the new file to disk, unless told to skip it, so that a
    // failure shows before any file of a set is renamed.
    bool sync();
    // sync(), then renames the new file into place.
    bool commit();
    void cancel();

    // The new file's descriptor, -1 when none is open, for a writer that
    // lays the file out itself (and seeks back to complete its headers)
    // instead of calling write(); commit() and cancel() work the same.
    int handle() const { return m_fd.get(); }

    // A name filter for the named new files of targets that match
    // targetFilter (".<name>.XXXXXX", hidden), for the owner of a folder to
    // clear what a killed process left there. Names cut short to fit are not
    // matched.
    static QString newFileFilter(const QString& targetFilter);

private:
    bool _openFolder();
    bool _linkTo(const QByteArray& name) const;
    bool _checkExisting(int* mode);
    bool _fail(const ZrError& error);
    bool _failFromErrno();

    QString m_target;
    QByteArray m_name;
    QByteArray m_newName;
    ZrError m_error;
    // The folder's handle, the caller's or m_ownFolder.
    int m_folder = -1;
    ZrUniqueFd m_ownFolder;
    ZrUniqueFd m_fd;
    bool m_refused = false;
    const Existing m_existing;
    const Sync m_sync;
};

} // namespace Zr

#endif
